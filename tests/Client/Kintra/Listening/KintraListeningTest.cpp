// The configuration installed in the real UDP command listener and as the control manager's
// listening flag: the listener's sockets join the peer group of their family while the flag is
// set, and leave it when the listener shuts down.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "tests/Client/Kintra/KintraDoubles.h"

namespace kintra_listening_test {

using kintra_test::KintraFixture;

class SilentIO : public ListenerIOPort {
 public:
  void ITListenerCommand(ControlCommand const&) override { ++commands; }
  void ITListenerLog(std::string const& text) override { lines.push_back(text); }
  int commands = 0;
  std::vector<std::string> lines;
};

std::uint16_t UnusedUdpPort() {
  int const fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::string ReadAll(char const* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ListeningCase {
  char const* name;
  ResolveHostAddressesOrderingMode preference;
  bool listening;
  // Empty: no group joined or left.
  char const* joined;
  char const* left;
  // The group as the kernel's membership table writes it.
  char const* procFile;
  char const* procGroup;
};
void PrintTo(ListeningCase const& c, std::ostream* os) { *os << c.name; }

class KintraListening : public KintraFixture, public testing::WithParamInterface<ListeningCase> {};
class KintraListeningFlag : public KintraFixture {};

TEST_P(KintraListening, TheListenerSocketsJoinAndLeaveThePeerGroup) {
  ListeningCase const& c = GetParam();
  configuration.enabled = true;
  KintraListeningAdapter adapter(configuration);
  ControlPeerListening& flag = adapter;
  flag.SetListening(c.listening);
  EXPECT_EQ(configuration.listenerActive.load(), c.listening);
  SilentIO io;
  ListenerServices services;
  services.peer = &adapter;
  {
    ITListener listener(io, services);
    std::uint16_t const port = UnusedUdpPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(listener.ListenTo(port, {}, c.preference, Instant{1'800'000'000'000'000}));
    if (*c.joined != '\0') {
      ASSERT_TRUE(environment.Logged(c.joined)) << (environment.clientLog.empty() ? "" : environment.clientLog[0]);
      EXPECT_NE(ReadAll(c.procFile).find(c.procGroup), std::string::npos) << "no member of the group";
    }
    EXPECT_EQ(DebugCount(c.left), 0) << "a fresh socket has nothing to leave";
    listener.Shutdown();
  }
  EXPECT_EQ(environment.clientLog.size(), *c.joined != '\0' ? 1u : 0u);
  EXPECT_EQ(DebugCount(c.left), c.listening ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Families, KintraListening,
    testing::Values(
        ListeningCase{"DualStack", IPV4ThenIPV6, true, "Kintra: successfully joined the multicast group ff02::75.",
                      "Kintra: Socket was already joined to the IPv6 multicast group. Leaving it.", "/proc/self/net/igmp6",
                      "ff020000000000000000000000000075"},
        ListeningCase{"OnlyIpv4", OnlyIPV4, true, "Kintra: successfully joined the multicast group 224.0.0.75.",
                      "Kintra: Socket was already joined to the IPv4 multicast group. Dropping it.", "/proc/self/net/igmp",
                      "4B0000E0"},
        ListeningCase{"ListenerOff", IPV4ThenIPV6, false, "",
                      "Kintra: Socket was already joined to the IPv6 multicast group. Leaving it.", "", ""}),
    [](testing::TestParamInfo<ListeningCase> const& info) { return std::string(info.param.name); });

TEST_F(KintraListeningFlag, FollowsTheControlManager) {
  KintraListeningAdapter adapter(configuration);
  adapter.SetListening(true);
  EXPECT_TRUE(configuration.listenerActive);
  adapter.SetListening(false);
  EXPECT_FALSE(configuration.listenerActive);
}

}  // namespace kintra_listening_test
