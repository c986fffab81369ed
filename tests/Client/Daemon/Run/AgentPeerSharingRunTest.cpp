// Two agent programs with peer sharing on, each in a network namespace of its own on one bridge
// with the stand-in relay, each with its own system root, registration and client credentials
// issued by the relay's client authority (tests/support/Road/AgentFleet.h). The action site holds
// one action whose script downloads one file: the agents elect the one that fetches it from the
// relay, the other fetches it from that agent's file server, the relay serves the file once, both
// actions end and read "Completed" on the relay, and the "KT: " line the report of the one that
// fetched from its peer gives the action (made from its statistics database) names the peer as
// the source. A second run puts one agent beside a lying peer (a PeerAgent program with a valid
// credential that holds other bytes under the file's hashes and offers them): the agent takes the
// liar's bytes once, refuses them, drops the liar and fetches the file from the relay in the same
// job; the action ends with the relay's bytes. Every wait is bounded; the namespaces go with the
// child process that made them, also when it fails. Skipped, saying why, where the system gives
// no network namespace.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Kintra/Statistics/KintraReportStatistics.h"
#include "Files/FileLocation.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerAgent/PeerAgentProcess.h"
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

// The lying peer's computer id.
constexpr std::uint64_t kLiarId = 900000001;

// Other bytes of the shared file's length.
std::string LyingFile(std::string bytes) {
  for (char& c : bytes) c = static_cast<char>('A' + (c - 'a'));
  return bytes;
}

// One agent beside the liar: what went wrong, empty when nothing did.
std::string LiarScenario(std::string const& root) {
  agent_fleet::FleetOptions options;
  options.program = ZLN_AGENT_UNDER_TEST;
  options.bridge = "zlnkl";
  options.subnet = "10.79.2";
  options.loopBound = std::chrono::seconds(60);
  options.doneBound = std::chrono::seconds(120);
  test_support::PeerAgentProcess liar;
  std::string liarAddress;
  // A valid credential of the agents' authority, the chain they trust, other bytes under both of
  // the file's hashes in its peer cache, offered to whoever asks.
  options.guest = [&](agent_fleet::FleetGuest const& guest) -> std::string {
    std::string const home = root + "/liar";
    std::string const lie = LyingFile(guest.file);
    agent_fleet::WriteFile(home + "/__PeerCache/" + agent_fleet::Sha1(guest.file), lie);
    agent_fleet::WriteFile(home + "/__PeerCache/" + agent_fleet::Sha256(guest.file), lie);
    test_relay::Identity const identity = test_relay::RelayPKI::MakeClientCertificate(guest.authority, kLiarId, 800);
    agent_fleet::WriteFile(home + "/liar.pem", test_relay::CertificatePEM(identity.certificate.Get()));
    agent_fleet::WriteFile(home + "/liar-key.pem", test_relay::PrivateKeyPEM(identity.key.Get()));
    agent_fleet::WriteFile(home + "/trust.pem", test_relay::CertificatePEM(guest.relay.PKI().Root().certificate.Get()) +
                                                    test_relay::CertificatePEM(guest.authority.certificate.Get()));
    liarAddress = guest.bridge.MemberAddress(guest.member);
    if (liar.Start(guest.bridge, guest.member,
                   {ZLN_PEER_AGENT, "--root", home, "--id", std::to_string(kLiarId), "--priority", "100", "--address",
                    liarAddress, "--relay", guest.relay.HttpBase() + "/" + agent_fleet::kMirrorPath, "--certificate",
                    home + "/liar.pem", "--key", home + "/liar-key.pem", "--trust", home + "/trust.pem", "--port",
                    std::to_string(agent_fleet::kListenPort)}))
      return "";
    return "the lying peer did not start: " + liar.Last();
  };
  options.guestEnds = [&liar] { liar.Send("quit"); };
  agent_fleet::FleetOutcome const outcome = agent_fleet::RunFleet({root}, options);
  if (outcome.agents.size() != 1) return outcome.problems;
  std::string problems = outcome.problems;
  auto expect = [&problems](bool ok, std::string const& what) {
    if (!ok) problems += what + "\n";
  };
  // The liar was asked, its bytes refused on the job's thread, the liar dropped, and the file the
  // action kept is the relay's.
  std::string const jobs = agent_fleet::ReadFile(root + "/jobs.log");
  std::string const liarURL = "https://" + liarAddress + ":" + std::to_string(agent_fleet::kListenPort) + "/";
  expect(jobs.find("The bytes of " + liarURL) != std::string::npos &&
             jobs.find(": the peer is refused and its bytes removed.") != std::string::npos,
         "the agent did not refuse the liar's bytes");
  expect(agent_fleet::ReadFile(root + "/kintra.log").find("Kintra: Peer " + liarAddress + " refused as a source of file") !=
             std::string::npos,
         "peer sharing did not drop the liar");
  std::string const log = road::RoadAgent(ZLN_AGENT_UNDER_TEST, root).ClientLog();
  expect(log.find("hash mismatch") == std::string::npos && log.find("JobHashMismatch") == std::string::npos,
         "the liar's bytes reached the action's hash check");
  KintraConfiguration configuration;
  KintraInfoCollectorManager database(FileLocation(UTF8Ref(root + kDataFolder + "/__ZLNData/KintraDB.db")));
  std::string const line = KintraReportStatistics(configuration, &database).PrefetchResults(agent_fleet::kActionId);
  std::string const file = agent_fleet::SharedFile(options.fileBytes);
  std::string const fromRelay = "KT: ;id=" + std::to_string(agent_fleet::kActionId) + ";hash=" + agent_fleet::Sha1(file) +
                                ";size=" + std::to_string(file.size()) + ";src=" + options.subnet + ".1;";
  expect(line.rfind(fromRelay, 0) == 0, "the agent's answer line: \"" + line + "\"");
  if (!problems.empty()) problems += "---- download jobs:\n" + agent_fleet::Tail(jobs, 4000) + "\n";
  return problems;
}

// Runs the scenario in a network namespace of its own: skipped, saying why, where the system gives
// none; otherwise it must end within the bound and find nothing wrong.
void RunScenario(std::function<std::string()> const& scenario) {
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace("ip link set lo up", kBoundSeconds, scenario);
  if (run.refused || run.message.rfind("refused: ", 0) == 0) {
    GTEST_SKIP() << "the system gives this process no network namespaces on a bridge" << run.message.substr(0, 200);
  }
  EXPECT_EQ(run.status, 0) << "the scenario did not end within " << kBoundSeconds << " seconds";
  EXPECT_EQ(run.message, "");
}

TEST(AgentPeerSharingRun, OneDownloadComesFromTheRelayOnceAndFromThePeerOnce) {
  agent_fleet::FleetRoots const roots{2, "AgentPeerRun"};
  ASSERT_EQ(roots.Paths().size(), 2u);
  std::vector<std::string> const paths = roots.Paths();
  RunScenario([&paths] { return Scenario(paths); });
}

TEST(AgentLyingPeerRun, ALyingPeerIsDroppedAndTheFileComesFromTheRelay) {
  agent_fleet::FleetRoots const roots{1, "AgentLiarRun"};
  ASSERT_EQ(roots.Paths().size(), 1u);
  std::string const root = roots.Paths()[0];
  RunScenario([&root] { return LiarScenario(root); });
}

}  // namespace
}  // namespace agent_peer_sharing_run_test
