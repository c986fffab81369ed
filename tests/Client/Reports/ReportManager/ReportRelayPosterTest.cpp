#include "Client/Reports/ReportManager/ReportRelayPoster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Reports/ReportFixture.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace zln_test {
namespace {

class RelayPost : public ReportFolder {
 protected:
  void SetUp() override {
    ReportFolder::SetUp();
    m_body = Data("__report");
    std::ofstream(m_body, std::ios::binary) << "Computer Name: host\r\n===\r\n";
  }
  std::string Url() const { return m_relay.HttpBase() + test_relay::kReportPath; }
  ReportPostOutcome Post(std::function<bool()> const& cancel = {}) {
    AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0,
                               false, false, IPV4ThenIPV6, UTF8Ref(""));
    ReportRelayPoster poster(auth);
    return poster.Post(Url(), m_body, cancel);
  }

  test_relay::TestRelay m_relay;
  test_relay::ReportRoutes m_routes{m_relay};
  std::string m_body;
};

TEST_F(RelayPost, TheReportGoesOutAsItsOwnContentTypeAndTheStatusIsCaptured) {
  ReportPostOutcome const outcome = Post();
  EXPECT_TRUE(outcome.transportSuccess) << outcome.transportText;
  EXPECT_EQ(outcome.status, "1");
  std::vector<test_relay::RecordedRequest> const posts = m_routes.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, "Computer Name: host\r\n===\r\n");
  EXPECT_EQ(posts[0].Header("content-type"), cReportContentType);
  EXPECT_EQ(posts[0].Header("x-zelnor-itclient"), "1");
  EXPECT_EQ(posts[0].Header("pragma"), "no-cache");
  EXPECT_FALSE(std::filesystem::exists(m_body + ".reply"));
}

// The post names the authentication scheme it answered a challenge with, for the debug log.
TEST_F(RelayPost, TellsTheAuthenticationSchemeItUsed) {
  std::string const path = "/cgi-bin/guarded/postresults.exe";
  m_relay.AddRoute(path, [](test_relay::RecordedRequest const& request) {
    test_relay::RouteReply reply;
    if (request.Header("authorization").empty()) {
      reply.status = 401;
      reply.headers = {{"WWW-Authenticate", "Basic realm=\"relay\""}};
    } else {
      reply.headers = {{"x-zelnor-itclient-status", "1"}};
    }
    reply.body = "ok";
    return reply;
  });
  AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref("agent"), UTF8Ref("secret"), UTF8Ref(""), 0,
                             false, false, IPV4ThenIPV6, UTF8Ref(""));
  ReportRelayPoster poster(auth);
  ReportPostOutcome const outcome = poster.Post(m_relay.HttpBase() + path, m_body, {});
  EXPECT_EQ(outcome.status, "1") << outcome.transportText;
  EXPECT_EQ(outcome.authentication, "basic");
  // Without a challenge the handler names none.
  EXPECT_EQ(Post().authentication, "None");
}

struct FaultCase {
  char const* name;
  test_relay::ReportFault fault;
  bool transport;
  std::string status;
};
void PrintTo(FaultCase const& c, std::ostream* out) { *out << c.name; }

class RelayFaults : public RelayPost, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RelayFaults, AreNoSuccessfulPost) {
  m_routes.SetFault(GetParam().fault);
  ReportPostOutcome const outcome = Post();
  EXPECT_EQ(outcome.transportSuccess, GetParam().transport) << outcome.transportText;
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_FALSE(outcome.transportSuccess && ReadRelayStatusValue(outcome.status) == 1);
  EXPECT_FALSE(outcome.transportText.empty());
}

INSTANTIATE_TEST_SUITE_P(Report, RelayFaults,
                         ::testing::Values(FaultCase{"NoStatus", test_relay::ReportFault::NoStatusHeader, true, ""},
                                           FaultCase{"StatusZero", test_relay::ReportFault::StatusZero, true, "0"},
                                           FaultCase{"ServerError", test_relay::ReportFault::ServerError, false, ""}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(RelayPost, AStalledRelayEndsInAFailedPostWhenTheStopComes) {
  m_routes.SetFault(test_relay::ReportFault::Stall);
  auto const start = std::chrono::steady_clock::now();
  ReportPostOutcome const outcome =
      Post([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500); });
  EXPECT_FALSE(outcome.transportSuccess);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(m_routes.Posts().size(), 1u);
}

}  // namespace
}  // namespace zln_test
