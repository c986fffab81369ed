// The agent program with peer sharing on, in a network namespace of its own on a bridge with the
// stand-in relay, its peer cache holding one file. The test, on the bridge's side, asks the agent
// for that file with peer datagrams: from its own address (the agent answers it, to the test's UDP
// socket on the peer port), and over a raw socket from sources no other host can have: the
// agent's own address, the subnet's network and broadcast addresses, a multicast address. The
// agent's namespace takes datagrams from a local source (accept_local) and checks no reverse
// path, so that only the agent's own checks stand between those datagrams and an answer. The
// agent answers none of them (no "Sending peer message to" line in its peer sharing log, nothing
// at the test's socket) and says why for those its link delivers. A second genuine ask, sent after
// the forged ones and answered, shows they were all handled. Every wait is bounded. Skipped,
// saying why, where the system gives no network namespace.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Kintra/KintraMessage.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/Road/AgentFleet.h"

namespace agent_forged_peer_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kSubnet[] = "10.79.4";
constexpr unsigned kBoundSeconds = 150;
constexpr std::uint64_t kAskerId = 777001;

// A UDP socket on the peer port of every address of the test's namespace.
class PeerPortSocket {
 public:
  PeerPortSocket() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int const on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(agent_fleet::kListenPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~PeerPortSocket() {
    if (m_fd != -1) ::close(m_fd);
  }
  bool Open() const { return m_fd != -1; }
  int Descriptor() const { return m_fd; }

  // The datagrams that arrive within `ms` milliseconds of each other, as "{source}: {kind}".
  std::vector<std::string> Received(int ms) {
    std::vector<std::string> all;
    for (;;) {
      pollfd wait{m_fd, POLLIN, 0};
      if (::poll(&wait, 1, ms) != 1) return all;
      char bytes[600];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t const got = ::recvfrom(m_fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) return all;
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      std::string const datagram(bytes, std::size_t(got));
      // "ZLNKT", sequence, command, L1, L2, then the kind in decimal (L1 bytes).
      std::uint32_t const l1 = got >= 21 ? std::uint32_t(std::uint8_t(datagram[16])) : 0;
      all.push_back(std::string(text) + ": " + (got >= 21 + l1 ? datagram.substr(21, l1) : std::string("short")));
    }
  }

 private:
  int m_fd = -1;
};

// A peer's ask for the file of that hash.
std::string Ask(std::string const& hash, std::uint32_t sequence) {
  KintraDatagramBuffer buffer;
  std::size_t const length =
      BuildKintraDatagram(buffer, sequence, kKintraAsk, BuildPeerFileText(hash, 100, kAskerId, 0));
  return std::string(reinterpret_cast<char const*>(buffer.data()), length);
}

// Sends the datagram from the socket (the test's own address).
bool SendFrom(int socket, std::string const& to, std::string const& datagram) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(agent_fleet::kListenPort);
  ::inet_pton(AF_INET, to.c_str(), &address.sin_addr);
  return ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
         ssize_t(datagram.size());
}

// Sends the datagram with the forged source over a raw socket (the test writes the IP header).
bool SendForged(std::string const& source, std::string const& to, std::string const& datagram) {
  int const raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
  if (raw == -1) return false;
  std::string packet(sizeof(iphdr) + sizeof(udphdr) + datagram.size(), '\0');
  auto* ip = reinterpret_cast<iphdr*>(packet.data());
  ip->version = 4;
  ip->ihl = 5;
  ip->ttl = 64;
  ip->protocol = IPPROTO_UDP;
  ip->tot_len = htons(std::uint16_t(packet.size()));
  ::inet_pton(AF_INET, source.c_str(), &ip->saddr);
  ::inet_pton(AF_INET, to.c_str(), &ip->daddr);
  auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
  udp->source = htons(agent_fleet::kListenPort);
  udp->dest = htons(agent_fleet::kListenPort);
  udp->len = htons(std::uint16_t(sizeof(udphdr) + datagram.size()));
  udp->check = 0;  // no checksum, which IPv4 allows
  std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), datagram.data(), datagram.size());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ip->daddr;
  bool const sent = ::sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&address),
                             sizeof address) == ssize_t(packet.size());
  ::close(raw);
  return sent;
}

std::string Scenario(std::string const& root) {
  std::string problems;
  auto expect = [&problems](bool ok, std::string const& what) {
    if (!ok) problems += what + "\n";
  };
  test_support::NamespaceBridge bridge("zlnfp", kSubnet);
  int const member = bridge.AddMember();
  if (!bridge.Failure().empty()) return "refused: " + bridge.Failure();
  std::string const agentAddress = bridge.MemberAddress(member);
  // The agent's link takes what a forging host sends: a local source, any reverse path.
  if (bridge.RunIn(member, "sysctl -q -w net.ipv4.conf.all.accept_local=1 net.ipv4.conf.eth0.accept_local=1 "
                           "net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.eth0.rp_filter=0") != 0)
    return "the agent's link would not take local sources";

  test_relay::TestRelay relay(bridge.BridgeAddress(), bridge.BridgeAddress());
  test_relay::RegistrationRoutes registration(relay);
  test_relay::PublishedSite const& site = agent_fleet::AddSourceOnlyActionSite(relay);
  road::RoadAgent agent(ZLN_AGENT_UNDER_TEST, root);
  agent_fleet::PrepareFleetRoot(relay, site, agent);

  PeerPortSocket socket;
  if (!socket.Open()) return "the test's peer port could not be bound";
  pid_t const pid = bridge.Start(member, {ZLN_AGENT_UNDER_TEST},
                                 {"ZLN_ROOT=" + root, "PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"},
                                 root + "/out");
  if (pid <= 0) return "the agent could not be started";
  auto const deadline = agent_fleet::Clock::now() + std::chrono::seconds(90);
  // The service loop's first registration sets the listener up again: the asks come after it.
  while (agent_fleet::Clock::now() < deadline && agent_fleet::Occurrences(agent.ClientLog(), "Relay selected:") < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect(agent_fleet::Occurrences(agent.ClientLog(), "Relay selected:") >= 2, "the agent did not register from its loop");

  // The file the asks name, in the agent's peer cache.
  std::string const file = agent_fleet::SharedFile(1000);
  std::string const hash = agent_fleet::Sha1(file);
  agent_fleet::WriteFile(agent.Data("/__ZLNData/__Global/__PeerCache/" + hash), file);
  std::string const test = bridge.BridgeAddress();
  std::string const answered = "Kintra: Sending peer message to " + test + ".";
  auto const kintraLog = [&root] { return agent_fleet::ReadFile(root + "/kintra.log"); };
  // A genuine ask, again until the agent's listener takes it: the agent answers the test.
  std::uint32_t sequence = 1000;
  std::vector<std::string> replies;
  while (agent_fleet::Clock::now() < deadline && replies.empty() && problems.empty()) {
    SendFrom(socket.Descriptor(), agentAddress, Ask(hash, ++sequence));
    replies = socket.Received(500);
  }
  expect(!replies.empty() && replies[0] == agentAddress + ": " + std::to_string(kKintraAvailable),
         "the agent did not answer a genuine ask (" + (replies.empty() ? std::string("nothing") : replies[0]) + ")");
  std::size_t const answersBefore = agent_fleet::Occurrences(kintraLog(), answered);

  // Sources no other host can have, each with whether the agent's link delivers it (the kernel
  // drops multicast and broadcast sources of its own accord).
  struct Forged {
    std::string source;
    bool delivered;
  };
  std::vector<Forged> const forged = {{agentAddress, true},
                                      {std::string(kSubnet) + ".0", true},
                                      {std::string(kSubnet) + ".255", false},
                                      {"255.255.255.255", false},
                                      {"239.255.0.1", false}};
  for (Forged const& f : forged)
    expect(SendForged(f.source, agentAddress, Ask(hash, ++sequence)), "the datagram from " + f.source + " was not sent");
  // The genuine ask after them: once it is answered, the forged ones before it were handled.
  SendFrom(socket.Descriptor(), agentAddress, Ask(hash, ++sequence));
  auto const answeredBy = agent_fleet::Clock::now() + std::chrono::seconds(20);
  while (agent_fleet::Clock::now() < answeredBy && agent_fleet::Occurrences(kintraLog(), answered) <= answersBefore)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::string> const after = socket.Received(300);
  std::string const log = kintraLog();
  expect(agent_fleet::Occurrences(log, answered) > answersBefore, "the agent did not answer the genuine ask after the forged ones");
  for (std::string const& reply : after)
    expect(reply == agentAddress + ": " + std::to_string(kKintraAvailable), "the test's peer port got " + reply);
  for (Forged const& f : forged) {
    expect(log.find("Kintra: Sending peer message to " + f.source + ".") == std::string::npos,
           "the agent answered the forged source " + f.source);
    if (f.delivered)
      expect(log.find("Ignoring peer command " + std::to_string(kKintraAsk) + " from " + f.source + ",") != std::string::npos,
             "the agent did not say it ignored the ask from " + f.source);
  }
  // Nothing of the agent's namespace connects anywhere (no fetch from a forged peer).
  bridge.RunIn(member, "ss -Htn state established state syn-sent > \"" + root + "/tcp.txt\"");
  std::string const connections = agent_fleet::ReadFile(root + "/tcp.txt");
  for (Forged const& f : forged)
    expect(connections.find(f.source + ":") == std::string::npos, "the agent connects to " + f.source + ": " + connections);

  int const status = bridge.Stop(pid, SIGTERM, 20000);
  expect(status == 0, "the agent ended with status " + std::to_string(status) + " on SIGTERM");
  if (!problems.empty())
    problems += "---- peer sharing log:\n" + agent_fleet::Tail(log, 3000) + "\n---- log:\n" + agent_fleet::Tail(agent.ClientLog(), 2000) +
                "\n---- output:\n" + agent_fleet::Tail(agent_fleet::ReadFile(root + "/out"), 1500) + "\n";
  return problems;
}

TEST(ForgedPeerSources, DatagramsFromSourcesNoOtherHostHasGetNoAnswer) {
  agent_fleet::FleetRoots const roots{1, "ForgedPeerSources"};
  ASSERT_EQ(roots.Paths().size(), 1u);
  std::string const root = roots.Paths()[0];
  test_support::NamespaceRun const run =
      test_support::RunInNetworkNamespace("ip link set lo up", kBoundSeconds, [&root] { return Scenario(root); });
  if (run.refused || run.message.rfind("refused: ", 0) == 0) {
    GTEST_SKIP() << "the system gives this process no network namespaces on a bridge" << run.message.substr(0, 200);
  }
  EXPECT_EQ(run.status, 0) << "the scenario did not end within " << kBoundSeconds << " seconds";
  EXPECT_EQ(run.message, "");
}

}  // namespace
}  // namespace agent_forged_peer_run_test
