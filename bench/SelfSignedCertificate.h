#pragma once
// A self-signed certificate named "bench", valid for an hour, for the benchmarks that sign, verify
// or shake hands with a key of their own.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

inline AutoX509 MakeSelfSignedCertificate(EVP_PKEY* key) {
  AutoX509 certificate(X509_new());
  X509* const x = certificate.Get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<unsigned char const*>("bench"), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  return certificate;
}
