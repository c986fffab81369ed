// Peer datagrams on a wire. On loopback: unicast replies and the broadcast path (with the loopback
// address as the only broadcast address), which show what an agent sends and when it keeps quiet.
// In network namespaces of the test's own, linked by a veth pair: a child process (the sender)
// and its child (the listener, which joins the groups through the configuration as the agent's
// listener does) exchange multicast, broadcast and link-local unicast datagrams. Nothing leaves
// the machine, and both namespaces go away with the processes that hold them.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/Client/Kintra/KintraWire.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/TestRoot.h"

namespace kintra_sending_test {

using kintra_test::KintraFixture;

using kintra_test::Check;
using kintra_test::Datagram;
using kintra_test::LoopbackListener;

class KintraLoopbackSends : public KintraFixture {
 protected:
  void SetUp() override {
    KintraFixture::SetUp();
    ASSERT_NE(listener.Port(), 0);
    kintra_test::BroadcastOverLoopback(configuration, listener.Port());
  }
  LoopbackListener listener;
  KintraCommunicationHandler handler{configuration};
};

TEST_F(KintraLoopbackSends, AUnicastReplyIsTheDatagramOfItsMessage) {
  handler.SendPeerMessage("127.0.0.1", "ab12", Available, kKintraPeerFile, -1, ManyVersion());
  handler.SendPeerMessage("127.0.0.1", "cd34", Downloading, kKintraPeerSite, 4, ManyVersion{1, 2});
  std::vector<std::string> const received = listener.Received();
  ASSERT_EQ(received.size(), 2u);
  Datagram const file = Check(received[0]);
  EXPECT_TRUE(file.wellFormed);
  EXPECT_EQ(file.command, 29u);
  EXPECT_EQ(file.kind, "4");
  EXPECT_EQ(file.text, "ab12,100,7,3,-1,,8,");
  Datagram const site = Check(received[1]);
  EXPECT_EQ(site.kind, "3");
  EXPECT_EQ(site.text, "cd34,100,7,3,4,1;2,9,");
  EXPECT_NE(received[0].substr(5, 4), received[1].substr(5, 4));
  EXPECT_EQ(DebugCount("Kintra: Sending peer message 4 for file ab12."), 1);
  EXPECT_EQ(DebugCount("Kintra: Sending peer message 3 for site cd34."), 1);
  EXPECT_EQ(DebugCount("Kintra: Sending peer message to 127.0.0.1."), 2);
  EXPECT_FALSE(DebugHas("Kintra: ERROR"));
}

TEST_F(KintraLoopbackSends, AUnicastReplyReachesAnIPv6Peer) {
  LoopbackListener v6(AF_INET6);
  if (v6.Port() == 0) GTEST_SKIP() << "this system has no IPv6 loopback";
  configuration.listenPort = v6.Port();
  handler.SendPeerMessage("::1", "ab12", Available, kKintraPeerFile, -1, ManyVersion());
  std::vector<std::string> const received = v6.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Check(received[0]).text, "ab12,100,7,3,-1,,8,");
}

TEST_F(KintraLoopbackSends, NoReplyFromAPassiveAgentOrWithoutAListener) {
  configuration.passive = true;
  handler.SendPeerMessage("127.0.0.1", "ab12", Available, kKintraPeerFile, -1, ManyVersion());
  configuration.passive = false;
  configuration.SetListenerActive(false);
  handler.SendPeerMessage("127.0.0.1", "ab12", Available, kKintraPeerFile, -1, ManyVersion());
  EXPECT_TRUE(listener.Received().empty());
  EXPECT_FALSE(DebugHas("Kintra: Sending peer message"));
}

TEST_F(KintraLoopbackSends, AnAddressThatIsNoAddressIsLogged) {
  handler.SendPeerMessage("peer.example", "ab12", Available, kKintraPeerFile, -1, ManyVersion());
  EXPECT_EQ(DebugCount("Kintra: Failure sending peer message to peer.example."), 1);
}

TEST_F(KintraLoopbackSends, AnAnnouncementGoesOutAsAFileMessageOfKindFour) {
  handler.SendKintraMessage("ab12", kKintraAvailable, Available, false, -1, ManyVersion());
  handler.SendKintraMessage("cd34", kKintraPeerSite, Eligibility, false, 2, ManyVersion{5});
  std::vector<std::string> const received = listener.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(Check(received[0]).kind, "4");
  EXPECT_EQ(Check(received[0]).text, "ab12,100,7,3,-1,,8,");
  EXPECT_EQ(Check(received[1]).text, "cd34,100,7,3,2,5,9,");
  EXPECT_EQ(DebugCount("Kintra: sent peer broadcast UDP message on 127.0.0.1."), 2);
  EXPECT_EQ(environment.sleeps.size(), 1u);
}

TEST_F(KintraLoopbackSends, APassiveAgentSendsOnlyItsAsksWithPriorityZero) {
  configuration.passive = true;
  handler.SendKintraMessage("ab12", kKintraAvailable, Available, false, -1, ManyVersion());
  handler.SendKintraMessage("ab12", kKintraAsk, Downloading, false, -1, ManyVersion());
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, false, -1, ManyVersion());
  std::vector<std::string> const received = listener.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Check(received[0]).kind, "1");
  EXPECT_EQ(Check(received[0]).text, "ab12,0,7,3,-1,,8,");
}

TEST_F(KintraLoopbackSends, AForcedPassiveAskCarriesPriorityZero) {
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, true, -1, ManyVersion());
  handler.SendKintraMessage("cd34", kKintraPeerSite, Eligibility, true, 1, ManyVersion());
  std::vector<std::string> const received = listener.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(Check(received[0]).text, "ab12,0,7,3,-1,,8,");
  EXPECT_EQ(Check(received[1]).text, "cd34,0,7,3,1,,9,");
}

TEST_F(KintraLoopbackSends, WithoutAListenerNothingGoesOut) {
  configuration.SetListenerActive(false);
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, false, -1, ManyVersion());
  EXPECT_TRUE(listener.Received().empty());
  EXPECT_TRUE(DebugLines().empty());
}

TEST_F(KintraLoopbackSends, WithoutBroadcastAddressesOnlyTheSendingLineIsWritten) {
  configuration.broadcastAddresses.clear();
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, false, -1, ManyVersion());
  EXPECT_TRUE(listener.Received().empty());
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{"Kintra: Sending peer message 1 for file ab12."}));
}

// On this machine's own network a multicast send may or may not find a route; either way it
// tries the IPv6 group first and then the IPv4 group, and only the IPv4 group with "OnlyIpv4".
TEST_F(KintraLoopbackSends, AMulticastSendTriesTheGroupsOfThePreferredFamilies) {
  configuration.useBroadcast = false;
  auto const tried = [this](char const* family) {
    int count = 0;
    for (std::string const& line : DebugLines()) {
      bool const sent = line == std::string("Kintra: sent ") + family + " peer multicast UDP message.";
      bool const refused = line.rfind(std::string("Kintra: unable to send ") + family + " peer packet", 0) == 0;
      count += sent || refused ? 1 : 0;
    }
    return count;
  };
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, false, -1, ManyVersion());
  EXPECT_EQ(tried("ipv6"), 1);
  EXPECT_EQ(tried("ipv4"), 1);
  configuration.ipFamilyPreference = OnlyIPV4;
  handler.SendKintraMessage("ab12", kKintraAsk, Eligibility, false, -1, ManyVersion());
  EXPECT_EQ(tried("ipv6"), 1);
  EXPECT_EQ(tried("ipv4"), 2);
  EXPECT_TRUE(listener.Received(50).empty());
}

TEST_F(KintraLoopbackSends, TheBuildersUseTheConfiguredOrTheZeroPriority) {
  EXPECT_EQ(handler.BuildPeerDownloadMessage("ab"), "ab,100,7,3,-1,,8,");
  EXPECT_EQ(handler.BuildPeerPassiveDownloadMessage("ab"), "ab,0,7,3,-1,,8,");
  EXPECT_EQ(handler.BuildPeerGatherMessage("ab", 2, ManyVersion{1}), "ab,100,7,3,2,1,9,");
  EXPECT_EQ(handler.BuildPeerPassiveGatherMessage("ab", 2, ManyVersion{1}), "ab,0,7,3,2,1,9,");
  configuration.passive = true;
  EXPECT_EQ(handler.BuildPeerDownloadMessage("ab"), "ab,0,7,3,-1,,8,");
  EXPECT_EQ(handler.BuildPeerGatherMessage("ab", 2, ManyVersion{1}), "ab,0,7,3,2,1,9,");
}

// ---- two namespaces.

constexpr int kNoNamespaces = 77;
constexpr std::uint16_t kPort = 52311;

[[noreturn]] void Quit(int code, char const* what) {
  std::fprintf(stderr, "peer namespaces: %s\n", what);
  std::fflush(stderr);
  ::_exit(code);
}

void Shell(std::string const& command, int code) {
  if (std::system(command.c_str()) != 0) Quit(code, command.c_str());
}

std::string Hex(char const* bytes, std::size_t n) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += digits[std::uint8_t(bytes[i]) >> 4];
    text += digits[std::uint8_t(bytes[i]) & 15];
  }
  return text;
}

std::string Unhex(std::string const& text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes += char(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

void AwaitLinkUp(char const* name) {
  if (!test_support::AwaitLinkUp(name, 5000)) Quit(26, "the link did not come up");
}

int BoundSocket(int family) {
  int const fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd == -1) return -1;
  int const one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(kPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  }
  return fd;
}

// The listener's namespace: joins the groups on both sockets and writes each datagram as
// "{family} {hex}" to the report until shortly after the datagram whose text begins "ffff,".
[[noreturn]] void Listen(int report, int commands, std::string const& debugFile) {
  char byte = 0;
  if (::read(commands, &byte, 1) != 1) Quit(20, "no go from the sender");
  Shell("ip link set lo up && ip addr add 10.77.0.2/24 brd + dev zlnkb && ip -6 addr add fe80::2/64 dev zlnkb nodad && "
        "ip link set zlnkb up",
        21);
  AwaitLinkUp("zlnkb");
  KintraConfiguration configuration;
  configuration.log.SetDebugLogOut(FileLocation(UTF8Ref(debugFile)), 1 << 20);
  configuration.enabled = true;
  configuration.SetListenerActive(true);
  configuration.SetIfIndexFromSocket("10.77.0.2");
  if (configuration.interfaceIndex == 0) Quit(22, "the listener's interface was not chosen");
  int const v4 = BoundSocket(AF_INET);
  int const v6 = BoundSocket(AF_INET6);
  if (v4 == -1 || v6 == -1) Quit(23, "no listening sockets");
  configuration.JoinMulticastGroupIfNeeded(v4);
  configuration.JoinMulticastGroupIfNeeded(v6);
  (void)!::write(report, "listening\n", 10);
  // The link may hand datagrams over out of order (each CPU has its own queue), so after the end
  // marker the listener goes on reading until the link has been quiet for a moment.
  bool ending = false;
  for (int rounds = 0; rounds < 100; ++rounds) {
    pollfd waiting[2] = {{v4, POLLIN, 0}, {v6, POLLIN, 0}};
    if (::poll(waiting, 2, ending ? 300 : 5000) <= 0) {
      if (!ending) Quit(24, "the end datagram never came");
      // Leaving succeeds once per group; the second try on the same socket says nothing.
      configuration.CleanMulticastGroup(v4);
      configuration.CleanMulticastGroup(v4);
      configuration.CleanMulticastGroup(v6);
      ::_exit(0);
    }
    for (int i = 0; i < 2; ++i) {
      if ((waiting[i].revents & POLLIN) == 0) continue;
      char room[1024];
      ssize_t const n = ::recv(waiting[i].fd, room, sizeof room, 0);
      if (n <= 0) continue;
      std::string const line = std::string(i == 0 ? "v4 " : "v6 ") + Hex(room, std::size_t(n)) + "\n";
      (void)!::write(report, line.data(), line.size());
      if (Check(std::string(room, std::size_t(n))).text.rfind("ffff,", 0) == 0) ending = true;
    }
  }
  Quit(25, "too many datagrams");
}

// The sender's namespace: sets up the link and the listener, then sends one datagram of each kind
// (a distinct hash each) and copies the listener's report to the test.
[[noreturn]] void SendAcross(int toTest, std::string const& folder) {
  if (::unshare(CLONE_NEWNET) != 0) Quit(kNoNamespaces, "no network namespace of our own");
  if (std::system("ip link set lo up && ip link add zlnka type veth peer name zlnkb") != 0)
    Quit(kNoNamespaces, "no veth pair");
  int ready[2];
  int go[2];
  int report[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(report) != 0) Quit(2, "no pipes");
  pid_t const listener = ::fork();
  if (listener == 0) {
    char const byte = ::unshare(CLONE_NEWNET) == 0 ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    if (byte == 0) ::_exit(kNoNamespaces);
    ::close(report[0]);
    Listen(report[1], go[0], folder + "/listener.log");
  }
  ::close(report[1]);
  char byte = 0;
  if (listener == -1 || ::read(ready[0], &byte, 1) != 1 || byte != 1) Quit(kNoNamespaces, "no listener namespace");
  int result = 0;
  try {
    Shell("ip link set zlnkb netns " + std::to_string(listener), 3);
    Shell("ip addr add 10.77.0.1/24 brd + dev zlnka && ip -6 addr add fe80::1/64 dev zlnka nodad && ip link set zlnka up", 4);
    (void)!::write(go[1], "g", 1);
    FILE* const from = ::fdopen(report[0], "r");
    char line[4096];
    if (std::fgets(line, sizeof line, from) == nullptr || std::string(line) != "listening\n") Quit(5, "no listener");
    AwaitLinkUp("zlnka");

    kintra_test::FakeEnvironment environment;
    KintraConfiguration configuration;
    configuration.Bind(&environment, nullptr, nullptr, nullptr);
    configuration.log.SetDebugLogOut(FileLocation(UTF8Ref(folder + "/sender.log")), 1 << 20);
    configuration.enabled = true;
    configuration.SetListenerActive(true);
    configuration.listenPort = kPort;
    configuration.computerId = 7;
    configuration.priority = 100;
    configuration.SetIfIndexFromSocket("10.77.0.1");
    if (configuration.interfaceIndex == 0) Quit(6, "the sender's interface was not chosen");
    KintraCommunicationHandler handler(configuration);
    handler.SendKintraMessage("a1", kKintraAsk, Eligibility, false, -1, ManyVersion());
    configuration.ipFamilyPreference = OnlyIPV4;
    handler.SendKintraMessage("a2", kKintraAsk, Eligibility, false, -1, ManyVersion());
    configuration.ipFamilyPreference = IPV4ThenIPV6;
    configuration.useBroadcast = true;
    configuration.SetupBroadcast();
    handler.SendKintraMessage("a3", kKintraAsk, Eligibility, false, -1, ManyVersion());
    configuration.useBroadcast = false;
    configuration.SetListenerActive(false);
    handler.SendKintraMessage("a4", kKintraAsk, Eligibility, false, -1, ManyVersion());
    configuration.SetListenerActive(true);
    handler.SendPeerMessage("fe80::2%zlnka", "a5", Available, kKintraPeerFile, -1, ManyVersion());
    // The end goes the same way as the reply before it, so it does not overtake it while the
    // neighbour's link address is still being resolved.
    handler.SendPeerMessage("fe80::2%zlnka", "ffff", Available, kKintraPeerFile, -1, ManyVersion());
    while (std::fgets(line, sizeof line, from) != nullptr) {
      (void)!::write(toTest, line, std::strlen(line));
    }
    int status = 0;
    ::waitpid(listener, &status, 0);
    result = WIFEXITED(status) ? WEXITSTATUS(status) : 30;
  } catch (std::exception const& e) {
    std::fprintf(stderr, "peer namespaces: %s\n", e.what());
    result = 8;
  }
  ::kill(listener, SIGKILL);
  ::waitpid(listener, nullptr, 0);
  ::_exit(result);
}

// The lines of a debug file without their timestamps.
std::vector<std::string> LinesOf(std::string const& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 32 ? line.substr(32) : line);
  return lines;
}

int CountOf(std::vector<std::string> const& lines, std::string const& text) {
  return int(std::count(lines.begin(), lines.end(), text + " "));
}

TEST(KintraNamespaces, DatagramsCrossTheLinkByEveryRoute) {
  zln_test::TestRoot const scratchRoot("zln-kintra-ns");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const folder = pattern;
  int toTest[2];
  ASSERT_EQ(::pipe(toTest), 0);
  std::fflush(nullptr);
  pid_t const child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(toTest[0]);
    ::alarm(30);
    SendAcross(toTest[1], folder);
  }
  ::close(toTest[1]);
  std::string reported;
  char room[4096];
  for (ssize_t n; (n = ::read(toTest[0], room, sizeof room)) > 0;) reported.append(room, std::size_t(n));
  ::close(toTest[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the sender was stopped by a signal";
  std::vector<std::string> const sender = LinesOf(folder + "/sender.log");
  std::vector<std::string> const listener = LinesOf(folder + "/listener.log");
  std::filesystem::remove_all(folder);
  if (WEXITSTATUS(status) == kNoNamespaces) GTEST_SKIP() << "the system gives this process no network namespaces";
  ASSERT_EQ(WEXITSTATUS(status), 0) << "see the sender's message above";

  std::vector<std::string> seen;
  std::size_t at = 0;
  while (at < reported.size()) {
    std::size_t const end = reported.find('\n', at);
    std::string const line = reported.substr(at, end - at);
    at = end == std::string::npos ? reported.size() : end + 1;
    Datagram const datagram = Check(Unhex(line.substr(3)));
    EXPECT_TRUE(datagram.wellFormed) << line;
    EXPECT_EQ(datagram.command, 29u);
    seen.push_back(line.substr(0, 2) + " " + datagram.kind + " " + datagram.text);
  }
  // The two sockets of one round are read in either order.
  std::sort(seen.begin(), seen.end(), [](std::string const& a, std::string const& b) { return a.substr(5) + a.substr(0, 2) < b.substr(5) + b.substr(0, 2); });
  EXPECT_EQ(seen, (std::vector<std::string>{"v4 1 a1,100,7,0,-1,,8,", "v6 1 a1,100,7,0,-1,,8,",
                                            "v4 1 a2,100,7,0,-1,,8,", "v4 1 a3,100,7,0,-1,,8,",
                                            "v6 4 a5,100,7,0,-1,,8,", "v6 4 ffff,100,7,0,-1,,8,"}))
      << testing::PrintToString(sender) << testing::PrintToString(listener);
  EXPECT_EQ(CountOf(sender, "Kintra: sent ipv6 peer multicast UDP message."), 1);
  EXPECT_EQ(CountOf(sender, "Kintra: sent ipv4 peer multicast UDP message."), 2);
  EXPECT_EQ(CountOf(sender, "Kintra: sent peer broadcast UDP message on 10.77.0.255."), 1);
  EXPECT_EQ(CountOf(sender, "Kintra: Sending peer message to fe80::2%zlnka."), 2);
  EXPECT_EQ(CountOf(sender, "Kintra: Interface selected is in the subnet 10.77.0.0/24"), 1);
  EXPECT_EQ(CountOf(listener, "Kintra: successfully joined the multicast group 224.0.0.75."), 1);
  EXPECT_EQ(CountOf(listener, "Kintra: successfully joined the multicast group ff02::75."), 1);
  EXPECT_EQ(CountOf(listener, "Kintra: Socket was already joined to the IPv4 multicast group. Dropping it."), 1);
  EXPECT_EQ(CountOf(listener, "Kintra: Socket was already joined to the IPv6 multicast group. Leaving it."), 1);
}

}  // namespace kintra_sending_test
