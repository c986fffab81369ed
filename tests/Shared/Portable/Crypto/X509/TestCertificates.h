/*
 * Builds the names, certificates and stacks the tests work on, in memory and without fixture
 * files. Certificate does the assembly and signing; SelfSigned calls it with one name and one key
 * in both roles. The results are owned by the returned wrappers, while raw pointer arguments stay
 * with the caller.
 */
#pragma once
// Keys and certificates made at test time.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <utility>
#include <vector>

#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Names.h"
#include "Crypto/X509/X509Stacks.h"

namespace zln_test {

// Each call generates a new key, so a test that needs the same key twice must keep the result.
inline AutoEVP_PKEY ECKey() { return AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// A name of (NID, text) entries, each in its own relative distinguished name.
inline AutoX509_NAME Name(std::vector<std::pair<int, std::string>> const& entries, int type = MBSTRING_ASC) {
  AutoX509_NAME name = CreateX509_NAME();
  for (auto const& [nid, text] : entries) {
    // Position -1 appends the entry, and set 0 starts a new relative distinguished name. The
    // length is passed explicitly, so text containing a zero byte is not cut short.
    X509_NAME_add_entry_by_NID(name.Get(), nid, type, reinterpret_cast<unsigned char const*>(text.data()),
                               int(text.size()), -1, 0);
  }
  return name;
}

// Extensions as the configuration text of the openssl tool ("basicConstraints" = "CA:TRUE").
inline AutoX509 Certificate(X509_NAME* subject, X509_NAME* issuer, EVP_PKEY* key, EVP_PKEY* signer,
                            long serial = 1, std::vector<std::pair<int, std::string>> const& extensions = {},
                            X509* issuerCertificate = nullptr) {
  AutoX509 certificate = CreateX509();
  // Versions are encoded from zero: 2 means X.509 v3, the version that allows extensions.
  SetVersion(certificate.Get(), 2);
  AutoASN1Integer const number = NewASN1Integer(serial);
  SetSerialNumber(certificate.Get(), number.Get());
  SetSubjectName(certificate.Get(), subject);
  SetIssuerName(certificate.Get(), issuer);
  SetNotBefore(certificate.Get(), NewASN1UTCTime(-3600).Get());
  SetNotAfter(certificate.Get(), NewASN1UTCTime(86400).Get());
  SetPublicKey(certificate.Get(), key);
  X509V3_CTX context;
  // Values such as "subjectKeyIdentifier" = "hash" are computed from the certificates in this
  // context, so the names, serial number and key must be set before the loop. Without an issuer
  // certificate the new one stands in as its own issuer.
  X509V3_set_ctx(&context, issuerCertificate ? issuerCertificate : certificate.Get(), certificate.Get(),
                 nullptr, nullptr, 0);
  for (auto const& [nid, value] : extensions) {
    AutoX509Extension const extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    // This marks the running test as failed and shows the offending text, but does not stop the
    // function.
    EXPECT_FALSE(extension.IsEmpty()) << value;
    AddExtension(certificate.Get(), extension.Get());
  }
  // The signature covers all the fields above, so signing comes last; a later change would
  // invalidate it.
  Sign(certificate.Get(), signer, EVP_sha256());
  return certificate;
}

// A self-signed certificate with the common name.
inline AutoX509 SelfSigned(std::string const& commonName, EVP_PKEY* key, long serial = 1,
                           std::vector<std::pair<int, std::string>> const& extensions = {}) {
  AutoX509_NAME const name = Name({{NID_commonName, commonName}});
  return Certificate(name.Get(), name.Get(), key, key, serial, extensions);
}

// A stack sharing the certificates, in order.
inline AutoX509Stack StackOf(std::initializer_list<X509*> certificates) {
  AutoX509Stack stack = CreateX509Stack();
  for (X509* const certificate : certificates) PushX509(stack, certificate);
  return stack;
}

inline std::string PEMText(X509* certificate) {
  AutoBIO const bio = NewBIO(BIO_s_mem());
  PEMWriteX509(bio.Get(), certificate);
  char* data = nullptr;
  long const length = BIO_get_mem_data(bio.Get(), &data);
  // The text is copied out because data points into memory that is freed with the BIO on return.
  return std::string(data, std::size_t(length));
}

}  // namespace zln_test
