#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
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

// Tells the test through a pipe when its post begins.
class RelayAt : public ReportRelayPoster {
 public:
  RelayAt(AuthenticationHandler& handler, std::string url, int signal)
      : ReportRelayPoster(handler), m_url(std::move(url)), m_signal(signal) {}
  std::string ReportUrl() override { return m_url; }
  ReportPostOutcome Post(std::string const& url, std::string const& bodyPath,
                         std::function<bool()> const& cancel) override {
    char const started = 1;
    (void)!::write(m_signal, &started, 1);
    return ReportRelayPoster::Post(url, bodyPath, cancel);
  }

 private:
  std::string m_url;
  int m_signal;
};

class KilledDuringPost : public zln_test::Reporting {};

TEST_F(KilledDuringPost, TheNextStartFindsTheMarkerAndSendsAFullReport) {
  AgentReportSettings agentSettings;
  agentSettings.SetReportSequenceNumber(6);
  ASSERT_FALSE(agentSettings.GetFullReportNeeded());
  m_content.lines = {{3, true}};
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);

  // The child is forked before any thread of this test starts: it runs the stalling relay and
  // the report manager on its own.
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    test_relay::TestRelay relay;
    test_relay::ReportRoutes routes(relay);
    routes.SetFault(test_relay::ReportFault::Stall);
    AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0,
                               false, false, IPV4ThenIPV6, UTF8Ref(""));
    RelayAt poster(auth, relay.HttpBase() + test_relay::kReportPath, pipeEnds[1]);
    ReportServices services = m_services;
    services.settings = &agentSettings;
    services.poster = &poster;
    ReportManager manager(services);
    manager.SendChanges();
    ::_exit(3);
  }
  ::close(pipeEnds[1]);
  pollfd wait{pipeEnds[0], POLLIN, 0};
  bool const posting = ::poll(&wait, 1, 20'000) == 1;
  // Let the request reach the stalling relay.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(pipeEnds[0]);
  ASSERT_TRUE(posting) << "the child never began its post";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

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
