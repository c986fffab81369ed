#pragma once
// Small self-signed certificates made at test time, each with its key: EC P-256 is quick to make,
// RSA is what a PKCS#7 envelope's key transport needs.

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <string>

#include "Crypto/Envelope/EncryptionCredentials.h"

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

}  // namespace zln_test
