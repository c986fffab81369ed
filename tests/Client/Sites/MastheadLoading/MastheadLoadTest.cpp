// Loading a masthead file: verified under the built-in roots, its signer authorised for an
// enterprise or action site, its values taken over, and its gather location checked.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"

namespace masthead_load_test {

using masthead_files::Headers;
using masthead_files::SignedMasthead;

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";

class MastheadLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "MastheadLoadTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  FileLocation Write(std::string const& bytes, std::string const& name = "actionsite.avkm") const {
    masthead_files::WriteFile(m_folder + "/" + name, bytes);
    return FileLocation(UTF8Ref(m_folder + "/" + name));
  }

  static masthead_test::Signer const& Action() {
    static masthead_test::Signer const signer = masthead_files::ActionSigner();
    return signer;
  }

  std::string m_folder;
  masthead_files::InstalledServices m_services;
  GuardReceiverBase m_guard;
};

TEST_F(MastheadLoad, AnActionSiteMastheadLoadsAsKindTwoWithItsValues) {
  std::string const text = SignedMasthead(
      Headers(kGather, {"x-organization-common-name: Acme%20Corp", "x-corvane-site-serial-number: 12",
                        "x-zln-action-lock-omit-site: one", "x-zln-action-lock-omit-site: two",
                        "x-zln-action-lock-controller: Console%20A", "x-corvane-site-update-frequency: Week",
                        "x-corvane-site-location: http://relay.example/location",
                        "x-zln-archive-allow-utf-8: 1", "x-zln-require-tls13: 1", "x-zln-require-fips-cryptography: 1",
                        "x-zln-require-fips-140-3-strict-cryptography: 0", "x-zln-tls-ciphers: TLS_AES_256_GCM_SHA384",
                        "x-corvane-site-signature-hash-algorithms: sha384",
                        "x-site-location-absolute-directory: http://relay.example/dir/"}),
      Action(),
      {{{"Content-Type: text/plain"}, "The action site."},
       {{"Content-Type: text/plain", "Content-ID: Operator-List"},
        "version=2\r\n:seq=3:cn=Jo Doe:type=Operator:dbname=jdoe:actions=Enable:dbis=false:\r\n"}});
  FileLocation const file = Write(text);
  Masthead masthead;
  ASSERT_NO_THROW(masthead.Load(file, m_guard));
  EXPECT_TRUE(masthead.IsAuthorized());
  EXPECT_EQ(masthead.GetStatus(), Masthead::kLoaded);
  EXPECT_EQ(masthead.Generation(), 1u);
  MastheadValues const& values = masthead.Values();
  EXPECT_EQ(values.type, actionSiteMasthead);
  EXPECT_EQ(values.organization, "Acme, Inc");
  EXPECT_EQ(values.organizationCommonName, "Acme Corp");
  // The action-lock values are kept as written.
  EXPECT_EQ(values.actionLockController, "Console%20A");
  EXPECT_EQ(values.siteName, "Action Site");
  EXPECT_EQ(values.from, "admin@relay.example");
  EXPECT_EQ(std::string(AsStringView(values.gatherURL.UText())), kGather);
  EXPECT_EQ(std::string(AsStringView(values.siteLocation.UText())), "http://relay.example/location");
  EXPECT_EQ(values.versionComparison, versionEqual);
  EXPECT_EQ(values.siteSerialNumber, 12u);
  EXPECT_EQ(values.updateInterval, TimeInterval::FromSeconds(7 * 86'400));
  EXPECT_EQ(values.ownerCommonName, "Action Owner");
  EXPECT_EQ(values.registrarSerialNumber, 107);
  EXPECT_TRUE(values.relevant);
  EXPECT_TRUE(values.archiveAllowUTF8);
  EXPECT_TRUE(values.requireTLS13);
  EXPECT_TRUE(values.requireFips);
  EXPECT_FALSE(values.requireFips1403Strict);
  EXPECT_FALSE(values.requireFips1403Approved);
  EXPECT_EQ(values.tlsCiphers, "TLS_AES_256_GCM_SHA384");
  EXPECT_EQ(values.signatureHashAlgorithms, std::vector<std::string>{"sha384"});
  EXPECT_EQ(std::string(AsStringView(values.absoluteDirectory.UText())), "http://relay.example/dir/");
  EXPECT_TRUE(values.reportURL.empty());
  EXPECT_EQ(masthead.ActionLockOmitSites(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(masthead.Signers(), (std::vector<std::string>{"Action Owner"}));
  EXPECT_EQ(m_services.services.lastFrom, "admin@relay.example");

  EXPECT_EQ(masthead.ReadDescription(file), "The action site.");
  MastheadOperatorSet operators;
  ASSERT_TRUE(masthead.OperatorSet(file, operators));
  ASSERT_EQ(operators.Count(), 1u);
  EXPECT_EQ(operators.Operator(0).databaseName, "jdoe");
}

TEST_F(MastheadLoad, AMastheadWithoutPartsHasNoDescriptionAndNoOperatorSet) {
  FileLocation const file = Write(SignedMasthead(Headers(kGather), Action()));
  Masthead masthead;
  masthead.Load(file, m_guard);
  EXPECT_EQ(masthead.ReadDescription(file), "");
  MastheadOperatorSet operators;
  EXPECT_FALSE(masthead.OperatorSet(file, operators));
}

TEST_F(MastheadLoad, AnExpiredSignerStillVerifies) {
  masthead_test::Signer const expired = masthead_files::ActionSigner(true);
  ASSERT_LT(NotAfter(expired.certificate.Get()), Instant::Now());
  Masthead masthead;
  ASSERT_NO_THROW(masthead.Load(Write(SignedMasthead(Headers(kGather), expired)), m_guard));
  EXPECT_TRUE(masthead.IsAuthorized());
}

TEST_F(MastheadLoad, AnEnterpriseMastheadNeedsAnOwnerThatNamesTheSite) {
  masthead_test::Signer const owner = masthead_files::MakeSigner(
      "EnterpriseSite Registrar: Test", {"Owner", {"Sitename:Action Site", std::string("GatherURL:") + kGather}, "Acme, Inc"});
  Masthead masthead;
  ASSERT_NO_THROW(masthead.Load(Write(SignedMasthead(Headers(kGather), owner)), m_guard));
  EXPECT_EQ(masthead.Values().type, enterpriseSiteMasthead);

  masthead_test::Signer const other = masthead_files::MakeSigner(
      "EnterpriseSite Registrar: Test", {"Owner", {"Sitename:Another Site", std::string("GatherURL:") + kGather}, "Acme, Inc"});
  EXPECT_THROW(masthead.Load(Write(SignedMasthead(Headers(kGather), other)), m_guard), NoAuthorizedSignature);
  EXPECT_FALSE(masthead.IsAuthorized());
}

TEST_F(MastheadLoad, TheRepositoryRuleMayAuthoriseAnEnterpriseSignerButNoKindFollows) {
  site_pki::Party const foreignRoot = site_pki::Issue({"Deployment Root", {}, ""}, nullptr, 1, true);
  masthead_test::Signer const owner = masthead_files::MakeSigner(
      "EnterpriseSite Registrar: Lab", {"Owner", {"Sitename:Elsewhere"}, "Acme"}, 41, false, &foreignRoot);
  FileLocation const file = Write(SignedMasthead(Headers(kGather), owner));
  Masthead masthead;
  EXPECT_THROW(masthead.Load(file, m_guard), NoAuthorizedSignature);
  EXPECT_EQ(m_services.services.repositoryQuestions, 0);
  // Registered, the registrar ends a partial chain that the repository rule authorises on the
  // enterprise kind's behalf; such a chain names no registrar, so the masthead has no kind.
  m_services.services.registered = {owner.registrar.Get()};
  EXPECT_THROW(masthead.Load(file, m_guard), InvalidMastheadError);
  EXPECT_EQ(m_services.services.repositoryQuestions, 1);
  EXPECT_FALSE(masthead.IsAuthorized());
}

// The gather URL, or without one the site location, resolved against the masthead's own file
// URL, must name a remote place; the masthead counts as loaded only when it does.
TEST_F(MastheadLoad, TheGatherLocationMustNotBeALocalFile) {
  struct Case {
    char const* gather;
    char const* location;
    bool loads;
  };
  Case const cases[] = {
      {kGather, "", true},
      {"actionsite", "", false},
      {"../actionsite", "http://relay.example/", false},
      {"file:///etc/passwd", "", false},
      {"", "http://relay.example/site", true},
      {"", "site", false},
      {"", "", false},
  };
  for (Case const& c : cases) {
    std::vector<std::string> extra;
    if (*c.location) extra.push_back(std::string("x-corvane-site-location: ") + c.location);
    Masthead masthead;
    // A masthead that loaded before must not stay loaded after a failed load.
    masthead.Load(Write(SignedMasthead(Headers(kGather), Action()), "good.avkm"), m_guard);
    ASSERT_TRUE(masthead.IsAuthorized());
    FileLocation const file = Write(SignedMasthead(Headers(c.gather, extra), Action()));
    if (c.loads) {
      EXPECT_NO_THROW(masthead.Load(file, m_guard)) << c.gather << " " << c.location;
    } else {
      EXPECT_THROW(masthead.Load(file, m_guard), InvalidMastheadError) << c.gather << " " << c.location;
    }
    EXPECT_EQ(masthead.IsAuthorized(), c.loads) << c.gather << " " << c.location;
  }
}

TEST_F(MastheadLoad, SignerFaultsGiveNoAuthorizedSignature) {
  std::string const entity = masthead_test::RelatedEntity(Headers(kGather), {});
  masthead_test::Hierarchy const elsewhere;
  masthead_test::Signer const foreign = elsewhere.MakeSigner("ActionSite Registrar: Test", 9);
  masthead_test::Signer const unknown = masthead_files::MakeSigner("Other Registrar: Test", {"Owner", {}, "Acme"});
  struct Case {
    char const* name;
    std::string text;
  };
  Case const cases[] = {
      {"unsigned", entity},
      {"foreign root", masthead_test::Sign(entity, foreign)},
      {"unknown registrar", masthead_test::Sign(entity, unknown)},
  };
  for (Case const& c : cases) {
    Masthead masthead;
    EXPECT_THROW(masthead.Load(Write(c.text), m_guard), NoAuthorizedSignature) << c.name;
    EXPECT_FALSE(masthead.IsAuthorized()) << c.name;
    EXPECT_EQ(masthead.Generation(), 0u) << c.name;
  }
}

TEST_F(MastheadLoad, WithoutTheActionRuleInstalledNoActionSiteMastheadLoads) {
  FileLocation const file = Write(SignedMasthead(Headers(kGather), Action()));
  InstallMastheadSignerServices(nullptr);
  Masthead masthead;
  EXPECT_THROW(masthead.Load(file, m_guard), NoAuthorizedSignature);
  InstallMastheadSignerServices(&m_services.services);
  EXPECT_NO_THROW(masthead.Load(file, m_guard));
}

TEST_F(MastheadLoad, UnreadableMastheadsAreInvalid) {
  Masthead masthead;
  EXPECT_THROW(masthead.Load(FileLocation(UTF8Ref(m_folder + "/missing.avkm")), m_guard), InvalidMastheadError);
  // A gather URL that is not ASCII is no URL.
  EXPECT_THROW(masthead.Load(Write(SignedMasthead(Headers("http://relay.example/\xC3\xA9"), Action())), m_guard),
               InvalidMastheadError);
  EXPECT_FALSE(masthead.IsAuthorized());
}

TEST_F(MastheadLoad, TheGuardDecidesRelevance) {
  GuardReceiver guard(nullptr);
  Masthead masthead;
  masthead.Load(Write(SignedMasthead(Headers(kGather, {"x-relevant-when: 1 = 2"}), Action())), guard);
  EXPECT_FALSE(masthead.Values().relevant);
  masthead.Load(Write(SignedMasthead(Headers(kGather, {"x-relevant-when: 1 = 1"}), Action())), guard);
  EXPECT_TRUE(masthead.Values().relevant);
  EXPECT_EQ(masthead.Generation(), 2u);
}

}  // namespace masthead_load_test
