#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/Certificates/TestBuiltInRoots.h"

namespace site_certificates_test {

using site_pki::Chain;
using site_pki::Issue;
using site_pki::Party;

std::string Text(ConstData bytes) { return std::string(bytes.AsStringView()); }

// ---------------------------------------------------------------------------------------------
// Subject readers.

struct ReaderCase {
  char const* what;
  std::vector<std::string> names;
  std::string gatherURL, siteName, server, type;
  bool administrator;
};

void PrintTo(ReaderCase const& c, std::ostream* out) { *out << c.what; }

class SubjectReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(SubjectReaders, ReadTheFirstEntryWithTheExactTag) {
  ReaderCase const& c = GetParam();
  Party const holder = Issue({"GatherURL:in the common name", c.names, "Org"}, nullptr, 7, false);
  EXPECT_EQ(Text(GatherURL(holder.Get())), c.gatherURL);
  EXPECT_EQ(Text(SiteName(holder.Get())), c.siteName);
  EXPECT_EQ(Text(Server(holder.Get())), c.server);
  EXPECT_EQ(Text(AdministratorType(holder.Get())), c.type);
  EXPECT_EQ(IsAdministrator(holder.Get()), c.administrator);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SubjectReaders,
    ::testing::Values(
        ReaderCase{"none", {}, "", "", "", "", true},
        ReaderCase{"first of two gather urls",
                   {"GatherURL:http://a.example/actionsite", "GatherURL:http://b.example/opsite1"},
                   "http://a.example/actionsite", "", "", "", true},
        ReaderCase{"lower case tag", {"gatherurl:http://x.example/actionsite"}, "", "", "", "", true},
        ReaderCase{"other entries before",
                   {"Sitename:Finance", "Server:relay.example:52311", "GatherURL:http://g.example/x"},
                   "http://g.example/x", "Finance", "relay.example:52311", "", true},
        ReaderCase{"empty values", {"GatherURL:", "Sitename:"}, "", "", "", "", true},
        ReaderCase{"administrator", {"Type:Administrator"}, "", "", "", "Administrator", true},
        ReaderCase{"administrator in lower case", {"Type:administrator"}, "", "", "", "administrator", false},
        ReaderCase{"operator", {"Type:Operator"}, "", "", "", "Operator", false},
        ReaderCase{"empty type", {"Type:"}, "", "", "", "", false},
        ReaderCase{"longer word", {"Type:Administrators"}, "", "", "", "Administrators", false},
        ReaderCase{"first type counts", {"Type:Operator", "Type:Administrator"}, "", "", "", "Operator", false}));

TEST(SubjectReaders, GiveEmptyValuesForANullCertificate) {
  EXPECT_TRUE(GatherURL(nullptr).empty());
  EXPECT_TRUE(SiteName(nullptr).empty());
  EXPECT_TRUE(Server(nullptr).empty());
  EXPECT_TRUE(AdministratorType(nullptr).empty());
  EXPECT_FALSE(IsAdministrator(nullptr));
}

TEST(SubjectReaders, TellServerCertificatesByTheirCommonName) {
  Party const signing = Issue({"ServerSigningCertificate relay1", {}, ""}, nullptr, 1, false);
  Party const tls = Issue({"CustomServerTLSCertificate relay1", {}, ""}, nullptr, 2, false);
  EXPECT_TRUE(IsServerSigningCertificate(signing.Get()));
  EXPECT_FALSE(IsServerSigningCertificate(tls.Get()));
  EXPECT_TRUE(IsCustomServerTLSCertificate(tls.Get()));
  EXPECT_EQ(Text(CommonName(tls.Get())), "CustomServerTLSCertificate relay1");
}

// ---------------------------------------------------------------------------------------------
// Places in a chain.

TEST(SignerChain, NamesThePlacesFromTheEnd) {
  Party const a = Issue({"a", {}, ""}, nullptr, 1, false);
  Party const b = Issue({"b", {}, ""}, nullptr, 2, false);
  Party const c = Issue({"c", {}, ""}, nullptr, 3, false);
  Party const d = Issue({"d", {}, ""}, nullptr, 4, false);
  AutoX509Stack const four = Chain({a.Get(), b.Get(), c.Get(), d.Get()});
  EXPECT_EQ(RootCertificate(four.Get()), d.Get());
  EXPECT_EQ(RegistrarCertificate(four.Get()), c.Get());
  EXPECT_EQ(OwnerCertificate(four.Get()), b.Get());
  AutoX509Stack const two = Chain({a.Get(), b.Get()});
  EXPECT_EQ(RootCertificate(two.Get()), b.Get());
  EXPECT_EQ(RegistrarCertificate(two.Get()), a.Get());
  EXPECT_EQ(OwnerCertificate(two.Get()), nullptr);
  AutoX509Stack const empty = Chain({});
  EXPECT_EQ(RootCertificate(empty.Get()), nullptr);
  EXPECT_EQ(OwnerCertificate(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The hierarchy of one site: root, registrar, owner and an operator.

struct SiteHierarchy {
  Party root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party registrar = Issue({"Site Registration", {}, ""}, &root, 2, true);
  Party owner = Issue({"Owner", {"GatherURL:http://relay.example/cgi-bin/zngather/actionsite", "Sitename:Main"}, "Org"},
                      &registrar, 3, true);
  Party operatorParty = Issue({"Operator", {"Type:Operator"}, ""}, &owner, 4, false);
};

// A certificate of the owner's subject, serial number and key (or another key) with other
// "name" entries, issued again by the registrar.
AutoX509 Renewed(SiteHierarchy const& site, std::vector<std::string> names, long serial, EVP_PKEY* key) {
  AutoX509_NAME const name = site_pki::MakeName({"Owner", std::move(names), "Org"});
  return zln_test::Certificate(name.Get(), X509_get_subject_name(site.registrar.Get()), key,
                               site.registrar.key.Get(), serial, site_pki::CAExtensions(), site.registrar.Get());
}

TEST(SiteOwnersAreSimilar, AreTheSameOrARenewalOfTheSameSite) {
  SiteHierarchy const site;
  std::string const url = "GatherURL:http://relay.example/cgi-bin/zngather/actionsite";
  AutoX509 const renewed = Renewed(site, {url, "Sitename:Renamed"}, 3, site.owner.key.Get());
  AutoX509 const otherSite = Renewed(site, {"GatherURL:http://relay.example/other"}, 3, site.owner.key.Get());
  AutoX509 const otherSerial = Renewed(site, {url}, 30, site.owner.key.Get());
  AutoEVP_PKEY const otherKey = zln_test::ECKey();
  AutoX509 const withOtherKey = Renewed(site, {url}, 3, otherKey.Get());
  AutoX509 const noURL1 = Renewed(site, {}, 3, site.owner.key.Get());
  AutoX509 const noURL2 = Renewed(site, {"Sitename:x"}, 3, site.owner.key.Get());

  EXPECT_TRUE(SiteOwnersAreSimilar(site.owner.Get(), site.owner.Get()));
  EXPECT_TRUE(SiteOwnersAreSimilar(site.owner.Get(), renewed.Get()));
  EXPECT_TRUE(SiteOwnersAreSimilar(renewed.Get(), site.owner.Get()));
  EXPECT_FALSE(SiteOwnersAreSimilar(site.owner.Get(), otherSite.Get()));
  EXPECT_FALSE(SiteOwnersAreSimilar(site.owner.Get(), otherSerial.Get()));
  EXPECT_FALSE(SiteOwnersAreSimilar(site.owner.Get(), withOtherKey.Get()));
  EXPECT_TRUE(SiteOwnersAreSimilar(noURL1.Get(), noURL2.Get()));
  EXPECT_FALSE(SiteOwnersAreSimilar(noURL1.Get(), renewed.Get()));
  EXPECT_FALSE(SiteOwnersAreSimilar(site.owner.Get(), nullptr));
  EXPECT_FALSE(SiteOwnersAreSimilar(nullptr, site.owner.Get()));
  EXPECT_FALSE(SiteOwnersAreSimilar(nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Publishing rights.

class PublishingRights : public ::testing::Test {
 protected:
  void SetUp() override { site_pki::SignAndAuthorize(masthead, site.root.Get(), {{&site.owner, {site.registrar.Get()}}}); }

  bool Authorized(std::initializer_list<X509*> chain) {
    AutoX509Stack const stack = Chain(chain);
    return IsCertificateAuthorizedToPublish(masthead, stack.Get());
  }

  SiteHierarchy site;
  PKCS7SignatureSet masthead;
};

TEST_F(PublishingRights, FollowTheOwnerOfTheMastheadSigner) {
  ASSERT_EQ(sk_X509_num(masthead.AuthorizedSigner(0)), 3);
  X509* const owner = site.owner.Get();
  X509* const registrar = site.registrar.Get();
  X509* const root = site.root.Get();
  X509* const operatorCertificate = site.operatorParty.Get();
  std::string const url = "GatherURL:http://relay.example/cgi-bin/zngather/actionsite";
  AutoX509 const renewed = Renewed(site, {url}, 3, site.owner.key.Get());
  AutoX509 const otherSite = Renewed(site, {"GatherURL:http://relay.example/other"}, 3, site.owner.key.Get());
  AutoEVP_PKEY const otherKey = zln_test::ECKey();
  AutoX509 const stranger = Renewed(site, {url}, 3, otherKey.Get());

  EXPECT_TRUE(Authorized({owner, registrar, root}));
  EXPECT_TRUE(Authorized({operatorCertificate, owner, registrar, root}));
  EXPECT_TRUE(Authorized({operatorCertificate, renewed.Get(), registrar, root}));
  EXPECT_FALSE(Authorized({operatorCertificate, otherSite.Get(), registrar, root}));
  EXPECT_FALSE(Authorized({stranger.Get(), registrar, root}));
  // One or five certificates, never, whatever they hold.
  EXPECT_FALSE(Authorized({owner}));
  EXPECT_FALSE(Authorized({operatorCertificate, operatorCertificate, owner, registrar, root}));
  EXPECT_FALSE(Authorized({}));
  EXPECT_FALSE(IsCertificateAuthorizedToPublish(masthead, nullptr));
  // Two: either certificate may be the owner's, when it names the site.
  EXPECT_TRUE(Authorized({operatorCertificate, owner}));
  EXPECT_TRUE(Authorized({owner, registrar}));
  EXPECT_TRUE(Authorized({operatorCertificate, renewed.Get()}));
  EXPECT_FALSE(Authorized({operatorCertificate, registrar}));
  EXPECT_FALSE(Authorized({operatorCertificate, otherSite.Get()}));
}

TEST_F(PublishingRights, OfATwoCertificateChainNeedAGatherURL) {
  // A masthead whose owner names no gather URL: its own certificate, second in a chain of two,
  // does not say which site it owns.
  AutoX509 const unnamed = Renewed(site, {"Sitename:Main"}, 3, site.owner.key.Get());
  Party owner;
  owner.certificate = DuplicateX509(unnamed.Get());
  EVP_PKEY_up_ref(site.owner.key.Get());
  owner.key.Reset(site.owner.key.Get());
  PKCS7SignatureSet set;
  site_pki::SignAndAuthorize(set, site.root.Get(), {{&owner, {site.registrar.Get()}}});
  AutoX509Stack const two = Chain({site.operatorParty.Get(), owner.Get()});
  AutoX509Stack const three = Chain({owner.Get(), site.registrar.Get(), site.root.Get()});
  EXPECT_FALSE(IsCertificateAuthorizedToPublish(set, two.Get()));
  EXPECT_TRUE(IsCertificateAuthorizedToPublish(set, three.Get()));
}

TEST_F(PublishingRights, AskEveryMastheadSignerAndSkipShortChains) {
  // A signer issued by the root directly has no owner; a second signer of another site comes
  // first, the site's own owner last.
  Party const direct = Issue({"Direct", {"GatherURL:http://relay.example/cgi-bin/zngather/actionsite"}, ""},
                             &site.root, 40, false);
  Party const otherOwner = Issue({"Other", {"GatherURL:http://other.example/actionsite"}, ""}, &site.registrar, 41, true);
  PKCS7SignatureSet set;
  site_pki::SignAndAuthorize(set, site.root.Get(),
                             {{&direct, {}}, {&otherOwner, {site.registrar.Get()}}, {&site.owner, {site.registrar.Get()}}});
  AutoX509Stack const chain = Chain({site.owner.Get(), site.registrar.Get(), site.root.Get()});
  EXPECT_TRUE(IsCertificateAuthorizedToPublish(set, chain.Get()));
  AutoX509Stack const directChain = Chain({direct.Get(), site.root.Get()});
  EXPECT_FALSE(IsCertificateAuthorizedToPublish(set, directChain.Get()));

  PKCS7SignatureSet onlyShort;
  site_pki::SignAndAuthorize(onlyShort, site.root.Get(), {{&direct, {}}});
  EXPECT_FALSE(IsCertificateAuthorizedToPublish(onlyShort, chain.Get()));
  EXPECT_FALSE(IsCertificateAuthorizedToPublish(PKCS7SignatureSet(), chain.Get()));
}

TEST_F(PublishingRights, AreCheckedWithAnError) {
  AutoX509Stack const good = Chain({site.owner.Get(), site.registrar.Get(), site.root.Get()});
  AutoX509Stack const bad = Chain({site.owner.Get()});
  EXPECT_TRUE(CheckCertificateAuthorizedToPublish(masthead, good.Get()));
  EXPECT_THROW(CheckCertificateAuthorizedToPublish(masthead, bad.Get()), CertificateNotAuthorizedToPublish);
}

// ---------------------------------------------------------------------------------------------
// The action-site registrars behind HasSignature.

using site_pki::RegistrarsDouble;

TEST_F(PublishingRights, HasSignatureAsksTheRegistrarOfEachSigner) {
  Party const direct = Issue({"Direct", {}, ""}, &site.root, 40, false);
  Party const otherRegistrar = Issue({"Site Registration", {}, ""}, &site.root, 41, true);
  PKCS7SignatureSet set;
  site_pki::SignAndAuthorize(set, site.root.Get(), {{&direct, {}}, {&site.owner, {site.registrar.Get()}}});

  RegistrarsDouble registrars;
  registrars.sha384 = site.registrar.Get();
  registrars.sha1 = otherRegistrar.Get();
  EXPECT_TRUE(HasSignature(set, NID_sha384, registrars));
  EXPECT_FALSE(HasSignature(set, NID_sha256, registrars));
  EXPECT_FALSE(HasSignature(set, NID_sha1, registrars));
  registrars.sha256 = site.registrar.Get();
  registrars.sha1 = site.registrar.Get();
  EXPECT_TRUE(HasSignature(set, NID_sha256, registrars));
  EXPECT_TRUE(HasSignature(set, NID_sha1, registrars));
  EXPECT_FALSE(HasSignature(set, NID_sha512, registrars));
  EXPECT_FALSE(HasSignature(set, NID_md5, registrars));
  // The registrar is the second certificate from the end, the root never.
  registrars.sha384 = site.root.Get();
  EXPECT_FALSE(HasSignature(set, NID_sha384, registrars));

  // The first signer counts as much as any other.
  registrars.sha384 = site.registrar.Get();
  EXPECT_TRUE(HasSignature(masthead, NID_sha384, registrars));
  registrars.sha384 = nullptr;

  // The process-wide registrars: none installed, none is one.
  ASSERT_EQ(InstalledActionSiteRegistrars(), nullptr);
  EXPECT_FALSE(HasSignature(set, NID_sha256));
  InstallActionSiteRegistrars(&registrars);
  EXPECT_TRUE(HasSignature(set, NID_sha256));
  EXPECT_FALSE(HasSignature(set, NID_sha384));
  InstallActionSiteRegistrars(nullptr);
  EXPECT_FALSE(HasSignature(set, NID_sha256));
}

// ---------------------------------------------------------------------------------------------
// The built-in roots, which this program defines itself.

TEST(BuiltInRoots, AreTheRootsOfTheirOwnDigest) {
  using test_built_in_roots::TestRoot;
  X509* const sha256 = TestRoot(NID_sha256).Get();
  X509* const sha384 = TestRoot(NID_sha384).Get();
  AutoX509 const first = ZelnorSha256Certificate();
  AutoX509 const second = ZelnorSha384Certificate();
  ASSERT_FALSE(first.IsEmpty());
  ASSERT_FALSE(second.IsEmpty());
  EXPECT_EQ(X509_cmp(first.Get(), sha256), 0);
  EXPECT_EQ(X509_cmp(second.Get(), sha384), 0);
  EXPECT_EQ(SignatureNID(first.Get()), NID_sha256);
  EXPECT_EQ(SignatureNID(second.Get()), NID_sha384);
  // Each call hands out a reference of its own to the one parsed root.
  AutoX509 const again = ZelnorSha256Certificate();
  EXPECT_EQ(again.Get(), first.Get());

  EXPECT_TRUE(IsZelnorRootCertificate(sha256));
  EXPECT_TRUE(IsZelnorRootCertificate(sha384));
  EXPECT_TRUE(IsZelnorRootCertificate(second.Get()));
  EXPECT_FALSE(IsZelnorRootCertificate(nullptr));

  // The same fields signed under another digest: compared with that digest's root, or with none.
  auto resigned = [](X509* root, EVP_PKEY* key, EVP_MD const* digest) {
    AutoX509 copy = DuplicateX509(root);
    X509_sign(copy.Get(), key, digest);
    return copy;
  };
  AutoX509 const sha1 = resigned(sha256, TestRoot(NID_sha256).key.Get(), EVP_sha1());
  AutoX509 const sha384Of256 = resigned(sha256, TestRoot(NID_sha256).key.Get(), EVP_sha384());
  AutoX509 const sha256Of384 = resigned(sha384, TestRoot(NID_sha384).key.Get(), EVP_sha256());
  AutoX509 const sha512 = resigned(sha384, TestRoot(NID_sha384).key.Get(), EVP_sha512());
  EXPECT_FALSE(IsZelnorRootCertificate(sha1.Get()));
  EXPECT_FALSE(IsZelnorRootCertificate(sha384Of256.Get()));
  EXPECT_FALSE(IsZelnorRootCertificate(sha256Of384.Get()));
  EXPECT_FALSE(IsZelnorRootCertificate(sha512.Get()));
  SiteHierarchy const site;
  EXPECT_FALSE(IsZelnorRootCertificate(site.root.Get()));
}

}  // namespace site_certificates_test
