/*
 * Checks the table of machines to wake, from the request that fills it to the broadcast that
 * leaves. One group of tests calls the table directly and passes each moment in as an argument, so
 * minutes of limiter and timeout behaviour run without waiting. Smaller tests check the rate
 * limiter's derived numbers, the bound on logged text and the bytes of the wake datagram. The last
 * group sends real datagrams over loopback to a listener and collects what it hands to its
 * broadcast service. There the clock is still an argument, and a numbered sentinel after the
 * datagrams shows when they have been read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Daemon/CommandListener/WOLActivity.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"

namespace wol_activity_test {

using namespace listener_test_support;

Instant const kT0{1'800'000'000'000'000};
constexpr TimeInterval Ms(std::int64_t ms) { return TimeInterval::FromMilliseconds(ms); }

IPAddressUnified Address(char const* text) { return TextToIPAddress(ConstData(std::string_view(text))); }

ClientWOLForwardingParameters Forwarder(char const* adapter = "10.1.2.7", char const* subnet = "10.1.2.0",
                                        char const* mask = "255.255.255.0", std::uint32_t rate = 10) {
  ClientWOLForwardingParameters p;
  p.forwardingEnabled = true;
  p.adapterAddress = Address(adapter);
  p.subnetAddress = Address(subnet);
  p.subnetMask = Address(mask);
  p.packetsPerSecond = rate;
  p.relayAddresses = {Address("127.0.0.1")};
  return p;
}

// Gives consecutive addresses, so Macs(3) ends in 00, 01 and 02. Tests that need new entries pass
// another first address, since one already in the table adds nothing.
std::vector<MACAddress> Macs(std::size_t count, MACAddress first = 0x00aabb000000) {
  std::vector<MACAddress> macs;
  for (std::size_t i = 0; i < count; ++i) macs.push_back(first + i);
  return macs;
}

// Drives the table alone, without sockets. Requests go in through Request, sending goes through
// Step, and the log lines show which branch a packet took.
class WolTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // A logger that is not enabled passes nothing to the sink, and every Logged count would then
    // be 0.
    m_logger.enabled = true;
    m_logger.sink = [this](std::string const& line) { m_lines.push_back(line); };
  }
  // The 20 is the kind of request the table accepts; a later test passes 19 and sees it ignored.
  // The count always matches the vector here, so tests of a wrong count call the table directly.
  void Request(Instant now, std::vector<MACAddress> const& macs, char const* subnet = "10.1.2.0", unsigned prefix = 24) {
    m_wol.ProcessWolfPacket(now, 20, IPSubnetUnified(Address(subnet), prefix), static_cast<std::uint32_t>(macs.size()),
                            macs.data(), m_logger);
  }
  // One sending step; the addresses it sent.
  std::vector<MACAddress> Step(Instant now) {
    std::vector<MACAddress> sent;
    // A step that may not begin and a step without budget or pending entries both give an empty
    // list, so an empty result alone does not tell which it was.
    if (!m_wol.BeginSendingStep(now, m_logger)) return sent;
    BroadcastCommand command;
    while (m_wol.MoreWork(now, m_logger, command)) sent.push_back(command.address);
    return sent;
  }
  // Counts the lines that contain the text, not its occurrences, so the beginning of a message is
  // enough to match it.
  int Logged(std::string const& text) const {
    int n = 0;
    for (auto const& line : m_lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  WOLActivity m_wol;
  WOLActivityLogger m_logger;
  std::vector<std::string> m_lines;
};

// One configured rate and what the limiter must make of it. The interval is the time in which the
// rate allows one decrement: for 25 a second and a decrement of 2 it is 2/25 s, or 80,000
// microseconds.
struct RateCase {
  std::uint32_t configured;
  std::uint32_t rate;
  std::uint32_t decrement;
  std::int64_t intervalMicroseconds;
};
// GoogleTest finds this by its name and prints the case with it, where it would otherwise show the
// raw bytes of the struct.
void PrintTo(RateCase const& c, std::ostream* out) { *out << c.configured << " per second"; }

class WolRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(WolRates, AreBoundedAndTheirIntervalKeepsTheSteadyOutputAtTheRate) {
  RateCase const& c = GetParam();
  RateLimiter limiter;
  // Both fields start out used, so the checks below prove that Set clears them and not merely that
  // they were clear from the beginning.
  limiter.sentCount = 5;
  limiter.holdBack = true;
  limiter.Set(c.configured, kT0);
  EXPECT_EQ(limiter.rate, c.rate);
  EXPECT_EQ(limiter.decrement, c.decrement);
  EXPECT_EQ(limiter.interval.Microseconds(), c.intervalMicroseconds);
  EXPECT_EQ(limiter.sentCount, 0u);
  EXPECT_FALSE(limiter.holdBack);
  EXPECT_EQ(limiter.lastActivity, kT0);
}

// The rate is held between 1 and 100: 0 becomes 1 and 150 becomes 100. The decrements in the table
// equal a tenth of the rate rounded down, but at least 1, so 4 gives 1, 25 gives 2 and 100 gives
// 10.
INSTANTIATE_TEST_SUITE_P(Table, WolRates,
                         ::testing::Values(RateCase{0, 1, 1, 1'000'000}, RateCase{1, 1, 1, 1'000'000},
                                           RateCase{4, 4, 1, 250'000}, RateCase{10, 10, 1, 100'000},
                                           RateCase{25, 25, 2, 80'000}, RateCase{100, 100, 10, 100'000},
                                           RateCase{150, 100, 10, 100'000}));

TEST_F(WolTable, TheTableHoldsTheHostsOfItsSubnetAtMost1023) {
  m_wol.Initialize(Forwarder(), false, kT0);
  EXPECT_EQ(m_wol.Capacity(), 255u);
  // Thirteen requests of 20 make 260 addresses, and starting them 100 apart keeps them distinct.
  // 255 fit and the last 5 are logged as ignored.
  for (int i = 0; i < 13; ++i) Request(kT0, Macs(20, 0x00aa00000000 + 100 * i));
  EXPECT_EQ(m_wol.EntryCount(), 255u);
  EXPECT_EQ(m_wol.PendingCount(), 255u);
  EXPECT_EQ(Logged("Recv wolf packet(ignore table full)."), 13 * 20 - 255);
  // Another forwarder's packet finds no room either.
  m_wol.ProcessMagicPacket(kT0, Address("10.1.2.9"), 0x00ff00000001, m_logger);
  EXPECT_EQ(m_wol.EntryCount(), 255u);
  EXPECT_EQ(Logged("Recv magic packet(ignore table full)."), 1);
  // A /16 has far more hosts than the table may hold, so the limit of 1023 applies. The changed
  // subnet also empties the table. The /32 below leaves no host and so a capacity of 0.
  m_wol.Initialize(Forwarder("10.1.2.7", "10.1.0.0", "255.255.0.0"), false, kT0);
  EXPECT_EQ(m_wol.Capacity(), 1023u);
  EXPECT_EQ(m_wol.EntryCount(), 0u);
  m_wol.Initialize(Forwarder("10.1.2.7", "10.1.2.7", "255.255.255.255"), false, kT0);
  EXPECT_EQ(m_wol.Capacity(), 0u);
}

// Any host of the subnet can send magic packets; what they fill the table with gives way to the
// relay's requests.
TEST_F(WolTable, MadeUpPacketsOfTheSubnetCannotFillTheTableAgainstTheRelay) {
  m_wol.Initialize(Forwarder(), false, kT0);
  // Heard packets do fill the table, with 255 of the 300 kept, but none of those entries is
  // pending. That is what lets the relay's requests replace them.
  for (MACAddress const mac : Macs(300, 0x00ee00000000)) m_wol.ProcessMagicPacket(kT0, Address("10.1.2.9"), mac, m_logger);
  EXPECT_EQ(m_wol.EntryCount(), 255u);
  EXPECT_EQ(m_wol.PendingCount(), 0u);
  std::vector<MACAddress> const wanted = Macs(20);
  Request(kT0, wanted);
  EXPECT_EQ(m_wol.EntryCount(), 255u);
  EXPECT_EQ(m_wol.PendingCount(), 20u);
  EXPECT_EQ(Logged("Recv wolf packet(ignore table full)."), 0);
  EXPECT_EQ(Logged("Recv wolf packet(add in place of an entry only heard)"), 20);
  // More made-up packets take no room from the relay's entries.
  for (MACAddress const mac : Macs(20, 0x00dd00000000)) m_wol.ProcessMagicPacket(kT0, Address("10.1.2.9"), mac, m_logger);
  EXPECT_EQ(m_wol.PendingCount(), 20u);
  Request(kT0, Macs(20, 0x00aacc000000));
  // The second request also finds its 20 places among the entries only heard, while the first 20
  // stay pending.
  EXPECT_EQ(m_wol.PendingCount(), 40u);
  // A table of the relay's own entries still has no room for more.
  m_wol.Initialize(Forwarder("10.1.2.8"), false, kT0);
  for (int i = 0; i < 13; ++i) Request(kT0, Macs(20, 0x00aa00000000 + 100 * i));
  EXPECT_EQ(Logged("Recv wolf packet(ignore table full)."), 13 * 20 - 255);
}

TEST_F(WolTable, AtTenPerSecondTenLeaveInABurstThenOnePerHundredMilliseconds) {
  m_wol.Initialize(Forwarder(), false, kT0);
  Request(kT0, Macs(20));
  Request(kT0, Macs(5, 0x00cc00000000));
  // 25 entries are pending but the budget is 10, so the first ten leave in the order they were
  // requested. The one sent at 100 ms ends in 0a, the eleventh address. With another at 200 ms, 12
  // have left and 13 remain.
  EXPECT_EQ(Step(kT0).size(), 10u);
  EXPECT_EQ(Step(kT0).size(), 0u) << "a second step at the same instant refilled the budget";
  EXPECT_EQ(Step(kT0 + Ms(50)).size(), 0u);
  EXPECT_EQ(Step(kT0 + Ms(99)).size(), 0u);
  EXPECT_EQ(Step(kT0 + Ms(100)), std::vector<MACAddress>{0x00aabb00000a});
  EXPECT_EQ(Step(kT0 + Ms(150)).size(), 0u);
  EXPECT_EQ(Step(kT0 + Ms(200)).size(), 1u);
  EXPECT_EQ(m_wol.PendingCount(), 25u - 12u);
  EXPECT_EQ(Logged("Send magic packet 00-aa-bb-00-00-00, sent."), 1);
  // The same request again adds nothing.
  Request(kT0 + Ms(210), Macs(20));
  EXPECT_EQ(m_wol.EntryCount(), 25u);
  // Twelve of these 20 were already sent and eight still wait; both sorts count as already in the
  // table.
  EXPECT_EQ(Logged("Recv wolf packet(already in table)"), 20);
}

TEST_F(WolTable, TheBroadcastGoesToTheOwnSubnetWithThePassword) {
  ClientWOLForwardingParameters p = Forwarder();
  p.password = {'s', 'e', 'c', 'r', 'e', 't', 0, 0};
  m_wol.Initialize(p, false, kT0);
  Request(kT0, {0x001122334455});
  ASSERT_TRUE(m_wol.BeginSendingStep(kT0, m_logger));
  BroadcastCommand command;
  ASSERT_TRUE(m_wol.MoreWork(kT0, m_logger, command));
  EXPECT_EQ(command.address, 0x001122334455u);
  EXPECT_EQ(std::string(ConstData(IPAddressToText(command.broadcastAddress)).AsStringView()), "10.1.2.255");
  EXPECT_EQ(command.password, p.password);
  // Nine of the budget of ten are left, so what ends the step is that no entry is pending.
  EXPECT_FALSE(m_wol.MoreWork(kT0, m_logger, command));
}

TEST_F(WolTable, RequestsForAnotherSubnetOrOfAnotherKindChangeNothing) {
  m_wol.Initialize(Forwarder("192.168.6.7", "192.168.6.0"), false, kT0);
  Request(kT0, Macs(3), "192.168.5.0", 24);
  Request(kT0, Macs(3), "192.168.6.0", 23 + 0 * 1);
  auto const macs = Macs(3);
  m_wol.ProcessWolfPacket(kT0, 19, IPSubnetUnified(Address("192.168.6.0"), 24), 3, macs.data(), m_logger);
  std::vector<MACAddress> many = Macs(20);
  // The array holds 20 addresses and the count claims 21, so the count has to be refused before
  // the addresses are read.
  m_wol.ProcessWolfPacket(kT0, 20, IPSubnetUnified(Address("192.168.6.0"), 24), 21, many.data(), m_logger);
  EXPECT_EQ(m_wol.EntryCount(), 0u);
  // The matching request shows that the four before it were turned away for their content, not
  // because the table was taking nothing.
  Request(kT0, Macs(3), "192.168.6.0", 24);
  EXPECT_EQ(m_wol.EntryCount(), 3u);
}

TEST_F(WolTable, FiveMinutesWithoutActivityEmptyTheTable) {
  m_wol.Initialize(Forwarder("10.1.2.7", "10.1.2.0", "255.255.255.0", 1), false, kT0);
  Request(kT0, Macs(3));
  EXPECT_EQ(Step(kT0).size(), 1u);
  EXPECT_EQ(Step(kT0 + TimeInterval::FromSeconds(300)).size(), 1u);
  EXPECT_EQ(Logged("Inactivity timer cleanup."), 0);
  // The first gap was exactly 300 s and kept the table; this one is 301 s and empties it. The
  // third entry, still pending, goes too and is never sent.
  Instant const later = kT0 + TimeInterval::FromSeconds(300) + TimeInterval::FromSeconds(301);
  EXPECT_EQ(Step(later).size(), 0u);
  EXPECT_EQ(Logged("Inactivity timer cleanup."), 1);
  EXPECT_EQ(m_wol.EntryCount(), 0u);
  EXPECT_EQ(m_wol.PendingCount(), 0u);
}

TEST_F(WolTable, ARepeatedConfigurationKeepsThePendingEntriesAndAChangedOneStartsAfresh) {
  m_wol.Initialize(Forwarder(), false, kT0);
  Request(kT0, Macs(4));
  m_wol.Initialize(Forwarder(), false, kT0 + Ms(10));
  EXPECT_EQ(m_wol.PendingCount(), 4u);
  // Each entry differs from the running configuration in one field: rate, adapter address,
  // password and debug logging.
  ClientWOLForwardingParameters changes[4] = {Forwarder("10.1.2.7", "10.1.2.0", "255.255.255.0", 20),
                                              Forwarder("10.1.2.8"), Forwarder(), Forwarder()};
  changes[2].password[0] = 'x';
  changes[3].debugLogging = true;
  for (auto const& changed : changes) {
    // Puts the base configuration and its four entries back before each change, so the table has
    // something to lose.
    m_wol.Initialize(Forwarder(), false, kT0);
    Request(kT0, Macs(4));
    m_wol.Initialize(changed, false, kT0);
    EXPECT_EQ(m_wol.EntryCount(), 0u);
    EXPECT_TRUE(m_wol.Active());
  }
  // Default parameters do not enable forwarding, so the table turns inactive.
  ClientWOLForwardingParameters off;
  m_wol.Initialize(off, false, kT0);
  EXPECT_FALSE(m_wol.Active());
}

TEST_F(WolTable, TheHigherOfTwoForwardersThatBothSentWaitsAMinute) {
  m_wol.Initialize(Forwarder("10.1.2.7", "10.1.2.0", "255.255.255.0", 1), false, kT0);
  Request(kT0, {0x0000000000a1, 0x0000000000a2});
  EXPECT_EQ(Step(kT0), std::vector<MACAddress>{0x0000000000a1});
  // A lower forwarder sent the same address.
  m_wol.ProcessMagicPacket(kT0 + Ms(500), Address("10.1.2.3"), 0x0000000000a1, m_logger);
  EXPECT_EQ(Logged("Recv magic packet(from lower IP so delay)"), 1);
  EXPECT_TRUE(m_wol.Limiter().holdBack);
  // The delay counts from the packet heard at 0.5 s, not from the own send at 0. The steps up to
  // 58 s therefore give nothing although the budget has long recovered, and the second address
  // leaves at 60.5 s.
  for (int s = 2; s < 60; s += 2) EXPECT_TRUE(Step(kT0 + TimeInterval::FromSeconds(s)).empty()) << s;
  EXPECT_EQ(Step(kT0 + Ms(60'500)), std::vector<MACAddress>{0x0000000000a2});
  // A higher one does not hold it back.
  m_wol.ProcessMagicPacket(kT0 + Ms(61'000), Address("10.1.2.9"), 0x0000000000a2, m_logger);
  EXPECT_EQ(Logged("Recv magic packet(from higher IP)"), 1);
  EXPECT_FALSE(m_wol.Limiter().holdBack);
}

TEST_F(WolTable, MagicPacketsOfOthersClearPendingEntriesAndUseUpTheBudget) {
  m_wol.Initialize(Forwarder("10.1.2.7", "10.1.2.0", "255.255.255.0", 1), false, kT0);
  Request(kT0, {0x0000000000b1, 0x0000000000b2});
  m_wol.ProcessMagicPacket(kT0, Address("10.1.2.9"), 0x0000000000b1, m_logger);
  EXPECT_EQ(m_wol.PendingCount(), 1u);
  EXPECT_EQ(Logged("Recv magic packet(became not pending) 00-00-00-00-00-b1."), 1);
  m_wol.ProcessMagicPacket(kT0, Address("10.1.2.9"), 0x0000000000b3, m_logger);
  EXPECT_EQ(m_wol.EntryCount(), 3u);
  EXPECT_EQ(Logged("Recv magic packet(add not pending)"), 1);
  m_wol.ProcessMagicPacket(kT0, Address("10.1.3.9"), 0x0000000000b4, m_logger);
  EXPECT_EQ(Logged("Recv magic packet(ignore subnet mismatch)."), 1);
  // A packet from the forwarder's own address is its own broadcast coming back. Like the one from
  // outside the subnet, it adds no entry, so the count stays at 3.
  m_wol.ProcessMagicPacket(kT0, Address("10.1.2.7"), 0x0000000000b4, m_logger);
  EXPECT_EQ(Logged("Recv magic packet(ignore self)."), 1);
  EXPECT_EQ(m_wol.EntryCount(), 3u);
  // Two counted packets against a budget of one: nothing leaves until the count is down.
  EXPECT_TRUE(Step(kT0).empty());
  EXPECT_EQ(Step(kT0 + TimeInterval::FromSeconds(1)), std::vector<MACAddress>{0x0000000000b2});
}

TEST_F(WolTable, LoggedTextStopsAt256Bytes) {
  m_logger.Log(kT0, std::string(1000, 'x'));
  ASSERT_EQ(m_lines.size(), 1u);
  EXPECT_EQ(m_lines.front().rfind("UDPMessage ", 0), 0u);
  // The limit applies to the text alone; the prefix of 21 characters comes on top, for 277 in all.
  EXPECT_EQ(m_lines.front().size(), std::string("UDPMessage 00:00:00: ").size() + 256);
  m_logger.enabled = false;
  m_logger.Log(kT0, "quiet");
  EXPECT_EQ(m_lines.size(), 1u);
}

TEST(WolMagicPacketDatagram, CarriesAStandardMagicPacketAndThePasswordOnlyWhenSet) {
  std::array<std::uint8_t, 8> none{};
  Bytes const plain = MakeMagicPacketDatagram(0x001122334455, none);
  // 6 bytes of marker, 6 of 0xff, 16 copies of the 6-byte address and 4 bytes of end mark make
  // 112. A password puts 8 more at offset 108, between the copies and the end mark, which makes
  // 120.
  ASSERT_EQ(plain.size(), 112u);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 6), "ZLNWol");
  for (int i = 6; i < 12; ++i) EXPECT_EQ(plain[i], 0xff);
  for (int r = 0; r < 16; ++r)
    EXPECT_EQ(Bytes(plain.begin() + 12 + 6 * r, plain.begin() + 18 + 6 * r), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(std::string(plain.end() - 4, plain.end()), "DONE");
  std::array<std::uint8_t, 8> password{'p', 'w', 0, 0, 0, 0, 0, 0};
  Bytes const guarded = MakeMagicPacketDatagram(0x001122334455, password);
  ASSERT_EQ(guarded.size(), 120u);
  EXPECT_EQ(Bytes(guarded.begin() + 108, guarded.begin() + 116), Bytes(password.begin(), password.end()));
  // Each byte of this address has its top bit set, so a sign extension while writing or reading
  // would change the value. It also shows that the parser accepts the form with a password.
  Bytes const high = MakeMagicPacketDatagram(0xa0b1c2d3e4f5, password);
  ListenerDatagram const read = ParseListenerDatagram(ConstData(high.data(), high.data() + high.size()),
                                                      IPAddressUnified());
  EXPECT_EQ(read.kind, DatagramKind::MagicPacket);
  EXPECT_EQ(read.magicAddress, 0xa0b1c2d3e4f5u);
}

// ---- Through the listener, with real datagrams on loopback ----------------------------------

class WolForwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    m_port = FreePort();
    ListenerServices services;
    services.broadcast = [this](std::uint16_t port, BroadcastCommand const& command) {
      EXPECT_EQ(port, m_port);
      // Recorded before the throw, so m_sent counts attempts, including those that fail.
      m_sent.push_back(command);
      if (m_failSends) throw BroadcastWOLError("BroadcastWOLMessage: cannot send message", 101);
    };
    m_listener = std::make_unique<ITListener>(m_io, services);
    // The rate is read here once, so a derived fixture has to set m_rate before it calls this
    // SetUp.
    ClientWOLForwardingParameters p = Forwarder("10.1.2.7", "10.1.2.0", "255.255.255.0", m_rate);
    p.debugLogging = true;
    // Both address families are opened because one test sends from IPv6 loopback.
    ASSERT_TRUE(m_listener->ListenTo(m_port, p, IPV4ThenIPV6, kT0));
  }
  // Sends the datagrams and a sentinel, reads until the sentinel came, at the instant.
  void Deliver(std::vector<Bytes> const& datagrams, Instant now, bool ipv6 = false) {
    Sender const sender(ipv6);
    for (Bytes const& d : datagrams) ASSERT_TRUE(sender.Send(d, m_port));
    // Each sentinel has its own number, so one left from an earlier call cannot end the wait. An
    // ASSERT that fails in here leaves only this function; the calling test goes on.
    std::uint32_t const n = m_sentinels++;
    ASSERT_TRUE(sender.Send(Sentinel(n), m_port));
    ASSERT_TRUE(PumpUntil(*m_listener, now, [&] {
      return !m_io.commands.empty() && m_io.commands.back().sequence == kSentinelSequence + n;
    })) << "the listener stopped serving";
  }

  std::uint32_t m_rate = 10;
  bool m_failSends = false;
  RecordingIO m_io;
  std::uint16_t m_port = 0;
  std::unique_ptr<ITListener> m_listener;
  std::vector<BroadcastCommand> m_sent;
  std::uint32_t m_sentinels = 0;
};

TEST_F(WolForwarding, ARequestFromTheRelayIsBroadcastOnceForEachAddress) {
  Deliver({WolfRequestBytes(1, {10, 1, 2, 0}, 24, Macs(3))}, kT0);
  // One more pass at the same instant, so the count does not rest on the sentinel's pass having
  // done the sending.
  m_listener->GetPendingMessage(kT0);
  ASSERT_EQ(m_sent.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m_sent[i].address, Macs(3)[i]);
    EXPECT_EQ(std::string(ConstData(IPAddressToText(m_sent[i].broadcastAddress)).AsStringView()), "10.1.2.255");
  }
  // The same sequence number, another subnet, or another sender change nothing.
  Deliver({WolfRequestBytes(1, {10, 1, 2, 0}, 24, Macs(3, 0x00dd00000000))}, kT0 + Ms(200));
  Deliver({WolfRequestBytes(2, {192, 168, 5, 0}, 24, Macs(3, 0x00dd00000000))}, kT0 + Ms(400));
  // The sequence number is new and the subnet is right, so only the sender differs: IPv6 loopback
  // is not the configured relay 127.0.0.1.
  Deliver({WolfRequestBytes(3, {10, 1, 2, 0}, 24, Macs(3, 0x00dd00000000))}, kT0 + Ms(600), true);
  EXPECT_EQ(m_io.Logged("is not the registered relay"), 1);
  m_listener->GetPendingMessage(kT0 + Ms(800));
  // Only 3 of a budget of 10 were used, so an address wrongly taken from these requests would have
  // gone out by now.
  EXPECT_EQ(m_sent.size(), 3u);
  EXPECT_EQ(m_listener->WakeOnLan().EntryCount(), 3u);
}

TEST_F(WolForwarding, AMalformedTargetSubnetIsCaughtAndTheNextDatagramServed) {
  Deliver({WolfRequestBytes(1, {10, 1, 2, 1}, 24, Macs(3)), WolfRequestBytes(2, {10, 1, 2, 0}, 40, Macs(3)),
           WolfRequestBytes(3, {10, 1, 2, 0}, 24, Macs(2))},
          kT0);
  EXPECT_EQ(m_io.Logged("Recv wolf packet(ignore malformed target subnet)."), 2);
  EXPECT_EQ(m_listener->WakeOnLan().EntryCount(), 2u);
}

TEST_F(WolForwarding, AFailedSendIsLoggedAndTheEntryStaysSent) {
  m_failSends = true;
  Deliver({WolfRequestBytes(1, {10, 1, 2, 0}, 24, Macs(2))}, kT0);
  m_listener->GetPendingMessage(kT0);
  // Two attempts show that the first failure did not stop the second entry. Neither entry becomes
  // pending again, so a failed send is not retried.
  EXPECT_EQ(m_sent.size(), 2u);
  EXPECT_EQ(m_io.Logged("BroadcastWOLMessage: cannot send message (error code = 101)"), 2);
  EXPECT_EQ(m_listener->WakeOnLan().PendingCount(), 0u);
}

TEST_F(WolForwarding, AFloodOfRequestsNeverRaisesTheOutputAboveTheRate) {
  // 1,000 requests of 20 new addresses each in one second, read every 10 ms.
  Sender const relay;
  for (int i = 0; i < 1000; ++i) {
    // Sequence numbers and address ranges never repeat, so no request is dropped as a duplicate
    // and the rate alone has to hold the output down.
    ASSERT_TRUE(relay.Send(WolfRequestBytes(100 + i, {10, 1, 2, 0}, 24, Macs(20, 0x00ee00000000 + 20 * i)), m_port));
    if (i % 10 == 9) m_listener->GetPendingMessage(kT0 + Ms(i));
  }
  m_listener->GetPendingMessage(kT0 + Ms(999));
  // A burst of the rate, then the rate per second.
  EXPECT_LE(m_sent.size(), 10u + 10u);
  // The lower bound makes sure the burst did leave; without it a forwarder that sends nothing
  // would pass.
  EXPECT_GE(m_sent.size(), 10u);
  EXPECT_LE(m_listener->WakeOnLan().EntryCount(), 255u);
}

class WolFastForwarding : public WolForwarding {
 protected:
  void SetUp() override {
    // Set before the base SetUp, which configures the listener with it.
    m_rate = 100;
    WolForwarding::SetUp();
  }
};

TEST_F(WolFastForwarding, AtTheHighestRateASecondOfFloodSendsAtMostTwiceTheRate) {
  Sender const relay;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(relay.Send(WolfRequestBytes(100 + i, {10, 1, 2, 0}, 24, Macs(20, 0x00ee00000000 + 20 * i)), m_port));
    if (i % 5 == 4) m_listener->GetPendingMessage(kT0 + Ms(i));
  }
  m_listener->GetPendingMessage(kT0 + Ms(999));
  // At this rate the limiter gives back 10 every 100 ms, so a burst of 100 is followed by at most
  // 100 more within the second. The table's 255 places exceed that sum, so its size is not what
  // keeps the output under the bound.
  EXPECT_LE(m_sent.size(), 100u + 100u);
  EXPECT_GE(m_sent.size(), 100u);
}

}  // namespace wol_activity_test
