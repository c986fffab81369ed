// An action site's masthead loads when the agent's signer services answer with the action-site
// rule, and fails for each way a signer can miss it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Client/Actions/Scripts/GroupHeaders/ActionMastheadSignaturePolicy.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"

namespace {

class ActionRuleServices : public masthead_files::SignerServices {
 public:
  bool IsActionSiteChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain) const override {
    return IsActionSiteMastheadChainAuthorized(headers, chain);
  }
};

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";

class ActionSiteMastheadLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ActionSiteMasthead.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    InstallMastheadSignerServices(&m_services);
  }
  void TearDown() override {
    InstallMastheadSignerServices(nullptr);
    std::filesystem::remove_all(m_folder);
  }

  bool Loads(std::string const& from, masthead_test::Signer const& signer) {
    std::vector<std::string> headers = masthead_files::Headers(kGather);
    for (std::string& line : headers)
      if (line.rfind("from:", 0) == 0) line = "from: " + from;
    std::string const path = m_folder + "/actionsite.avkm";
    masthead_files::WriteFile(path, masthead_files::SignedMasthead(headers, signer, {{{"Content-Type: text/plain"}, "A."}}));
    Masthead masthead;
    GuardReceiverBase guard;
    try {
      masthead.Load(FileLocation(UTF8Ref(path)), guard);
    } catch (std::exception const&) {
      return false;
    }
    return masthead.IsAuthorized();
  }

  std::string m_folder;
  ActionRuleServices m_services;
};

TEST_F(ActionSiteMastheadLoad, UnderTheActionSiteRule) {
  masthead_test::Signer const owner = masthead_files::ActionSigner();
  EXPECT_TRUE(Loads("http://RELAY.example:52311/", owner));
  EXPECT_FALSE(Loads("http://other.example:52311/", owner));
  // A mail address names no host.
  EXPECT_FALSE(Loads("admin@relay.example", owner));
  masthead_test::Signer const enterprise = masthead_files::MakeSigner(
      "EnterpriseSite Registrar: Test", {"Action Owner", {"Server:relay.example"}, "Acme"}, 8);
  EXPECT_FALSE(Loads("http://relay.example:52311/", enterprise));
  masthead_test::Signer const noOrganisation =
      masthead_files::MakeSigner("ActionSite Registrar: Test", {"Action Owner", {"Server:relay.example"}, ""}, 9);
  EXPECT_FALSE(Loads("http://relay.example:52311/", noOrganisation));
  masthead_test::Signer const otherServer =
      masthead_files::MakeSigner("ActionSite Registrar: Test", {"Action Owner", {"Server:relay.example.org"}, "Acme"}, 10);
  EXPECT_FALSE(Loads("http://relay.example:52311/", otherServer));
}

}  // namespace
