// PKCS#7 envelopes as the encrypted containers bring them in: the head is read for its
// recipients, then the envelope is opened with a credential named "fuzz" (serial 1), whose
// entry the seeds carry; the content key of a seed made for another key comes out wrong and the
// stream ends in a decryption error, which is the point: the whole reading path runs. Short
// inputs are also sealed for that credential and must open to the same bytes.

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"

namespace {

EncryptionCredentials MakeCredentials() {
  InitializeOpenSSL(kFIPSOff, false);
  AutoEVP_PKEY key(EVP_RSA_gen(1024));
  AutoX509 certificate(X509_new());
  X509* const x = certificate.Get();
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<unsigned char const*>("fuzz"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key.Get());
  X509_sign(x, key.Get(), EVP_sha256());
  return EncryptionCredentials(x, key.Get());
}

EncryptionCredentials const& Credentials() {
  static EncryptionCredentials const credentials = MakeCredentials();
  return credentials;
}

void ReadAll(DataReader& reader, std::string& out) {
  for (int guard = 0; guard < (1 << 20) && !reader.Finished(); ++guard) {
    BufferOfSize<700> piece;
    reader >> piece;
    out.append(reinterpret_cast<char const*>(piece.Start()), piece.FilledLength());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  EncryptionCredentials const& credentials = Credentials();
  ConstData const input(data, size);

  AutoX509Stack recipients(sk_X509_new_null());
  sk_X509_push(recipients.Get(), X509_dup(credentials.Certificate()));
  try {
    (void)EnvelopeHasAllRecipients(recipients.Get(), input);
  } catch (DebuggableException const&) {
  }

  try {
    ConstDataReader source(input);
    PKCS7Decryptor decryptor;
    std::string plain;
    ReadAll(decryptor({credentials}, source), plain);
  } catch (DebuggableException const&) {
  }

  if (size <= 4096) {
    std::string sealed;
    StringReceiver out(sealed);
    PKCS7Encryptor encryptor;
    StartReceiveAndEnd(encryptor(out, recipients.Get(), EVP_aes_256_cbc()), input);
    ConstDataReader source{ConstData(sealed)};
    PKCS7Decryptor decryptor;
    std::string plain;
    ReadAll(decryptor({credentials}, source), plain);
    if (plain != std::string(reinterpret_cast<char const*>(data), size) || !source.Finished()) std::abort();
  }
  return 0;
}
