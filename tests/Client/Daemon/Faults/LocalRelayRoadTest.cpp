// The relay on this machine (127.0.0.1) and a local user who sends from the same address: the
// running agent takes a command as its relay's only when root holds the socket it came from.
// Commands from others are bounded to one a minute here (a setting). Right after the agent's
// start-up, root sends reachability pings one after the other, each from a socket it keeps
// until the agent has logged the ping: every one is handled, none counted against the bound.
// Then the other user ("nobody") sends two: the first is handled, the second dropped with the
// listener's line saying so. Every wait is bounded; skipped where the test cannot act as
// another user.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/AsOtherUser.h"
#include "tests/Client/Daemon/Faults/RoadScene.h"

namespace local_relay_road_test {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t kReachabilityPing = 25;
constexpr char kPinged[] = "IsReachable ping received.";
constexpr char kLimited[] = "Commands from hosts other than the relay are limited to 1 a minute: 1 dropped so far.";

std::size_t Count(std::string const& text, std::string const& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Sends the pings from one socket of 127.0.0.1, which stays open until `release` is readable or
// the bound passes; each ping is sent again every quarter of a second (the agent drops repeats of
// a sequence number) until `release` is readable.
bool PingAndHold(std::uint16_t port, std::vector<std::uint32_t> const& sequences, int release, int boundMs) {
  int const socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  sockaddr_in const to = test_relay::LoopbackAddress(port);
  bool sent = true;
  for (int waited = 0; waited < boundMs; waited += 250) {
    for (std::uint32_t const sequence : sequences) {
      std::string const datagram = test_relay::NotificationDatagram(sequence, kReachabilityPing, 0);
      sent = sent && ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to),
                              sizeof to) == ssize_t(datagram.size());
    }
    pollfd wait{release, POLLIN, 0};
    if (::poll(&wait, 1, 250) == 1) break;
  }
  ::close(socket);
  return sent;
}

using LocalRelaySender = road_faults::RoadScene;

TEST_F(LocalRelaySender, OnlyRootsSocketOnLoopbackSpeaksAsTheRelay) {
  if (!zln_test::CanActAsOtherUser()) GTEST_SKIP() << "only a test run as root can act as another user";
  // The listener's own lines go to the debug log.
  std::string const debugLog = m_root + "/debug.log";
  WriteSettings({{"_ZLNClient_Listener_NonRelayCommandsPerMinute", "1"},
                 {"_ZLNClient_EMsg_Detail", "10000"},
                 {"_ZLNClient_EMsg_File", debugLog}});
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(90))) << ClientLog();

  // Root's pings, one after the other, each handled before the next goes.
  std::uint32_t sequence = 7000;
  for (std::size_t i = 1; i <= 3; ++i) {
    int release[2];
    ASSERT_EQ(::pipe(release), 0);
    std::thread sender([&] { PingAndHold(m_listenPort, {++sequence}, release[0], 30000); });
    bool const handled = WaitUntil([&] { return Count(ClientLog(), kPinged) >= i; }, std::chrono::seconds(30));
    (void)!::write(release[1], "x", 1);
    sender.join();
    ::close(release[0]);
    ::close(release[1]);
    ASSERT_TRUE(handled) << "root's ping " << i << " was not handled\n" << ClientLog();
  }
  EXPECT_EQ(agent_run::ReadAll(debugLog).find("Commands from hosts other than the relay are limited"), std::string::npos);

  // The other user's two pings from one socket it holds: one handled, one dropped.
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  std::uint32_t const first = ++sequence;
  std::uint32_t const second = ++sequence;
  std::uint16_t const port = m_listenPort;
  bool acted = false;
  std::thread other([&] {
    acted = zln_test::AsOtherUser([&] { return PingAndHold(port, {first, second}, release[0], 9000); });
  });
  bool const limited =
      WaitUntil([&] { return agent_run::ReadAll(debugLog).find(kLimited) != std::string::npos; }, std::chrono::seconds(9));
  (void)!::write(release[1], "x", 1);
  other.join();
  ::close(release[0]);
  ::close(release[1]);
  EXPECT_TRUE(acted) << "the other user's pings were not sent";
  EXPECT_TRUE(limited) << "the other user's second ping was not dropped (" << Count(ClientLog(), kPinged) << " pings handled)";
  EXPECT_EQ(Count(ClientLog(), kPinged), 4u) << "the other user's first ping was not handled, or one of root's counted against the bound\n"
                                             << ClientLog();
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(20)), 0);
}

}  // namespace
}  // namespace local_relay_road_test
