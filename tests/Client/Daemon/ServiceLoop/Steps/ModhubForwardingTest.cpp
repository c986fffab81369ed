// Forwarding to the local Modhub service, fetched from the stand-in relay over TLS on the loopback
// address with the agent's settings.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Client/Daemon/ServiceLoop/Steps/CommandDispatch.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"
#include "tests/support/Relay/TestRelay.h"

namespace modhub_forwarding_test {

namespace {

using MacintoshPlatform::OptionsManager;

// Only the Modhub question and the log matter to forwarding.
class ModhubServices : public DispatchServices {
 public:
  ControlCommand TakeControlCommand() override { return {}; }
  ControlCommand TakePolledCommand() override { return {}; }
  bool GatheringAllowed() override { return true; }
  bool HaveActionSite() override { return false; }
  std::uint32_t ActionSiteVersion(bool) override { return 0; }
  void SetActionSiteVersionToGather(std::uint32_t, bool) override {}
  void GatherAction() override {}
  void MarkMailboxToGather() override {}
  void GatherOpSites() override {}
  bool GatherMatchingSites(bool&, bool&, bool&, std::uint32_t, bool, std::uint32_t) override { return false; }
  void StartEvaluationTimeInterval(std::uint32_t) override {}
  void ProcessActionSite() override {}
  void RestartNormal() override {}
  void RestartIdle() override {}
  void ForceReport() override {}
  void ForceRegister(std::uint32_t) override {}
  void SetPingReceived() override {}
  void ReceivedHeartbeat(std::uint32_t) override {}
  bool IgnoreForceRefresh() override { return false; }
  bool HaveModhubService() override { return true; }
  void Log(std::string const& line) override { logged.push_back(line); }

  std::vector<std::string> logged;
};

class ModhubForwarding : public exchange_test::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    UseRegistrationStorage();
    auth_test::Relay().AddRoute("/startdiscovery", [this](test_relay::RecordedRequest const& request) {
      std::lock_guard const lock(m_mutex);
      m_targets.push_back(request.target);
      return test_relay::RouteReply{200, {}, "ok", false};
    });
  }
  void TearDown() override {
    OptionsManager::SetConfiguration(false, std::string());
    AgentFixture::TearDown();
  }
  std::string Port() const { return std::to_string(auth_test::Relay().Address().httpsPort); }
  std::vector<std::string> Targets() {
    std::lock_guard const lock(m_mutex);
    return m_targets;
  }
  void Forward(std::string const& text) { ForwardToModhub(text, m_auth, m_services); }

  ModhubServices m_services;
  std::mutex m_mutex;
  std::vector<std::string> m_targets;
};

TEST_F(ModhubForwarding, TheTextIsFetchedOnThePortOfTheRelaySelectionAddress) {
  OptionsManager::SetConfiguration(false, "h:" + Port());
  Forward("StartDiscovery?x=1");
  ASSERT_EQ(Targets(), std::vector<std::string>{"/StartDiscovery?x=1"});
  ASSERT_EQ(m_services.logged.size(), 1u);
  EXPECT_EQ(m_services.logged.front().rfind("Modhub discovery request sent. Status: ", 0), 0u)
      << m_services.logged.front();
  EXPECT_EQ(m_services.logged.front().substr(m_services.logged.front().size() - 3), " ok")
      << m_services.logged.front();
}

TEST_F(ModhubForwarding, WithoutAPortTheDefaultHttpsPortIsAskedAndTheFailureLogged) {
  // Nothing listens on 443 of the loopback address here: the status tells so, nothing throws.
  OptionsManager::SetConfiguration(false, std::string("h"));
  Forward("StartDiscovery");
  EXPECT_TRUE(Targets().empty());
  ASSERT_EQ(m_services.logged.size(), 1u);
  EXPECT_EQ(m_services.logged.front().rfind("Modhub discovery request sent. Status: ", 0), 0u)
      << m_services.logged.front();
  EXPECT_EQ(m_services.logged.front().find(" ok"), std::string::npos);
  EXPECT_EQ(m_services.logged.front().find("failed"), std::string::npos);
}

TEST_F(ModhubForwarding, WithIPv6PreferredTheIPv6LoopbackIsAsked) {
  // A relay of its own on the IPv6 loopback address only: only a request to [::1] reaches it.
  test_relay::TestRelay relay("::1");
  std::vector<std::string> targets;
  std::mutex mutex;
  relay.AddRoute("/startdiscovery", [&](test_relay::RecordedRequest const& request) {
    std::lock_guard const lock(mutex);
    targets.push_back(request.target);
    return test_relay::RouteReply{200, {}, "ok", false};
  });
  Store("_ZLNClient_Comm_IPCommunicationsMode", "Ipv6ThenIpv4");
  OptionsManager::RefreshCommunicationControls();
  OptionsManager::SetConfiguration(false, "h:" + std::to_string(relay.Address().httpsPort));
  Forward("StartDiscovery");
  ASSERT_EQ(m_services.logged.size(), 1u);
  std::lock_guard const lock(mutex);
  ASSERT_EQ(targets, std::vector<std::string>{"/StartDiscovery"}) << m_services.logged.front();
  EXPECT_TRUE(relay.Requests().front().tls);
  EXPECT_EQ(m_services.logged.front().substr(m_services.logged.front().size() - 3), " ok");
}

struct UrlCase {
  char const* mode;
  char const* addrPort;
  char const* url;
};

void PrintTo(UrlCase const& c, std::ostream* out) { *out << c.mode << " " << c.addrPort; }

class LocalServiceUrls : public exchange_test::AgentFixture, public ::testing::WithParamInterface<UrlCase> {
 protected:
  void TearDown() override {
    OptionsManager::SetConfiguration(false, std::string());
    AgentFixture::TearDown();
  }
};

TEST_P(LocalServiceUrls, NameTheLoopbackOfThePreferredFamily) {
  UrlCase const& c = GetParam();
  Store("_ZLNClient_Comm_IPCommunicationsMode", c.mode);
  OptionsManager::RefreshCommunicationControls();
  OptionsManager::SetConfiguration(false, std::string(c.addrPort));
  EXPECT_EQ(RegistrationManager::LocalServiceUrl("StartDiscovery"), c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LocalServiceUrls,
    ::testing::Values(UrlCase{"Ipv6ThenIpv4", "h:8443", "https://[::1]:8443/StartDiscovery"},
                      UrlCase{"Ipv4ThenIpv6", "h", "https://127.0.0.1/StartDiscovery"},
                      UrlCase{"OnlyIpv4", "h:1:2", "https://127.0.0.1/StartDiscovery"},
                      UrlCase{"", "h:", "https://127.0.0.1/StartDiscovery"},
                      UrlCase{"", "relay.example:52311", "https://127.0.0.1:52311/StartDiscovery"}));

}  // namespace

}  // namespace modhub_forwarding_test
