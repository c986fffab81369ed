// The relay on this machine (127.0.0.1) asks the running agent, a wake-on-LAN forwarder, to wake
// machines of its subnet; a local user who sends the same request from 127.0.0.1 is not the
// relay. The agent and the stand-in relay share a network namespace of the test's own, whose
// bridge is the agent's adapter on 10.79.8.0/24; on the bridge's far side a second namespace
// holds the test's socket on the wake-on-LAN port, which sees every magic packet the agent
// broadcasts into the subnet. Root sends the relay's request from the relay's address and port
// and the packet goes out. Then the user "nobody" sends a request for another machine from a
// socket it keeps open, and root asks for a third: the third's packet arrives, the second's
// never did before it, and the forwarder's log names the refused sender. Every wait is bounded;
// skipped where the test cannot act as another user or the system gives no network namespace.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/AsOtherUser.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/Road/AgentFleet.h"

namespace local_relay_wake_on_lan_road_test {
namespace {

using agent_fleet::Clock;

constexpr char kSubnet[] = "10.79.8";
// Above the sum of the scenario's own bounds.
constexpr unsigned kBoundSeconds = 270;
// The machines to wake: one for root's first request, one for the other user's, one for root's
// request after it.
constexpr std::uint64_t kFirstWake = 0x001122334401;
constexpr std::uint64_t kUsersWake = 0x001122334402;
constexpr std::uint64_t kLaterWake = 0x001122334403;
constexpr char kRefused[] = "Recv wolf packet(ignore sender 127.0.0.1 is not the registered relay).";

// The relay's wolf request: "ZLN12", the sequence number, command 20, the target subnet's address
// and prefix length, the count of hardware addresses and twenty address slots, then "DONE".
std::string WolfRequest(std::uint32_t sequence, std::uint64_t address) {
  std::string bytes = "ZLN12";
  auto const append32 = [&bytes](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xFF);
  };
  append32(sequence);
  append32(20);
  bytes += std::string{char(10), char(79), char(8), char(0), char(24)};
  append32(1);
  for (int slot = 0; slot < 20; ++slot)
    for (int shift = 40; shift >= 0; shift -= 8) bytes += char(slot == 0 ? (address >> shift) & 0xFF : 0);
  return bytes + "DONE";
}

// A UDP socket on 127.0.0.1 (port 0: one the system picks); -1 when it could not be bound.
int LoopbackSocket(std::uint16_t port) {
  int const socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = test_relay::LoopbackAddress(port);
  if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
  if (socket >= 0) ::close(socket);
  return -1;
}

bool SendToAgent(int socket, std::string const& datagram) {
  sockaddr_in const to = test_relay::LoopbackAddress(agent_fleet::kListenPort);
  return ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof to) ==
         ssize_t(datagram.size());
}

// The test's socket on the wake-on-LAN port in the namespace that holder keeps (made by a thread
// that enters it; the socket stays there). It keeps the hardware address of every magic packet
// that arrives, in order.
class MagicPackets {
 public:
  explicit MagicPackets(pid_t holder) {
    std::thread([this, holder] {
      int const space = ::open(("/proc/" + std::to_string(holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
      if (space >= 0 && ::setns(space, CLONE_NEWNET) == 0) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(agent_fleet::kListenPort);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
          ::close(m_fd);
          m_fd = -1;
        }
      }
      if (space >= 0) ::close(space);
    }).join();
  }
  ~MagicPackets() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Open() const { return m_fd >= 0; }

  // Reads what arrives for at most `ms` milliseconds, or until the address has come.
  bool Await(std::uint64_t address, int ms) {
    auto const deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!Seen(address) && Clock::now() < deadline) {
      pollfd wait{m_fd, POLLIN, 0};
      if (::poll(&wait, 1, 50) != 1) continue;
      unsigned char bytes[600];
      ssize_t const got = ::recv(m_fd, bytes, sizeof bytes, 0);
      // "ZLNWol", six bytes 0xFF, the hardware address sixteen times, then "DONE" (or a
      // password and "DONE").
      if (got < 6 || std::string(reinterpret_cast<char*>(bytes), 6) != "ZLNWol") continue;
      std::uint64_t sent = 0;
      for (int i = 0; got >= 108 && i < 6; ++i) sent = sent << 8 | bytes[12 + i];
      bool whole = got == 112 && std::string(reinterpret_cast<char*>(bytes) + 108, 4) == "DONE";
      for (int i = 0; whole && i < 6; ++i) whole = bytes[6 + i] == 0xFF;
      for (int copy = 1; whole && copy < 16; ++copy)
        whole = std::equal(bytes + 12, bytes + 18, bytes + 12 + 6 * copy);
      m_addresses.push_back(whole ? sent : 0);
    }
    return Seen(address);
  }
  bool Seen(std::uint64_t address) const {
    return std::find(m_addresses.begin(), m_addresses.end(), address) != m_addresses.end();
  }
  std::string Text() const {
    std::string text;
    for (std::uint64_t const address : m_addresses) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(address));
      text += std::string(text.empty() ? "" : ", ") + hex;
    }
    return text.empty() ? "none" : text;
  }

 private:
  int m_fd = -1;
  std::vector<std::uint64_t> m_addresses;
};

bool Readable(int fd, int ms) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, ms) == 1;
}

std::string Scenario(std::string const& root) {
  std::string problems;
  auto expect = [&problems](bool ok, std::string const& what) {
    if (!ok) problems += what + "\n";
  };
  test_support::NamespaceBridge bridge("zlnwk", kSubnet);
  int const member = bridge.AddMember();
  if (!bridge.Failure().empty()) return "refused: " + bridge.Failure();

  test_relay::TestRelay relay;
  test_relay::RegistrationRoutes registration(relay);
  // The relay's description of the agent's adapter: the bridge, its address and subnet.
  registration.Configure([](test_relay::RegistrationRouteSettings& settings) {
    settings.headers.emplace_back("x-zln-wakeonlan-adapterinfo",
                                  std::string("02-00-00-00-00-01_") + kSubnet + ".0/24_" + kSubnet + ".1_1");
  });
  test_relay::PublishedSite const& site = agent_fleet::AddSourceOnlyActionSite(relay);
  road::RoadAgent agent(ZLN_AGENT_UNDER_TEST, root);
  agent_fleet::PrepareFleetRoot(relay, site, agent,
                                {{"Client",
                                  {{"_ZLNClient_Kintra_Enabled", "0"},
                                   {"_ZLNClient_Comm_WakeOnLanForwardingEnable", "1"},
                                   {"_ZLNClient_Comm_WakeOnLanForwardingDebugLogging", "1"}}}});
  std::string const debugLog = root + "/debug.log";

  MagicPackets packets(bridge.Holder(member));
  if (!packets.Open()) return "the test's wake-on-LAN port beyond the bridge could not be bound";
  // The relay's own address and port, held by root for the whole run.
  int const relaySocket = LoopbackSocket(relay.Address().httpPort);
  if (relaySocket < 0) return "the relay's UDP port could not be bound";
  agent.Start();
  // The service loop's first registration tells the listener its relay: the requests come after it.
  auto const deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline && agent_fleet::Occurrences(agent.ClientLog(), "Relay selected:") < 2 && agent.Running())
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expect(agent.ClientLog().find("Configuring listener as wake-on-lan forwarder(AdapterInfo=") != std::string::npos,
         "the agent was not configured as a forwarder");

  // Root's request, again until its packet arrives (one the agent read before it knew its relay
  // is dropped; repeats of a sequence number are not taken twice).
  bool first = false;
  for (int tries = 0; tries < 60 && !first && problems.empty(); ++tries) {
    expect(SendToAgent(relaySocket, WolfRequest(1, kFirstWake)), "root's request could not be sent");
    first = packets.Await(kFirstWake, 500);
  }
  expect(first, "root's request as the relay woke nothing (packets: " + packets.Text() + ")");
  // The listener's lines reach the debug log through the control manager, some seconds later;
  // in their order, so that those before a packet's line are there once it is.
  auto const logged = [&debugLog](std::string const& line) {
    auto const by = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < by && agent_fleet::ReadFile(debugLog).find(line) == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return agent_fleet::ReadFile(debugLog).find(line) != std::string::npos;
  };
  expect(logged("Send magic packet 00-11-22-33-44-01"), "the forwarder did not log root's first packet");
  std::size_t const refusedBefore = agent_fleet::Occurrences(agent_fleet::ReadFile(debugLog), kRefused);

  // The other user's request from 127.0.0.1, its socket kept open until root's next packet came.
  int sent[2];
  int release[2];
  if (::pipe(sent) != 0 || ::pipe(release) != 0) return "no pipes";
  bool acted = false;
  std::thread other([&] {
    acted = zln_test::AsOtherUser([&] {
      int const socket = LoopbackSocket(0);
      bool const ok = socket >= 0 && SendToAgent(socket, WolfRequest(2, kUsersWake));
      (void)!::write(sent[1], ok ? "y" : "n", 1);
      Readable(release[0], 9000);
      if (socket >= 0) ::close(socket);
      return ok;
    });
  });
  char answer = 0;
  bool const userSent = Readable(sent[0], 9000) && ::read(sent[0], &answer, 1) == 1 && answer == 'y';
  expect(userSent, "the other user's request was not sent");
  bool later = false;
  for (int tries = 0; tries < 40 && !later && userSent; ++tries) {
    expect(SendToAgent(relaySocket, WolfRequest(3, kLaterWake)), "root's later request could not be sent");
    later = packets.Await(kLaterWake, 500);
  }
  (void)!::write(release[1], "x", 1);
  other.join();
  for (int fd : {sent[0], sent[1], release[0], release[1]}) ::close(fd);
  ::close(relaySocket);
  expect(acted, "the other user's step failed");
  expect(later, "root's later request woke nothing (packets: " + packets.Text() + ")");
  // The packets go out in the order of the requests: the user's would have come before root's.
  expect(!packets.Seen(kUsersWake), "the other user's request woke a machine (packets: " + packets.Text() + ")");
  // What an operator reads: the refused request, named by its sender, between root's packets.
  expect(logged("Send magic packet 00-11-22-33-44-03"), "the forwarder did not log root's later packet");
  std::string const log = agent_fleet::ReadFile(debugLog);
  expect(agent_fleet::Occurrences(log, kRefused) == refusedBefore + 1,
         "the forwarder did not log the other user's request as not the relay's once");
  expect(log.find("00-11-22-33-44-02") == std::string::npos, "the forwarder's log names the other user's machine");

  int const status = agent.Stop(SIGTERM, std::chrono::seconds(20));
  expect(status == 0, "the agent ended with status " + std::to_string(status) + " on SIGTERM");
  if (!problems.empty())
    problems += "---- debug log:\n" + agent_fleet::Tail(log, 3000) + "\n---- log:\n" + agent_fleet::Tail(agent.ClientLog(), 2000) +
                "\n---- output:\n" + agent_fleet::Tail(agent.Output(), 1500) + "\n";
  return problems;
}

TEST(LocalRelayWakeOnLan, OnlyRootsSocketOnLoopbackMakesTheForwarderWake) {
  if (!zln_test::CanActAsOtherUser()) GTEST_SKIP() << "only a test run as root can act as another user";
  agent_fleet::FleetRoots const roots{1, "LocalRelayWakeOnLan"};
  ASSERT_EQ(roots.Paths().size(), 1u);
  std::string const root = roots.Paths()[0];
  test_support::NamespaceRun const run =
      test_support::RunInNetworkNamespace("ip link set lo up", kBoundSeconds, [&root] { return Scenario(root); });
  if (run.refused || run.message.rfind("refused: ", 0) == 0)
    GTEST_SKIP() << "the system gives this process no network namespaces on a bridge: " << run.message.substr(0, 200);
  EXPECT_EQ(run.status, 0) << "the scenario did not end within " << kBoundSeconds << " seconds";
  EXPECT_EQ(run.message, "");
}

}  // namespace
}  // namespace local_relay_wake_on_lan_road_test
