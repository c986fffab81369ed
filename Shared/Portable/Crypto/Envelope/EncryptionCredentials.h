#pragma once
// A certificate with its private key: what a recipient needs to open an envelope made for it.

#include "Crypto/OpenSSL/OpenSSLOwners.h"

class EncryptionCredentials {
 public:
  EncryptionCredentials() = default;
  // Keeps copies of both (the certificate duplicated, the key with a reference of its own).
  // Throws DuplicateX509_Failed or DuplicatePrivateKey_Failed.
  EncryptionCredentials(x509_st* certificate, evp_pkey_st* privateKey);
  EncryptionCredentials(EncryptionCredentials const& other);
  EncryptionCredentials& operator=(EncryptionCredentials const& other);
  EncryptionCredentials(EncryptionCredentials&&) noexcept = default;
  EncryptionCredentials& operator=(EncryptionCredentials&&) noexcept = default;
  ~EncryptionCredentials();

  x509_st* Certificate() const { return m_certificate.Get(); }
  evp_pkey_st* PrivateKey() const { return m_privateKey.Get(); }

 private:
  AutoX509 m_certificate;
  AutoEVP_PKEY m_privateKey;
};
