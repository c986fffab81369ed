#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Client/Sites/Policies/CustomSiteRoleAuthorizationPolicy.h"
#include "Client/Sites/Policies/CustomSiteSignaturePolicy.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"

namespace custom_site_signature_policy_test {

using site_pki::Chain;
using site_pki::Issue;
using site_pki::Party;

constexpr char kTag[] = "CustomSite_Finance";
constexpr char kGather[] = "GatherURL:http://relay.example/cgi-bin/zngather/actionsite";

UStringRef<UTF8> Text(char const* text) { return UTF8Ref(text); }

// The hierarchy of the site whose masthead signs the custom site: root, registrar, owner, an
// administrator and two operators; and the owner of another site under the same registrar.
class CustomSitePolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    site_pki::SignAndAuthorize(masthead.PKCS7(), root.Get(), {{&owner, {registrar.Get()}}});
  }

  // A role certificate for the holder's subject, granted (issued and signed) by the grantor.
  AutoX509 RoleCertificate(Party const& holder, Party const& grantor, ZLNRole const& role) {
    AutoEVP_PKEY const key = zln_test::ECKey();
    AutoX509 certificate = zln_test::Certificate(X509_get_subject_name(holder.Get()),
                                                 X509_get_subject_name(grantor.Get()), key.Get(),
                                                 grantor.key.Get(), m_serial++, {}, grantor.Get());
    AddRoleExtension(certificate.Get(), role);
    site_pki::Resign(certificate.Get(), grantor.key.Get());
    return certificate;
  }

  // The signer with the hierarchy's certificates and the given role certificates to support it,
  // authorised by a policy for the custom site. Empty when accepted, else the refusal's type.
  std::string Refusal(Party const& signer, std::vector<X509*> const& more,
                      std::uint32_t type = CustomSiteSignaturePolicy::CustomSiteOwnerOrUser,
                      pkcs7_signer_info_st* signerInfo = nullptr) {
    AutoX509Stack supporting = Chain({owner.Get(), registrar.Get(), firstOperator.Get(), secondOperator.Get()});
    for (X509* certificate : more) PushX509(supporting, certificate);
    AutoPKCS7SignerInfo const plain(PKCS7_SIGNER_INFO_new());
    CustomSiteSignaturePolicy const policy(masthead, Text(kTag), type);
    try {
      AutoX509Stack const chain = policy.AuthorizeSigner({signer.Get(), supporting.Get(), signerInfo ? signerInfo : plain.Get()});
      EXPECT_FALSE(chain.IsEmpty());
      return "";
    } catch (CustomSiteCertificateChainIsUnauthorized const&) {
      return "unauthorized";
    } catch (IntendedSiteDoesNotMatch const&) {
      return "other site";
    } catch (X509VerifyGenericError const&) {
      return "verification";
    }
  }

  Party root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party registrar = Issue({"Site Registration", {}, ""}, &root, 2, true);
  Party owner = Issue({"Owner", {kGather, "Sitename:Main"}, "Org"}, &registrar, 3, true);
  Party administrator = Issue({"Administrator", {}, ""}, &owner, 4, false);
  Party namedAdministrator = Issue({"Named Administrator", {"Type:Administrator"}, ""}, &owner, 5, false);
  Party firstOperator = Issue({"First Operator", {"Type:Operator"}, ""}, &owner, 6, false);
  Party secondOperator = Issue({"Second Operator", {"Type:Operator"}, ""}, &owner, 7, false);
  Party otherOwner = Issue({"Other Owner", {"GatherURL:http://other.example/actionsite", "Sitename:Main"}, "Org"},
                           &registrar, 8, true);
  SignatureSet masthead;
  ZLNRole const ownerRole = CustomSiteOwnerRole(Text(kTag));
  ZLNRole const userRole = CustomSiteUserRole(Text(kTag));

 private:
  long m_serial = 100;
};

TEST_F(CustomSitePolicy, AcceptsTheOwnerAndAdministratorsByTheirIdentity) {
  EXPECT_EQ(Refusal(owner, {}), "");
  EXPECT_EQ(Refusal(owner, {}, CustomSiteSignaturePolicy::CustomSiteOwner), "");
  EXPECT_EQ(Refusal(administrator, {}), "");
  EXPECT_EQ(Refusal(namedAdministrator, {}), "");
  // An operator holds no role by itself.
  EXPECT_EQ(Refusal(firstOperator, {}), "unauthorized");
  // The owner of another site chains to the trusted registrar but has no standing here, even
  // with a role certificate it granted itself.
  AutoX509 const selfGranted = RoleCertificate(otherOwner, otherOwner, ownerRole);
  EXPECT_EQ(Refusal(otherOwner, {}), "unauthorized");
  EXPECT_EQ(Refusal(otherOwner, {selfGranted.Get()}), "unauthorized");
  // An unknown signer type accepts nobody.
  EXPECT_EQ(Refusal(owner, {}, 2), "unauthorized");
}

TEST_F(CustomSitePolicy, AcceptsAnOperatorOnlyThroughARoleCertificate) {
  AutoX509 const ownerGrant = RoleCertificate(firstOperator, owner, ownerRole);
  AutoX509 const userGrant = RoleCertificate(firstOperator, owner, userRole);
  AutoX509 const adminGrant = RoleCertificate(firstOperator, administrator, userRole);
  AutoX509 const operatorGrant = RoleCertificate(firstOperator, secondOperator, ownerRole);
  AutoX509 const otherSite = RoleCertificate(firstOperator, owner, CustomSiteOwnerRole(Text("CustomSite_Other")));
  AutoX509 const otherHolder = RoleCertificate(secondOperator, owner, ownerRole);
  EXPECT_EQ(Refusal(firstOperator, {ownerGrant.Get()}), "");
  EXPECT_EQ(Refusal(firstOperator, {userGrant.Get()}), "");
  // The grantor must come with the signature.
  EXPECT_EQ(Refusal(firstOperator, {adminGrant.Get()}), "unauthorized");
  EXPECT_EQ(Refusal(firstOperator, {administrator.Get(), adminGrant.Get()}), "");
  EXPECT_EQ(Refusal(firstOperator, {ownerGrant.Get()}, CustomSiteSignaturePolicy::CustomSiteOwner), "");
  EXPECT_EQ(Refusal(firstOperator, {userGrant.Get()}, CustomSiteSignaturePolicy::CustomSiteOwner), "unauthorized");
  // Only an administrator or the master operator grants the owner role.
  EXPECT_EQ(Refusal(firstOperator, {operatorGrant.Get()}), "unauthorized");
  EXPECT_EQ(Refusal(firstOperator, {otherSite.Get()}), "unauthorized");
  // A role certificate for someone else's subject.
  EXPECT_EQ(Refusal(firstOperator, {otherHolder.Get()}), "unauthorized");
  // The first usable candidate counts, whatever comes before it.
  EXPECT_EQ(Refusal(firstOperator, {otherSite.Get(), operatorGrant.Get(), userGrant.Get()}), "");
}

TEST_F(CustomSitePolicy, LetsOnlyOwnerRoleHoldersGrantTheUserRole) {
  // The second operator holds the user role, granted by the owner, and grants it on.
  AutoX509 const secondUser = RoleCertificate(secondOperator, owner, userRole);
  AutoX509 const secondOwner = RoleCertificate(secondOperator, owner, ownerRole);
  AutoX509 const passedOn = RoleCertificate(firstOperator, secondOperator, userRole);
  EXPECT_EQ(Refusal(secondOperator, {secondUser.Get()}), "");
  EXPECT_EQ(Refusal(firstOperator, {secondUser.Get(), passedOn.Get()}), "unauthorized");
  // Holding the owner role, the same operator may.
  EXPECT_EQ(Refusal(firstOperator, {secondOwner.Get(), passedOn.Get()}), "");
}

TEST_F(CustomSitePolicy, ChecksTheIntendedSiteBeforeAnyChain) {
  auto signerInfo = [](char const* site) {
    AutoPKCS7SignerInfo info(PKCS7_SIGNER_INFO_new());
    AutoX509AttributeStack stack(sk_X509_ATTRIBUTE_new_null());
    sk_X509_ATTRIBUTE_push(stack.Get(), MakeIntendedSiteAttribute(Text(site)).Release());
    PKCS7_set_signed_attributes(info.Get(), stack.Get());
    return info;
  };
  AutoPKCS7SignerInfo const mine = signerInfo(kTag);
  AutoPKCS7SignerInfo const other = signerInfo("CustomSite_Other");
  EXPECT_EQ(Refusal(owner, {}, CustomSiteSignaturePolicy::CustomSiteOwnerOrUser, mine.Get()), "");
  EXPECT_EQ(Refusal(owner, {}, CustomSiteSignaturePolicy::CustomSiteOwnerOrUser, other.Get()), "other site");

  // With nothing trusted every chain fails verification, yet the site is checked first.
  SignatureSet const empty;
  CustomSiteSignaturePolicy const untrusting(empty, Text(kTag), CustomSiteSignaturePolicy::CustomSiteOwnerOrUser);
  AutoX509Stack const supporting = Chain({registrar.Get()});
  EXPECT_THROW(untrusting.AuthorizeSigner({owner.Get(), supporting.Get(), other.Get()}), IntendedSiteDoesNotMatch);
  EXPECT_THROW(untrusting.AuthorizeSigner({owner.Get(), supporting.Get(), mine.Get()}), X509VerifyGenericError);
  EXPECT_EQ(ConstData(untrusting.Tag()), ConstData(std::string_view(kTag)));
}

TEST_F(CustomSitePolicy, TrustsTheMastheadHierarchyAndOverlooksTimes) {
  // An operator certificate that expired yesterday still signs.
  Party expired = Issue({"Expired Administrator", {}, ""}, &owner, 30, false);
  X509_gmtime_adj(X509_getm_notAfter(expired.Get()), -86400);
  site_pki::Resign(expired.Get(), owner.key.Get());
  EXPECT_EQ(Refusal(expired, {}), "");
  // A root outside the masthead's hierarchy is not trusted.
  Party const strangerRoot = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party const stranger = Issue({"Stranger", {}, ""}, &strangerRoot, 31, false);
  EXPECT_EQ(Refusal(stranger, {}), "verification");
}

TEST(ChainIdentifiesSiteAdministratorOrMasterOperator, CountsAndReadsTheLeaf) {
  Party const root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party const admin = Issue({"Admin", {}, ""}, &root, 2, false);
  Party const named = Issue({"Named", {"Type:Administrator"}, ""}, &root, 3, false);
  Party const op = Issue({"Op", {"Type:Operator"}, ""}, &root, 4, false);
  X509* const r = root.Get();
  auto identifies = [](std::initializer_list<X509*> certificates) {
    AutoX509Stack const chain = Chain(certificates);
    return ChainIdentifiesSiteAdministratorOrMasterOperator(chain.Get());
  };
  EXPECT_FALSE(ChainIdentifiesSiteAdministratorOrMasterOperator(nullptr));
  EXPECT_FALSE(identifies({}));
  EXPECT_FALSE(identifies({r, r}));
  EXPECT_TRUE(identifies({op.Get(), r, r}));
  EXPECT_TRUE(identifies({admin.Get(), r, r, r}));
  EXPECT_TRUE(identifies({named.Get(), r, r, r}));
  EXPECT_FALSE(identifies({op.Get(), r, r, r}));
  EXPECT_FALSE(identifies({admin.Get(), r, r, r, r}));
}

TEST_F(CustomSitePolicy, RoleAnswersCoverOnlyTheCustomSiteRoles) {
  CustomSiteSignaturePolicy const policy(masthead, Text(kTag), CustomSiteSignaturePolicy::CustomSiteOwnerOrUser);
  CustomSiteRoleAuthorizationPolicy const roles(masthead, policy.TrustedCertificates());
  EXPECT_EQ(roles.TrustedCertificates(), policy.TrustedCertificates());
  AutoX509Stack const ownerChain = Chain({owner.Get(), registrar.Get(), root.Get()});
  AutoX509Stack const operatorChain = Chain({firstOperator.Get(), owner.Get(), registrar.Get(), root.Get()});
  AutoX509Stack const adminChain = Chain({administrator.Get(), owner.Get(), registrar.Get(), root.Get()});
  AutoX509Stack const otherChain = Chain({otherOwner.Get(), registrar.Get(), root.Get()});
  AutoX509Stack const none = Chain({});
  ZLNRole const foreign(CustomSiteOwnerRole(Text(kTag)).NID() + 100000, Text(kTag));

  EXPECT_TRUE(roles.IdentityHasStanding(ownerChain.Get()));
  EXPECT_TRUE(roles.IdentityHasStanding(operatorChain.Get()));
  EXPECT_FALSE(roles.IdentityHasStanding(otherChain.Get()));

  EXPECT_TRUE(roles.RoleDerivesFromIdentity(ownerRole, ownerChain.Get()));
  EXPECT_TRUE(roles.RoleDerivesFromIdentity(userRole, adminChain.Get()));
  EXPECT_FALSE(roles.RoleDerivesFromIdentity(ownerRole, operatorChain.Get()));
  EXPECT_FALSE(roles.RoleDerivesFromIdentity(foreign, ownerChain.Get()));

  EXPECT_TRUE(roles.RoleGrantOrRevocationIsAuthorized(ownerRole, ownerChain.Get(), none.Get()));
  EXPECT_TRUE(roles.RoleGrantOrRevocationIsAuthorized(userRole, adminChain.Get(), none.Get()));
  EXPECT_FALSE(roles.RoleGrantOrRevocationIsAuthorized(ownerRole, operatorChain.Get(), none.Get()));
  EXPECT_FALSE(roles.RoleGrantOrRevocationIsAuthorized(userRole, operatorChain.Get(), none.Get()));
  EXPECT_FALSE(roles.RoleGrantOrRevocationIsAuthorized(foreign, ownerChain.Get(), none.Get()));

  // Granting and revoking are judged by the grantor's and the revoking issuer's chain.
  AutoX509 const grant = RoleCertificate(firstOperator, owner, userRole);
  RoleAuthorizationParameter const byOwner{userRole, operatorChain.Get(), grant.Get(), ownerChain.Get(), none.Get()};
  RoleAuthorizationParameter const byOperator{userRole, operatorChain.Get(), grant.Get(), operatorChain.Get(),
                                              none.Get()};
  EXPECT_TRUE(roles.RoleGrantIsAuthorized(byOwner));
  EXPECT_FALSE(roles.RoleGrantIsAuthorized(byOperator));
  RoleRevocationParameter const revokedByAdmin{ownerRole, operatorChain.Get(), none.Get(), grant.Get(), nullptr,
                                               adminChain.Get(), none.Get()};
  RoleRevocationParameter const revokedByOperator{ownerRole, operatorChain.Get(), none.Get(), grant.Get(), nullptr,
                                                  operatorChain.Get(), none.Get()};
  EXPECT_TRUE(roles.RoleRevocationIsAuthorized(revokedByAdmin));
  EXPECT_FALSE(roles.RoleRevocationIsAuthorized(revokedByOperator));
}

}  // namespace custom_site_signature_policy_test
