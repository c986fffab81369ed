// Agents of one subnet sharing a download, each a PeerAgent program in a network namespace of its
// own on one bridge (multicast snooping off), the stand-in relay on the bridge's address: the
// election picks one agent that fetches the file from the relay while the others wait and take
// it from that agent; a winner killed while it fetches is replaced after the wait runs out; a
// peer that serves wrong bytes is refused by hash and the relay's copy taken; a datagram from
// outside the subnet records no source; with gathering on, one agent gathers a site from the
// relay and the others from it. Skipped where the system refuses namespaces.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Kintra/KintraMessage.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "tests/Client/Downloads/Restartable/TransferSupport.h"
#include "tests/support/NamespaceBridge.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/PeerAgent/PeerAgentProcess.h"
#include "tests/support/Relay/TestRelay.h"

namespace kintra_peer_agents_test {

namespace {

using test_support::NamespaceBridge;
using test_support::PeerAgentProcess;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;

constexpr unsigned kBoundSeconds = 150;
constexpr std::uint64_t kAction = 11;

struct AgentSpec {
  std::uint64_t id;
  std::uint32_t priority = 100;
  bool passive = false;
  // Wrong bytes under the file's name in its peer cache, before it starts.
  bool lies = false;
};

// What one agent said when its fetch ended.
struct Outcome {
  std::string sha256;
  std::string source;
};

void Write(std::string const& path, std::string const& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The bridge, the relay on it and the agents, one per member, in the order given.
class Segment {
 public:
  // Empty when everything started; `refused` when the system gives no bridge. `publish` adds
  // what the relay serves besides the file before the agents start.
  std::string Open(std::vector<AgentSpec> const& specs, std::string const& fileBytes, std::string const& hash,
                   std::vector<std::string> extra = {},
                   std::function<void(test_relay::TestRelay&)> const& publish = {}) {
    m_specs = specs;
    if (!net.Failure().empty()) {
      refused = true;
      return net.Failure();
    }
    relay = std::make_unique<test_relay::TestRelay>(net.BridgeAddress());
    m_folder = relay->Folder();
    std::string const trust = m_folder + "/peer-trust.pem";
    Write(trust, test_relay::CertificatePEM(relay->PKI().Root().certificate.Get()) +
                     test_relay::CertificatePEM(relay->PKI().ServerSigning().certificate.Get()));
    path = relay->Downloads().AddHashFile("sha256", hash, fileBytes);
    if (publish) publish(*relay);
    std::string const mirror = "http://" + net.BridgeAddress() + ":" +
                               std::to_string(relay->Address().httpPort) +
                               test_relay::RelayDownloads::kMirror;
    for (AgentSpec const& spec : specs) {
      int const member = net.AddMember();
      if (member == -1) return "the member of agent " + std::to_string(spec.id) + " could not be linked";
      std::string const root = Root(spec.id);
      std::filesystem::create_directories(root + "/__PeerCache");
      if (spec.lies) Write(root + "/__PeerCache/" + hash, SourceBytes(fileBytes.size(), 99));
      test_relay::Identity const identity =
          relay->PKI().MakeComputerCertificate(spec.id, net.MemberAddress(member));
      Write(root + "/agent.pem", test_relay::CertificatePEM(identity.certificate.Get()));
      Write(root + "/agent-key.pem", test_relay::PrivateKeyPEM(identity.key.Get()));
      std::vector<std::string> arguments = {ZLN_PEER_AGENT,
                                            "--root",
                                            root,
                                            "--id",
                                            std::to_string(spec.id),
                                            "--priority",
                                            std::to_string(spec.priority),
                                            "--address",
                                            net.MemberAddress(member),
                                            "--relay",
                                            mirror,
                                            "--certificate",
                                            root + "/agent.pem",
                                            "--key",
                                            root + "/agent-key.pem",
                                            "--trust",
                                            trust};
      if (spec.passive) arguments.push_back("--passive");
      for (std::string argument : extra) {
        // "@mirror": the relay's mirror gather URL as the agents reach it.
        if (argument == "@mirror") argument = OnBridge(relay->MirrorGatherURL());
        arguments.push_back(argument);
      }
      agents.push_back(std::make_unique<PeerAgentProcess>());
      if (!agents.back()->Start(net, member, arguments))
        return "agent " + std::to_string(spec.id) + " did not start: " + agents.back()->Last();
    }
    return "";
  }

  std::string Root(std::uint64_t id) const { return m_folder + "/agent" + std::to_string(id); }
  std::size_t Index(std::uint64_t id) const {
    for (std::size_t i = 0; i < m_specs.size(); ++i)
      if (m_specs[i].id == id) return i;
    return 0;
  }
  PeerAgentProcess& Agent(std::uint64_t id) { return *agents[Index(id)]; }

  // Each agent (but those skipped) starts the fetch, a moment after the one before it.
  std::string StartFetches(std::string const& hash, std::size_t size,
                           std::vector<std::uint64_t> const& skip = {}) {
    for (AgentSpec const& spec : m_specs) {
      if (std::find(skip.begin(), skip.end(), spec.id) != skip.end()) continue;
      Agent(spec.id).Send("fetch " + std::to_string(kAction) + " " + hash + " " + std::to_string(size));
      if (Agent(spec.id).WaitLine("ok fetch", 3000).empty())
        return "agent " + std::to_string(spec.id) + " did not take the fetch: " + Agent(spec.id).Last();
      Pause(300);
    }
    return "";
  }
  void MoveClocks(int seconds) {
    for (auto& agent : agents) {
      if (agent->Pid() <= 0) continue;
      agent->Send("offset " + std::to_string(seconds));
      Pause(100);
    }
  }
  // The agent's fetch outcome, waiting at most the bound; empty when it did not end.
  Outcome Done(std::uint64_t id, int boundMs = 40000) {
    std::string const line = Agent(id).WaitLine("done " + std::to_string(kAction), boundMs);
    Outcome outcome;
    std::istringstream words(line);
    std::string word;
    words >> word >> word >> outcome.sha256 >> outcome.source;
    if (line.empty()) outcome.source = "no end: " + Agent(id).Last();
    return outcome;
  }
  std::size_t RelayGets() const { return relay->Downloads().Requests(path).size(); }
  // The relay's requests whose path (lower case) begins with the prefix.
  std::size_t RelayRequests(std::string const& prefix) const {
    std::size_t count = 0;
    for (test_relay::RecordedRequest const& request : relay->Requests()) {
      std::string target = request.target.substr(0, request.target.find('?'));
      std::transform(target.begin(), target.end(), target.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      count += target.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
  }
  // The bytes of the file of that name in the agent's site storage; "(none)" without one.
  std::string StoredFile(std::uint64_t id, std::string const& name) const {
    std::error_code ignored;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(Root(id) + "/storage", ignored))
      if (entry.path().filename() == name && entry.is_regular_file()) return Read(entry.path().string());
    return "(none)";
  }
  // The agent's Kintra debug lines that contain the text.
  int Logged(std::uint64_t id, std::string const& text) const {
    std::istringstream lines(Read(Root(id) + "/kintra.log"));
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  // The site's URL as the agents reach it: the relay's host replaced by the bridge's address.
  std::string OnBridge(std::string url) const {
    std::size_t const host = url.find("127.0.0.1");
    if (host != std::string::npos) url.replace(host, 9, net.BridgeAddress());
    return url;
  }
  // The agents subscribe to the site, under the name "shared".
  std::string Subscribe(test_relay::PublishedSite const& site, std::vector<std::uint64_t> const& ids) {
    for (std::uint64_t id : ids) {
      Agent(id).Send("site shared " + site.gatherURL + " " + site.mastheadFile + " " +
                     OnBridge(site.gatherURL));
      if (Agent(id).WaitLine("ok site", 3000).empty())
        return "agent " + std::to_string(id) + " did not take the site: " + Agent(id).Last();
    }
    return "";
  }
  std::string StartGather(std::uint64_t id) {
    Agent(id).Send("gather shared");
    return Agent(id).WaitLine("ok gather", 3000).empty() ? "agent " + std::to_string(id) + " did not gather; "
                                                         : "";
  }
  // The agent's line that ends its gather; empty when none came.
  std::string Gathered(std::uint64_t id, int boundMs = 15000) {
    return Agent(id).WaitLine("gathered shared", boundMs);
  }

  NamespaceBridge net{"zlnpk", "10.91.0"};
  std::unique_ptr<test_relay::TestRelay> relay;
  std::vector<std::unique_ptr<PeerAgentProcess>> agents;
  std::string path;
  bool refused = false;

 private:
  std::vector<AgentSpec> m_specs;
  std::string m_folder;
};

// The scenario in a namespace of its own; the test is skipped when the system refuses one.
void RunScenario(std::function<std::string(bool&)> const& scenario) {
  test_support::NamespaceRun const run =
      test_support::RunInNetworkNamespace("ip link set lo up", kBoundSeconds, [&] {
        bool refused = false;
        std::string const problems = scenario(refused);
        return refused ? std::string("refused") : problems;
      });
  if (run.refused || run.message == "refused")
    GTEST_SKIP() << "the system gives this process no network namespace with a bridge and veth pairs";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.message, "");
}

struct ElectionCase {
  char const* name;
  std::vector<AgentSpec> agents;
  std::uint64_t winner;
};

class PeerAgentsElection : public testing::TestWithParam<ElectionCase> {};

// Each agent asks, the one that wins fetches from the relay once, the others take the file from
// it; every agent ends with the right bytes. A passive agent sends no peer a reply.
TEST_P(PeerAgentsElection, OneAgentFetchesFromTheRelayAndTheOthersFromIt) {
  ElectionCase const& c = GetParam();
  RunScenario([&](bool& refused) -> std::string {
    std::string const bytes = SourceBytes(300000, 7);
    std::string const hash = Sha256Hex(bytes);
    Segment segment;
    std::string problems = segment.Open(c.agents, bytes, hash);
    refused = segment.refused;
    if (!problems.empty()) return problems;
    problems = segment.StartFetches(hash, bytes.size());
    if (!problems.empty()) return problems;
    Pause(500);
    // Nobody told the winner that it fetches: its wait for answers runs out.
    segment.MoveClocks(31);
    for (AgentSpec const& spec : c.agents) {
      Outcome const outcome = segment.Done(spec.id);
      std::string const expected = spec.id == c.winner ? "RelayDownload" : "PeerDownload";
      if (outcome.sha256 != hash || outcome.source != expected)
        problems += "agent " + std::to_string(spec.id) + " ended with " + outcome.sha256 + " from " +
                    outcome.source + " instead of the file from " + expected + "; ";
      if (spec.passive && segment.Logged(spec.id, "Kintra: Sending peer message to ") != 0)
        problems += "passive agent " + std::to_string(spec.id) + " replied to a peer; ";
    }
    if (segment.RelayGets() != 1)
      problems += std::to_string(segment.RelayGets()) + " GETs of the file at the relay; ";
    if (segment.Logged(c.winner, "stop the remote download on client") == 0)
      problems += "the winner stopped nobody's download; ";
    return problems;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeerAgentsElection,
    testing::Values(ElectionCase{"EqualPrioritiesLowestIdWins", {{14}, {12}, {11}, {13}}, 11},
                    ElectionCase{"HigherPriorityWins", {{11, 100}, {12, 100}, {13, 200}, {14, 100}}, 13},
                    ElectionCase{"PassiveAgentNeverReplies", {{12}, {11, 100, true}, {14}, {13}}, 12}),
    [](testing::TestParamInfo<ElectionCase> const& info) { return std::string(info.param.name); });

// The winner dies while it fetches: the others' wait for its offer runs out, they ask again, the
// next lowest id fetches from the relay and the others still get the file.
TEST(PeerAgentsWinnerKilled, TheOthersElectAnewAndComplete) {
  RunScenario([](bool& refused) -> std::string {
    std::string const bytes = SourceBytes(300000, 8);
    std::string const hash = Sha256Hex(bytes);
    Segment segment;
    std::string problems = segment.Open({{11}, {12}, {13}, {14}}, bytes, hash);
    refused = segment.refused;
    if (!problems.empty()) return problems;
    test_relay::DownloadFault slow;
    slow.bytesPerSecond = 20000;
    slow.times = 1;
    segment.relay->Downloads().SetFault(segment.path, slow);
    problems = segment.StartFetches(hash, bytes.size());
    if (!problems.empty()) return problems;
    Pause(500);
    segment.MoveClocks(31);
    for (int waited = 0; segment.RelayGets() == 0 && waited < 10000; waited += 20) Pause(20);
    if (segment.RelayGets() != 1) return "the winner never asked the relay";
    segment.Agent(11).Kill();
    segment.MoveClocks(301);
    Pause(1000);
    segment.MoveClocks(31);
    for (std::uint64_t id : {12, 13, 14}) {
      Outcome const outcome = segment.Done(id);
      std::string const expected = id == 12 ? "RelayDownload" : "PeerDownload";
      if (outcome.sha256 != hash || outcome.source != expected)
        problems += "agent " + std::to_string(id) + " ended with " + outcome.sha256 + " from " +
                    outcome.source + " instead of the file from " + expected + "; ";
    }
    if (segment.RelayGets() != 2)
      problems += std::to_string(segment.RelayGets()) + " GETs of the file at the relay; ";
    return problems;
  });
}

// Agent 11 holds other bytes under the file's name and offers them. Each fetcher takes them
// once, refuses them by hash on the job's thread, drops the peer for good and fetches the relay's
// copy in the same job, without a hash-mismatch retry; the statistics name the relay, never the
// lying peer.
TEST(PeerAgentsLyingPeer, WrongBytesAreRefusedAndTheRelaysCopyTaken) {
  RunScenario([](bool& refused) -> std::string {
    std::string const bytes = SourceBytes(300000, 9);
    std::string const hash = Sha256Hex(bytes);
    Segment segment;
    std::string problems =
        segment.Open({{11, 100, false, true}, {12}, {13}, {14}}, bytes, hash, {"--retries", "2"});
    refused = segment.refused;
    if (!problems.empty()) return problems;
    // The relay's copy comes slowly, so that no fetcher has it to offer before all refused the liar.
    test_relay::DownloadFault slow;
    slow.bytesPerSecond = 150000;
    segment.relay->Downloads().SetFault(segment.path, slow);
    problems = segment.StartFetches(hash, bytes.size(), {11});
    if (!problems.empty()) return problems;
    std::string const liar = segment.net.MemberAddress(0);
    for (std::uint64_t id : {12, 13, 14}) {
      Outcome const outcome = segment.Done(id);
      if (outcome.sha256 != hash)
        problems += "agent " + std::to_string(id) + " ended with " + outcome.sha256 + " from " +
                    outcome.source + "; ";
      int refusals = 0;
      int mismatches = 0;
      for (std::string const& line : segment.Agent(id).Lines()) {
        refusals +=
            line.rfind("refused " + std::to_string(kAction) + " https://" + liar + ":", 0) == 0 ? 1 : 0;
        mismatches += line.rfind("mismatch ", 0) == 0 ? 1 : 0;
      }
      if (refusals != 1 || mismatches != 0)
        problems += "agent " + std::to_string(id) + " refused the liar " + std::to_string(refusals) +
                    " times and met " + std::to_string(mismatches) + " hash mismatches (1 and 0 expected); ";
      segment.Agent(id).Send("rows " + std::to_string(kAction));
      std::string const count = segment.Agent(id).WaitLine("rows ", 3000);
      bool named = false;
      for (std::string const& line : segment.Agent(id).Lines()) {
        if (line.rfind("row ", 0) != 0) continue;
        named = true;
        if (line != "row " + segment.net.BridgeAddress() + " 0")
          problems += "agent " + std::to_string(id) + " recorded the source '" + line + "'; ";
      }
      if (!named) problems += "agent " + std::to_string(id) + " recorded no source (" + count + "); ";
    }
    if (segment.RelayGets() != 3)
      problems += std::to_string(segment.RelayGets()) + " GETs of the file at the relay; ";
    return problems;
  });
}

// A peer datagram with an address outside the subnet as its source: an offer of the file from
// 10.92.0.1 reaches the agent, which records no source, asks no connection of that address and
// fetches the file from the relay.
TEST(PeerAgentsSpoofedOffer, AnOfferFromOutsideTheSubnetRecordsNoSource) {
  RunScenario([](bool& refused) -> std::string {
    std::string const bytes = SourceBytes(100000, 10);
    std::string const hash = Sha256Hex(bytes);
    Segment segment;
    std::string problems = segment.Open({{11}}, bytes, hash);
    refused = segment.refused;
    if (!problems.empty()) return problems;
    if (NamespaceBridge::Shell("ip addr add 10.92.0.1/32 dev lo") != 0)
      return "the outside address could not be added";
    // What the offer's sender would serve the file on.
    int const server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(52311);
    ::inet_pton(AF_INET, "10.92.0.1", &outside.sin_addr);
    int const on = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(server, reinterpret_cast<sockaddr*>(&outside), sizeof outside) != 0 ||
        ::listen(server, 4) != 0 ||
        ::bind(sender, reinterpret_cast<sockaddr*>(&outside), sizeof outside) != 0)
      return "the outside address could not be bound";
    problems = segment.StartFetches(hash, bytes.size());
    if (!problems.empty()) return problems;
    KintraDatagramBuffer datagram{};
    std::string const text = BuildPeerFileText(hash, 100, 77, 0);
    std::size_t const length = BuildKintraDatagram(datagram, 1, 4, text);
    sockaddr_in agent{};
    agent.sin_family = AF_INET;
    agent.sin_port = htons(52311);
    ::inet_pton(AF_INET, segment.net.MemberAddress(0).c_str(), &agent.sin_addr);
    for (int i = 0; i < 3; ++i) {
      ::sendto(sender, datagram.data(), length, 0, reinterpret_cast<sockaddr*>(&agent), sizeof agent);
      Pause(100);
    }
    Pause(500);
    if (segment.Logged(
            11, "Kintra: Ignoring peer command 4 from 10.92.0.1, which is not on this agent's link.") == 0)
      problems += "the outside offer never reached the agent's listener; ";
    if (segment.Logged(11, "is available on peer") != 0)
      problems += "the outside offer was recorded as a source; ";
    segment.MoveClocks(31);
    Outcome const outcome = segment.Done(11);
    if (outcome.sha256 != hash || outcome.source != "RelayDownload")
      problems += "the agent ended with " + outcome.sha256 + " from " + outcome.source + "; ";
    pollfd waiting{server, POLLIN, 0};
    if (::poll(&waiting, 1, 200) != 0) problems += "the outside address was asked for a connection; ";
    if (segment.RelayGets() != 1)
      problems += std::to_string(segment.RelayGets()) + " GETs of the file at the relay; ";
    ::close(server);
    ::close(sender);
    return problems;
  });
}

// With gathering on: every agent subscribes to a site of the relay and gathers it; the election
// picks one, which gathers from the relay, and the others gather it from that agent's site
// service, ending with the same list and files. The relay serves the site's directory once:
// every gather from the relay begins with it.
TEST(PeerAgentsSites, OneAgentGathersFromTheRelayAndTheOthersFromIt) {
  RunScenario([](bool& refused) -> std::string {
    test_relay::PublishedSite const* published = nullptr;
    Segment segment;
    std::string problems =
        segment.Open({{13}, {11}, {14}, {12}}, "unused", Sha256Hex("unused"), {"--gather"},
                     [&](test_relay::TestRelay& relay) {
                       test_relay::SiteSpec spec;
                       spec.name = "Shared Site";
                       spec.versions = {{1, {{"a.txt", "alpha\r\n"}, {"b.bin", std::string("\0\1\2", 3)}}}};
                       published = &relay.AddSite(spec);
                     });
    refused = segment.refused;
    if (!problems.empty()) return problems;
    problems = segment.Subscribe(*published, {13, 11, 14, 12});
    if (!problems.empty()) return problems;
    for (std::uint64_t id : {13, 11, 14, 12}) {
      problems += segment.StartGather(id);
      Pause(300);
    }
    if (!problems.empty()) return problems;
    Pause(500);
    segment.MoveClocks(31);
    for (std::uint64_t id : {11, 12, 13, 14}) {
      std::string const line = segment.Gathered(id);
      std::string const expected =
          id == 11 ? "gathered shared 1 relay"
                   : "gathered shared 1 https://" + segment.net.MemberAddress(1) + ":52311/site?url=";
      if (line.rfind(expected, 0) != 0)
        problems += "agent " + std::to_string(id) + " said '" +
                    (line.empty() ? segment.Agent(id).Last() : line) + "' instead of '" + expected + "...'; ";
      for (test_relay::PublishedEntry const& entry : published->entries)
        if (segment.StoredFile(id, entry.name) != entry.bytes)
          problems += "agent " + std::to_string(id) + " holds another " + entry.name + "; ";
      if (segment.StoredFile(id, "FileList") != segment.StoredFile(11, "FileList"))
        problems += "agent " + std::to_string(id) + " holds another list; ";
    }
    if (segment.RelayRequests(published->gatherPath) != 1)
      problems +=
          std::to_string(segment.RelayRequests(published->gatherPath)) + " directory requests at the relay; ";
    return problems;
  });
}

test_relay::SiteSpec OneVersionSite(std::string const& name) {
  test_relay::SiteSpec spec;
  spec.name = name;
  spec.versions = {{1, {{"a.txt", "alpha\r\n"}, {"b.bin", std::string("\0\1\2", 3)}}}};
  return spec;
}

// Agent 11 gathered the site from the relay, then its list changed by one byte. Agent 12 takes
// its offer, refuses the list five times (four counted), and gathers the site from the relay.
TEST(PeerAgentsSites, APeersChangedListIsRefusedAndTheSiteComesFromTheRelay) {
  RunScenario([](bool& refused) -> std::string {
    test_relay::PublishedSite const* published = nullptr;
    Segment segment;
    std::string problems = segment.Open(
        {{11}, {12}}, "unused", Sha256Hex("unused"), {"--gather"},
        [&](test_relay::TestRelay& relay) { published = &relay.AddSite(OneVersionSite("Changed Site")); });
    refused = segment.refused;
    if (!problems.empty()) return problems;
    problems = segment.Subscribe(*published, {11, 12});
    if (problems.empty()) problems = segment.StartGather(11);
    if (!problems.empty()) return problems;
    Pause(300);
    segment.Agent(11).Send("offset 31");
    std::string const first = segment.Gathered(11);
    if (first.rfind("gathered shared 1 relay", 0) != 0) return "agent 11 said '" + first + "'";
    std::string list;
    std::string listPath;
    std::error_code ignored;
    for (auto const& entry :
         std::filesystem::recursive_directory_iterator(segment.Root(11) + "/storage", ignored))
      if (entry.path().filename() == "FileList") listPath = entry.path().string();
    list = Read(listPath);
    if (list.size() < 100) return "agent 11 holds no list";
    list[list.size() / 2] = char(list[list.size() / 2] ^ 0x01);
    Write(listPath, list);

    problems = segment.StartGather(12);
    std::string const line = segment.Gathered(12);
    if (line.rfind("gathered shared 1 relay", 0) != 0) problems += "agent 12 said '" + line + "'; ";
    int failures = 0;
    for (std::string const& said : segment.Agent(12).Lines())
      failures +=
          said.rfind("gather-failure shared https://" + segment.net.MemberAddress(0) + ":52311/site?url=", 0) == 0;
    if (failures != 5) problems += std::to_string(failures) + " failed gathers from the peer instead of 5; ";
    if (segment.Logged(12,
                       "Kintra: reached the retry limit of 4 for Kintra gather; falling back on Relay.") != 1)
      problems += "agent 12 did not fall back on the relay at the limit; ";
    for (test_relay::PublishedEntry const& entry : published->entries)
      if (segment.StoredFile(12, entry.name) != entry.bytes)
        problems += "agent 12 holds another " + entry.name + "; ";
    if (segment.RelayRequests(published->gatherPath) != 2)
      problems +=
          std::to_string(segment.RelayRequests(published->gatherPath)) + " directory requests at the relay; ";
    return problems;
  });
}

// An action site is offered only once the parent relay's CRC of its version is the holder's:
// with another CRC at the relay, agent 12 hears no offer and gathers from the relay; with the
// holder's, agent 13 gathers it from a peer.
TEST(PeerAgentsSites, AnActionSiteIsOfferedOnlyWhenTheRelaysVersionAgrees) {
  RunScenario([](bool& refused) -> std::string {
    test_relay::PublishedSite const* published = nullptr;
    Segment segment;
    std::string mirror;
    std::string problems =
        segment.Open({{11}, {12}, {13}}, "unused", Sha256Hex("unused"),
                     {"--gather", "--mirror-gather", "@mirror"}, [&](test_relay::TestRelay& relay) {
                       published = &relay.AddSite(OneVersionSite("actionsite"));
                       relay.SetSiteVersionCRC(published->gatherURL, 12345);
                     });
    refused = segment.refused;
    if (!problems.empty()) return problems;
    problems = segment.Subscribe(*published, {11, 12, 13});
    if (problems.empty()) problems = segment.StartGather(11);
    if (!problems.empty()) return problems;
    Pause(300);
    segment.Agent(11).Send("offset 31");
    std::string const first = segment.Gathered(11);
    if (first.rfind("gathered shared 1 relay ", 0) != 0) return "agent 11 said '" + first + "'";
    std::string const many = first.substr(first.rfind(' ') + 1);
    std::uint32_t const crc = CRC(WithoutTrailingZeroes(
        many == "-" ? ManyVersion{} : TextToManyVersion(ConstData(std::string_view(many)))));
    if (crc == 12345) return "the relay's other CRC is the site's";

    // Agent 11's offer at the end of its gather goes to every peer unasked; agent 12 starts
    // after it passed, so that only the answer to its own ask could offer the site.
    Pause(500);
    problems = segment.StartGather(12);
    Pause(1000);
    segment.Agent(12).Send("offset 31");
    std::string const second = segment.Gathered(12);
    if (second.rfind("gathered shared 1 relay", 0) != 0)
      problems += "agent 12 said '" + second + "' while the relay's version is another; ";
    if (segment.Logged(11, "asking parent if a newer version is available") == 0)
      problems += "agent 11 never asked its parent; ";

    segment.relay->SetSiteVersionCRC(published->gatherURL, crc);
    problems += segment.StartGather(13);
    std::string const third = segment.Gathered(13);
    if (third.find(" https://10.91.0.") == std::string::npos || third.rfind("gathered shared 1 ", 0) != 0)
      problems += "agent 13 said '" + third + "' once the relay's version agrees; ";
    if (segment.RelayRequests(published->gatherPath) != 2)
      problems +=
          std::to_string(segment.RelayRequests(published->gatherPath)) + " directory requests at the relay; ";
    return problems;
  });
}

}  // namespace

}  // namespace kintra_peer_agents_test
