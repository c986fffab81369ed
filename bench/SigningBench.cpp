// The streaming signed-message writer against OpenSSL's own streamed detached signing (the work
// of "openssl cms -sign -binary -stream": CMS_sign with streaming, then SMIME_write_CMS), and
// the streamed PKCS#7 envelope against bare EVP AES-256-CBC over the same bytes; each pair is
// timed in alternating passes (counter "ratio").

#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "PairedRatio.h"
#include "SelfSignedCertificate.h"

namespace {

// Eight megabytes of report lines with CR LF breaks, fed in pieces of 64 KiB.
std::string const& Payload() {
  // Built at the first call, which lets the initializer of kSize below use it during program
  // start.
  static std::string const text = [] {
    std::string t;
    for (int i = 0; t.size() < (8u << 20); ++i) t += "report line " + std::to_string(i) + " value\r\n";
    return t;
  }();
  return text;
}

std::int64_t const kSize = std::int64_t(Payload().size());
std::size_t const kPiece = 64 * 1024;

// OpenSSL is initialized before the key is made, and the key comes before the certificate, which
// it signs.
struct Signer {
  Signer() {
    InitializeOpenSSL(kFIPSOff, false);
    key = AutoEVP_PKEY(EVP_RSA_gen(2048));
    certificate = MakeSelfSignedCertificate(key.Get());
  }
  AutoEVP_PKEY key;
  AutoX509 certificate;
};

Signer const& TheSigner() {
  static Signer const signer;
  return signer;
}

void Feed(DataReceiver& receiver) {
  receiver.Start();
  // substr shortens the last piece by itself: 150,000 bytes would go out as 65,536, 65,536 and
  // 18,928.
  for (std::size_t at = 0; at < Payload().size(); at += kPiece)
    receiver.Receive(ConstData(std::string_view(Payload()).substr(at, kPiece)));
  receiver.ReceiveEnd();
}

void SignedMessageWriter(benchmark::State& state) {
  Signer const& signer = TheSigner();
  PairedRatio::Run(
      state, kSize, kSize,
      [&] {
        DataCounter counter;
        PKCS7Signer writer;
        Feed(writer(counter, signer.certificate.Get(), signer.key.Get(), "sha256", nullptr));
        // A signed message carries the content plus its signature, so its size must exceed kSize;
        // 0 stands for a failed pass.
        return counter.Count() > std::uint64_t(kSize) ? kSize : 0;
      },
      [&] {
        // Both calls need the same flags. With CMS_STREAM, CMS_sign only prepares the structure;
        // the content is read, digested and signed while SMIME_write_CMS writes it.
        unsigned int const flags = CMS_DETACHED | CMS_BINARY | CMS_STREAM;
        BIO* const in = BIO_new_mem_buf(Payload().data(), int(Payload().size()));
        BIO* const out = BIO_new(BIO_s_null());
        CMS_ContentInfo* const cms = CMS_sign(signer.certificate.Get(), signer.key.Get(), nullptr, in, flags);
        bool const written = cms && SMIME_write_CMS(out, cms, in, flags) == 1;
        // The null BIO discards the output but still counts the bytes written to it.
        std::int64_t const result = written && BIO_number_written(out) > std::uint64_t(kSize) ? kSize : 0;
        CMS_ContentInfo_free(cms);
        BIO_free(out);
        BIO_free(in);
        return result;
      });
}

void Envelope(benchmark::State& state) {
  Signer const& recipient = TheSigner();
  AutoX509Stack recipients(sk_X509_new_null());
  // The stack gets a copy, so the shared Signer's certificate is not tied to the stack's lifetime.
  sk_X509_push(recipients.Get(), X509_dup(recipient.certificate.Get()));
  // CBC padding adds between 1 and 16 bytes, so 32 spare bytes are enough. The buffer is allocated
  // once, outside the timed passes.
  std::vector<unsigned char> out(Payload().size() + 32);
  // AES-256 takes a 32-byte key and CBC a 16-byte initialization vector. Fixed values do here, as
  // the output is only measured.
  std::vector<unsigned char> const key(32, 7);
  std::vector<unsigned char> const iv(16, 9);
  PairedRatio::Run(
      state, kSize, kSize,
      [&] {
        DataCounter counter;
        PKCS7Encryptor encryptor;
        Feed(encryptor(counter, recipients.Get(), EVP_aes_256_cbc()));
        return counter.Count() > std::uint64_t(kSize) ? kSize : 0;
      },
      [&] {
        EVP_CIPHER_CTX* const context = EVP_CIPHER_CTX_new();
        int total = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
        for (std::size_t at = 0; at < Payload().size(); at += kPiece) {
          int n = 0;
          std::size_t const length = std::min(kPiece, Payload().size() - at);
          // An update writes whole blocks and may hold back the rest, so the next position comes
          // from n, not from the length passed in.
          EVP_EncryptUpdate(context, out.data() + total, &n,
                            reinterpret_cast<unsigned char const*>(Payload().data()) + at, int(length));
          total += n;
        }
        int n = 0;
        // Writes the padded last block. Padding is added even to a full block: 35 bytes become 48,
        // and 48 become 64, so a complete run ends above kSize.
        EVP_EncryptFinal_ex(context, out.data() + total, &n);
        EVP_CIPHER_CTX_free(context);
        return total + n > kSize ? kSize : 0;
      });
}

BENCHMARK(SignedMessageWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(Envelope)->Unit(benchmark::kMillisecond);

}  // namespace
