#pragma once
// Certificates made at test time for TLS handshakes: a root, intermediates and leaves with EC
// P-256 keys, each valid over a chosen window around now.

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

namespace zln_test {

struct TestIdentity {
  AutoEVP_PKEY key;
  AutoX509 certificate;
};

struct Validity {
  long fromSeconds = -3600;
  long toSeconds = 3600;
};

// Signed by the issuer, or by itself without one. `ca` marks a certificate that may sign others.
inline TestIdentity MakeIdentity(std::string const& commonName, TestIdentity const* issuer, bool ca,
                                 Validity validity = {}, void (*extend)(x509_st*) = nullptr) {
  static long serial = 1000;
  TestIdentity made{AutoEVP_PKEY(EVP_EC_gen("P-256")), AutoX509(X509_new())};
  x509_st* const x = made.certificate.Get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                             reinterpret_cast<unsigned char const*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, X509_get_subject_name(issuer != nullptr ? issuer->certificate.Get() : x));
  X509_gmtime_adj(X509_getm_notBefore(x), validity.fromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(x), validity.toSeconds);
  X509_set_pubkey(x, made.key.Get());
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer != nullptr ? issuer->certificate.Get() : x, x, nullptr, nullptr, 0);
  X509_EXTENSION* const constraints =
      X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  X509_add_ext(x, constraints, -1);
  X509_EXTENSION_free(constraints);
  if (!ca) {
    X509_EXTENSION* const names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                                                      "DNS:localhost,IP:127.0.0.1");
    X509_add_ext(x, names, -1);
    X509_EXTENSION_free(names);
  }
  if (extend != nullptr) extend(x);
  X509_sign(x, issuer != nullptr ? issuer->key.Get() : made.key.Get(), EVP_sha256());
  return made;
}

}  // namespace zln_test
