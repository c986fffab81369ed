// Ten agent programs on one subnet share one download: each in a network namespace of its own on
// one bridge with the stand-in relay (tests/support/Road/AgentFleet.h). The relay serves the file
// once, every agent runs the action, and the relay reads every agent's reports as "Completed"
// for it: the action ran and its relevance, evaluated again, ended. Skipped, saying why, where
// the system gives no network namespace.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/NetworkNamespace.h"
#include "tests/support/Road/AgentFleet.h"

namespace peer_fleet_life {
namespace {

constexpr std::size_t kAgents = 10;
// The whole run: both starts of every agent, the election, the download and the reports.
constexpr unsigned kBoundSeconds = 280;

class PeerFleet : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_roots.Paths().size(), kAgents); }
  agent_fleet::FleetRoots m_roots{kAgents, "PeerFleet"};
};

TEST_F(PeerFleet, TheRelayServesTheFileOnceAndReadsEveryAgentCompleted) {
  agent_fleet::FleetOptions options;
  options.program = ZLN_AGENT_UNDER_TEST;
  options.doneBound = std::chrono::seconds(150);
  std::vector<std::string> const roots = m_roots.Paths();
  test_support::NamespaceRun const run =
      test_support::RunInNetworkNamespace("ip link set lo up", kBoundSeconds, [&roots, &options] {
        return agent_fleet::RunFleet(roots, options).problems;
      });
  if (run.refused || run.message.rfind("refused: ", 0) == 0)
    GTEST_SKIP() << "the system gives this process no network namespaces on a bridge" << run.message.substr(0, 200);
  EXPECT_EQ(run.status, 0) << "the run did not end within " << kBoundSeconds << " seconds";
  EXPECT_EQ(run.message, "");
}

}  // namespace
}  // namespace peer_fleet_life
