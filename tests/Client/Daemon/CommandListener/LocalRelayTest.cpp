// The relay on this machine: a sender on a loopback address is the relay only when root holds
// the socket it sent from, so a local user who sends from 127.0.0.1 neither makes the forwarder
// wake machines nor passes the bound of the other hosts' commands; and a relay selected after
// the registration that configured the listener reaches it alone, the sockets kept.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>

#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"

namespace {

using namespace listener_test_support;

Instant const kStart{1'800'000'000'000'000};

// A socket table in the system's text form: heading, then one socket per line.
std::string Table(std::vector<std::pair<std::string, int>> const& sockets) {
  std::string text =
      "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref "
      "pointer "
      "drops\n";
  int slot = 0;
  for (auto const& [local, uid] : sockets) {
    text += "  " + std::to_string(slot++) + ": " + local +
            " 00000000:0000 07 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
            "        0 12345 2 0000000000000000 0\n";
  }
  return text;
}

TEST(LocalRelaySockets, ThePortIsRootsOnlyWhenEverySocketOfItIsRoots) {
  std::string const v6Root = Table({{"00000000000000000000000001000000:1F90", 0}});
  struct Case {
    char const* name;
    std::string udp4;
    std::string udp6;
    std::uint16_t port;
    bool root;
  };
  for (Case const& c :
       {Case{"root on 127.0.0.1", Table({{"0100007F:1F90", 0}}), Table({}), 8080, true},
        Case{"root on the wildcard", Table({{"00000000:1F90", 0}}), Table({}), 8080, true},
        Case{"root on ::1", Table({}), v6Root, 8080, true},
        Case{"a user", Table({{"0100007F:1F90", 1000}}), Table({}), 8080, false},
        Case{"a user beside root", Table({{"0100007F:1F90", 0}}),
             Table({{"00000000000000000000000000000000:1F90", 1000}}), 8080, false},
        Case{"another port", Table({{"0100007F:1F91", 0}}), Table({}), 8080, false},
        Case{"no socket", Table({}), Table({}), 8080, false},
        Case{"port 0", Table({{"0100007F:0000", 0}}), Table({}), 0, false},
        Case{"unreadable lines", "heading\nnonsense\n  0: 0100007F:zz 0 0\n", "", 8080, false}}) {
    EXPECT_EQ(LocalUDPPortHeldByRoot(c.port, c.udp4, c.udp6), c.root) << c.name;
  }
}

class LocalRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    ListenerServices services;
    services.broadcast = [this](std::uint16_t, BroadcastCommand const&) { ++broadcasts; };
    m_listener = std::make_unique<ITListener>(m_io, services);
    m_port = FreePort();
  }
  // Sends the datagrams from 127.0.0.1 in a child that runs as the unprivileged user and holds
  // its socket open until the relay's sentinel after them has been read.
  // With a port, the child's socket is bound to it.
  bool SendAsLocalUser(std::vector<Bytes> const& datagrams, Instant now = kStart,
                       std::uint16_t fromPort = 0) {
    int hold[2];
    int sent[2];
    if (::pipe(hold) != 0 || ::pipe(sent) != 0) return false;
    pid_t const child = ::fork();
    if (child == 0) {
      ::close(hold[1]);
      ::close(sent[0]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      int const user = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_port = htons(fromPort);
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(user, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ::_exit(4);
      sockaddr_in to = local;
      to.sin_port = htons(m_port);
      for (Bytes const& datagram : datagrams)
        if (::sendto(user, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to) != static_cast<ssize_t>(datagram.size()))
          ::_exit(3);
      (void)!::write(sent[1], "s", 1);
      char ignored;
      (void)!::read(hold[0], &ignored, 1);
      ::_exit(0);
    }
    ::close(hold[0]);
    ::close(sent[1]);
    pollfd waiting{sent[0], POLLIN, 0};
    bool const childSent = ::poll(&waiting, 1, 10000) == 1;
    Sender const relay(false, "127.0.0.1");
    std::size_t const before = m_io.commands.size();
    bool const read =
        childSent && relay.Send(Sentinel(before), m_port) && PumpUntil(*m_listener, now, [&] {
          return m_io.commands.size() > before && m_io.commands.back().sequence == kSentinelSequence + before;
        });
    ::close(hold[1]);
    ::close(sent[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  RecordingIO m_io;
  int broadcasts = 0;
  std::uint16_t m_port = 0;
  std::unique_ptr<ITListener> m_listener;
};

TEST_F(LocalRelay, ALocalUserSendingFromTheRelaysLoopbackAddressIsNotTheRelay) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can send as another user";
  ASSERT_TRUE(
      m_listener->ListenTo(m_port, TestForwarder({IPAddressUnified::IPv4(127, 0, 0, 1)}), OnlyIPV4, kStart));
  m_listener->SetNonRelayCommandRate(60);
  ASSERT_TRUE(m_listener->WakeOnLan().Active());
  std::vector<Bytes> datagrams{WolfRequestBytes(1, {10, 1, 2, 0}, 24, {0x00aabb000001, 0x00aabb000002})};
  for (std::uint32_t i = 0; i < 15; ++i) datagrams.push_back(Header10(100 + i, 12, i));
  ASSERT_TRUE(SendAsLocalUser(datagrams));
  EXPECT_EQ(m_listener->WakeOnLan().EntryCount(), 0u) << "the user's wake request was taken for the relay's";
  EXPECT_EQ(m_io.Logged("Recv wolf packet(ignore sender 127.0.0.1 is not the registered relay)."), 1);
  std::size_t userCommands = 0;
  for (ControlCommand const& command : m_io.commands) userCommands += IsSentinel(command) ? 0 : 1;
  EXPECT_EQ(userCommands, 10u) << "the user's commands are bounded like any other host's";

  // The relay itself, a root socket on the same address: its wake request is taken.
  Sender const relay(false, "127.0.0.1");
  ASSERT_TRUE(relay.Send(WolfRequestBytes(2, {10, 1, 2, 0}, 24, {0x00aabb000003}), m_port));
  ASSERT_TRUE(relay.Send(Sentinel(1), m_port));
  ASSERT_TRUE(PumpUntil(*m_listener, kStart + TimeInterval::FromSeconds(1),
                        [&] { return m_io.commands.back().sequence == kSentinelSequence + 1; }));
  EXPECT_EQ(m_listener->WakeOnLan().EntryCount(), 1u);
}

// The answer of the socket tables holds for one reading pass: a port root held in one pass may be
// a user's in the next.
TEST_F(LocalRelay, ThePortOwnerIsLookedUpAgainInTheNextPass) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can send as another user";
  ASSERT_TRUE(
      m_listener->ListenTo(m_port, TestForwarder({IPAddressUnified::IPv4(127, 0, 0, 1)}), OnlyIPV4, kStart));
  int const root = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(root, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  ASSERT_EQ(::getsockname(root, reinterpret_cast<sockaddr*>(&local), &length), 0);
  std::uint16_t const port = ntohs(local.sin_port);
  sockaddr_in to = local;
  to.sin_port = htons(m_port);
  Bytes const first = WolfRequestBytes(1, {10, 1, 2, 0}, 24, {0x00aabb000001});
  ASSERT_EQ(::sendto(root, first.data(), first.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(first.size()));
  ASSERT_TRUE(PumpUntil(*m_listener, kStart, [&] { return m_listener->WakeOnLan().EntryCount() == 1; }));
  ::close(root);
  ASSERT_TRUE(SendAsLocalUser({WolfRequestBytes(2, {10, 1, 2, 0}, 24, {0x00aabb000002})},
                              kStart + TimeInterval::FromSeconds(1), port));
  EXPECT_EQ(m_listener->WakeOnLan().EntryCount(), 1u) << "the user's request on root's old port was taken";
}

// Root's request and the user's read in one pass: the user's port is looked up for itself, not
// answered by what root's port was.
TEST_F(LocalRelay, EachSendersPortIsLookedUpInOnePass) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can send as another user";
  ASSERT_TRUE(
      m_listener->ListenTo(m_port, TestForwarder({IPAddressUnified::IPv4(127, 0, 0, 1)}), OnlyIPV4, kStart));
  Sender const relay(false, "127.0.0.1");
  ASSERT_TRUE(relay.Send(WolfRequestBytes(1, {10, 1, 2, 0}, 24, {0x00aabb000001}), m_port));
  ASSERT_TRUE(SendAsLocalUser({WolfRequestBytes(2, {10, 1, 2, 0}, 24, {0x00aabb000002})}));
  EXPECT_EQ(m_listener->WakeOnLan().EntryCount(), 1u) << "the user's request was taken with root's";
  EXPECT_EQ(m_io.Logged("Recv wolf packet(ignore sender 127.0.0.1 is not the registered relay)."), 1);
}

TEST_F(LocalRelay, ARelayOnlyConfigurationGivesTheListenerItsRelayAndKeepsItsSocket) {
  ClientWOLForwardingParameters none;
  ASSERT_TRUE(m_listener->ListenTo(m_port, none, OnlyIPV4, kStart));
  m_listener->SetNonRelayCommandRate(60);
  Sender const relay(false, "127.0.0.1");
  // Before it knows the relay, the relay's commands count with other hosts': a burst passes.
  for (std::uint32_t i = 0; i < 12; ++i) ASSERT_TRUE(relay.Send(Header10(i + 1, 12, i), m_port));
  EXPECT_TRUE(PumpUntil(*m_listener, kStart, [&] { return m_io.commands.size() >= 10; }));
  for (int pass = 0; pass < 20; ++pass) {
    m_listener->GetPendingMessage(kStart);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(m_io.commands.size(), 10u);
  EXPECT_EQ(m_io.Logged("Commands from hosts other than the relay are limited to 60 a minute"), 1);
  UIListenConfigData update;
  update.relayOnly = true;
  update.listeningEnabled = false;
  update.port = 1;
  update.forwarding.relayAddresses = {IPAddressUnified::IPv4(127, 0, 0, 1)};
  m_listener->Apply(update, kStart);
  EXPECT_EQ(m_listener->Port(), m_port) << "the socket stays";
  std::size_t const before = m_io.commands.size();
  for (std::uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(relay.Send(Header10(100 + i, 12, i), m_port));
  ASSERT_TRUE(relay.Send(Sentinel(), m_port));
  EXPECT_TRUE(PumpUntil(*m_listener, kStart,
                        [&] { return !m_io.commands.empty() && IsSentinel(m_io.commands.back()); }));
  EXPECT_EQ(m_io.commands.size() - before, 31u) << "the relay's commands are no other host's";
}

}  // namespace
