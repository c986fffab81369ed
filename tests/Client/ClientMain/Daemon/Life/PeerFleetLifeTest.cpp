// Ten agent programs on one subnet share one download: each in a network namespace of its own on
// one bridge with the stand-in relay (tests/support/Road/AgentFleet.h). The relay serves the file
// once, every agent runs the action, and the relay reads every agent's reports as "Completed"
// for it: the action ran and its relevance, evaluated again, ended. Skipped, saying why, where
// the system gives no network namespace.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/NetworkNamespace.h"
#include "tests/support/Road/AgentFleet.h"

namespace peer_fleet_life {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kAgents = 10;
// The whole run: both starts of every agent, the election, the download and the reports.
constexpr unsigned kBoundSeconds = 280;

class PeerFleet : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kAgents; ++i) {
      std::string pattern = (fs::temp_directory_path() / "PeerFleet.XXXXXX").string();
      ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
      m_roots.push_back(fs::canonical(pattern).string());
    }
  }
  void TearDown() override {
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") != nullptr) return;
    for (std::string const& root : m_roots) fs::remove_all(root, ignored);
  }
  std::vector<std::string> m_roots;
};

TEST_F(PeerFleet, TheRelayServesTheFileOnceAndReadsEveryAgentCompleted) {
  agent_fleet::FleetOptions options;
  options.program = ZLN_AGENT_UNDER_TEST;
  options.doneBound = std::chrono::seconds(150);
  std::vector<std::string> const roots = m_roots;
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
