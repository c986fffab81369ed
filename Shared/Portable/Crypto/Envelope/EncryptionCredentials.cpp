#include "Crypto/Envelope/EncryptionCredentials.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

AutoX509 CopyCertificate(x509_st* certificate) {
  if (certificate == nullptr) return AutoX509();
  AutoX509 copy(X509_dup(certificate));
  if (copy.IsEmpty()) throw DuplicateX509_Failed();
  return copy;
}

AutoEVP_PKEY ShareKey(evp_pkey_st* key) {
  if (key == nullptr) return AutoEVP_PKEY();
  if (EVP_PKEY_up_ref(key) != 1) throw DuplicatePrivateKey_Failed();
  return AutoEVP_PKEY(key);
}

}  // namespace

EncryptionCredentials::EncryptionCredentials(x509_st* certificate, evp_pkey_st* privateKey) {
  CheckOpenSSLInitialized();
  m_certificate = CopyCertificate(certificate);
  m_privateKey = ShareKey(privateKey);
}

EncryptionCredentials::EncryptionCredentials(EncryptionCredentials const& other)
    : m_certificate(CopyCertificate(other.Certificate())), m_privateKey(ShareKey(other.PrivateKey())) {}

EncryptionCredentials& EncryptionCredentials::operator=(EncryptionCredentials const& other) {
  if (this != &other) {
    AutoX509 certificate = CopyCertificate(other.Certificate());
    AutoEVP_PKEY key = ShareKey(other.PrivateKey());
    m_certificate = std::move(certificate);
    m_privateKey = std::move(key);
  }
  return *this;
}

EncryptionCredentials::~EncryptionCredentials() = default;
