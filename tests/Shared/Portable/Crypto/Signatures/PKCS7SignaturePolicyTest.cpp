/*
 * Follows a detached signature from verification to authorisation. A signature set first checks
 * its signatures against hashes of the content, then hands the verified signers to a policy, which
 * builds a chain to a trusted certificate and consults the revocation store. Further tests cover
 * roles granted by certificates and the reasons a refusal reports. The revocation store reached
 * through The() is shared by the whole process, so tests that fill it clear it again; otherwise
 * later checks of its contents would fail. Keys, certificates, lists and signatures are made anew
 * in each test.
 */
#include <gtest/gtest.h>
#include <openssl/asn1err.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "../X509/TestCertificates.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stores.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

namespace pkcs7_signature_policy_test {

namespace {

// The extensions are taken by value, so the authority's basic constraints can be appended without
// touching the caller's list.
AutoX509 Issue(char const* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, long serial, bool ca,
               std::vector<std::pair<int, std::string>> more = {}) {
  AutoX509_NAME const subject = zln_test::Name({{NID_commonName, name}});
  if (ca) more.push_back({NID_basic_constraints, "critical,CA:TRUE"});
  return zln_test::Certificate(subject.Get(), X509_get_subject_name(issuer), key, issuerKey, serial, more,
                               issuer);
}

// The members depend on each other in this order: keys, root, signer. The signer's serial number 9
// is the one the revocation tests put on their lists.
struct Parties {
  AutoEVP_PKEY rootKey = zln_test::ECKey();
  AutoEVP_PKEY signerKey = zln_test::ECKey();
  AutoX509 root =
      zln_test::SelfSigned("Root", rootKey.Get(), 1, {{NID_basic_constraints, "critical,CA:TRUE"}});
  AutoX509 signer = Issue("Signer", signerKey.Get(), root.Get(), rootKey.Get(), 9, false);
};

// The authorisation step accepts everyone, so a refusal under this policy comes from the chain or
// from a revocation.
class AcceptingPolicy : public PKCS7SignaturePolicy {
 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {}
};

// A revocation list of the issuer naming the serial numbers.
AutoX509_CRL Revoking(X509* issuer, EVP_PKEY* key, std::vector<long> const& serials) {
  // The list is issued a minute in the past, so it is already in force when it is used.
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
  // The two null members mean that the signer brings no further certificates or lists.
  X509Signer const signer{parties.signer.Get(), nullptr, nullptr};
  EXPECT_THROW(policy.AuthorizeSigner(signer), X509VerifyGenericError);  // nothing trusted yet
  policy.AddTrustedCertificate(parties.root.Get());
  // Adding the same certificate twice is tolerated, and the chain below still has two members.
  policy.AddTrustedCertificate(parties.root.Get());
  AutoX509Stack const chain = policy.AuthorizeSigner(signer);
  // The chain runs from the signer to the root.
  ASSERT_EQ(sk_X509_num(chain.Get()), 2);
  EXPECT_EQ(X509_cmp(sk_X509_value(chain.Get(), 0), parties.signer.Get()), 0);

  // A copy of the policy takes the trusted certificates with it.
  AcceptingPolicy const copy = policy;
  EXPECT_NO_THROW(copy.AuthorizeSigner(signer));

  // Revoked in the store, although OpenSSL's own verification passes.
  AutoX509_CRL const crl = Revoking(parties.root.Get(), parties.rootKey.Get(), {9});
  // The root is offered with the list because the store admits a list only together with the
  // certificate that signed it.
  AutoX509Stack const offered = zln_test::StackOf({parties.root.Get()});
  X509RevocationStore::The().Add(crl.Get(), offered.Get());
  EXPECT_THROW(policy.AuthorizeSigner(signer), CertificateRevoked);
  X509RevocationStore::The().Clear();

  policy.ClearTrustedCertificates();
  EXPECT_THROW(policy.AuthorizeSigner(signer), X509VerifyGenericError);
  // Clearing removes the certificates, but the policy still has a store object to hand out.
  EXPECT_NE(policy.TrustedCertificates(), nullptr);
}

TEST(PKCS7SignaturePolicy, IgnoresTimesOnlyWhenAskedAndNotForVersionedClients) {
  Parties const parties;
  // Issue has already signed the certificate. Moving the end of its validity a minute into the
  // past and adding the extension both break that signature, so the certificate is signed again
  // last. Without that the tests would see a signature error and not an expiry.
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
  // The certificate with the client version extension stays refused although the policy now
  // ignores times, while the plain one is accepted.
  EXPECT_THROW(policy.AuthorizeSigner({versioned.Get(), nullptr, nullptr}),
               X509VerifyError<X509_V_ERR_CERT_HAS_EXPIRED>);
  // Clearing keeps the callback.
  policy.ClearTrustedCertificates();
  policy.AddTrustedCertificate(parties.root.Get());
  // The expired certificate is still accepted after clearing and adding the root again, so
  // ignoring times belongs to the policy and not to its list of trusted certificates.
  EXPECT_NO_THROW(policy.AuthorizeSigner({plain.Get(), nullptr, nullptr}));
}

// The certificate, expired a minute ago and signed again with the key.
AutoX509 Expired(AutoX509 certificate, EVP_PKEY* signingKey) {
  // Changing the validity breaks the existing signature, hence the new one. The key need not be
  // the issuer's: the forged cases pass the forger's key.
  X509_gmtime_adj(X509_getm_notAfter(certificate.Get()), -60);
  X509_sign(certificate.Get(), signingKey, EVP_sha256());
  return certificate;
}

// The verification code of the refusal, or 0 when the signer was accepted.
int RefusalCode(PKCS7SignaturePolicy const& policy, X509* certificate, stack_st_X509* supporting = nullptr) {
  // Only verification errors are turned into codes. An exception of another kind leaves the
  // function and fails the test.
  try {
    policy.AuthorizeSigner({certificate, supporting, nullptr});
    return 0;
  } catch (X509VerifyGenericError const& e) {
    return e.Code();
  }
}

TEST(PKCS7SignaturePolicy, OverlookingTimesNeverOverlooksAForgedOrUntrustedChain) {
  Parties const parties;
  AutoEVP_PKEY const forgerKey = zln_test::ECKey();
  AutoEVP_PKEY const strangerKey = zln_test::ECKey();
  AutoX509 const stranger =
      zln_test::SelfSigned("Stranger", strangerKey.Get(), 2, {{NID_basic_constraints, "critical,CA:TRUE"}});
  // The issuer name is the root's, but the signature comes from a key that is not the root's.
  auto forged = [&](long serial) {
    return Issue("Signer", parties.signerKey.Get(), parties.root.Get(), forgerKey.Get(), serial, false);
  };
  // Uses the signer's usual name and key, but no authority stands behind the certificate.
  auto selfSigned = [&](long serial) {
    return zln_test::SelfSigned("Signer", parties.signerKey.Get(), serial);
  };
  AutoX509 const honestExpired =
      Expired(Issue("Signer", parties.signerKey.Get(), parties.root.Get(), parties.rootKey.Get(), 10, false),
              parties.rootKey.Get());
  // Holds the expected verification code of each refusal, so a certificate refused for the wrong
  // reason fails the test too.
  struct Case {
    char const* what;
    AutoX509 certificate;
    int code;
  };
  // Two of the cases are expired as well as forged or self-signed. Their codes must still name the
  // forgery or the missing authority, since reporting the expiry would let the policies that
  // overlook times accept them.
  Case const cases[] = {
      {"the root's name, another key's signature", forged(11), X509_V_ERR_CERT_SIGNATURE_FAILURE},
      {"forged and expired", Expired(forged(12), forgerKey.Get()), X509_V_ERR_CERT_SIGNATURE_FAILURE},
      {"a self-signed signer", selfSigned(13), X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {"a self-signed, expired signer", Expired(selfSigned(14), parties.signerKey.Get()),
       X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {"an issuer nobody trusts",
       Issue("Signer", parties.signerKey.Get(), stranger.Get(), strangerKey.Get(), 15, false),
       X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  AcceptingPolicy strict;
  strict.AddTrustedCertificate(parties.root.Get());
  // Each policy is copied from the one before and adds one setting: strict, then ignoring times,
  // then also allowing partial chains.
  AcceptingPolicy overlooking = strict;
  overlooking.IgnoreTimeErrors();
  AcceptingPolicy partial = overlooking;
  partial.AllowPartialChain();
  // Three policies times five cases give 15 checks, and the codes must be the same under all
  // three. Pointers let the loop go over the policies without copying them.
  for (PKCS7SignaturePolicy const* policy : {&strict, &overlooking, &partial}) {
    for (Case const& c : cases) {
      EXPECT_EQ(RefusalCode(*policy, c.certificate.Get()), c.code) << c.what;
    }
  }
  // What overlooking times is for.
  EXPECT_EQ(RefusalCode(strict, honestExpired.Get()), X509_V_ERR_CERT_HAS_EXPIRED);
  // The same name, key and validity as an expired forgery, but signed by the root: here the time
  // is the only fault, and it is overlooked.
  EXPECT_EQ(RefusalCode(overlooking, honestExpired.Get()), 0);
  EXPECT_EQ(RefusalCode(partial, honestExpired.Get()), 0);
}

TEST(PKCS7SignaturePolicy, RefusesSignersWhoseKeyMayNotSignMessages) {
  AutoEVP_PKEY const rootKey = zln_test::ECKey();
  AutoEVP_PKEY const signerKey = zln_test::ECKey();
  // An authority's key for certificates and lists only.
  AutoX509 const root = zln_test::SelfSigned(
      "Root", rootKey.Get(), 1,
      {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"}});
  AcceptingPolicy policy;
  policy.AddTrustedCertificate(root.Get());
  struct Case {
    char const* what;
    std::vector<std::pair<int, std::string>> extensions;
    bool accepted;
  };
  // Without a key usage or extended key usage extension a certificate is unrestricted and
  // accepted. Where one is present, it has to permit signing messages: digitalSignature,
  // nonRepudiation or emailProtection do, the other three do not.
  Case const cases[] = {
      {"no key usage", {}, true},
      {"digital signatures", {{NID_key_usage, "critical,digitalSignature"}}, true},
      {"non-repudiation", {{NID_key_usage, "nonRepudiation"}}, true},
      {"e-mail protection", {{NID_ext_key_usage, "emailProtection"}}, true},
      {"key encipherment only", {{NID_key_usage, "critical,keyEncipherment"}}, false},
      {"certificate signing only", {{NID_key_usage, "keyCertSign"}}, false},
      {"server authentication only", {{NID_ext_key_usage, "serverAuth"}}, false},
  };
  // Each certificate gets its own serial number, because they share one issuer.
  long serial = 30;
  for (Case const& c : cases) {
    AutoX509 const signer =
        Issue("Signer", signerKey.Get(), root.Get(), rootKey.Get(), serial++, false, c.extensions);
    EXPECT_EQ(RefusalCode(policy, signer.Get()), c.accepted ? 0 : X509_V_ERR_INVALID_PURPOSE) << c.what;
  }
  // Being a trusted certificate does not help: the root's key usage allows certificates and lists
  // only, so it is refused as the signer of a message.
  EXPECT_EQ(RefusalCode(policy, root.Get()), X509_V_ERR_INVALID_PURPOSE);

  // The authority's own signature over a message verifies, but is never authorised.
  std::string const content = "content";
  AutoBIO const in = NewBIO(ConstData(std::string_view(content)));
  HashSet hashes;
  // The content is hashed separately, as a detached signature does not contain it. The set later
  // verifies against these hashes.
  StartReceiveAndEnd(hashes(HashAlgorithmSet(NID_sha256)), ConstData(std::string_view(content)));
  PKCS7SignatureSet set;
  // The wrapper takes ownership of the structure that PKCS7_sign returns.
  set.Add(AutoPKCS7(PKCS7_sign(root.Get(), rootKey.Get(), nullptr, in.Get(),
                               PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP)));
  set.VerifySigners(hashes);
  // Verifying and authorising are separate steps: the signature is mathematically right and counts
  // as verified, and only the policy turns the signer down.
  EXPECT_EQ(set.VerifiedSigners().size(), 1u);
  set.AuthorizeSigners(policy);
  EXPECT_EQ(set.AuthorizedSignerCount(), 0u);
  EXPECT_THROW(set.ThrowAuthorizationError(), NoAuthorizedSignature);
}

// The role questions answered from sets of certificates.
class TestRolePolicy : public RoleAuthorizationPolicy {
 public:
  explicit TestRolePolicy(X509* root) : m_store(NewX509_STORE()) { AddToX509_STORE(m_store.Get(), root); }
  x509_store_st* TrustedCertificates() const override { return m_store.Get(); }
  bool IdentityHasStanding(stack_st_X509*) const override { return true; }
  // The identity alone never yields the role, so a role can come only from a role certificate in
  // these tests.
  bool RoleDerivesFromIdentity(ZLNRole const&, stack_st_X509*) const override { return false; }
  bool RoleGrantIsAuthorized(RoleAuthorizationParameter const& parameter) const override {
    // Records the length of each grantor chain, which shows both that the policy was asked and how
    // long the chain was.
    granted.push_back(sk_X509_num(parameter.grantorChain));
    return true;
  }
  bool RoleRevocationIsAuthorized(RoleRevocationParameter const&) const override { return true; }
  mutable std::vector<int> granted;

 private:
  AutoX509_STORE m_store;
};

// A certificate naming the role, issued in the grantor's name and signed with the given key.
AutoX509 RoleCertificate(ZLNRole const& role, char const* subject, EVP_PKEY* subjectKey, X509* grantor,
                         EVP_PKEY* signingKey, long serial, bool unsupportedCritical = false) {
  // Issue signs the certificate once, but the role extension and the critical one are added
  // afterwards, so it is signed again at the end.
  AutoX509 certificate = Issue(subject, subjectKey, grantor, signingKey, serial, false);
  AddRoleExtension(certificate.Get(), role);
  if (unsupportedCritical) {
    // The argument 1 accepts only the dotted number and not a name.
    ASN1_OBJECT* const object = OBJ_txt2obj("1.2.3.4.5.6.7", 1);
    ASN1_OCTET_STRING* const value = ASN1_OCTET_STRING_new();
    // The length 2 is given explicitly because the second byte is zero and would end a C string.
    ASN1_OCTET_STRING_set(value, reinterpret_cast<unsigned char const*>("\x05\x00"), 2);
    X509_EXTENSION* const extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 1, value);
    // X509_add_ext stores a copy, so the extension, its value and its object are still owned here
    // and freed below. The position -1 appends.
    X509_add_ext(certificate.Get(), extension, -1);
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(object);
  }
  X509_sign(certificate.Get(), signingKey, EVP_sha256());
  return certificate;
}

TEST(RoleAuthorization, ComesFromARoleCertificateOfTheSameSubject) {
  Parties const parties;
  ZLNRole const role = CustomSiteOwnerRole(UTF8Ref("Site"));
  AutoEVP_PKEY const grantorKey = zln_test::ECKey();
  // The grantor is an authority under the trusted root, with a key of its own.
  AutoX509 const grantor =
      Issue("Grantor", grantorKey.Get(), parties.root.Get(), parties.rootKey.Get(), 20, true);
  auto roleCertificate = [&](char const* subject, long serial, bool unsupportedCritical) {
    return RoleCertificate(role, subject, parties.signerKey.Get(), grantor.Get(), grantorKey.Get(), serial,
                           unsupportedCritical);
  };
  AutoX509 const good = roleCertificate("Signer", 30, false);
  AutoX509 const otherSubject = roleCertificate("Somebody", 31, false);
  AutoX509 const critical = roleCertificate("Signer", 32, true);
  AutoX509Stack const identity = zln_test::StackOf({parties.signer.Get(), parties.root.Get()});
  TestRolePolicy const policy(parties.root.Get());

  // The first certificate names another subject than the identity, and the second has a critical
  // extension that is not supported. Neither may grant the role, although the grantor's signature
  // on both is genuine.
  AutoX509Stack const refused = zln_test::StackOf({otherSubject.Get(), critical.Get(), grantor.Get()});
  EXPECT_FALSE(IsRoleAuthorized(role, policy, identity.Get(), refused.Get()));
  EXPECT_FALSE(IsRoleAuthorized(role, policy, identity.Get(), nullptr));
  // The policy is not even asked, because no usable role certificate was found.
  EXPECT_TRUE(policy.granted.empty());

  AutoX509Stack const supporting = zln_test::StackOf({otherSubject.Get(), good.Get(), grantor.Get()});
  EXPECT_TRUE(IsRoleAuthorized(role, policy, identity.Get(), supporting.Get()));
  // The chain handed to the policy holds the grantor and the root, not the role certificate. The
  // certificate for the other subject caused no question of its own.
  EXPECT_EQ(policy.granted, std::vector<int>{2});
  // The role certificate names "Site", so it does not grant the same kind of role for "Other".
  EXPECT_FALSE(
      IsRoleAuthorized(CustomSiteOwnerRole(UTF8Ref("Other")), policy, identity.Get(), supporting.Get()));

  // A grantor whose own list revokes the role certificate grants nothing.
  AutoX509_CRL const crl = Revoking(grantor.Get(), grantorKey.Get(), {30});
  AutoX509Stack const offered = zln_test::StackOf({grantor.Get()});
  X509RevocationStore::The().Add(crl.Get(), offered.Get());
  EXPECT_FALSE(IsRoleAuthorized(role, policy, identity.Get(), supporting.Get()));
  X509RevocationStore::The().Clear();
}

TEST(RoleAuthorization, NeedsTheGrantorsOwnSignatureOnTheRoleCertificate) {
  Parties const parties;
  ZLNRole const role = CustomSiteOwnerRole(UTF8Ref("Site"));
  AutoEVP_PKEY const grantorKey = zln_test::ECKey();
  AutoEVP_PKEY const forgerKey = zln_test::ECKey();
  AutoX509 const grantor =
      Issue("Grantor", grantorKey.Get(), parties.root.Get(), parties.rootKey.Get(), 20, true);
  // The signer's subject and the grantor's name as issuer, but another key's signature.
  AutoX509 const forged =
      RoleCertificate(role, "Signer", parties.signerKey.Get(), grantor.Get(), forgerKey.Get(), 40);
  AutoX509 const honest =
      RoleCertificate(role, "Signer", parties.signerKey.Get(), grantor.Get(), grantorKey.Get(), 41);
  AutoX509Stack const identity = zln_test::StackOf({parties.signer.Get(), parties.root.Get()});
  TestRolePolicy const policy(parties.root.Get());

  // Matching names are not enough; the grantor's key must verify the signature. The search, the
  // chain and the role decision below come to the same result, and the policy is not asked.
  EXPECT_FALSE(IsAuthorizationGrantor(forged.Get(), grantor.Get()));
  AutoX509Stack const withForged = zln_test::StackOf({forged.Get(), grantor.Get()});
  EXPECT_EQ(FindAuthorizationGrantor(forged.Get(), withForged.Get()), nullptr);
  // A failed search gives an empty chain and not an exception.
  EXPECT_TRUE(
      BuildAuthorizationGrantorChain(forged.Get(), withForged.Get(), policy.TrustedCertificates()).IsEmpty());
  EXPECT_FALSE(IsRoleAuthorized(role, policy, identity.Get(), withForged.Get()));
  EXPECT_TRUE(policy.granted.empty());

  AutoX509Stack const withHonest = zln_test::StackOf({honest.Get(), grantor.Get()});
  EXPECT_TRUE(IsAuthorizationGrantor(honest.Get(), grantor.Get()));
  // The honest certificate differs from the forged one in its signing key and serial number only.
  EXPECT_TRUE(IsRoleAuthorized(role, policy, identity.Get(), withHonest.Get()));
}

// Detached signatures made with OpenSSL's own signing call.
AutoPKCS7 Sign(X509* certificate, EVP_PKEY* key, std::string const& content, stack_st_X509* more = nullptr) {
  // The text buffer is only read while signing. PKCS7_DETACHED leaves the content out of the
  // structure, and PKCS7_BINARY keeps line ends from being translated before hashing.
  AutoBIO const in = NewBIO(ConstData(std::string_view(content)));
  return AutoPKCS7(
      PKCS7_sign(certificate, key, more, in.Get(), PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP));
}

// Produces the SHA-256 hash that the sets verify signatures against.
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
  // Verifying an empty set is allowed and finds no signer, which is reported differently from a
  // signer that was refused.
  set.VerifySigners(hashes);
  EXPECT_THROW(set.ThrowAuthorizationError(), NoVerifiedSignature);

  // A broken signature beside a good one.
  set.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "other content"));
  set.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "content"));
  // Made without PKCS7_DETACHED, so this signature contains its content.
  AutoBIO const attached = NewBIO(ConstData(std::string_view("content")));
  set.Add(AutoPKCS7(
      PKCS7_sign(parties.signer.Get(), parties.signerKey.Get(), nullptr, attached.Get(), PKCS7_BINARY)));
  set.Add(AutoPKCS7());
  // Four were added but only the two detached ones count: the signature with attached content and
  // the empty wrapper are left out.
  EXPECT_EQ(set.SignatureCount(), 2u);
  set.VerifySigners(hashes);
  set.AuthorizeSigners(policy);
  EXPECT_NO_THROW(set.ThrowAuthorizationError());
  // The broken signature's failure is still recorded although the set is accepted, since one good
  // signer is enough.
  EXPECT_NE(set.LastFailure(), nullptr);
  EXPECT_EQ(set.VerifiedSigners().size(), 1u);

  PKCS7SignatureSet copy;
  // The copy takes over the results, so it needs no new verification or authorisation.
  copy = set;
  EXPECT_EQ(copy.AuthorizedSignerCount(), 1u);
  EXPECT_EQ(copy.SignatureCount(), 2u);

  // Refused by the policy: the cause is the policy's.
  PKCS7SignaturePolicy const& untrusting = AcceptingPolicy();
  // Authorising again replaces the earlier result, so the signer accepted before does not carry
  // over to a policy that trusts nobody. The verification result is kept.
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
  // The same certificate is offered from outside that the signature already contains.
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
  // The copy refers to signer informations of its own and does not depend on the original set.
  EXPECT_NE(copy.VerifiedSigners()[0].signerInfo, set.VerifiedSigners()[0].signerInfo);

  set.ClearContextualCertificates();
  set.VerifySigners(hashes);
  // Verifying again starts from scratch: the result is 1, not added to the earlier 2.
  EXPECT_EQ(set.VerifiedSigners().size(), 1u);
}

// A detached signature that carries the certificates and revocation lists besides its signer's.
AutoPKCS7 SignCarrying(X509* certificate, EVP_PKEY* key, std::string const& content,
                       std::initializer_list<X509*> certificates, std::initializer_list<X509_CRL*> crls) {
  AutoX509Stack const more = zln_test::StackOf(certificates);
  AutoPKCS7 signature = Sign(certificate, key, content, more.Get());
  // The lists can be added after signing without breaking the signature, because it does not cover
  // the certificates and lists carried in the structure.
  for (X509_CRL* const crl : crls) AddRevocationList(signature.Get(), crl);
  return signature;
}

// Refused, with a cause of the type.
template <typename Cause>
void ExpectRefusedFor(PKCS7SignatureSet& set) {
  try {
    // The recorded failure leaves the set with the exception, so a second call for the same
    // refusal would find no cause.
    set.ThrowAuthorizationError();
    ADD_FAILURE() << "accepted";
  } catch (NoAuthorizedSignature const& e) {
    ASSERT_NE(e.Cause(), nullptr) << e.what();
    // ThrowACopy rethrows the cause with its own type, which lets the template check the type and
    // not just the text.
    EXPECT_THROW(e.Cause()->ThrowACopy(), Cause) << e.what();
  }
}

TEST(PKCS7SignatureSet, ARevocationListInsideTheSignatureRefusesItsSigner) {
  Parties const parties;
  AcceptingPolicy policy;
  policy.AddTrustedCertificate(parties.root.Get());
  HashSet hashes;
  Digest(hashes, "content");
  // Serial number 9 is the signer's. The list and the root's certificate that verifies it both
  // travel inside the signature below.
  AutoX509_CRL const crl = Revoking(parties.root.Get(), parties.rootKey.Get(), {9});

  PKCS7SignatureSet set;
  set.Add(SignCarrying(parties.signer.Get(), parties.signerKey.Get(), "content", {parties.root.Get()},
                       {crl.Get()}));
  set.VerifySigners(hashes);
  ASSERT_EQ(set.VerifiedSigners().size(), 1u);
  set.AuthorizeSigners(policy);
  ExpectRefusedFor<CertificateRevoked>(set);

  // The list stays: a later signature without it is refused as well.
  EXPECT_EQ(sk_X509_CRL_num(X509RevocationStore::The().GetRevocationStack().Get()), 1);
  // This set carries no list, so its refusal can come only from the list the shared store kept
  // from the first message.
  PKCS7SignatureSet later;
  later.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "content"));
  later.VerifySigners(hashes);
  later.AuthorizeSigners(policy);
  EXPECT_THROW(later.ThrowAuthorizationError(), NoAuthorizedSignature);
  X509RevocationStore::The().Clear();
}

TEST(PKCS7SignatureSet, KeepsOnlyTheRevocationListsOfAuthoritiesThePolicyTrusts) {
  Parties const parties;
  AcceptingPolicy policy;
  policy.AddTrustedCertificate(parties.root.Get());
  HashSet hashes;
  Digest(hashes, "content");
  // Anybody can make an authority of their own and sign lists with it.
  AutoEVP_PKEY const strangerKey = zln_test::ECKey();
  AutoX509 const stranger =
      zln_test::SelfSigned("Stranger", strangerKey.Get(), 3, {{NID_basic_constraints, "critical,CA:TRUE"}});
  // It has the same subject, key and serial number 9 as the trusted signer; only the issuing
  // authority is different.
  AutoX509 const strangersSigner =
      Issue("Signer", parties.signerKey.Get(), stranger.Get(), strangerKey.Get(), 9, false);
  // The checks below count on an empty store, so the test empties it first.
  X509RevocationStore::The().Clear();

  struct Case {
    char const* what;
    AutoPKCS7 signature;
    bool accepted;
  };
  std::vector<Case> cases;
  // Each round makes a new list, for serial numbers 100, 101 and 102, and two signatures that
  // carry it, which gives six cases.
  for (int i = 0; i < 3; ++i) {
    AutoX509_CRL const junk = Revoking(stranger.Get(), strangerKey.Get(), {100 + i});
    cases.push_back({"a trusted signer carrying a stranger's list",
                     SignCarrying(parties.signer.Get(), parties.signerKey.Get(), "content", {stranger.Get()},
                                  {junk.Get()}),
                     true});
    cases.push_back({"the stranger's own signer carrying its list",
                     SignCarrying(strangersSigner.Get(), parties.signerKey.Get(), "content", {stranger.Get()},
                                  {junk.Get()}),
                     false});
  }
  // The cases are taken by reference and not as const, because each signature is moved into its
  // set.
  for (Case& c : cases) {
    PKCS7SignatureSet set;
    set.Add(std::move(c.signature));
    set.VerifySigners(hashes);
    set.AuthorizeSigners(policy);
    if (c.accepted) {
      // The stranger's list does not harm the trusted signer that carries it: the signer is
      // accepted and the list simply not kept.
      EXPECT_NO_THROW(set.ThrowAuthorizationError()) << c.what;
    } else {
      EXPECT_THROW(set.ThrowAuthorizationError(), NoAuthorizedSignature) << c.what;
    }
  }
  EXPECT_TRUE(X509RevocationStore::The().IsEmpty());

  // The root's list carried by a message that a policy trusting nobody refuses: not kept either.
  AutoX509_CRL const rootList = Revoking(parties.root.Get(), parties.rootKey.Get(), {55});
  PKCS7SignatureSet refused;
  refused.Add(SignCarrying(parties.signer.Get(), parties.signerKey.Get(), "content", {parties.root.Get()},
                           {rootList.Get()}));
  refused.VerifySigners(hashes);
  // The temporary policy trusts nobody, so even a list of the real root is not kept.
  refused.AuthorizeSigners(AcceptingPolicy());
  EXPECT_THROW(refused.ThrowAuthorizationError(), NoAuthorizedSignature);
  EXPECT_TRUE(X509RevocationStore::The().IsEmpty());
  // The same message under the policy that trusts the root: its list is the root's, and kept.
  refused.AuthorizeSigners(policy);
  EXPECT_NO_THROW(refused.ThrowAuthorizationError());
  // The list reaches the store during authorisation, as nothing was verified again in between.
  // Serial number 55 is not the signer's, so the signer is accepted while the list is kept.
  EXPECT_FALSE(X509RevocationStore::The().IsEmpty());
  X509RevocationStore::The().Clear();
}

// Reasons OpenSSL queued for some earlier, unrelated failure.
void QueueStaleReasons() {
  ERR_raise(ERR_LIB_ASN1, ASN1_R_WRONG_TAG);
  ERR_raise(ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR);
}

class OpenSSLRefusingPolicy : public PKCS7SignaturePolicy {
 protected:
  // Throws an exception of the OpenSSL wrappers although no OpenSSL call has failed, so no queued
  // reason belongs to it.
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override { throw NewBIOFailed(); }
};

TEST(PKCS7SignatureSet, ReportsEachFailureWithItsOwnOpenSSLReasons) {
  Parties const parties;
  HashSet hashes;
  Digest(hashes, "content");

  // A signature over other content: stale reasons before verifying, and others before the report.
  PKCS7SignatureSet set;
  set.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "other content"));
  // OpenSSL's error queue belongs to the thread and keeps entries until they are read or cleared.
  // Whatever is queued before the verification or before the report must not show up as this
  // failure's reason.
  QueueStaleReasons();
  set.VerifySigners(hashes);
  QueueStaleReasons();
  try {
    set.ThrowAuthorizationError();
    ADD_FAILURE() << "accepted";
  } catch (NoAuthorizedSignature const& e) {
    // The text has the one reason that belongs to this signature and none of the four stale ones.
    EXPECT_STREQ(e.what(), "NoAuthorizedSignature (digest failure (PKCS7SignatureVerifyFailed))");
    // Kept as itself, so that a worker thread's failure is rethrown with its type.
    ASSERT_NE(e.Cause(), nullptr);
    EXPECT_THROW(e.Cause()->ThrowACopy(), PKCS7SignatureVerifyFailed);
  }

  // A refusal by the policy with no reason of OpenSSL's: its text is its type's name alone, also
  // when the failure is kept as itself rather than as its text.
  RegisterExceptionCopier<NewBIOFailed>();
  OpenSSLRefusingPolicy policy;
  policy.AddTrustedCertificate(parties.root.Get());
  PKCS7SignatureSet good;
  good.Add(Sign(parties.signer.Get(), parties.signerKey.Get(), "content"));
  good.VerifySigners(hashes);
  // The stale reasons are queued before the policy fails and again before the report, to check
  // both moments at which they could slip into the text.
  QueueStaleReasons();
  good.AuthorizeSigners(policy);
  QueueStaleReasons();
  try {
    good.ThrowAuthorizationError();
    ADD_FAILURE() << "accepted";
  } catch (NoAuthorizedSignature const& e) {
    EXPECT_STREQ(e.what(), "NoAuthorizedSignature (NewBIOFailed)");
  }
  // Empties the queue so that these reasons do not reach later tests on this thread.
  ERR_clear_error();
}

}  // namespace

}  // namespace pkcs7_signature_policy_test
