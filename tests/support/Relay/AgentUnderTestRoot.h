#pragma once
// A system root whose agent under test (ZLNAgentUnderTest) trusts the relay: a one-file action
// site published, its masthead in the agent's data folder, the relay's root and action-site
// registrar where that program reads its built-in ones. What is returned describes the site, for
// the later versions a test publishes.

#include <filesystem>
#include <string>

#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

struct AgentUnderTestSite {
  SiteSpec spec;
  PublishedSite const* site = nullptr;
};

inline AgentUnderTestSite PrepareAgentUnderTestRoot(TestRelay& relay, std::string const& root,
                                                    std::string const& dataFolder) {
  namespace fs = std::filesystem;
  SiteSpec action;
  action.name = "actionsite";
  action.kind = SiteKind::Action;
  action.versions = {{1, {{"a.fxf", "content"}}}};
  PublishedSite const& site = relay.AddSite(action);
  fs::create_directories(dataFolder);
  fs::copy_file(relay.MastheadFile(site), dataFolder + "/actionsite.avkm");
  fs::copy_file(relay.RootCertificateFile(), root + "/built-in-root.pem");
  fs::copy_file(relay.RegistrarFile(SiteKind::Action), root + "/built-in-registrar.pem");
  return {action, &site};
}

}  // namespace test_relay
