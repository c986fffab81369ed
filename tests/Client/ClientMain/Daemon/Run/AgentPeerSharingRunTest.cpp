// Two agent programs with peer sharing on, each in a network namespace of its own on one bridge
// with the stand-in relay, each with its own system root, registration and client credentials
// issued by the relay's client authority (tests/support/Road/AgentFleet.h). The action site holds
// one action whose script downloads one file: the agents elect the one that fetches it from the
// relay, the other fetches it from that agent's file server, the relay serves the file once, both
// actions end and read "Completed" on the relay, and the "KT: " line the report of the one that
// fetched from its peer gives the action (made from its statistics database) names the peer as
// the source. Every wait is bounded; the namespaces go with the child process that made them,
// also when it fails. Skipped, saying why, where the system gives no network namespace.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Kintra/Statistics/KintraReportStatistics.h"
#include "Files/FileLocation.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/Road/AgentFleet.h"

namespace agent_peer_sharing_run_test {
namespace {

constexpr char kDataFolder[] = "/var/lib/Zelnor/ZLN Agent";
constexpr char kSubnet[] = "10.79.0";
// The whole scenario, the agents' start-up, gathering, election and both downloads included.
constexpr unsigned kBoundSeconds = 240;

// The two agents' run, then the "KT: " lines each agent's report gives the action, made from its
// statistics database once the agents have stopped: one fetched from the relay, the other from
// that agent. What went wrong, empty when nothing did.
std::string Scenario(std::vector<std::string> const& roots) {
  agent_fleet::FleetOptions options;
  options.program = ZLN_AGENT_UNDER_TEST;
  options.bridge = "zlnkt";
  options.subnet = kSubnet;
  options.loopBound = std::chrono::seconds(60);
  options.doneBound = std::chrono::seconds(120);
  agent_fleet::FleetOutcome const outcome = agent_fleet::RunFleet(roots, options);
  if (outcome.agents.size() != roots.size()) return outcome.problems;
  std::string problems = outcome.problems;
  std::vector<std::string> lines;
  for (std::string const& root : roots) {
    KintraConfiguration configuration;
    KintraInfoCollectorManager database(FileLocation(UTF8Ref(root + kDataFolder + "/__ZLNData/KintraDB.db")));
    lines.push_back(KintraReportStatistics(configuration, &database).PrefetchResults(agent_fleet::kActionId));
  }
  std::string const file = agent_fleet::SharedFile(options.fileBytes);
  std::string const relay = std::string(kSubnet) + ".1";
  std::string const fileLine = "KT: ;id=" + std::to_string(agent_fleet::kActionId) + ";hash=" + agent_fleet::Sha1(file) +
                               ";size=" + std::to_string(file.size()) + ";src=";
  int fromRelay = 0;
  int fromPeer = 0;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    std::string const& text = lines[i];
    std::uint64_t const other = outcome.agents[1 - i].computerId;
    if (text.rfind(fileLine + relay + ";", 0) == 0) ++fromRelay;
    if (text.rfind(fileLine, 0) == 0 && text.find(";srcid=" + std::to_string(other) + ";") != std::string::npos &&
        text.find(";relay=" + relay + ";") != std::string::npos) {
      ++fromPeer;
    }
  }
  if (fromRelay != 1 || fromPeer != 1) problems += "the agents' answer lines: \"" + lines[0] + "\" and \"" + lines[1] + "\"\n";
  return problems;
}

class AgentPeerSharingRun : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_roots.Paths().size(), 2u); }
  agent_fleet::FleetRoots m_roots{2, "AgentPeerRun"};
};

TEST_F(AgentPeerSharingRun, OneDownloadComesFromTheRelayOnceAndFromThePeerOnce) {
  std::vector<std::string> const roots = m_roots.Paths();
  test_support::NamespaceRun const run =
      test_support::RunInNetworkNamespace("ip link set lo up", kBoundSeconds, [&roots] { return Scenario(roots); });
  if (run.refused || run.message.rfind("refused: ", 0) == 0) {
    GTEST_SKIP() << "the system gives this process no network namespaces on a bridge" << run.message.substr(0, 200);
  }
  EXPECT_EQ(run.status, 0) << "the scenario did not end within " << kBoundSeconds << " seconds";
  EXPECT_EQ(run.message, "");
}

}  // namespace
}  // namespace agent_peer_sharing_run_test
