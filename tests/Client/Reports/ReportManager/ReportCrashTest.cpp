#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Client/Reports/ReportManager/ReportAgentServices.h"
#include "Client/Reports/ReportManager/ReportRelayPoster.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Reports/ReportManager/ReportManagerFixture.h"
#include "tests/support/Relay/ReportRoutes.h"

namespace report_crash_test {
namespace {

class RelayAt : public ReportRelayPoster {
 public:
  RelayAt(AuthenticationHandler& handler, std::string url) : ReportRelayPoster(handler), m_url(std::move(url)) {}
  std::string ReportUrl() override { return m_url; }

 private:
  std::string m_url;
};

class KilledDuringPost : public zln_test::Reporting {};

TEST_F(KilledDuringPost, TheNextStartFindsTheMarkerAndSendsAFullReport) {
  test_relay::TestRelay relay;
  test_relay::ReportRoutes routes(relay);
  routes.SetFault(test_relay::ReportFault::Stall);
  AgentReportSettings agentSettings;
  agentSettings.SetReportSequenceNumber(6);
  ASSERT_FALSE(agentSettings.GetFullReportNeeded());
  m_content.lines = {{3, true}};

  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0,
                               false, false, IPV4ThenIPV6, UTF8Ref(""));
    RelayAt poster(auth, relay.HttpBase() + test_relay::kReportPath);
    ReportServices services = m_services;
    services.settings = &agentSettings;
    services.poster = &poster;
    ReportManager manager(services);
    manager.SendChanges();
    ::_exit(3);
  }
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (routes.Posts().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before its post stalled";
  ASSERT_EQ(routes.Posts().size(), 1u);
  EXPECT_NE(routes.Posts()[0].body.find("\r\n+3\r\n"), std::string::npos) << routes.Posts()[0].body;

  // The next start: the marker the post left makes its first report a full one.
  EXPECT_TRUE(agentSettings.GetFullReportNeeded());
  EXPECT_EQ(agentSettings.GetReportSequenceNumber(), 6u);
  ReportServices services = m_services;
  services.settings = &agentSettings;
  ReportManager restarted(services);
  ASSERT_TRUE(restarted.SendChanges());
  EXPECT_EQ(m_content.ranges.back(), 0u);
  EXPECT_NE(LastBody().find("\r\n=3\r\n"), std::string::npos) << LastBody();
  EXPECT_FALSE(agentSettings.GetFullReportNeeded());
  EXPECT_EQ(agentSettings.GetReportSequenceNumber(), 7u);
}

}  // namespace
}  // namespace report_crash_test
