// The routing table from the kernel's /proc tables in a fixture root, from rtnetlink replies
// built here, and the route phrases over it.

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>
#include <limits>

#include "Inspectors/Mac/Network/RoutingTable.h"
#include "tests/Inspectors/Mac/Network/NetworkTestRoot.h"

namespace routing_table_test {

using network_test::NetworkRootTest;

// Tests the routing table from three sides: /proc tables in a fixture root read through evaluated
// phrases, MacRoute and MacRoutingTable driven directly with KernelRoute values, and
// ParseRouteDump fed with rtnetlink bytes. RoutingTableTest writes its tables in SetUp, before a
// question is evaluated, so an expected answer has to be read against those rows. For the dump
// tests, Message, Header and Done assemble the reply in memory, so no kernel is asked. Flag
// letters such as UGS are the common check: they show which kernel flags, route types and
// protocols ended up in a route's flag word.
constexpr char kRouteHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

class RoutingTableTest : public NetworkRootTest {
 protected:
  void SetUp() override {
    NetworkRootTest::SetUp();
    // The index behind "link#2": a route without a gateway address prints the index of its
    // interface. Only eth0 gets such a file, and the lo route below prints its gateway as "(  )".
    Write("sys/class/net/eth0/ifindex", "2\n");
    Write("proc/net/route", std::string(kRouteHeader) +
                                "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                "eth0\t0000000A\t00000000\t0001\t1\t7\t0\t000000FF\t1400\t0\t0\n"
                                "eth0\t000200C0\t0100000A\t0203\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
                                "eth0\t00000000\t00000000\t01C1\t0\t0\t0\t00000080\t0\t0\t0\n"
                                "eth0\t0300000A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n");
    // Here the addresses are in plain network order, and the prefix lengths are hex: 40 is 64, 80
    // is 128 and 20 is 32. The flags of the ::1 row do not contain the host bit 0x4, so the H in
    // its expected "UHl" has to come from the full 128-bit prefix.
    Write("proc/net/ipv6_route",
          "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
          "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n"
          "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
          "00000000000000000000000000000000 00000000 00000002 00000000 80200001 lo\n"
          "20010db8000000000000000000000000 20 00000000000000000000000000000000 00 "
          "fd0000000000000000000000000000fe 00000400 00000001 00000000 00000003 eth0\n");
  }
};

TEST_F(RoutingTableTest, ProcTablesGiveKindsTextsAndFlags) {
  // Answers follow the order of the rows in the file. The extra bits of 01C1 in the fourth row add
  // no letter, which leaves just U.
  EXPECT_EQ(Evaluate("(destination string of it, destination type of it, gateway string of it, gateway type of it, "
                     "netstat flag of it, default of it) of routes of ipv4 routing table"),
            "0.0.0.0, ip, 10.0.0.1, ip, UG, True|"
            "10.0.0.0/8, subnet, link#2, link number, U, False|"
            "192.0.2.0/24, subnet, 10.0.0.1, ip, UGR, False|"
            "0.0.0.0/1, subnet, link#2, link number, U, False|"
            "10.0.0.3, ip, link#2, link number, UH, False");
  EXPECT_EQ(Evaluate("(destination string of it, gateway string of it, netstat flag of it, ip family of it) of "
                     "routes of ipv6 routing table"),
            "fe80::/64, link#2, U, ipv6|::1, (  ), UHl, ipv6|2001:db8::/32, fd00::fe%eth0, UG, ipv6");
  // Without a family the phrase covers both tables: five IPv4 rows and three IPv6 rows.
  EXPECT_EQ(Evaluate("number of routes of routing table"), "8");
  EXPECT_EQ(Evaluate("(mtu of it, reference of it, sent packet count of it, mask of it as string, interface of it) "
                     "of routes whose (destination string of it = \"10.0.0.0/8\") of routing table"),
            "1400, 1, 7, 255.0.0.0, eth0");
}

TEST_F(RoutingTableTest, RoutesWithoutExpiryAndMissingValues) {
  // No expiry reads as 0 seconds and as the epoch, not as a missing value. The long flag form puts
  // a space before each name, hence the two spaces ahead of UP once the tuple's ", " is added.
  EXPECT_EQ(Evaluate("(seconds to expiration of it, expiration time of it, flags string of it) of route whose "
                     "(default of it) of ipv4 routing table"),
            "0, ( Thu, 01 Jan 1970 00:00:00 +0000 ),  UP GATEWAY");
  // The default route has a zero mask in the file, yet the phrase reports that no mask exists.
  EXPECT_EQ(Evaluate("exists mask of route whose (default of it) of routing table"), "False");
  EXPECT_EQ(Evaluate("gateway of route whose (destination string of it = \"10.0.0.0/8\") of routing table"),
            "0.0.0.0");
  EXPECT_EQ(Evaluate("(up flag of it, gateway flag of it, reject flag of it, static flag of it) of route whose "
                     "(destination string of it = \"192.0.2.0/24\") of routing table"),
            "True, True, True, False");
}

TEST_F(RoutingTableTest, NoTablesGiveAnEmptySnapshot) {
  // One table ends up missing and the other present but empty. Both count as no routes, and the
  // routing table object itself still exists.
  std::filesystem::remove(m_root + "/proc/net/route");
  std::filesystem::remove(m_root + "/proc/net/ipv6_route");
  Write("proc/net/ipv6_route", "");
  EXPECT_EQ(Evaluate("(exists routing table, number of routes of routing table)"), "True, 0");
}

TEST(RouteFlags, LongAndShortForms) {
  EXPECT_EQ(MacRoute::FlagMeanings(RouteFlag::kUp | RouteFlag::kGateway | RouteFlag::kStatic, false),
            " UP GATEWAY STATIC");
  EXPECT_EQ(MacRoute::FlagMeanings(RouteFlag::kUp | RouteFlag::kGateway | RouteFlag::kStatic, true), "UGS");
  // Two different flags share the letter d, so the short form cannot be turned back into flags.
  EXPECT_EQ(MacRoute::FlagMeanings(RouteFlag::kDone | RouteFlag::kDelClone, true), "dd");
  // A bit without a letter is passed over silently.
  EXPECT_EQ(MacRoute::FlagMeanings(0x80000000u, true), "");
}

// The expiry time is the read time plus the seconds left, kept in 64 bits, while the distance from
// now is clamped to 32 bits. With max/4 seconds, the distance stops at the int32 maximum but the
// sum stays exact; the division by 4 leaves room to add the read time without overflow. A negative
// value means already expired: -5 at 1700000000 gives 1699999995.
TEST(RouteExpiry, SixtyFourBitsAndClamped) {
  struct Case {
    std::int64_t readTime;
    std::int64_t seconds;
    std::int32_t fromNow;
    std::int64_t expire;
  } const cases[] = {
      {0x80000000LL + 10, 30, 30, 0x80000000LL + 40},  // past 2038
      {1'700'000'000, std::numeric_limits<std::int64_t>::max() / 4, std::numeric_limits<std::int32_t>::max(),
       1'700'000'000 + std::numeric_limits<std::int64_t>::max() / 4},
      {1'700'000'000, -5, -5, 1'699'999'995},
  };
  for (Case const& c : cases) {
    KernelRoute entry;
    entry.expiresInSeconds = c.seconds;
    MacRoute route;
    ASSERT_TRUE(route.InitOneRoute(entry, c.readTime, true));
    EXPECT_EQ(route.ExpireFromNow(), c.fromNow) << c.seconds;
    EXPECT_EQ(route.expire, c.expire) << c.seconds;
  }
}

TEST(RouteCloning, CachedEntriesOnlyWhenAsked) {
  KernelRoute plain, cached;
  cached.flags |= RouteFlag::kWasCloned;
  MacRoutingTable table;
  // The flag decides whether entries marked kWasCloned are kept: false leaves one of the two, true
  // leaves both in their given order.
  table.InitFromEntries({plain, cached}, false, 0);
  EXPECT_EQ(table.RouteCount(kAllRoutesIndex), 1u);
  table.InitFromEntries({plain, cached}, true, 0);
  EXPECT_EQ(table.RouteCount(kAllRoutesIndex), 2u);
  EXPECT_TRUE(table.GetAt(1, kAllRoutesIndex).cloned);
  // Valid positions run from 0 to count - 1, so 2 is the first bad one here. A family index
  // outside the enumeration throws the same error instead of counting as empty.
  EXPECT_THROW(table.GetAt(2, kAllRoutesIndex), NoSuchObject);
  EXPECT_THROW(table.RouteCount(static_cast<enumRoutingTablesFamilyIndex>(3)), NoSuchObject);
}

// --- rtnetlink replies ----------------------------------------------------------------------------

class Message {
 public:
  explicit Message(rtmsg const& header) { Append(&header, sizeof header); }
  // The stated length covers the attribute header and the data but not the padding that Append
  // adds. A 4-byte address therefore states 8. Returning the object lets attributes be chained.
  Message& Attribute(unsigned short type, void const* data, std::size_t size) {
    rtattr attribute{static_cast<unsigned short>(RTA_LENGTH(size)), type};
    Append(&attribute, sizeof attribute);
    Append(data, size);
    return *this;
  }
  // The total is the 16-byte netlink header plus the body: with an rtmsg of 12 bytes and one IPv4
  // address of 8, it is 36. The body is kept at a multiple of 4, so messages can be joined
  // directly and each next header still starts aligned.
  std::string Bytes(unsigned short type = RTM_NEWROUTE) const {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + m_body.size());
    header.nlmsg_type = type;
    std::string bytes(reinterpret_cast<char const*>(&header), sizeof header);
    return bytes + m_body;
  }

 private:
  void Append(void const* data, std::size_t size) {
    m_body.append(static_cast<char const*>(data), size);
    // Padding after each piece keeps the next attribute header on the 4-byte boundary where
    // rtnetlink expects it.
    m_body.resize(RTA_ALIGN(m_body.size()), '\0');
  }
  std::string m_body;
};

rtmsg Header(unsigned char family, unsigned char length, unsigned char type, unsigned char protocol) {
  rtmsg header{};
  header.rtm_family = family;
  header.rtm_dst_len = length;
  header.rtm_type = type;
  header.rtm_protocol = protocol;
  header.rtm_table = RT_TABLE_MAIN;
  return header;
}

std::string Done() {
  nlmsghdr header{};
  // The end marker carries a 4-byte status after its header, and the length counts it; zero means
  // the dump ended without an error.
  header.nlmsg_len = NLMSG_HDRLEN + 4;
  header.nlmsg_type = NLMSG_DONE;
  return std::string(reinterpret_cast<char const*>(&header), sizeof header) + std::string(4, '\0');
}

TEST(RouteDump, TypesAndProtocolsBecomeFlags) {
  std::uint8_t const gateway[4] = {10, 0, 0, 1}, network[4] = {192, 0, 2, 0};
  std::uint32_t const oif = 3, mtu = 1280;
  // RTA_METRICS holds nested attributes, so the MTU needs a header of its own: 4 bytes of rtattr
  // and 4 of value fill the 8-byte buffer.
  rtattr metric{static_cast<unsigned short>(RTA_LENGTH(4)), RTAX_MTU};
  char metrics[8];
  std::memcpy(metrics, &metric, 4);
  std::memcpy(metrics + 4, &mtu, 4);
  rta_cacheinfo info{};
  // The kernel gives this in clock ticks, not seconds: at 100 ticks a second, 500 means 5 seconds.
  // The check below divides by the running system's rate.
  info.rta_expires = 500;
  info.rta_used = 9;
  std::string const bytes =
      Message(Header(AF_INET, 0, RTN_UNICAST, RTPROT_BOOT))
          .Attribute(RTA_GATEWAY, gateway, 4)
          .Attribute(RTA_OIF, &oif, 4)
          .Attribute(RTA_METRICS, metrics, 8)
          .Attribute(RTA_CACHEINFO, &info, sizeof info)
          .Bytes() +
      Message(Header(AF_INET, 24, RTN_BLACKHOLE, RTPROT_STATIC)).Attribute(RTA_DST, network, 4).Bytes() +
      Message(Header(AF_INET, 24, RTN_PROHIBIT, RTPROT_RA)).Attribute(RTA_DST, network, 4).Bytes() +
      Message(Header(AF_INET, 32, RTN_LOCAL, RTPROT_KERNEL)).Attribute(RTA_DST, gateway, 4).Bytes() +
      Message(Header(AF_INET, 32, RTN_BROADCAST, RTPROT_REDIRECT)).Attribute(RTA_DST, gateway, 4).Bytes() +
      Message(Header(AF_INET6, 8, RTN_MULTICAST, RTPROT_KERNEL)).Bytes() + Done();
  std::vector<KernelRoute> routes;
  bool done = false;
  ASSERT_TRUE(ParseRouteDump(bytes, routes, done));
  EXPECT_TRUE(done);
  ASSERT_EQ(routes.size(), 6u);
  std::string letters;
  for (KernelRoute const& route : routes) letters += MacRoute::FlagMeanings(route.flags, true) + " ";
  // One group per message, in order. BOOT and STATIC both give S, RA and REDIRECT give D, and
  // KERNEL gives neither. H follows from the /32 prefix and G from the gateway attribute, since
  // rtmsg has no field for either.
  EXPECT_EQ(letters, "UGS USB URD UHl UHDb Um ");
  EXPECT_EQ(routes[0].interfaceIndex, 3u);
  EXPECT_EQ(routes[0].mtu, 1280u);
  EXPECT_EQ(routes[0].use, 9u);
  EXPECT_EQ(routes[0].expiresInSeconds, 500 / ::sysconf(_SC_CLK_TCK));
  EXPECT_EQ(routes[1].prefixLength, 24u);
  EXPECT_EQ(routes[1].destination[0], 192);
}

TEST(RouteDump, MalformedRepliesAreRefused) {
  std::uint8_t const network[4] = {192, 0, 2, 0};
  std::string const good = Message(Header(AF_INET, 24, RTN_UNICAST, RTPROT_KERNEL)).Attribute(RTA_DST, network, 4).Bytes();
  // A bad attribute drops its message; a bad message or an error ends the dump.
  struct Case {
    char const* name;
    std::string bytes;
    bool accepted;
  };
  std::string longAttribute = good;
  // The attribute's length starts right after the netlink header and the rtmsg, at byte 28, and on
  // a little-endian machine this sets its low byte. It then claims 64 bytes where 8 remain.
  longAttribute[NLMSG_HDRLEN + sizeof(rtmsg)] = 64;  // the attribute claims more than the message holds
  std::string longMessage = good;
  // The message is 36 bytes long and now states 40, so it reaches past the end of the reply.
  longMessage[0] = static_cast<char>(good.size() + 4);
  std::string shortAttribute = good;
  // Even an empty attribute is 4 bytes long, its own header, so a length of 2 is impossible.
  shortAttribute[NLMSG_HDRLEN + sizeof(rtmsg)] = 2;
  Case const cases[] = {{"attribute past the message", longAttribute + good, true},
                        {"message past the reply", longMessage, false},
                        {"attribute shorter than its header", shortAttribute + good, true},
                        {"error reply", Message(Header(AF_INET, 0, 0, 0)).Bytes(NLMSG_ERROR), false}};
  for (Case const& c : cases) {
    std::vector<KernelRoute> routes;
    bool done = false;
    EXPECT_EQ(ParseRouteDump(c.bytes, routes, done), c.accepted) << c.name;
    // In the accepted cases the one route is the good message that follows the damaged one, which
    // shows that parsing went on behind it.
    EXPECT_EQ(routes.size(), c.accepted ? 1u : 0u) << c.name;
  }
}

}  // namespace routing_table_test
