// The CRC receivers against zlib's crc32, and HashFile against a plain loop of read and
// EVP_DigestUpdate over the same file, each as the counter "ratio" (ours over the reference),
// timed in alternating passes. OpenSSLSpeed also runs "openssl speed -evp sha256" once and
// reports HashData's throughput over the tool's for 16 KiB blocks.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/FileLocation.h"
#include "PairedRatio.h"

namespace {

// A 4 MiB file in the temporary folder, made once and removed at exit.
std::string const& InputFile() {
  static std::string const path = [] {
    char pattern[] = "/tmp/zln-digestbench-XXXXXX";
    int const fd = ::mkstemp(pattern);
    for (int i = 0; i < 4; ++i)
      if (::write(fd, BenchInputs::RandomMegabyte().data(), BenchInputs::RandomMegabyte().size()) !=
          ssize_t(BenchInputs::RandomMegabyte().size()))
        std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(InputFile().c_str()); });
    return std::string(pattern);
  }();
  return path;
}

void Initialize() {
  static bool const done = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)done;
}

template <typename Receiver>
void CRCAgainstZlib(benchmark::State& state) {
  ConstData const data(BenchInputs::RandomMegabyte().data(), BenchInputs::RandomMegabyte().size());
  PairedRatio::Run(
      state, std::int64_t(data.size()), 1,
      [&] {
        Receiver crc;
        StartReceiveAndEnd(crc, data);
        benchmark::DoNotOptimize(crc);
        return std::int64_t(1);
      },
      [&] {
        uLong const crc = crc32(crc32(0L, Z_NULL, 0), data.begin(), uInt(data.size()));
        benchmark::DoNotOptimize(crc);
        return std::int64_t(1);
      });
}

void ChecksumReceiverVsZlib(benchmark::State& state) { CRCAgainstZlib<ChecksumReceiver>(state); }
void CRC24VsZlib(benchmark::State& state) { CRCAgainstZlib<CRC24>(state); }

std::int64_t RawFileDigest(std::string const& path) {
  EVP_MD_CTX* const context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  int const fd = ::open(path.c_str(), O_RDONLY);
  unsigned char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) EVP_DigestUpdate(context, buffer, std::size_t(n));
  ::close(fd);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context, out, &length);
  EVP_MD_CTX_free(context);
  return length;
}

void HashFileVsEVP(benchmark::State& state) {
  Initialize();
  FileLocation const location(UTF8Ref(InputFile()));
  PairedRatio::Run(
      state, 4 << 20, 32, [&] { return std::int64_t(HashFile(location, Sha256()).Length()); },
      [&] { return RawFileDigest(InputFile()); });
}

// The tool's "sha256" line ends with one throughput per block size, in thousands of bytes per
// second; with a single block size there is one.
double OpenSSLSpeedBytesPerSecond() {
  FILE* const pipe = ::popen("openssl speed -seconds 1 -bytes 16384 -evp sha256 2>/dev/null", "r");
  if (!pipe) return 0;
  char line[512];
  double rate = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    std::string const text(line);
    if (text.rfind("sha256", 0) != 0 && text.rfind("SHA256", 0) != 0) continue;
    std::string::size_type const end = text.find_last_of("k");
    std::string::size_type const start = text.find_last_of(" \t", end);
    if (end != std::string::npos && start != std::string::npos)
      rate = std::atof(text.substr(start + 1, end - start - 1).c_str()) * 1000.0;
  }
  ::pclose(pipe);
  return rate;
}

void OpenSSLSpeed(benchmark::State& state) {
  Initialize();
  static double const reference = OpenSSLSpeedBytesPerSecond();
  if (reference <= 0) {
    state.SkipWithError("openssl speed gave no figure");
    return;
  }
  ConstData const block(BenchInputs::RandomMegabyte().data(), 16384);
  auto const start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(HashData(block, Sha256()));
  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double const ours = double(state.iterations()) * 16384.0 / std::max(seconds, 1e-9);
  state.counters["ratio"] = reference / ours;  // time per byte, ours over the tool's
  state.SetBytesProcessed(std::int64_t(state.iterations()) * 16384);
}

BENCHMARK(ChecksumReceiverVsZlib);
BENCHMARK(CRC24VsZlib);
BENCHMARK(HashFileVsEVP);
BENCHMARK(OpenSSLSpeed);

}  // namespace
