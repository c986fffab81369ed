// The relay's mastheads load as the agent loads them: this program's built-in SHA-256 root is
// the relay's root, so the masthead signature policy trusts exactly what the relay signs.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/MastheadLoading/MastheadItem.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/support/Relay/RelayBuiltInRoot.h"
#include "tests/support/Relay/RelaySites.h"

namespace relay_masthead_load_test {

test_relay::RelayPKI const& PKI() { return test_relay::ProgramPKI(); }

class RelayMastheads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_relay::RelayAddress const address{52311, 52312};
    test_relay::SiteSpec action;
    action.name = "actionsite";
    action.kind = test_relay::SiteKind::Action;
    action.versions = {{1, {{"a.fxf", "content"}}}};
    action.operatorNumber = 3;
    s_action = test_relay::PublishSite(action, PKI(), address, 11);
    test_relay::SiteSpec content;
    content.name = "Test Content";
    content.versions = {{1, {{"b.fxf", "content"}}}};
    s_enterprise = test_relay::PublishSite(content, PKI(), address, 12);
  }
  static void TearDownTestSuite() {
    s_action.reset();
    s_enterprise.reset();
  }
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "RelayMastheadLoad.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  FileLocation Write(test_relay::PublishedSite const& site) const {
    std::string const path = m_folder + "/" + site.pathName + ".avkm";
    masthead_files::WriteFile(path, site.masthead);
    return FileLocation(UTF8Ref(path));
  }

  static inline std::shared_ptr<test_relay::PublishedSite> s_action;
  static inline std::shared_ptr<test_relay::PublishedSite> s_enterprise;
  std::string m_folder;
  masthead_files::InstalledServices m_services;
};

TEST_F(RelayMastheads, TheActionSiteMastheadLoadsAsKindTwo) {
  Masthead masthead;
  GuardReceiverBase guard;
  ASSERT_NO_THROW(masthead.Load(Write(*s_action), guard));
  EXPECT_TRUE(masthead.IsAuthorized());
  EXPECT_EQ(masthead.Values().type, actionSiteMasthead);
  EXPECT_EQ(std::string(AsStringView(masthead.Values().gatherURL.UText())), s_action->gatherURL);
  EXPECT_EQ(m_services.services.actionQuestions, 1);

  MastheadOperatorSet operators;
  ASSERT_TRUE(masthead.OperatorSet(Write(*s_action), operators));
  EXPECT_EQ(operators.FindOperator(std::uint32_t(3)).sequenceNumber, 3u);
}

TEST_F(RelayMastheads, TheContentSiteMastheadLoadsAsAnEnterpriseSite) {
  Masthead masthead;
  GuardReceiverBase guard;
  ASSERT_NO_THROW(masthead.Load(Write(*s_enterprise), guard));
  EXPECT_EQ(masthead.Values().type, enterpriseSiteMasthead);
  EXPECT_EQ(masthead.Values().organization, s_enterprise->organization);
}

TEST_F(RelayMastheads, ItemsOfTheActionSiteHaveTheActionSiteBit) {
  MastheadItem item;
  item.Load(UTF8Ref(s_action->masthead), 2);
  EXPECT_NE(item.GetUniqueSiteID() & 0x8000'0000u, 0u);
  EXPECT_TRUE(item.HasOperatorSet());
}

}  // namespace relay_masthead_load_test

// The relay's root stands in for the build's roots.
BuiltInRootBytes ZelnorRootDER(int digestNID) { return test_relay::ProgramRootDER(digestNID); }
