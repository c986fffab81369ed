#pragma once
// The road of the agent on one machine for the fault tests: the stand-in relay with registration,
// the report program and an action site whose content the test publishes (signed action messages
// and the files their downloads fetch from the relay's mirror), and `ZLNAgentUnderTest` started
// as a child under its own ZLN_ROOT, trusting the relay's hierarchy, with the settings the test
// writes before the start. Every wait is bounded.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/Client/Daemon/Run/AgentRunFixture.h"
#include "tests/support/Relay/ActionMessages.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/RelayNotify.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"
#include "tests/support/Road/RoadAgent.h"

namespace road_faults {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The file of the action site that holds the test's messages.
inline constexpr char kActionsFile[] = "actions.vkf";

using test_relay::ActionMessage;
using test_relay::MessageFile;
using test_relay::Multipart;
using test_relay::Part;
using test_relay::SourceMessage;

// The digest of the bytes in lower-case hexadecimal.
inline std::string HexDigest(EVP_MD const* type, std::string const& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr);
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

class RoadScene : public agent_run::AgentRun {
 protected:
  void SetUp() override {
    AgentRun::SetUp();
    m_relay = std::make_unique<test_relay::TestRelay>();
    m_registration = std::make_unique<test_relay::RegistrationRoutes>(*m_relay);
    m_reports = std::make_unique<test_relay::ReportRoutes>(*m_relay);
    // Each agent listens for the relay's notifications on a port of its own, and serves peers
    // on its TCP twin.
    m_listenPort = test_relay::FreeListenPort();
    ASSERT_NE(m_listenPort, 0);
    m_registration->Configure([&](test_relay::RegistrationRouteSettings& settings) { settings.listenPort = m_listenPort; });
    m_actionSpec.name = "actionsite";
    m_actionSpec.kind = test_relay::SiteKind::Action;
    m_actionSpec.versions = {{1, {{"placeholder.txt", "first version"}}}};
    m_site = &m_relay->AddSite(m_actionSpec);
    fs::create_directories(Data());
    fs::copy_file(m_relay->MastheadFile(*m_site), Data("/actionsite.avkm"));
    fs::copy_file(m_relay->RootCertificateFile(), m_root + "/built-in-root.pem");
    fs::copy_file(m_relay->RegistrarFile(test_relay::SiteKind::Action), m_root + "/built-in-registrar.pem");
    m_program = ZLN_AGENT_UNDER_TEST;
  }
  void TearDown() override {
    AgentRun::TearDown();
    m_reports.reset();
    m_registration.reset();
    m_relay.reset();
  }

  // The client settings the agent reads at its first start, with the relay's download mirror.
  void WriteSettings(std::map<std::string, std::string> settings = {}) const {
    settings.emplace("__PathToDownloadRelayUrl", std::string(test_relay::RelayDownloads::kMirror).substr(1));
    road::RoadAgent(ZLN_AGENT_UNDER_TEST, m_root).WriteSettings({{"Client", settings}});
  }

  // The content signed by the action site's owner, as the site's files hold it.
  std::string SignedByOwner(std::string const& content) const {
    return test_relay::SignedByOwner(*m_site, content);
  }

  // A new version of the action site whose actions file holds these bytes.
  void PublishActionFile(std::string const& bytes) {
    m_site = &test_relay::PublishSiteFile(*m_relay, m_actionSpec, kActionsFile, bytes);
  }
  // The actions in one file after their source message, signed by the owner.
  void PublishActions(std::vector<std::string> messages) {
    messages.insert(messages.begin(), SourceMessage());
    PublishActionFile(SignedByOwner(MessageFile(messages)));
  }

  // The relay's notification of a command, as its UDP datagram to the agent's listen port.
  void Notify(std::uint32_t command, std::uint32_t argument) {
    EXPECT_TRUE(test_relay::SendNotification(m_listenPort, ++m_sequence, command, argument));
  }
  // "GatherAction" with the version the relay now serves.
  void NotifyNewContent() { Notify(test_relay::kGatherActionCommand, m_site->version); }

  // The action's download, whole on the relay's mirror as its first file, and the action line
  // that fetches it and checks its size and hashes against `expected`.
  std::string ServeDownload(std::uint64_t actionId, std::string const& name, std::string const& served,
                            std::string const& expected) {
    m_relay->Downloads().AddActionFile(actionId, "0", "1");
    m_relay->Downloads().AddActionFile(actionId, "1", served);
    return "prefetch " + name + " sha1:" + HexDigest(EVP_sha1(), expected) + " size:" + std::to_string(expected.size()) +
           " http://origin.invalid/" + name + " sha256:" + HexDigest(EVP_sha256(), expected) + "\r\n";
  }

  // Whether the condition held before the limit, looked at every 50 ms.
  static bool WaitUntil(std::function<bool()> const& done, std::chrono::milliseconds limit) {
    auto const deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }

  std::string SiteURL() const { return m_site->gatherURL; }
  std::string SiteFolder() const { return Data("/__ZLNData/actionsite"); }

  std::unique_ptr<test_relay::TestRelay> m_relay;
  std::unique_ptr<test_relay::RegistrationRoutes> m_registration;
  std::unique_ptr<test_relay::ReportRoutes> m_reports;
  test_relay::SiteSpec m_actionSpec;
  test_relay::PublishedSite const* m_site = nullptr;
  std::uint16_t m_listenPort = 0;
  std::uint32_t m_sequence = 0;
};

}  // namespace road_faults
