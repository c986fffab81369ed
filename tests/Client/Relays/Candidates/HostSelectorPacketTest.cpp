// Crafted datagrams through the host selector's packet reader: what each one changes, what it
// logs, and that nothing changes a host the packet does not name.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/Client/Relays/Candidates/RelaySelectTestSupport.h"

namespace {

struct Expected {
  std::uint8_t knownHops;
  std::uint8_t distance;
};

struct PacketCase {
  char const* what;
  char const* sender;
  Bytes datagram;
  char const* logged;  // a line the selector writes ("" for none)
  char const* host;    // the host it changes (nullptr for none)
  Expected after;
  unsigned gateway = 0;  // the gateway recorded, counted from 1
  char const* router = nullptr;
};

class Packets : public testing::Test {
 protected:
  Packets() { Fresh(); }

  // Four hosts in list order, none measured, probed at TTL 6.
  void Fresh() {
    m_owned = std::make_unique<HostSelector>(
        std::vector<HostSelectorEntry>{Host("10.0.0.1"), Host("10.0.0.2"), Host("2001:db8::1"), Host("2001:db8::2")},
        20, TimeInterval(200), HostSelectorEntry(), false, TimeInterval::FromMilliseconds(1),
        HostSelectorServices{&m_probe, nullptr, [this](std::string_view line) { m_log.emplace_back(line); }});
    m_owned->BeginPriorityGroupForTesting(0, 6);
  }

  bool Logged(std::string const& text) const {
    for (std::string const& line : m_log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  CountingProbe m_probe;
  std::vector<std::string> m_log;
  std::unique_ptr<HostSelector> m_owned;
  HostSelector& sel() { return *m_owned; }
};

TEST_F(Packets, ChangeOnlyTheHostTheyNameAndLogWhatTheySaw) {
  std::uint16_t const id = sel().Identifier();
  auto const foreign = static_cast<std::uint16_t>(id + 1);
  std::string const idText = std::to_string(foreign);
  std::vector<PacketCase> const cases = {
      {"echo reply, TTL 2 left of 6", "10.0.0.1", Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(id, 6 << 8, AddressBytes("10.0.0.1")))),
       "Received echo reply from 10.0.0.1 at distance 1", "10.0.0.1", {0, 1}},
      {"echo reply, TTL 64 left", "10.0.0.1", Packet4(1, 64, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(id, 4 << 8, AddressBytes("10.0.0.1")))),
       "Received echo reply from 10.0.0.1 at distance 3", "10.0.0.1", {0, 3}},
      {"echo reply, foreign identifier", "10.0.0.1", Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(foreign, 6 << 8, AddressBytes("10.0.0.1")))),
       "ProcessEchoReply - bad identifier or length, id=", nullptr, {}},
      {"echo reply, 5-byte body", "10.0.0.1", Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(id, 6 << 8, Cat(AddressBytes("10.0.0.1"), {7})))),
       "len=5", nullptr, {}},
      {"echo reply, TTL above the sweep's", "10.0.0.1", Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(id, 7 << 8, AddressBytes("10.0.0.1")))),
       "ProcessEchoReply - bad reply TTL =7 pingTTL=6", nullptr, {}},
      {"echo reply, TTL 0", "10.0.0.1", Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(id, 0, AddressBytes("10.0.0.1")))),
       "ProcessEchoReply - bad reply TTL =0 pingTTL=6", nullptr, {}},
      {"echo reply, bad checksum", "10.0.0.1", [&] { Bytes b = Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(id, 6 << 8, AddressBytes("10.0.0.1")))); b[22] ^= 1; return b; }(),
       "Received a packet causing exception: ", nullptr, {}},
      {"time exceeded at 3", "10.9.0.1", Packet4(1, 60, "10.9.0.1", "10.5.0.1", Message(11, 0, Error(Quoted4("10.0.0.2", 8, id, 3 << 8)))),
       "Received time exceeded for 10.0.0.2 at distance 3 from gateway 10.9.0.1", "10.0.0.2", {3, 255}, 3, "10.9.0.1"},
      {"time exceeded quoting a reply", "10.9.0.1", Packet4(1, 60, "10.9.0.1", "10.5.0.1", Message(11, 0, Error(Quoted4("10.0.0.2", 0, id, 3 << 8)))),
       "Bad reply type or code, type=0 code=0", nullptr, {}},
      {"time exceeded, foreign identifier", "10.9.0.1", Packet4(1, 60, "10.9.0.1", "10.5.0.1", Message(11, 0, Error(Quoted4("10.0.0.2", 8, foreign, 3 << 8)))),
       "Bad identifier=", nullptr, {}},
      {"time exceeded beyond the sweep", "10.9.0.1", Packet4(1, 60, "10.9.0.1", "10.5.0.1", Message(11, 0, Error(Quoted4("10.0.0.2", 8, id, 7 << 8)))),
       "Bad failedTTL=7 pingTTL=6", nullptr, {}},
      {"time exceeded quoting UDP", "10.9.0.1", Packet4(1, 60, "10.9.0.1", "10.5.0.1", Message(11, 0, Error(Packet4(17, 1, "10.5.0.1", "10.0.0.2", Bytes(8, 0))))),
       "", nullptr, {}},
      {"not ICMP", "10.0.0.1", Packet4(17, 2, "10.0.0.1", "10.5.0.1", Bytes(12, 0)), "message is not ICMP", nullptr, {}},
      {"truncated IPv4 header", "10.0.0.1", Bytes{0x45, 0, 0, 40, 0, 0, 0, 0, 2, 1}, "Received a packet causing exception: ", nullptr, {}},
      {"IPv4 unreachable", "10.9.0.1", Packet4(1, 60, "10.9.0.1", "10.5.0.1", Message(3, 1, Error(Quoted4("10.0.0.1", 8, id, 2 << 8)))),
       "Received host unreachable for 10.0.0.1", "10.0.0.1", {255, 255}},
      {"IPv6 echo reply", "2001:db8::1", Message(129, 0, EchoBody(id, 6 << 8, AddressBytes("2001:db8::1"))),
       "Received echo reply from 2001:db8::1 at distance 5", "2001:db8::1", {0, 5}},
      {"IPv6 echo reply, 4-byte body", "2001:db8::1", Message(129, 0, EchoBody(id, 6 << 8, AddressBytes("10.0.0.1"))),
       "len=4", nullptr, {}},
      {"IPv6 time exceeded at 2", "fe80::9", Message(3, 0, Error(Quoted6("2001:db8::2", id, 2 << 8))),
       "Received time exceeded for 2001:db8::2 at distance 2 from gateway fe80::9", "2001:db8::2", {2, 255}, 2, "fe80::9"},
      {"IPv6 time exceeded, foreign identifier", "fe80::9", Message(3, 0, Error(Quoted6("2001:db8::2", foreign, 2 << 8))),
       "Bad ipv6 identifier=", nullptr, {}},
      {"IPv6 time exceeded, truncated", "fe80::9", Message(3, 0, Error(Bytes(63, 0))), "Bad ipv6 packet length=63",
       nullptr, {}},
      {"IPv6 unreachable, truncated", "fe80::9", Message(1, 0, Error(Bytes(50, 0))),
       "Received a packet causing exception: BadIP6Packet", nullptr, {}},
      {"IPv6 unreachable", "fe80::9", Message(1, 0, Error(Quoted6("2001:db8::1", id, 2 << 8))),
       "Received host unreachable for 2001:db8::1", "2001:db8::1", {255, 255}},
  };
  for (PacketCase const& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<HostSelectorEntry> const before = sel().Hosts();
    m_log.clear();
    HostSelector::PacketResult const result =
        sel().ProcessIncomingPacket(ConstData(c.datagram.data(), c.datagram.size()), IP(c.sender));
    if (*c.logged != 0) {
      EXPECT_TRUE(Logged(c.logged)) << (m_log.empty() ? std::string("nothing logged") : m_log.back());
    } else {
      EXPECT_TRUE(m_log.empty()) << m_log.front();
    }
    EXPECT_EQ(result.changed, c.host != nullptr);
    for (std::size_t i = 0; i < before.size(); ++i) {
      HostSelectorEntry const& now = sel().Hosts()[i];
      if (c.host != nullptr && now.address == IP(c.host)) {
        EXPECT_EQ(now.knownHops, c.after.knownHops);
        EXPECT_EQ(now.distance, c.after.distance);
        if (c.gateway != 0) EXPECT_EQ(AddressString(now.gatewayAddresses[c.gateway - 1]), c.router);
      } else {
        EXPECT_EQ(now.knownHops, before[i].knownHops) << AddressString(now.address);
        EXPECT_EQ(now.distance, before[i].distance) << AddressString(now.address);
      }
    }
    Fresh();
  }
}

TEST_F(Packets, OutsideThePriorityGroupChangeNothing) {
  sel().BeginPriorityGroupForTesting(1, 6);
  Bytes const reply = Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(sel().Identifier(), 6 << 8, AddressBytes("10.0.0.1"))));
  // The host at position 0 lies before the current host: the reply names no host still in play.
  HostSelectorEntry const first = sel().Hosts()[0];
  sel().ProcessIncomingPacket(ConstData(reply.data(), reply.size()), IP("10.0.0.1"));
  EXPECT_EQ(sel().Hosts()[0].distance, first.distance);
  EXPECT_EQ(sel().Hosts()[0].knownHops, first.knownHops);
}

TEST_F(Packets, FromASenderWithoutAnAddressAreIgnored) {
  Bytes const reply = Packet4(1, 2, "10.0.0.1", "10.5.0.1", Message(0, 0, EchoBody(sel().Identifier(), 6 << 8, AddressBytes("10.0.0.1"))));
  HostSelector::PacketResult const result = sel().ProcessIncomingPacket(ConstData(reply.data(), reply.size()), IPAddressUnified());
  EXPECT_FALSE(result.changed);
  EXPECT_TRUE(m_log.empty());
}

}  // namespace
