// Extracting a 100 MB full-site archive into a gather folder, every file checked against its
// SHA-256 from the new file list, against the floor of that work: inflating the same container
// with zlib and computing SHA-256 over the same bytes, with no file written. The counter "ratio"
// is extraction's time over the floor's (aim: 1.3 at most), timed in alternating passes. The
// files go to TMPDIR (or /tmp): on a disk that other work keeps busy, the kernel's write-back
// throttling adds waits that are no part of extraction's own cost; TMPDIR=/dev/shm leaves them out.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "Client/Sites/Archives/ArchiveExtractor.h"
#include "Client/Sites/Archives/ArchiveLog.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "PairedRatio.h"

namespace {

constexpr int kFiles = 100;
constexpr std::size_t kFileSize = std::size_t(1) << 20;
constexpr char kTime[] = "Tue, 15 Dec 2026 12:00:00 +0000";

// Text of words drawn at random, which compresses about as well as a site's content files.
std::string FileContent(unsigned seed) {
  static char const* const words[] = {"relevance ", "exists ", "file ", "of ", "version ", "name ", "the ",
                                      "action ", "download ", "folder ", "whose ", "it ", "\r\n", "value ",
                                      "system ", "if ", "then ", "else ", "</Relevance> ", "<Title>"};
  std::mt19937 random(seed);
  std::string text;
  text.reserve(kFileSize);
  while (text.size() < kFileSize) text += words[random() % (sizeof words / sizeof *words)];
  text.resize(kFileSize);
  return text;
}

std::string LittleEndian32(std::uint32_t value) {
  return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

OpenSSLHashValue Sha256Of(std::string const& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return OpenSSLHashValue(ConstData(digest, length), NID_sha256);
}

class CountingLog : public ArchiveLog {
 public:
  void Message(std::string_view text, FileName const&) override {
    if (text.find("Successfully") != std::string_view::npos) ++kept;
  }
  std::int64_t kept = 0;
};

// The archive file, the list that vouches for its files and the gather folder, made once.
struct Scene {
  Scene() {
    InitializeOpenSSL(kFIPSOff, false);
    folder = BenchInputs::MakeFolder("zln-archivebench");
    std::filesystem::create_directories(folder + "/Get");
    std::string stream;
    stream.reserve(kFiles * (kFileSize + 64));
    for (int i = 0; i < kFiles; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.fxf", i);
      std::string const content = FileContent(unsigned(i));
      stream += '_';
      stream += char(std::strlen(name));
      stream += name;
      stream += char(sizeof kTime - 1);
      stream += kTime;
      stream += LittleEndian32(std::uint32_t(content.size()));
      stream += content;
      list.AddItem(STDFileItem("FILE", URL(UTF8Ref(std::string("http://relay.example/") + name)), name,
                               Instant(1700000000000000), content.size(), {Sha256Of(content)}, ManyVersion{1},
                               ManyVersion{}, ""));
    }
    stream += std::string{'_', '\0'};
    expanded = stream.size();
    uLongf length = compressBound(uLong(stream.size()));
    std::vector<Bytef> compressed(length);
    if (compress2(compressed.data(), &length, reinterpret_cast<Bytef const*>(stream.data()), uLong(stream.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
      std::abort();
    container = std::string("##SC001", 8) + std::string(4, '\0') +
                std::string(reinterpret_cast<char const*>(compressed.data()), length);
    archive = folder + "/archive";
    int const fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd == -1 || ::write(fd, container.data(), container.size()) != ssize_t(container.size())) std::abort();
    ::close(fd);
    site.gatherFolder = FileLocation(UTF8Ref(folder + "/Get"));
    site.algorithms.push_back("sha256");
    site.log = &log;
    site.retryLog = &retryLog;
  }
  ~Scene() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string folder;
  std::string archive;
  std::string container;
  std::size_t expanded = 0;
  STDFileList list;
  ArchiveSite site;
  CountingLog log;
  FileRetryLog retryLog;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

std::int64_t Extract(Scene& scene) {
  scene.log.kept = 0;
  ArchiveExtractor(scene.site).ExtractFiles(FileLocation(UTF8Ref(scene.archive)), scene.list);
  return scene.log.kept;
}

// The floor: the container file read in 32 KiB pieces, inflated, and every expanded byte
// digested with SHA-256 (the record heads too, which is less than a per-file digest costs).
std::int64_t InflateAndDigest(Scene const& scene) {
  int const fd = ::open(scene.archive.c_str(), O_RDONLY | O_CLOEXEC);
  z_stream zlib{};
  inflateInit(&zlib);
  EVP_MD_CTX* const digest = EVP_MD_CTX_new();
  EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
  std::vector<unsigned char> input(32768);
  std::vector<unsigned char> output(65536);
  std::size_t total = 0;
  bool skippedHeader = false;
  int status = Z_OK;
  ssize_t n;
  while (status != Z_STREAM_END && (n = ::read(fd, input.data(), input.size())) > 0) {
    std::size_t offset = 0;
    if (!skippedHeader) {
      offset = 12;
      skippedHeader = true;
    }
    zlib.next_in = input.data() + offset;
    zlib.avail_in = uInt(std::size_t(n) - offset);
    while (zlib.avail_in != 0 && status != Z_STREAM_END) {
      zlib.next_out = output.data();
      zlib.avail_out = uInt(output.size());
      status = inflate(&zlib, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) std::abort();
      std::size_t const produced = output.size() - zlib.avail_out;
      EVP_DigestUpdate(digest, output.data(), produced);
      total += produced;
    }
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(digest, value, &length);
  EVP_MD_CTX_free(digest);
  inflateEnd(&zlib);
  ::close(fd);
  return total == scene.expanded ? kFiles : 0;
}

void ExtractFullSiteArchive(benchmark::State& state) {
  Scene& scene = TheScene();
  PairedRatio::Run(
      state, std::int64_t(scene.expanded), kFiles, [&] { return Extract(scene); },
      [&] { return InflateAndDigest(scene); });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(scene.expanded));
}

}  // namespace

BENCHMARK(ExtractFullSiteArchive)->Unit(benchmark::kMillisecond)->Iterations(5);
