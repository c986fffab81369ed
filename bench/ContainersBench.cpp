// The compressed container's writer (1 KiB output areas) against zlib's compress2 at level 6,
// its reader against a bare inflate loop, and the symmetric cipher receiver against bare EVP
// calls, each pair timed in alternating passes over the same bytes (counter "ratio").

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/Containers/FileContainers.h"
#include "Files/Containers/SymmetricCipher.h"
#include "PairedRatio.h"

namespace {

// Four megabytes of words that compress about as well as the agent's reports.
std::string const& Payload() {
  static std::string const text = [] {
    // The fixed seed gives the same text in every run, so ratios from different runs rest on equal
    // input.
    std::mt19937 random(1);
    static char const* const words[] = {"relevance ", "site ",    "action ", "0123 ",
                                        "fixlet ",    "report\n", "value "};
    std::string t;
    while (t.size() < (4u << 20)) t += words[random() % 7];
    return t;
  }();
  return text;
}

// Set during static initialization, which also builds the text, so no timed pass pays for making
// it.
std::int64_t const kSize = std::int64_t(Payload().size());

void CompressedWriter(benchmark::State& state) {
  // compressBound gives the worst-case size, so compress2 has room even if the text did not
  // shrink.
  std::vector<unsigned char> out(compressBound(uLong(kSize)));
  PairedRatio::Run(
      state, kSize, kSize,
      [] {
        DataCounter counter;
        CompressedFileWriter writer;
        StartReceiveAndEnd(writer(counter), ConstData(Payload()));
        benchmark::DoNotOptimize(counter.Count());
        return kSize;
      },
      [&] {
        // Carries the capacity in and the compressed size out, so it has to be set again for each
        // pass.
        uLongf length = uLongf(out.size());
        compress2(out.data(), &length, reinterpret_cast<Bytef const*>(Payload().data()), uLong(kSize), 6);
        benchmark::DoNotOptimize(length);
        return kSize;
      });
}

void CompressedReader(benchmark::State& state) {
  std::string container;
  StringReceiver collector(container);
  CompressedFileWriter writer;
  // Compresses once, outside the timed passes; both readers then work on this same container.
  StartReceiveAndEnd(writer(collector), ConstData(Payload()));
  std::vector<unsigned char> buffer(65536);
  PairedRatio::Run(
      state, kSize, kSize,
      [&] {
        ConstDataReader source{ConstData(container)};
        CompressedFileReader reader(source);
        std::int64_t total = 0;
        while (!reader.Finished()) {
          // A new Buffer over the same storage each round: earlier output is overwritten and only
          // its length is added up.
          Buffer b(Data(buffer.data(), buffer.size()));
          reader >> b;
          total += std::int64_t(b.FilledLength());
        }
        return total;
      },
      [&] {
        z_stream stream{};
        inflateInit(&stream);
        // The zlib stream begins after the container's first 12 bytes, which a bare inflate could
        // not interpret.
        stream.next_in = reinterpret_cast<Bytef*>(container.data() + 12);
        stream.avail_in = uInt(container.size() - 12);
        std::int64_t total = 0;
        int code = Z_OK;
        // Z_STREAM_END leaves the loop, and so does any error, in which case the total covers only
        // what was produced until then.
        while (code == Z_OK) {
          stream.next_out = buffer.data();
          stream.avail_out = uInt(buffer.size());
          code = inflate(&stream, Z_NO_FLUSH);
          total += std::int64_t(buffer.size() - stream.avail_out);
        }
        inflateEnd(&stream);
        return total;
      });
}

void Encryption(benchmark::State& state) {
  InitializeOpenSSL(kFIPSOff, false);
  SymmetricKeyAndIV const key(EVP_aes_256_cbc());
  // CBC padding adds 1 to 16 bytes, so a full last block still grows by one: 32 bytes become 48,
  // and so do 33. Both sides should yield this size.
  std::int64_t const cipherSize = (kSize / 16 + 1) * 16;
  std::vector<unsigned char> out(std::size_t(kSize) + 32);
  PairedRatio::Run(
      state, kSize, cipherSize,
      [&] {
        DataCounter counter;
        SymmetricCipher cipher;
        StartReceiveAndEnd(cipher(counter, key.Cipher(), key.Key(), key.IV(), SymmetricCipher::kEncrypt),
                           ConstData(Payload()));
        return std::int64_t(counter.Count());
      },
      [&] {
        // Made and freed within each pass, as the other side also constructs its cipher object
        // anew each time.
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        int m = 0;
        EVP_EncryptInit_ex(ctx, key.Cipher(), nullptr, key.Key().data(), key.IV().data());
        EVP_EncryptUpdate(ctx, out.data(), &n, reinterpret_cast<unsigned char const*>(Payload().data()),
                          int(kSize));
        // The update call writes whole blocks only and leaves their byte count in n; the padded
        // last block goes right behind them, and m is its length.
        EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
        EVP_CIPHER_CTX_free(ctx);
        return std::int64_t(n + m);
      });
}

BENCHMARK(CompressedWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(CompressedReader)->Unit(benchmark::kMillisecond);
BENCHMARK(Encryption)->Unit(benchmark::kMillisecond);

}  // namespace
