#pragma once
// The system's certificate hierarchy made at test time: a root, registrars, site owners whose
// subjects carry the tagged "name" entries ("GatherURL:", "Sitename:", "Type:"), operators and
// role certificates, and masthead signature sets whose authorised chains they form.

#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace site_pki {

// A subject: the common name first, then each "name" entry (NID 173) in order, then the
// organization when there is one.
struct Subject {
  std::string commonName;
  std::vector<std::string> names;
  std::string organization;
};

inline AutoX509_NAME MakeName(Subject const& subject) {
  std::vector<std::pair<int, std::string>> entries{{NID_commonName, subject.commonName}};
  for (std::string const& name : subject.names) entries.push_back({NID_name, name});
  if (!subject.organization.empty()) entries.push_back({NID_organizationName, subject.organization});
  return zln_test::Name(entries);
}

struct Party {
  AutoEVP_PKEY key;
  AutoX509 certificate;
  X509* Get() const { return certificate.Get(); }
};

inline std::vector<std::pair<int, std::string>> CAExtensions() {
  return {{NID_basic_constraints, "critical,CA:TRUE"}};
}

// Issued by the issuer, or self-signed without one; the key is the given one or a new EC key.
inline Party Issue(Subject const& subject, Party const* issuer, long serial, bool ca,
                   std::vector<std::pair<int, std::string>> extensions = {}, AutoEVP_PKEY key = AutoEVP_PKEY()) {
  Party party;
  party.key = key.IsEmpty() ? zln_test::ECKey() : std::move(key);
  if (ca) {
    for (auto const& extension : CAExtensions()) extensions.push_back(extension);
  }
  AutoX509_NAME const name = MakeName(subject);
  X509_NAME* const issuerName = issuer ? X509_get_subject_name(issuer->Get()) : name.Get();
  EVP_PKEY* const signingKey = issuer ? issuer->key.Get() : party.key.Get();
  party.certificate = zln_test::Certificate(name.Get(), issuerName, party.key.Get(), signingKey, serial, extensions,
                                            issuer ? issuer->Get() : nullptr);
  return party;
}

// The same certificate fields signed again with the issuer key after a change.
inline void Resign(X509* certificate, EVP_PKEY* issuerKey) { X509_sign(certificate, issuerKey, EVP_sha256()); }

// A chain, leaf first, sharing the certificates.
inline AutoX509Stack Chain(std::initializer_list<X509*> certificates) { return zln_test::StackOf(certificates); }

// Accepts every signer whose chain reaches the trusted root.
class TrustingPolicy : public PKCS7SignaturePolicy {
 public:
  explicit TrustingPolicy(X509* root) { AddTrustedCertificate(root); }

 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {}
};

// One masthead signer: its certificate and key, and the certificates that go with the signature.
struct MastheadSigner {
  Party const* signer;
  std::vector<X509*> extra;
};

// The set made of one detached signature per signer over the same content, verified and
// authorised against the root: its authorised chains run from each signer to the root.
inline void SignAndAuthorize(PKCS7SignatureSet& set, X509* root, std::vector<MastheadSigner> const& signers) {
  std::string const content = "masthead";
  HashSet hashes;
  StartReceiveAndEnd(hashes(HashAlgorithmSet(NID_sha256)), ConstData(std::string_view(content)));
  for (MastheadSigner const& one : signers) {
    AutoBIO const in = NewBIO(ConstData(std::string_view(content)));
    AutoX509Stack extra = zln_test::StackOf({});
    for (X509* certificate : one.extra) PushX509(extra, certificate);
    set.Add(AutoPKCS7(PKCS7_sign(one.signer->Get(), one.signer->key.Get(), extra.Get(), in.Get(),
                                 PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP)));
  }
  set.VerifySigners(hashes);
  set.AuthorizeSigners(TrustingPolicy(root));
  ASSERT_EQ(set.AuthorizedSignerCount(), signers.size());
}

// The built-in action-site registrars, each the given certificate or none.
class RegistrarsDouble : public ActionSiteRegistrars {
 public:
  bool IsActionSiteRegistrarSha384Certificate(x509_st* certificate) const override { return Is(sha384, certificate); }
  bool IsActionSiteRegistrarSha256Certificate(x509_st* certificate) const override { return Is(sha256, certificate); }
  bool IsActionSiteRegistrarCertificate(x509_st* certificate) const override { return Is(sha1, certificate); }
  x509_st* ActionSiteRegistrarSha384Certificate() const override { return sha384; }

  X509* sha384 = nullptr;
  X509* sha256 = nullptr;
  X509* sha1 = nullptr;

 private:
  static bool Is(X509* registrar, x509_st* certificate) {
    EXPECT_NE(certificate, nullptr);
    return registrar && X509_cmp(registrar, certificate) == 0;
  }
};

}  // namespace site_pki
