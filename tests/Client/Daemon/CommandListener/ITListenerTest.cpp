#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"

namespace it_listener_test {

using namespace listener_test_support;

Instant const kStart{1'800'000'000'000'000};

class ListenerSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    m_port = FreePort();
    m_listener = std::make_unique<ITListener>(m_io);
    ASSERT_TRUE(m_listener->ListenTo(m_port, {}, IPV4ThenIPV6, kStart));
  }
  // Sends the datagrams and a sentinel, and reads until the sentinel arrives; the commands
  // that came before it.
  std::vector<ControlCommand> Exchange(std::vector<Bytes> const& datagrams, bool ipv6 = false) {
    Sender const sender(ipv6);
    for (Bytes const& datagram : datagrams) EXPECT_TRUE(sender.Send(datagram, m_port));
    std::uint32_t const n = m_sentinels++;
    EXPECT_TRUE(sender.Send(Sentinel(n), m_port));
    std::size_t const before = m_io.commands.size();
    bool const arrived = PumpUntil(*m_listener, kStart, [&] {
      return std::any_of(m_io.commands.begin() + static_cast<std::ptrdiff_t>(before), m_io.commands.end(),
                         [&](ControlCommand const& c) { return c.sequence == kSentinelSequence + n; });
    });
    EXPECT_TRUE(arrived) << "the listener stopped serving";
    std::vector<ControlCommand> got;
    for (std::size_t i = before; i < m_io.commands.size(); ++i)
      if (!IsSentinel(m_io.commands[i])) got.push_back(m_io.commands[i]);
    return got;
  }

  RecordingIO m_io;
  std::uint16_t m_port = 0;
  std::unique_ptr<ITListener> m_listener;
  std::uint32_t m_sentinels = 0;
};

struct Expected {
  std::uint32_t id;
  std::uint32_t argument;
  std::uint32_t argument2;
  std::uint32_t sequence;
  std::string text;
};

struct DatagramCase {
  char const* name;
  Bytes datagram;
  std::optional<Expected> command;
};
void PrintTo(DatagramCase const& c, std::ostream* out) { *out << c.name; }

class ListenerDatagramTable : public ListenerSockets, public ::testing::WithParamInterface<DatagramCase> {};

TEST_P(ListenerDatagramTable, YieldTheirCommandOrNothingAndTheListenerGoesOn) {
  DatagramCase const& c = GetParam();
  std::vector<ControlCommand> const got = Exchange({c.datagram});
  if (!c.command) {
    EXPECT_TRUE(got.empty()) << "a command from a datagram that must be ignored";
    return;
  }
  ASSERT_EQ(got.size(), 1u);
  ControlCommand const& command = got.front();
  EXPECT_EQ(static_cast<std::uint32_t>(command.id), c.command->id);
  EXPECT_EQ(command.argument, c.command->argument);
  EXPECT_EQ(command.argument2, c.command->argument2);
  EXPECT_EQ(command.sequence, c.command->sequence);
  EXPECT_EQ(command.text, c.command->text);
  // Payload bytes count up from 0 in the builders.
  for (std::uint32_t i = 0; i < command.argument2 && c.datagram[0] == 'Z' && c.datagram[4] != '1'; ++i)
    ASSERT_EQ(command.payload[i], static_cast<std::uint8_t>(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListenerDatagramTable,
    ::testing::Values(
        DatagramCase{"Header10", Header10(101, 9, 77), Expected{9, 77, 0, 101, "UDP"}},
        DatagramCase{"Header10IdOver31", Header10(102, 32, 77), std::nullopt},
        DatagramCase{"Header10Id31", Header10(103, 31, 1), Expected{31, 1, 0, 103, "UDP"}},
        DatagramCase{"Header11", Header11(104, 8, 0x11223344, 0x55667788), Expected{8, 0x11223344, 0x55667788, 104, "UDP"}},
        DatagramCase{"Header13", TextForm("ZLN13", 105, 24, "0123456789", 400), Expected{24, 10, 384, 105, "0123456789"}},
        DatagramCase{"Header13Small", TextForm("ZLN13", 106, 13, "site", 3), Expected{13, 4, 3, 106, "site"}},
        DatagramCase{"Header13AtTheBuffer", TextForm("ZLN13", 107, 13, "", 487), Expected{13, 0, 384, 107, ""}},
        DatagramCase{"Header13OverTheBuffer", TextForm("ZLN13", 108, 13, "", 488), std::nullopt},
        DatagramCase{"Header13LengthShortByOne", TextForm("ZLN13", 109, 13, "0123456789", 40, 1), std::nullopt},
        DatagramCase{"Header13LengthLongByOne", TextForm("ZLN13", 110, 13, "0123456789", 40, -1), std::nullopt},
        DatagramCase{"Header13TextOf100", TextForm("ZLN13", 111, 13, std::string(100, 't'), 400), std::nullopt},
        DatagramCase{"WrongTrailer", TextForm("ZLN13", 112, 13, "x", 3, 0, "DONF"), std::nullopt},
        DatagramCase{"Header10WrongTrailer", [] { Bytes b = Header10(113, 9, 1); b.back() = 'F'; return b; }(),
                     std::nullopt},
        DatagramCase{"UnknownMagic", [] { Bytes b = Header10(114, 9, 1); b[4] = '9'; return b; }(), std::nullopt},
        DatagramCase{"Header10OneByteLonger", [] { Bytes b = Header10(115, 9, 1); b.insert(b.begin() + 17, 0); return b; }(),
                     std::nullopt},
        DatagramCase{"PeerForm", TextForm("ZLNKT", 116, 29, "12345", 20), Expected{29, 12345, 20, 116, "127.0.0.1"}},
        DatagramCase{"PeerFormLargest", TextForm("ZLNKT", 117, 29, "4294967295", 0),
                     Expected{29, 4294967295u, 0, 117, "127.0.0.1"}},
        DatagramCase{"PeerFormNotDecimal", TextForm("ZLNKT", 118, 29, "12a45", 20), std::nullopt},
        DatagramCase{"PeerFormOver32Bits", TextForm("ZLNKT", 119, 29, "4294967296", 20), std::nullopt},
        DatagramCase{"PeerFormEmptyText", TextForm("ZLNKT", 120, 29, "", 20), std::nullopt},
        DatagramCase{"WolfRequestWhileNotForwarding", WolfRequestBytes(121, {10, 1, 2, 0}, 24, {0x001122334455}),
                     std::nullopt},
        DatagramCase{"Empty", Bytes{}, std::nullopt}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ListenerSockets, ARepeatedSequenceNumberIsDroppedUntilFiveOthersCameAfterIt) {
  std::vector<ControlCommand> const got = Exchange({Header11(1, 8, 1, 0), Header11(1, 8, 1, 0), Header11(2, 8, 1, 0),
                                                    Header11(3, 8, 1, 0), Header11(4, 8, 1, 0), Header11(5, 8, 1, 0),
                                                    Header11(1, 8, 1, 0), Header11(6, 8, 1, 0), Header11(1, 8, 1, 0)});
  std::vector<std::uint32_t> sequences;
  for (ControlCommand const& c : got) sequences.push_back(c.sequence);
  EXPECT_EQ(sequences, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 1}));
}

TEST_F(ListenerSockets, OnePassReadsAtMostItsBoundAndTheNextPassTheRest) {
  ASSERT_EQ(g_vSocketsToUse.size(), 1u);
  int const room = 16 << 20;
  if (::setsockopt(g_vSocketsToUse.front(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
    GTEST_SKIP() << "the receive buffer cannot be raised to hold a flood";
  Sender const sender;
  std::size_t const flood = ITListener::kMaxDatagramsPerPass + 100;
  for (std::uint32_t i = 0; i < flood; ++i) ASSERT_TRUE(sender.Send(Header10(1000 + i, 9, i), m_port));
  m_listener->GetPendingMessage(kStart);
  EXPECT_EQ(m_io.commands.size(), ITListener::kMaxDatagramsPerPass);
  m_listener->GetPendingMessage(kStart);
  EXPECT_EQ(m_io.commands.size(), flood);
}

TEST_F(ListenerSockets, ThePeerFormIsNotCheckedForRepeats) {
  std::vector<ControlCommand> const got =
      Exchange({TextForm("ZLNKT", 9, 29, "1", 0), TextForm("ZLNKT", 9, 29, "1", 0)});
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(ListenerSockets, IPv4AndIPv6SendersReachTheOneSocketAndThePeerFormNamesEach) {
  std::vector<ControlCommand> const v4 = Exchange({TextForm("ZLNKT", 1, 29, "7", 0)}, false);
  std::vector<ControlCommand> const v6 = Exchange({TextForm("ZLNKT", 2, 29, "7", 0)}, true);
  ASSERT_EQ(v4.size(), 1u);
  ASSERT_EQ(v6.size(), 1u);
  EXPECT_EQ(v4.front().text, "127.0.0.1");
  EXPECT_EQ(v6.front().text, "::1");
  EXPECT_EQ(g_vSocketsToUse.size(), 1u);
  EXPECT_EQ(m_io.Logged("SetupListener success: IPV4/6"), 1);
}

TEST_F(ListenerSockets, ADisablingConfigurationClosesTheSocket) {
  UIListenConfigData disabled;
  disabled.listeningEnabled = false;
  m_listener->Apply(disabled, kStart);
  EXPECT_TRUE(g_vSocketsToUse.empty());
  EXPECT_EQ(m_io.Logged("ShutdownListener"), 1);
  // Nothing listens on the port any more: another socket may take it.
  int taken = -1;
  EXPECT_TRUE(SetupReachableListener(IPV4ThenIPV6, m_port, taken));
  if (taken != -1) ::close(taken);
}

TEST_F(ListenerSockets, ANewPortRebindsAndTheOldOneIsLetGo) {
  std::uint16_t const old = m_port;
  UIListenConfigData moved;
  moved.port = FreePort();
  m_listener->Apply(moved, kStart);
  m_port = moved.port;
  EXPECT_EQ(m_listener->Port(), moved.port);
  EXPECT_EQ(Exchange({Header10(5, 9, 1)}).size(), 1u);
  int taken = -1;
  EXPECT_TRUE(SetupReachableListener(IPV4ThenIPV6, old, taken)) << "the old port is still bound";
  if (taken != -1) ::close(taken);
}

TEST_F(ListenerSockets, APortTakenByAnotherSocketGivesBindFailedAndTheListenerGoesOnWithoutASocket) {
  int other = -1;
  std::uint16_t const port = FreePort();
  ASSERT_TRUE(SetupReachableListener(IPV4ThenIPV6, port, other));
  EXPECT_FALSE(m_listener->ListenTo(port, {}, IPV4ThenIPV6, kStart));
  EXPECT_EQ(m_listener->State(), ListenerState::BindFailed);
  EXPECT_EQ(m_io.Logged("ListenerState: BindFailed"), 1);
  EXPECT_TRUE(g_vSocketsToUse.empty());
  m_listener->GetPendingMessage(kStart);
  ::close(other);
  // The next configuration listens again.
  EXPECT_TRUE(m_listener->ListenTo(port, {}, IPV4ThenIPV6, kStart));
  m_port = port;
  EXPECT_EQ(Exchange({Header10(6, 9, 1)}).size(), 1u);
}

TEST_F(ListenerSockets, OnlyIPv4OpensAnIPv4Socket) {
  std::uint16_t const port = FreePort();
  ASSERT_TRUE(m_listener->ListenTo(port, {}, OnlyIPV4, kStart));
  EXPECT_EQ(m_io.lines.back(), "SetupListener success: IPV4");
  m_port = port;
  EXPECT_EQ(Exchange({Header10(7, 9, 1)}).size(), 1u);
}

TEST(ListenerStates, AreNamedAndAnUnknownOneToo) {
  char const* const names[] = {"NotListening", "StartupFailed", "InvalidSocket", "SocketError",
                               "BindFailed",   "IoctlFailed",   "RecvFailed",    "ConnectionClosed"};
  for (std::uint8_t i = 0; i < 8; ++i) EXPECT_STREQ(ListenerStateName(static_cast<ListenerState>(i)), names[i]);
  EXPECT_STREQ(ListenerStateName(static_cast<ListenerState>(8)), "Unknown");
}

// ---- The persistent connection's stream -----------------------------------------------------

// TCP may split a frame anywhere: a short read's incomplete tail waits for the rest.
TEST(ListenerPersistentStream, AShortReadKeepsItsIncompleteTailForTheNextRead) {
  Bytes read = Header10(1, 9, 1);
  Bytes const next = Header10(2, 9, 1);
  read.insert(read.end(), next.begin(), next.begin() + 9);
  ASSERT_EQ(read.size(), 30u);
  std::vector<std::uint8_t> kept;
  auto const messages = ParsePersistentSocket(kept, ConstData(read.data(), read.data() + read.size()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front(), Header10(1, 9, 1));
  EXPECT_EQ(kept, Bytes(next.begin(), next.begin() + 9));
  Bytes const rest(next.begin() + 9, next.end());
  auto const second = ParsePersistentSocket(kept, ConstData(rest.data(), rest.data() + rest.size()));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.front(), next);
  EXPECT_TRUE(kept.empty());
}

// The longest tail kept is one byte short of a buffer: with its last byte the message fills one.
// A tail of a whole buffer could complete no message and is dropped.
TEST(ListenerPersistentStream, ATailOneByteShortOfABufferIsKeptAndAWholeOneDropped) {
  Bytes almost(508, 'y');
  Append(almost, "DON");
  std::vector<std::uint8_t> kept;
  EXPECT_TRUE(ParsePersistentSocket(kept, ConstData(almost.data(), almost.data() + almost.size())).empty());
  EXPECT_EQ(kept.size(), 511u);
  Bytes const last = {'E'};
  auto const whole = ParsePersistentSocket(kept, ConstData(last.data(), last.data() + last.size()));
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole.front().size(), 512u);
  EXPECT_TRUE(kept.empty());
  Bytes const over(512, 'z');
  EXPECT_TRUE(ParsePersistentSocket(kept, ConstData(over.data(), over.data() + over.size())).empty());
  EXPECT_TRUE(kept.empty());
}

TEST(ListenerPersistentStream, AFullReadKeepsItsTailForTheNextRead) {
  Bytes read;
  while (read.size() + 21 <= 512) {
    Bytes const one = Header10(static_cast<std::uint32_t>(read.size()), 9, 1);
    read.insert(read.end(), one.begin(), one.end());
  }
  Bytes const split = Header10(999, 9, 1);
  std::size_t const head = 512 - read.size();
  read.insert(read.end(), split.begin(), split.begin() + static_cast<std::ptrdiff_t>(head));
  ASSERT_EQ(read.size(), 512u);
  std::vector<std::uint8_t> kept;
  auto const first = ParsePersistentSocket(kept, ConstData(read.data(), read.data() + read.size()));
  EXPECT_EQ(first.size(), 24u);
  EXPECT_EQ(kept.size(), head);
  Bytes const rest(split.begin() + static_cast<std::ptrdiff_t>(head), split.end());
  auto const second = ParsePersistentSocket(kept, ConstData(rest.data(), rest.data() + rest.size()));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.front(), split);
}

TEST(ListenerPersistentStream, AMessageLongerThanTheBufferIsDropped) {
  Bytes read(520, 'x');
  Append(read, "DONE");
  Bytes const after = Header10(3, 9, 1);
  read.insert(read.end(), after.begin(), after.end());
  std::vector<std::uint8_t> kept;
  auto const messages = ParsePersistentSocket(kept, ConstData(read.data(), read.data() + read.size()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front(), after);
}

TEST(ListenerPersistentStream, AWholeBufferWithoutATrailerIsDroppedSoTheNextMessageReads) {
  Bytes const junk(512, 'x');
  std::vector<std::uint8_t> kept;
  EXPECT_TRUE(ParsePersistentSocket(kept, ConstData(junk.data(), junk.data() + junk.size())).empty());
  EXPECT_TRUE(kept.empty());
  Bytes const next = Header10(4, 9, 1);
  auto const messages = ParsePersistentSocket(kept, ConstData(next.data(), next.data() + next.size()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front(), next);
}

// The persistent connection as the listener sees it: a stream socket it reads among its own.
class FakePersistent : public ListenerPersistentPort {
 public:
  void ResetPersistentConnection() override { calls.push_back("reset"); }
  int CopyOfUDPListenerSocket() override { return std::exchange(udpCopy, -1); }
  void ServiceSockets(std::vector<int>& sockets) override { calls.push_back("service " + std::to_string(sockets.size())); }
  void HandleConnection() override { ++handled; }
  int ConnectionSocket() override { return connection; }
  void CloseConnection(std::uint32_t reason) override {
    calls.push_back("close " + std::to_string(reason));
    connection = -1;
  }
  int udpCopy = -1;
  int connection = -1;
  int handled = 0;
  std::vector<std::string> calls;
};

class ListenerPersistentConnection : public ::testing::Test {
 protected:
  static ListenerServices With(FakePersistent& persistent) {
    ListenerServices services;
    services.persistent = &persistent;
    return services;
  }
  RecordingIO io;
  FakePersistent persistent;
  ITListener listener{io, With(persistent)};
};

TEST_F(ListenerPersistentConnection, ItsStreamIsCutIntoMessagesAndItsEndClosesIt) {
  ASSERT_TRUE(listener.ListenTo(FreePort(), {}, IPV4ThenIPV6, Instant()));
  EXPECT_EQ(persistent.calls, (std::vector<std::string>{"reset", "service 1"}));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  persistent.connection = pair[0];
  g_vSocketsToUse.push_back(pair[0]);
  Bytes bytes = Header10(1, 9, 1);
  Bytes const next = Header10(2, 9, 1);
  bytes.insert(bytes.end(), next.begin(), next.begin() + 9);
  ASSERT_EQ(::write(pair[1], bytes.data(), bytes.size()), 30);
  listener.GetPendingMessage(Instant());
  EXPECT_EQ(persistent.handled, 1);
  ASSERT_EQ(io.commands.size(), 1u);
  EXPECT_EQ(io.commands.front().sequence, 1u);
  ::close(pair[1]);
  listener.GetPendingMessage(Instant());
  EXPECT_EQ(persistent.calls.back(), "close 3");
  EXPECT_EQ(io.commands.size(), 1u);
  // The listener closes what its list holds, the connection's socket among them.
  listener.Shutdown();
  EXPECT_TRUE(g_vSocketsToUse.empty());
}

// A frame split over two passes is read whole; a closed connection's unfinished frame is
// forgotten, so it cannot prefix the next connection's first frame.
TEST_F(ListenerPersistentConnection, AFrameSplitOverTwoPassesIsReadAndAClosedConnectionsTailForgotten) {
  ASSERT_TRUE(listener.ListenTo(FreePort(), {}, IPV4ThenIPV6, Instant()));
  int first[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, first), 0);
  persistent.connection = first[0];
  g_vSocketsToUse.push_back(first[0]);
  Bytes const frame = Header10(11, 9, 1);
  ASSERT_EQ(::write(first[1], frame.data(), 12), 12);
  listener.GetPendingMessage(Instant());
  EXPECT_TRUE(io.commands.empty());
  ASSERT_EQ(::write(first[1], frame.data() + 12, frame.size() - 12), static_cast<ssize_t>(frame.size() - 12));
  listener.GetPendingMessage(Instant());
  ASSERT_EQ(io.commands.size(), 1u);
  EXPECT_EQ(io.commands[0].sequence, 11u);
  // An unfinished frame, then the connection is gone.
  ASSERT_EQ(::write(first[1], frame.data(), 12), 12);
  listener.GetPendingMessage(Instant());
  persistent.connection = -1;
  g_vSocketsToUse.erase(std::remove(g_vSocketsToUse.begin(), g_vSocketsToUse.end(), first[0]), g_vSocketsToUse.end());
  ::close(first[0]);
  ::close(first[1]);
  listener.GetPendingMessage(Instant());
  int second[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, second), 0);
  persistent.connection = second[0];
  g_vSocketsToUse.push_back(second[0]);
  Bytes const next = Header10(12, 9, 1);
  ASSERT_EQ(::write(second[1], next.data(), next.size()), static_cast<ssize_t>(next.size()));
  listener.GetPendingMessage(Instant());
  ASSERT_EQ(io.commands.size(), 2u);
  EXPECT_EQ(io.commands[1].sequence, 12u);
  ::close(second[1]);
  listener.Shutdown();
}

TEST_F(ListenerPersistentConnection, AConnectionTheRelayResetsIsClosedForReopening) {
  ASSERT_TRUE(listener.ListenTo(FreePort(), {}, IPV4ThenIPV6, Instant()));
  int const server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int const client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  int const relay = ::accept(server, nullptr, nullptr);
  ASSERT_NE(relay, -1);
  persistent.connection = client;
  g_vSocketsToUse.push_back(client);
  // Closed with a reset rather than an end of stream.
  linger const reset{1, 0};
  ASSERT_EQ(::setsockopt(relay, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  ::close(relay);
  ::close(server);
  EXPECT_TRUE(PumpUntil(listener, Instant(), [&] { return persistent.calls.back() == "close 3"; }));
  ::close(client);
  g_vSocketsToUse.erase(std::remove(g_vSocketsToUse.begin(), g_vSocketsToUse.end(), client), g_vSocketsToUse.end());
  listener.Shutdown();
}

TEST_F(ListenerPersistentConnection, AnOpenConnectionIsClosedByTheShutdownAndItsListenerSocketReused) {
  std::uint16_t const port = FreePort();
  ASSERT_TRUE(SetupReachableListener(IPV4ThenIPV6, port, persistent.udpCopy));
  ASSERT_TRUE(listener.ListenTo(port, {}, IPV4ThenIPV6, Instant()));
  EXPECT_EQ(io.Logged("Setup Listener success: reusing existing socket."), 1);
  EXPECT_EQ(io.Logged("SetupListener success"), 0);
  Sender const sender;
  ASSERT_TRUE(sender.Send(Header10(3, 9, 1), port));
  EXPECT_TRUE(PumpUntil(listener, Instant(), [&] { return io.commands.size() == 1; }));
  persistent.connection = 1000;
  listener.Shutdown();
  EXPECT_EQ(persistent.calls.back(), "close 5");
}

// A message of the persistent connection has no sender address; a relay address that is not set
// (the relay's name not yet resolved) is no address at all, so it matches no sender, not even an
// unset one, and a wake request over the connection is not taken for the relay's.
TEST_F(ListenerPersistentConnection, AnUnsetRelayAddressMatchesNoSender) {
  ASSERT_TRUE(listener.ListenTo(FreePort(), TestForwarder({IPAddressUnified()}), IPV4ThenIPV6, Instant()));
  ASSERT_TRUE(listener.WakeOnLan().Active());
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  persistent.connection = pair[0];
  g_vSocketsToUse.push_back(pair[0]);
  Bytes bytes = WolfRequestBytes(1, {10, 1, 2, 0}, 24, {0x00aabb000001, 0x00aabb000002});
  Bytes const sentinel = Header10(2, 9, 1);
  bytes.insert(bytes.end(), sentinel.begin(), sentinel.end());
  ASSERT_EQ(::write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  listener.GetPendingMessage(Instant());
  ASSERT_EQ(io.commands.size(), 1u) << "the connection's messages were not read";
  EXPECT_EQ(listener.WakeOnLan().EntryCount(), 0u);
  EXPECT_EQ(io.Logged("is not the registered relay"), 1);
  ::close(pair[1]);
  listener.Shutdown();
}

// The parser takes no datagram longer than the listener's buffer, even one whose form would read.
TEST(ListenerDatagramParse, ADatagramLongerThanTheBufferIsIgnored) {
  IPAddressUnified const sender = IPAddressUnified::IPv4(127, 0, 0, 1);
  Bytes const fits = TextForm("ZLN13", 107, 13, "", 487);
  Bytes const over = TextForm("ZLN13", 108, 13, "", 488);
  ASSERT_EQ(fits.size(), kListenerBufferSize);
  EXPECT_EQ(ParseListenerDatagram(ConstData(fits.data(), fits.data() + fits.size()), sender).kind,
            DatagramKind::Command);
  EXPECT_EQ(ParseListenerDatagram(ConstData(over.data(), over.data() + over.size()), sender).kind,
            DatagramKind::Ignored);
}

TEST(ListenerSenderText, ALinkLocalSenderKeepsItsScope) {
  IPAddressUnified::Bytes bytes{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(SenderText(IPAddressUnified::IPv6(bytes, ConstData(std::string_view("3")))), "fe80::7%3");
  IPAddressUnified::Bytes global{0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
  EXPECT_EQ(SenderText(IPAddressUnified::IPv6(global, ConstData(std::string_view("3")))), "fd00::7");
  EXPECT_EQ(SenderText(IPAddressUnified::IPv4(10, 1, 2, 3)), "10.1.2.3");
}

}  // namespace it_listener_test
