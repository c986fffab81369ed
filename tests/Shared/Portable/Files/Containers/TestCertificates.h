#pragma once
// Small self-signed certificates made at test time, each with its key: EC P-256 is quick to make,
// RSA is what a PKCS#7 envelope's key transport needs.

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "Crypto/Envelope/EncryptionCredentials.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

namespace zln_test {

inline EncryptionCredentials MakeTestCredentials(std::string const& name, long serial, bool rsa = false) {
  AutoEVP_PKEY key(rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  AutoX509 certificate(X509_new());
  x509_st* const x = certificate.Get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_NAME* const subject = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                             reinterpret_cast<unsigned char const*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, subject);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key.Get());
  X509_sign(x, key.Get(), EVP_sha256());
  return EncryptionCredentials(x, key.Get());
}

// The private key and the certificate in PEM, as the openssl tool reads them from one file.
inline std::string CredentialsPEM(EncryptionCredentials const& credentials) {
  AutoBIO const bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.Get(), credentials.PrivateKey(), nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_X509(bio.Get(), credentials.Certificate());
  char* data = nullptr;
  long const length = BIO_get_mem_data(bio.Get(), &data);
  return std::string(data, std::size_t(length));
}

}  // namespace zln_test
