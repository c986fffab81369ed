// Reading and verifying a 50 MB signed file list with the streaming reader against the work of
// "openssl smime -verify" (SMIME_read_PKCS7 over the message, then PKCS7_verify of the detached
// content), both over the same message in memory and timed in alternating passes (counter
// "ratio").

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <string>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"
#include "PairedRatio.h"
#include "SelfSignedCertificate.h"

namespace {

// Signs one large generated file list with a fresh key, then times two ways of verifying the
// message. Fixture prepares the key, certificate, message and both sides' trust settings once, and
// TheFixture is called ahead of the timed passes, so none of that is measured. The message has a
// single signer, so each side answers 1 when it accepts it.
class TrustingPolicy : public PKCS7SignaturePolicy {
 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {}
};

struct Fixture {
  Fixture() {
    InitializeOpenSSL(kFIPSOff, false);
    key = AutoEVP_PKEY(EVP_RSA_gen(2048));
    certificate = MakeSelfSignedCertificate(key.Get());

    // A file list: one line per file with its size and digest, CR LF breaks.
    std::string content;
    // The limit is 52,428,800 bytes; the loop ends with the first line that reaches it, so the
    // content always ends in a whole line.
    for (int i = 0; content.size() < (50u << 20); ++i) {
      content += "file \"/Library/Site/Files/item" + std::to_string(i) +
                 ".dat\" size 123456 sha256 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\r\n";
    }
    contentSize = std::int64_t(content.size());
    BIO* const in = BIO_new_mem_buf(content.data(), int(content.size()));
    // Detached leaves the content out of the PKCS7 structure, and binary keeps its bytes as they
    // are, without text conversion.
    PKCS7* const p7 = PKCS7_sign(certificate.Get(), key.Get(), nullptr, in, PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP);
    // Signing has read the buffer to its end. Without the rewind, the write below would find no
    // content to put in the message.
    BIO_reset(in);
    BIO* const out = BIO_new(BIO_s_mem());
    SMIME_write_PKCS7(out, p7, in, PKCS7_DETACHED | PKCS7_BINARY);
    char* data = nullptr;
    long const length = BIO_get_mem_data(out, &data);
    // data points into memory that out owns, so the copy must be made before out is freed.
    message.assign(data, std::size_t(length));
    BIO_free(out);
    BIO_free(in);
    PKCS7_free(p7);

    policy.AddTrustedCertificate(certificate.Get());
    store = X509_STORE_new();
    // The certificate is self-signed, so it serves as its own trust anchor; the policy above is
    // given the same one.
    X509_STORE_add_cert(store, certificate.Get());
    X509_STORE_set_purpose(store, X509_PURPOSE_ANY);
  }
  ~Fixture() { X509_STORE_free(store); }

  AutoEVP_PKEY key;
  AutoX509 certificate;
  std::string message;
  std::int64_t contentSize = 0;
  TrustingPolicy policy;
  X509_STORE* store = nullptr;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void VerifySignedFileList(benchmark::State& state) {
  Fixture& fixture = TheFixture();
  PairedRatio::Run(
      state, fixture.contentSize, 1,
      [&]() -> std::int64_t {
        SignatureSet set;
        VerifySignature(ConstData(std::string_view(fixture.message)), LineReceiver::Ignore(), set, fixture.policy);
        return std::int64_t(set.AuthorizedSignerCount());
      },
      [&]() -> std::int64_t {
        // Reading uses up the BIO, so each pass opens a new one over the unchanged message.
        BIO* const in = BIO_new_mem_buf(fixture.message.data(), int(fixture.message.size()));
        BIO* content = nullptr;
        PKCS7* const p7 = SMIME_read_PKCS7(in, &content);
        BIO* const out = BIO_new(BIO_s_null());
        // No certificates are passed in, so the signer's is taken from the message itself. A
        // message that could not be parsed counts as 0, and the free calls below accept null.
        int const verified = p7 ? PKCS7_verify(p7, nullptr, fixture.store, content, out, PKCS7_BINARY) : 0;
        PKCS7_free(p7);
        BIO_free(content);
        BIO_free(out);
        BIO_free(in);
        return verified == 1 ? 1 : 0;
      });
}
BENCHMARK(VerifySignedFileList)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
