// Who may sign a site's file lists: keys the masthead vouches for, and on action sites only the
// owner, administrators and the site's own operator.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/Certificates/TestBuiltInRoots.h"

namespace file_list_signature_policy_test {

using site_pki::Issue;
using site_pki::Party;

constexpr char kGather[] = "GatherURL:http://relay.example/cgi-bin/zngather/actionsite";
// Serial of siteOperator's certificate and, in the action site cases, the operatorSerial given to
// the policy. Both must stay equal for the accepted row to pass.
constexpr std::uint32_t kOperatorSite = 17;

struct Options {
  bool actionKind = false;
  std::uint32_t operatorSerial = 0;
  bool operatorSerialAccepted = false;
  bool checkActionAuthorization = false;
  std::string intendedSite;
};

// With the default argument the info carries no signed attributes at all. Otherwise Release hands
// the attribute to the stack, and PKCS7_set_signed_attributes stores duplicates, so the returned
// info does not depend on the local stack.
AutoPKCS7SignerInfo SignerInfo(AutoX509Attribute attribute = AutoX509Attribute()) {
  AutoPKCS7SignerInfo info(PKCS7_SIGNER_INFO_new());
  if (!attribute.IsEmpty()) {
    AutoX509AttributeStack stack(sk_X509_ATTRIBUTE_new_null());
    sk_X509_ATTRIBUTE_push(stack.Get(), attribute.Release());
    PKCS7_set_signed_attributes(info.Get(), stack.Get());
  }
  return info;
}

// Takes a further reference on the key, so that two parties can hold the same key and each give up
// its own reference.
AutoEVP_PKEY SharedKey(EVP_PKEY* key) {
  EVP_PKEY_up_ref(key);
  return AutoEVP_PKEY(key);
}

// Gives the tests a small hierarchy: root, registrar, owner, then the owner's administrators and
// operators, with a second owner and a second registrar beside it. Members are initialised in
// declaration order and Issue takes the address of the issuer, so an issuer must be declared above
// the parties it issues.
class FileListPolicy : public ::testing::Test {
 protected:
  void SetUp() override { site_pki::SignAndAuthorize(masthead.PKCS7(), root.Get(), {{&owner, {registrar.Get()}}}); }
  // The revocation store is shared by the whole process, so a list added by one test would
  // otherwise still be there for the next.
  void TearDown() override { X509RevocationStore::The().Clear(); }

  // Empty when the policy accepts the signer, else the refusal's kind.
  std::string Refusal(Party const& signer, Options const& options, pkcs7_signer_info_st* info = nullptr,
                      bool setKeys = true) {
    FileListSignaturePolicy policy(options.actionKind, options.operatorSerial, options.operatorSerialAccepted,
                                   options.checkActionAuthorization, UTF8Ref(options.intendedSite));
    // Skipping this leaves the policy as constructed, which is the state of a policy whose keys
    // were never set.
    if (setKeys) policy.SetKeys(masthead, &registrars);
    return Refusal(policy, signer, info);
  }

  // Turns the exception type into a short word, so that a test tells apart the reasons for a
  // refusal and not just that there was one. An exception of another type leaves the function and
  // fails the test.
  std::string Refusal(FileListSignaturePolicy const& policy, Party const& signer, pkcs7_signer_info_st* info = nullptr) {
    // Holds the intermediate certificates for every signer in the fixture but neither root. A path
    // can thus be built for each of them, and whether it ends in something trusted is up to the
    // policy.
    AutoX509Stack const supporting = site_pki::Chain(
        {owner.Get(), registrar.Get(), otherOwner.Get(), newRegistrar.Get(), renewedOwner.Get()});
    AutoPKCS7SignerInfo const plain = SignerInfo();
    try {
      AutoX509Stack const chain = policy.AuthorizeSigner({signer.Get(), supporting.Get(), info ? info : plain.Get()});
      EXPECT_FALSE(chain.IsEmpty());
      return "";
    } catch (FileListSignatureAuthorizationDenied const&) {
      return "denied";
    } catch (NoMastheadSignatureAvailable const&) {
      return "no keys";
    } catch (CertificateNotAuthorizedToPublish const&) {
      return "not publisher";
    } catch (ActionAuthorizationDenied const&) {
      return "no action";
    } catch (IntendedSiteDoesNotMatch const&) {
      return "other site";
    } catch (CertificateRevoked const&) {
      return "revoked";
    } catch (X509VerifyGenericError const&) {
      return "verification";
    }
  }

  Party root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party registrar = Issue({"Site Registration", {}, ""}, &root, 2, true);
  Party owner = Issue({"Owner", {kGather, "Sitename:Main"}, "Org"}, &registrar, 3, true);
  // Has no Type entry and still counts as an administrator on an action site. Its serial 4 is the
  // one the revocation test revokes.
  Party administrator = Issue({"Administrator", {}, ""}, &owner, 4, false);
  Party namedAdministrator = Issue({"Named Administrator", {"Type:Administrator"}, ""}, &owner, 5, false);
  Party siteOperator = Issue({"Operator", {"Type:Operator"}, ""}, &owner, kOperatorSite, false);
  // Same kind and issuer as siteOperator; serial 18 instead of 17 is what gets it refused on an
  // action site.
  Party otherOperator = Issue({"Other Operator", {"Type:Operator"}, ""}, &owner, 18, false);
  // A kind entry with nothing after the tag names a kind, just not the administrator's.
  Party emptyType = Issue({"Empty Type", {"Type:"}, ""}, &owner, 6, false);
  // Shares the registrar with the masthead's owner, so its chain verifies and the refusal has to
  // come from the comparison with the masthead.
  Party otherOwner =
      Issue({"Other Owner", {"GatherURL:http://other.example/actionsite"}, "Org"}, &registrar, 8, true);
  Party otherOwnersAdministrator = Issue({"Stranger", {}, ""}, &otherOwner, 9, false);
  // The same owner registered again under the built-in SHA-384 registrar.
  Party newRegistrar = Issue({"Action Site Registration", {}, ""}, &test_built_in_roots::TestRoot(NID_sha384), 20, true);
  // Repeats the owner's names, serial 3 and key; the issuer is what differs. A different verdict
  // for the two therefore comes from the registrar.
  Party renewedOwner = Issue({"Owner", {kGather, "Sitename:Main"}, "Org"}, &newRegistrar, 3, true,
                             {}, SharedKey(owner.key.Get()));
  SignatureSet masthead;
  site_pki::RegistrarsDouble registrars;
};

TEST_F(FileListPolicy, AnyKeyOfTheMastheadOwnerSignsAnOrdinarySite) {
  Options const plain;
  EXPECT_EQ(Refusal(owner, plain), "");
  EXPECT_EQ(Refusal(administrator, plain), "");
  EXPECT_EQ(Refusal(siteOperator, plain), "");
  EXPECT_EQ(Refusal(otherOperator, plain), "");
  // Chains to the trusted registrar, but another site's owner publishes nothing here.
  EXPECT_EQ(Refusal(otherOwner, plain), "not publisher");
  EXPECT_EQ(Refusal(otherOwnersAdministrator, plain), "not publisher");
}

TEST_F(FileListPolicy, AnActionSiteTakesTheOwnerAdministratorsAndItsOwnOperator) {
  struct Case {
    Party const* signer;
    Options options;
    char const* refusal;
  };
  // Each variant copies another and changes as little as possible. Serial 17 passes with serial,
  // but is denied with action, where operatorSerial is 0, and with serialNotAccepted. Serial 18 is
  // denied with serial, yet passes once actionKind is false, because the operator rule then no
  // longer applies.
  Options action;
  action.actionKind = true;
  Options serial = action;
  serial.operatorSerial = kOperatorSite;
  serial.operatorSerialAccepted = true;
  Options serialNotAccepted = serial;
  serialNotAccepted.operatorSerialAccepted = false;
  Options serialWithoutActionKind = serial;
  serialWithoutActionKind.actionKind = false;
  std::vector<Case> const cases = {
      {&owner, action, ""},
      {&administrator, action, ""},
      {&namedAdministrator, action, ""},
      {&emptyType, action, "denied"},
      {&siteOperator, action, "denied"},
      {&siteOperator, serial, ""},
      {&otherOperator, serial, "denied"},
      {&siteOperator, serialNotAccepted, "denied"},
      {&otherOwner, action, "not publisher"},
      {&otherOperator, serialWithoutActionKind, ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Case const& c = cases[i];
    // Adds the row number to a failure, since the compared words do not tell which row they came
    // from.
    SCOPED_TRACE(i);
    EXPECT_EQ(Refusal(*c.signer, c.options), c.refusal);
  }
}

TEST_F(FileListPolicy, KeysNeverSetOrClearedRefuseEverySigner) {
  Options const plain;
  EXPECT_EQ(Refusal(owner, plain, nullptr, false), "verification");
  FileListSignaturePolicy policy(false, 0, false, false, UTF8Ref(""));
  policy.SetKeys(masthead, &registrars);
  EXPECT_EQ(Refusal(policy, owner), "");
  policy.ClearKeys();
  EXPECT_EQ(Refusal(policy, owner), "verification");
  // The trusted store alone is not enough: without the masthead's set nobody is authorised.
  policy.AddTrustedCertificate(root.Get());
  // The root is trusted now, so the path verifies and the refusal moves on from "verification" to
  // "no keys".
  EXPECT_EQ(Refusal(policy, owner), "no keys");
}

TEST_F(FileListPolicy, SignedAttributesCanRefuseTheSigner) {
  AutoPKCS7SignerInfo const no = SignerInfo(MakeZLNActionAuthorizationAttribute(false));
  AutoPKCS7SignerInfo const yes = SignerInfo(MakeZLNActionAuthorizationAttribute(true));
  AutoPKCS7SignerInfo const mine = SignerInfo(MakeIntendedSiteAttribute(UTF8Ref("actionsite")));
  AutoPKCS7SignerInfo const other = SignerInfo(MakeIntendedSiteAttribute(UTF8Ref("othersite")));
  Options checking;
  checking.checkActionAuthorization = true;
  checking.intendedSite = "actionsite";
  Options const plain;
  EXPECT_EQ(Refusal(owner, checking, no.Get()), "no action");
  EXPECT_EQ(Refusal(owner, checking, yes.Get()), "");
  EXPECT_EQ(Refusal(owner, checking, other.Get()), "other site");
  EXPECT_EQ(Refusal(owner, checking, mine.Get()), "");
  // A missing attribute is no refusal, even with both checks switched on.
  EXPECT_EQ(Refusal(owner, checking), "");
  // With default options the same two attributes that were refused above have no effect.
  EXPECT_EQ(Refusal(owner, plain, no.Get()), "");
  EXPECT_EQ(Refusal(owner, plain, other.Get()), "");
}

TEST_F(FileListPolicy, ASignerRevokedInTheStoreIsRefused) {
  Options const plain;
  AutoX509_CRL crl = CreateX509_CRL();
  // The list has to carry the owner's subject as its issuer and the owner's signature, because the
  // owner issued the certificate being revoked.
  SetIssuerName(crl.Get(), X509_get_subject_name(owner.Get()));
  SetLastUpdate(crl.Get(), NewASN1UTCTime(-60).Get());
  AutoX509_REVOKED entry = CreateX509_REVOKED();
  SetSerialNumber(entry.Get(), NewASN1Integer(4).Get());
  SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
  AddX509_REVOKED(crl.Get(), std::move(entry));
  // Signing comes last: the signature covers the entries, so one added afterwards would not be
  // covered.
  Sign(crl.Get(), owner.key.Get(), EVP_sha256());
  AutoX509Stack const offered = site_pki::Chain({owner.Get()});
  X509RevocationStore::The().Add(crl.Get(), offered.Get());
  EXPECT_EQ(Refusal(administrator, plain), "revoked");
  // Serial 5 comes from the same issuer but is not on the list, so the list refuses single serials
  // and not everything the owner issued.
  EXPECT_EQ(Refusal(namedAdministrator, plain), "");
}

TEST_F(FileListPolicy, AnActionSiteAlsoTrustsTheBuiltInSha384RegistrarUnlessItsMastheadHasIt) {
  Options action;
  action.actionKind = true;
  // Has to be set before Refusal, which passes the registrars to SetKeys.
  registrars.sha384 = newRegistrar.Get();
  // The owner's own key, registered again under the built-in registrar.
  EXPECT_EQ(Refusal(renewedOwner, action), "");
  EXPECT_EQ(Refusal(renewedOwner, Options()), "verification");

  // A masthead signed under the SHA-384 registrar brings its hierarchy itself; the old one is
  // not trusted then.
  SignatureSet renewed;
  site_pki::SignAndAuthorize(renewed.PKCS7(), test_built_in_roots::TestRoot(NID_sha384).Get(),
                             {{&renewedOwner, {newRegistrar.Get()}}});
  registrars.sha384 = newRegistrar.Get();
  // Built by hand because the Refusal overload that takes options uses the fixture's masthead, not
  // the renewed one.
  FileListSignaturePolicy policy(true, 0, false, false, UTF8Ref(""));
  policy.SetKeys(renewed, &registrars);
  EXPECT_EQ(Refusal(policy, renewedOwner), "");
  // Same key and names as renewedOwner, but its path ends at the old root, which this masthead
  // does not bring along.
  EXPECT_EQ(Refusal(policy, owner), "verification");
}

}  // namespace file_list_signature_policy_test
