#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "../X509/TestCertificates.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stores.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

namespace pkcs7_signature_policy_test {

namespace {

AutoX509 Issue(char const* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca,
               std::vector<std::pair<int, std::string>> more = {}) {
  AutoX509_NAME const subject = zln_test::Name({{NID_commonName, name}});
  if (ca) more.push_back({NID_basic_constraints, "critical,CA:TRUE"});
  return zln_test::Certificate(subject.Get(), X509_get_subject_name(issuer), key, issuerKey, serial, more,
                               issuer);
}

struct Parties {
  AutoEVP_PKEY rootKey = zln_test::ECKey();
  AutoEVP_PKEY signerKey = zln_test::ECKey();
  AutoX509 root =
      zln_test::SelfSigned("Root", rootKey.Get(), 1, {{NID_basic_constraints, "critical,CA:TRUE"}});
  AutoX509 signer = Issue("Signer", signerKey.Get(), root.Get(), rootKey.Get(), 9, false);
};

class AcceptingPolicy : public PKCS7SignaturePolicy {
 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {}
};

// A revocation list of the issuer naming the serial numbers.
AutoX509_CRL Revoking(X509* issuer, EVP_PKEY* key, std::vector<long> const& serials) {
  AutoX509_CRL crl = CreateX509_CRL();
  SetIssuerName(crl.Get(), X509_get_subject_name(issuer));
  SetLastUpdate(crl.Get(), NewASN1UTCTime(-60).Get());
  for (long const serial : serials) {
    AutoX509_REVOKED entry = CreateX509_REVOKED();
    SetSerialNumber(entry.Get(), NewASN1Integer(serial).Get());
    SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
    AddX509_REVOKED(crl.Get(), std::move(entry));
  }
  Sign(crl.Get(), key, EVP_sha256());
  return crl;
}

TEST(PKCS7SignaturePolicy, BuildsTheChainAndConsultsTheRevocationStore) {
  Parties const parties;
  AcceptingPolicy policy;
  X509Signer const signer{parties.signer.Get(), nullptr, nullptr};
  EXPECT_THROW(policy.AuthorizeSigner(signer), X509VerifyGenericError);  // nothing trusted yet
  policy.AddTrustedCertificate(parties.root.Get());
  policy.AddTrustedCertificate(parties.root.Get());
  AutoX509Stack const chain = policy.AuthorizeSigner(signer);
  ASSERT_EQ(sk_X509_num(chain.Get()), 2);
  EXPECT_EQ(X509_cmp(sk_X509_value(chain.Get(), 0), parties.signer.Get()), 0);

  AcceptingPolicy const copy = policy;
  EXPECT_NO_THROW(copy.AuthorizeSigner(signer));

  // Revoked in the store, although OpenSSL's own verification passes.
  AutoX509_CRL const crl = Revoking(parties.root.Get(), parties.rootKey.Get(), {9});
  AutoX509Stack const offered = zln_test::StackOf({parties.root.Get()});
  X509RevocationStore::The().Add(crl.Get(), offered.Get());
  EXPECT_THROW(policy.AuthorizeSigner(signer), CertificateRevoked);
  X509RevocationStore::The().Clear();

  policy.ClearTrustedCertificates();
  EXPECT_THROW(policy.AuthorizeSigner(signer), X509VerifyGenericError);
  EXPECT_NE(policy.TrustedCertificates(), nullptr);
}

TEST(PKCS7SignaturePolicy, IgnoresTimesOnlyWhenAskedAndNotForVersionedClients) {
  Parties const parties;
  auto expired = [&](bool versioned) {
    AutoX509 certificate =
        Issue("Old", parties.signerKey.Get(), parties.root.Get(), parties.rootKey.Get(), 11, false);
    X509_gmtime_adj(X509_getm_notAfter(certificate.Get()), -60);
    if (versioned) AddZLNClientCertificateVersionExtension(certificate.Get());
    X509_sign(certificate.Get(), parties.rootKey.Get(), EVP_sha256());
    return certificate;
  };
  AutoX509 const plain = expired(false);
  AutoX509 const versioned = expired(true);
  AcceptingPolicy policy;
  policy.AddTrustedCertificate(parties.root.Get());
  EXPECT_THROW(policy.AuthorizeSigner({plain.Get(), nullptr, nullptr}),
               X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>);
  policy.IgnoreTimeErrors();
  EXPECT_NO_THROW(policy.AuthorizeSigner({plain.Get(), nullptr, nullptr}));
  EXPECT_THROW(policy.AuthorizeSigner({versioned.Get(), nullptr, nullptr}),
               X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>);
  // Clearing keeps the callback.
  policy.ClearTrustedCertificates();
  policy.AddTrustedCertificate(parties.root.Get());
  EXPECT_NO_THROW(policy.AuthorizeSigner({plain.Get(), nullptr, nullptr}));
}

// The role questions answered from sets of certificates.
class TestRolePolicy : public RoleAuthorizationPolicy {
 public:
  explicit TestRolePolicy(X509* root) : m_store(NewX509_STORE()) { AddToX509_STORE(m_store.Get(), root); }
  x509_store_st* TrustedCertificates() const override { return m_store.Get(); }
  bool IdentityHasStanding(stack_st_X509*) const override { return true; }
  bool RoleDerivesFromIdentity(ZLNRole const&, stack_st_X509*) const override { return false; }
  bool RoleGrantIsAuthorized(RoleAuthorizationParameter const& parameter) const override {
    granted.push_back(sk_X509_num(parameter.grantorChain));
    return true;
  }
  bool RoleRevocationIsAuthorized(RoleRevocationParameter const&) const override { return true; }
  mutable std::vector<int> granted;

 private:
  AutoX509_STORE m_store;
};

TEST(RoleAuthorization, ComesFromARoleCertificateOfTheSameSubject) {
  Parties const parties;
  ZLNRole const role = CustomSiteOwnerRole(UTF8Ref("Site"));
  AutoEVP_PKEY const grantorKey = zln_test::ECKey();
  AutoX509 const grantor =
      Issue("Grantor", grantorKey.Get(), parties.root.Get(), parties.rootKey.Get(), 20, true);
  auto roleCertificate = [&](char const* subject, long serial, bool unsupportedCritical) {
    std::vector<std::pair<int, std::string>> extensions;
    AutoX509 certificate =
        Issue(subject, parties.signerKey.Get(), grantor.Get(), grantorKey.Get(), serial, false);
    AddRoleExtension(certificate.Get(), role);
    if (unsupportedCritical) {
      ASN1_OBJECT* const object = OBJ_txt2obj("1.2.3.4.5.6.7", 1);
      ASN1_OCTET_STRING* const value = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(value, reinterpret_cast<unsigned char const*>("\x05\x00"), 2);
      X509_EXTENSION* const extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 1, value);
      X509_add_ext(certificate.Get(), extension, -1);
      X509_EXTENSION_free(extension);
      ASN1_OCTET_STRING_free(value);
      ASN1_OBJECT_free(object);
    }
    X509_sign(certificate.Get(), grantorKey.Get(), EVP_sha256());
    return certificate;
  };
  AutoX509 const good = roleCertificate("Signer", 30, false);
  AutoX509 const otherSubject = roleCertificate("Somebody", 31, false);
  AutoX509 const critical = roleCertificate("Signer", 32, true);
  AutoX509Stack const identity = zln_test::StackOf({parties.signer.Get(), parties.root.Get()});
  TestRolePolicy const policy(parties.root.Get());

  AutoX509Stack const refused = zln_test::StackOf({otherSubject.Get(), critical.Get(), grantor.Get()});
  EXPECT_FALSE(IsRoleAuthorized(role, policy, identity.Get(), refused.Get()));
  EXPECT_FALSE(IsRoleAuthorized(role, policy, identity.Get(), nullptr));
  EXPECT_TRUE(policy.granted.empty());

  AutoX509Stack const supporting = zln_test::StackOf({otherSubject.Get(), good.Get(), grantor.Get()});
  EXPECT_TRUE(IsRoleAuthorized(role, policy, identity.Get(), supporting.Get()));
  EXPECT_EQ(policy.granted, std::vector<int>{2});
  EXPECT_FALSE(
      IsRoleAuthorized(CustomSiteOwnerRole(UTF8Ref("Other")), policy, identity.Get(), supporting.Get()));

  // A grantor whose own list revokes the role certificate grants nothing.
  AutoX509_CRL const crl = Revoking(grantor.Get(), grantorKey.Get(), {30});
  AutoX509Stack const offered = zln_test::StackOf({grantor.Get()});
  X509RevocationStore::The().Add(crl.Get(), offered.Get());
  EXPECT_FALSE(IsRoleAuthorized(role, policy, identity.Get(), supporting.Get()));
  X509RevocationStore::The().Clear();
}

// Detached signatures made with OpenSSL's own signing call.
AutoPKCS7 Sign(X509* certificate, EVP_PKEY* key, std::string const& content, stack_st_X509* more = nullptr) {
  AutoBIO const in = NewBIO(ConstData(std::string_view(content)));
  return AutoPKCS7(
      PKCS7_sign(certificate, key, more, in.Get(), PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP));
}

void Digest(HashSet& hashes, std::string const& content) {
  StartReceiveAndEnd(hashes(HashAlgorithmSet(NID_sha256)), ConstData(std::string_view(content)));
}

TEST(PKCS7SignatureSet, AcceptsWhenOneSignerIsVerifiedAndAuthorised) {
  Parties const parties;
  AcceptingPolicy policy;
  policy.AddTrustedCertificate(parties.root.Get());
  HashSet hashes;
  Digest(hashes, "content");
  // Reading the digest first leaves it usable for verification.
  EXPECT_EQ(hashes.Get(NID_sha256)->Value(), HashData(ConstData(std::string_view("content")), NID_sha256));

  PKCS7SignatureSet set;
  set.VerifySigners(hashes);
  EXPECT_THROW(set.ThrowAuthorizationError(), NoVerifiedSignature);

  // A broken signature beside a good one.
  set.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "other content"));
  set.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "content"));
  AutoBIO const attached = NewBIO(ConstData(std::string_view("content")));
  set.Add(AutoPKCS7(
      PKCS7_sign(parties.signer.Get(), parties.signerKey.Get(), nullptr, attached.Get(), PKCS7_BINARY)));
  set.Add(AutoPKCS7());
  EXPECT_EQ(set.SignatureCount(), 2u);
  set.VerifySigners(hashes);
  set.AuthorizeSigners(policy);
  EXPECT_NO_THROW(set.ThrowAuthorizationError());
  EXPECT_NE(set.LastFailure(), nullptr);
  EXPECT_EQ(set.VerifiedSigners().size(), 1u);

  PKCS7SignatureSet copy;
  copy = set;
  EXPECT_EQ(copy.AuthorizedSignerCount(), 1u);
  EXPECT_EQ(copy.SignatureCount(), 2u);

  // Refused by the policy: the cause is the policy's.
  PKCS7SignaturePolicy const& untrusting = AcceptingPolicy();
  set.AuthorizeSigners(untrusting);
  try {
    set.ThrowAuthorizationError();
    ADD_FAILURE() << "accepted";
  } catch (NoVerifiedSignature const&) {
    ADD_FAILURE() << "no signer verified";
  } catch (NoAuthorizedSignature const& e) {
    EXPECT_NE(e.Cause(), nullptr);
  }
  // The failure left with the exception: verified but unauthorised signers then give no cause.
  try {
    set.ThrowAuthorizationError();
  } catch (NoVerifiedSignature const&) {
    ADD_FAILURE() << "no signer verified";
  } catch (NoAuthorizedSignature const& e) {
    EXPECT_EQ(e.Cause(), nullptr);
    EXPECT_STREQ(e.what(), "NoAuthorizedSignature");
  }
}

TEST(PKCS7SignatureSet, VerifiesWithEveryMatchingCertificate) {
  Parties const parties;
  AcceptingPolicy policy;
  policy.AddTrustedCertificate(parties.root.Get());
  HashSet hashes;
  Digest(hashes, "content");
  PKCS7SignatureSet set;
  AutoX509Stack const contextual = zln_test::StackOf({parties.signer.Get()});
  set.AddContextualCertificates(contextual.Get());
  set.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "content"));
  set.VerifySigners(hashes);
  // The signature's own certificate and the contextual one both match.
  ASSERT_EQ(set.VerifiedSigners().size(), 2u);
  set.AuthorizeSigners(policy);
  EXPECT_EQ(set.AuthorizedSignerCount(), 2u);

  PKCS7SignatureSet const copy(set);
  EXPECT_EQ(copy.VerifiedSigners().size(), 2u);
  EXPECT_EQ(copy.AuthorizedSignerCount(), 2u);
  EXPECT_NE(copy.VerifiedSigners()[0].signerInfo, set.VerifiedSigners()[0].signerInfo);

  set.ClearContextualCertificates();
  set.VerifySigners(hashes);
  EXPECT_EQ(set.VerifiedSigners().size(), 1u);
}

}  // namespace

}  // namespace pkcs7_signature_policy_test
