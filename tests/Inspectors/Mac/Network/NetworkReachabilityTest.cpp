/*
 * Checks the path from raw netlink datagrams to the answer whether the network is reachable, one
 * stage at a time. Reply and Attribute build messages in the kernel's layout, which go straight to
 * ParseLinkDump and ParseAddressDump or, through a scripted receiver, to ReadNetlinkDump.
 * IsNetworkReachable is tested with routes, links and addresses filled in by hand, so it needs no
 * kernel. The last test runs ReadNetworkReachability against real tables, in a child process with
 * a network namespace of its own.
 */
#include "Inspectors/Mac/Network/NetworkReachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

namespace network_reachability_test {

// Reply datagrams built by hand, message by message.
class Reply {
 public:
  // Appends one message: the netlink header, the family's header, then ready-made attributes.
  // Returning the object lets a test chain messages into one datagram in the order they are to be
  // read.
  template <typename Header>
  Reply& Message(std::uint16_t type, Header const& header, std::string const& attributes = "") {
    nlmsghdr message{};
    message.nlmsg_type = type;
    // The length counts the headers and attributes but not the padding after them, as netlink
    // requires. An ifinfomsg without attributes gives 16 + 16 = 32.
    message.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(NLMSG_ALIGN(sizeof(Header)) + attributes.size()));
    std::string body(NLMSG_ALIGN(sizeof(Header)), '\0');
    std::memcpy(body.data(), &header, sizeof header);
    Append(&message, sizeof message);
    m_bytes += body + attributes;
    // Pads with zeros to the four-byte boundary where the next message must start. Each message
    // begins aligned, so aligning the total aligns this message too.
    m_bytes.resize(NLMSG_ALIGN(m_bytes.size()), '\0');
    return *this;
  }
  // The message that ends a dump: a 16-byte header and a 4-byte status of zero. More can be
  // appended after it, which the tests use to show that nothing past the end is read.
  Reply& Done() {
    nlmsghdr message{};
    message.nlmsg_type = NLMSG_DONE;
    message.nlmsg_len = NLMSG_LENGTH(4);
    Append(&message, sizeof message);
    m_bytes.append(4, '\0');
    return *this;
  }
  std::string const& Bytes() const { return m_bytes; }

 private:
  void Append(void const* data, std::size_t size) { m_bytes.append(static_cast<char const*>(data), size); }
  std::string m_bytes;
};

// One attribute, type and length first. The length leaves out the padding: a 4-byte address gives
// 8 and needs none, while a payload of 1 byte gives 5 and is padded to 8 so the next attribute
// starts aligned.
std::string Attribute(std::uint16_t type, std::string const& payload) {
  rtattr attribute{};
  attribute.rta_type = type;
  attribute.rta_len = static_cast<std::uint16_t>(RTA_LENGTH(payload.size()));
  std::string bytes(reinterpret_cast<char const*>(&attribute), sizeof attribute);
  bytes += payload;
  bytes.resize(RTA_ALIGN(bytes.size()), '\0');
  return bytes;
}

// The address in network byte order, as netlink carries it: 16 bytes if the text has a colon,
// otherwise 4. Callers rely on the size to tell the families apart. A mistyped address fails the
// running test here.
std::string AddressBytes(char const* text) {
  unsigned char bytes[16] = {};
  bool const six = std::strchr(text, ':') != nullptr;
  EXPECT_EQ(::inet_pton(six ? AF_INET6 : AF_INET, text, bytes), 1) << text;
  return std::string(reinterpret_cast<char const*>(bytes), six ? 16 : 4);
}

// The index is signed, as in the kernel's structure, so a test can also build links with index 0
// or -3.
ifinfomsg Link(int index, unsigned flags) {
  ifinfomsg message{};
  message.ifi_index = index;
  message.ifi_flags = flags;
  return message;
}

ifaddrmsg AddressHeader(int family, std::uint32_t index) {
  ifaddrmsg message{};
  message.ifa_family = static_cast<unsigned char>(family);
  message.ifa_index = index;
  return message;
}

// Turns a parsed address back into text according to its ipv6 flag, so a wrong flag shows up as a
// wrong address.
std::string Text(NetlinkAddress const& entry) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(entry.ipv6 ? AF_INET6 : AF_INET, entry.address.data(), text, sizeof text);
  return text;
}

TEST(LinkDump, TakesEachInterfaceUntilTheEndOfTheDump) {
  Reply reply;
  // Of the messages before the end only links 1 and 2 are to be kept. Link 9 follows the end and
  // would show up as a third entry if reading went on.
  reply.Message(RTM_NEWLINK, Link(1, IFF_UP | IFF_LOOPBACK))
      .Message(RTM_NEWADDR, AddressHeader(AF_INET, 1))
      .Message(RTM_NEWLINK, Link(0, IFF_UP))
      .Message(RTM_NEWLINK, Link(-3, IFF_UP))
      .Message(RTM_NEWLINK, Link(2, IFF_UP))
      .Done()
      .Message(RTM_NEWLINK, Link(9, IFF_UP));
  std::vector<NetlinkLink> links;
  bool done = false;
  ASSERT_TRUE(ParseLinkDump(reply.Bytes(), links, done));
  EXPECT_TRUE(done);
  // Messages of other types and interfaces without an index are left out; nothing after the end.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].index, 1u);
  EXPECT_EQ(links[0].flags, unsigned(IFF_UP | IFF_LOOPBACK));
  EXPECT_EQ(links[1].index, 2u);
}

TEST(LinkDump, AMalformedReplyOrAnErrorFails) {
  Reply reply;
  reply.Message(RTM_NEWLINK, Link(2, IFF_UP));
  std::string const whole = reply.Bytes();
  std::vector<NetlinkLink> links;
  bool done = false;
  // Cut short: the message claims more than there is.
  EXPECT_FALSE(ParseLinkDump(std::string_view(whole).substr(0, whole.size() - 1), links, done));
  // A length below the header's own.
  std::string shortLength = whole;
  // The length is the first field of a message, so copying over the first four bytes replaces it.
  // With 3, less than the 16 bytes of the header, a parser that moved on by the stated length
  // could not step past the message.
  std::uint32_t const three = 3;
  std::memcpy(shortLength.data(), &three, sizeof three);
  EXPECT_FALSE(ParseLinkDump(shortLength, links, done));
  nlmsgerr error{};
  error.error = -EPERM;
  Reply failed;
  failed.Message(NLMSG_ERROR, error);
  EXPECT_FALSE(ParseLinkDump(failed.Bytes(), links, done));
  // None of the failed replies may be reported as a finished dump.
  EXPECT_FALSE(done);
  // A body too short for its header is dropped, the reply goes on.
  Reply small;
  // The first body has 4 bytes where an ifinfomsg needs 16, but its length field is correct. The
  // parser can therefore step over it and reach link 4.
  small.Message(RTM_NEWLINK, std::uint32_t{7}).Message(RTM_NEWLINK, Link(4, 0));
  // Emptied so that the count below speaks for this reply alone.
  links.clear();
  EXPECT_TRUE(ParseLinkDump(small.Bytes(), links, done));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].index, 4u);
  // A partial header at the end is no message.
  EXPECT_TRUE(ParseLinkDump(std::string(8, '\0'), links, done));
}

TEST(LinkDump, KeepsAtMostItsBound) {
  Reply reply;
  // The loop includes the bound, so there is one message too many. The index starts at 1 because
  // links with index 0 would not be kept and would not test the bound.
  for (std::size_t i = 0; i <= kMaxNetlinkLinks; ++i) reply.Message(RTM_NEWLINK, Link(int(i) + 1, IFF_UP));
  std::vector<NetlinkLink> links;
  bool done = false;
  // Reaching the bound drops the surplus but does not make the parse fail.
  ASSERT_TRUE(ParseLinkDump(reply.Bytes(), links, done));
  EXPECT_EQ(links.size(), kMaxNetlinkLinks);
}

TEST(AddressDump, TakesTheLocalAddressBeforeThePeerOne) {
  Reply reply;
  // On a point-to-point link IFA_ADDRESS is the other end and IFA_LOCAL this one. Interfaces 3 and
  // 4 carry both in opposite orders, so neither the first nor the last attribute may simply win.
  // Interfaces 2 and 5 have only IFA_ADDRESS, which is then the address to use.
  reply.Message(RTM_NEWADDR, AddressHeader(AF_INET, 2), Attribute(IFA_ADDRESS, AddressBytes("10.0.0.1")))
      .Message(RTM_NEWADDR, AddressHeader(AF_INET, 3),
               Attribute(IFA_ADDRESS, AddressBytes("10.9.9.9")) + Attribute(IFA_LOCAL, AddressBytes("10.0.0.3")))
      .Message(RTM_NEWADDR, AddressHeader(AF_INET, 4),
               Attribute(IFA_LOCAL, AddressBytes("10.0.0.4")) + Attribute(IFA_ADDRESS, AddressBytes("10.9.9.9")))
      .Message(RTM_NEWADDR, AddressHeader(AF_INET6, 5), Attribute(IFA_ADDRESS, AddressBytes("2001:db8::5")))
      .Done();
  std::vector<NetlinkAddress> addresses;
  bool done = false;
  ASSERT_TRUE(ParseAddressDump(reply.Bytes(), addresses, done));
  EXPECT_TRUE(done);
  ASSERT_EQ(addresses.size(), 4u);
  EXPECT_EQ(addresses[0].index, 2u);
  EXPECT_EQ(Text(addresses[0]), "10.0.0.1");
  EXPECT_EQ(Text(addresses[1]), "10.0.0.3");
  EXPECT_EQ(Text(addresses[2]), "10.0.0.4");
  EXPECT_TRUE(addresses[3].ipv6);
  EXPECT_EQ(Text(addresses[3]), "2001:db8::5");
}

TEST(AddressDump, DropsWhatItCannotReadSafely) {
  std::string overrun = Attribute(IFA_ADDRESS, AddressBytes("10.0.0.1"));
  overrun[0] = 40;  // the attribute claims more than its message holds
  Reply reply;
  // In turn: an attribute that runs past its message, an IPv4 address that is too short, an IPv6
  // one of only 4 bytes, a family that is neither, and a message without an address. Each is left
  // out without failing the reply, so the good message at the end is still reached.
  reply.Message(RTM_NEWADDR, AddressHeader(AF_INET, 2), overrun)
      .Message(RTM_NEWADDR, AddressHeader(AF_INET, 3), Attribute(IFA_ADDRESS, "\x0a\x00"))
      .Message(RTM_NEWADDR, AddressHeader(AF_INET6, 4), Attribute(IFA_ADDRESS, AddressBytes("10.0.0.4")))
      .Message(RTM_NEWADDR, AddressHeader(AF_PACKET, 5), Attribute(IFA_ADDRESS, AddressBytes("10.0.0.5")))
      .Message(RTM_NEWADDR, AddressHeader(AF_INET, 6), Attribute(IFA_LABEL, "eth0"))
      // A good address before a malformed attribute does not save the message.
      .Message(RTM_NEWADDR, AddressHeader(AF_INET, 8), Attribute(IFA_ADDRESS, AddressBytes("10.0.0.8")) + overrun)
      .Message(RTM_NEWADDR, AddressHeader(AF_INET, 7), Attribute(IFA_ADDRESS, AddressBytes("10.0.0.7")));
  std::vector<NetlinkAddress> addresses;
  bool done = false;
  ASSERT_TRUE(ParseAddressDump(reply.Bytes(), addresses, done));
  // The reply has no end message, so the dump is still open although the parse succeeded.
  EXPECT_FALSE(done);
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].index, 7u);
}

TEST(AddressDump, ATailShorterThanAnAttributeHeaderEndsTheAttributes) {
  Reply reply;
  reply.Message(RTM_NEWADDR, AddressHeader(AF_INET, 2), Attribute(IFA_ADDRESS, AddressBytes("10.0.0.1")) + "\x01\x02");
  // The message ends two bytes into what would be the next attribute's header.
  std::string bytes = reply.Bytes();
  // That is 16 for the message header, 8 for the ifaddrmsg, 8 for the whole attribute and 2 stray
  // bytes: 34.
  std::uint32_t const length = NLMSG_LENGTH(NLMSG_ALIGN(sizeof(ifaddrmsg)) + RTA_LENGTH(4) + 2);
  std::memcpy(bytes.data(), &length, sizeof length);
  // Cuts the two bytes of padding that Message added up to 36, so the buffer ends exactly where
  // the message does.
  bytes.resize(length);
  std::vector<NetlinkAddress> addresses;
  bool done = false;
  ASSERT_TRUE(ParseAddressDump(bytes, addresses, done));
  // The two stray bytes are not an attribute that claims too much, so the address read before them
  // is kept.
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(Text(addresses[0]), "10.0.0.1");
}

TEST(AddressDump, KeepsAtMostItsBound) {
  std::string const attribute = Attribute(IFA_ADDRESS, AddressBytes("10.0.0.1"));
  Reply reply;
  // Every message repeats the same address on the same interface, one more than the bound. Repeats
  // are not merged, so the bound counts entries and not different addresses.
  for (std::size_t i = 0; i <= kMaxNetlinkAddresses; ++i) reply.Message(RTM_NEWADDR, AddressHeader(AF_INET, 2), attribute);
  std::vector<NetlinkAddress> addresses;
  bool done = false;
  ASSERT_TRUE(ParseAddressDump(reply.Bytes(), addresses, done));
  EXPECT_EQ(addresses.size(), kMaxNetlinkAddresses);
}

// One route, the flags of interface 2 and one address with the interface it belongs to. A route
// prefix of 0 stands for a default route; an address index other than 2 puts the address
// elsewhere.
struct ReachabilityCase {
  char const* name;
  std::uint32_t routePrefix;
  std::uint32_t routeFlags;
  unsigned linkFlags;
  std::uint32_t addressIndex;
  char const* address;
  bool reachable;
};
void PrintTo(ReachabilityCase const& c, std::ostream* out) { *out << c.name; }

class Reachability : public ::testing::TestWithParam<ReachabilityCase> {};

TEST_P(Reachability, NeedsADefaultRouteAndAnUpInterfaceWithAnAddressOtherThanLoopback) {
  ReachabilityCase const c = GetParam();
  KernelRoute route;
  route.prefixLength = c.routePrefix;
  route.flags = c.routeFlags;
  NetlinkAddress address;
  address.index = c.addressIndex;
  std::string const bytes = AddressBytes(c.address);
  // Follows from the size AddressBytes returned, so the rows need no field for the family.
  address.ipv6 = bytes.size() == 16;
  std::memcpy(address.address.data(), bytes.data(), bytes.size());
  // The loopback interface is always there and up.
  NetlinkAddress loopback;
  loopback.index = 1;
  // The temporary string lives until the end of the statement, long enough for the copy.
  std::memcpy(loopback.address.data(), AddressBytes("127.0.0.1").data(), 4);
  std::vector<NetlinkLink> const links{{1, IFF_UP | IFF_LOOPBACK}, {2, c.linkFlags}};
  // Loopback is up and has an address in every case, so an answer of true must come from interface
  // 2.
  EXPECT_EQ(IsNetworkReachable({route}, links, {loopback, address}), c.reachable);
}

// A default route without a gateway is enough, as the IPv6 row shows; the rows with special route
// flags are therefore turned down for those flags and not for the missing gateway.
constexpr std::uint32_t kUp = RouteFlag::kUp;
constexpr std::uint32_t kGateway = RouteFlag::kUp | RouteFlag::kGateway;
INSTANTIATE_TEST_SUITE_P(
    Cases, Reachability,
    ::testing::Values(
        ReachabilityCase{"default route and an address", 0, kGateway, IFF_UP, 2, "10.0.0.1", true},
        ReachabilityCase{"an IPv6 default route and address", 0, kUp, IFF_UP | IFF_RUNNING, 2, "2001:db8::1", true},
        ReachabilityCase{"no default route", 8, kGateway, IFF_UP, 2, "10.0.0.1", false},
        ReachabilityCase{"a blackhole default", 0, kUp | RouteFlag::kBlackhole, IFF_UP, 2, "10.0.0.1", false},
        ReachabilityCase{"an unreachable default", 0, kUp | RouteFlag::kReject, IFF_UP, 2, "10.0.0.1", false},
        ReachabilityCase{"a local default", 0, kUp | RouteFlag::kLocal, IFF_UP, 2, "10.0.0.1", false},
        ReachabilityCase{"a broadcast default", 0, kUp | RouteFlag::kBroadcast, IFF_UP, 2, "10.0.0.1", false},
        ReachabilityCase{"a multicast default", 0, kUp | RouteFlag::kMulticast, IFF_UP, 2, "10.0.0.1", false},
        ReachabilityCase{"the interface down", 0, kGateway, IFF_RUNNING, 2, "10.0.0.1", false},
        ReachabilityCase{"a second loopback interface", 0, kGateway, IFF_UP | IFF_LOOPBACK, 2, "10.0.0.1", false},
        ReachabilityCase{"a loopback IPv4 address", 0, kGateway, IFF_UP, 2, "127.1.2.3", false},
        ReachabilityCase{"the IPv6 loopback address", 0, kGateway, IFF_UP, 2, "::1", false},
        ReachabilityCase{"the address on no listed interface", 0, kGateway, IFF_UP, 3, "10.0.0.1", false}));

TEST(Reachability, EmptyTablesAreUnreachable) {
  EXPECT_FALSE(IsNetworkReachable({}, {}, {}));
  KernelRoute route;
  route.prefixLength = 0;
  // A default route alone is not enough: there is no interface and no address to go with it.
  EXPECT_FALSE(IsNetworkReachable({route}, {}, {}));
}

// A receiver that hands out the datagrams given, each with its sender, then fails.
struct Datagram {
  std::string bytes;
  // Port 0 is the kernel's on netlink, so a datagram counts as the kernel's unless a test says
  // otherwise.
  std::uint32_t sender = 0;
  // The length the kernel reports, when it differs from the bytes (a datagram that was cut).
  std::size_t length = 0;
};
// The receiver owns its datagrams but holds calls by reference, so the counter must outlive it.
// The count lets a test see how many datagrams were taken.
NetlinkReceive Receiver(std::vector<Datagram> datagrams, int& calls) {
  return [datagrams = std::move(datagrams), &calls](std::span<char> buffer,
                                                    std::uint32_t& sender) -> std::optional<std::size_t> {
    // Running out looks like a failed receive and is not counted as a call.
    if (static_cast<std::size_t>(calls) >= datagrams.size()) return std::nullopt;
    Datagram const& next = datagrams[static_cast<std::size_t>(calls++)];
    // Copies no more than the buffer holds, while the length returned may be larger. That is how a
    // datagram that did not fit is reported.
    std::memcpy(buffer.data(), next.bytes.data(), std::min(buffer.size(), next.bytes.size()));
    sender = next.sender;
    return next.length != 0 ? next.length : next.bytes.size();
  };
}

TEST(NetlinkDump, ReadsOnlyWhatTheKernelSentUntilTheEnd) {
  Reply fromKernel;
  fromKernel.Message(RTM_NEWLINK, Link(2, IFF_UP));
  Reply forged;
  // Has both a link and an end message. If it were believed, link 7 would appear and the dump
  // would stop before the kernel's own end.
  forged.Message(RTM_NEWLINK, Link(7, IFF_UP)).Done();
  Reply end;
  end.Done();
  int calls = 0;
  std::vector<NetlinkLink> links;
  EXPECT_TRUE(ReadNetlinkDump(Receiver({{fromKernel.Bytes()}, {forged.Bytes(), 4242}, {end.Bytes()}, {end.Bytes()}}, calls),
                              [&](std::string_view bytes, bool& done) { return ParseLinkDump(bytes, links, done); }));
  // The first datagram, the one from another sender and the first end were taken; the fourth stays
  // unread because the dump was over.
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].index, 2u);
}

TEST(NetlinkDump, FailsOnAFailedReceiveACutDatagramOrAFailedParse) {
  auto const parseLinks = [](std::string_view bytes, bool& done) {
    std::vector<NetlinkLink> links;
    return ParseLinkDump(bytes, links, done);
  };
  Reply partial;
  partial.Message(RTM_NEWLINK, Link(2, IFF_UP));
  // The code stays 0, which netlink uses for an acknowledgement. In answer to a dump it must still
  // count as a failure.
  nlmsgerr error{};
  Reply failed;
  failed.Message(NLMSG_ERROR, error);
  // The third row states a length one above the buffer's size, so it fails although the bytes
  // themselves form a good message. The second has no bytes at all, which must end the read
  // instead of waiting for more.
  struct Case {
    char const* name;
    std::vector<Datagram> datagrams;
  } const cases[] = {
      {"the receive fails before the end", {{partial.Bytes()}}},
      {"an empty datagram", {{""}}},
      {"a datagram cut by the buffer", {{partial.Bytes(), 0, kNetlinkDatagramBytes + 1}}},
      {"an error reply", {{failed.Bytes()}}},
  };
  for (Case const& c : cases) {
    // The counter starts again for each row, as it also picks the datagram to hand out.
    int calls = 0;
    EXPECT_FALSE(ReadNetlinkDump(Receiver(c.datagrams, calls), parseLinks)) << c.name;
  }
  // A datagram that fills the buffer exactly is whole.
  Reply end;
  end.Done();
  std::string full = end.Bytes();
  // The end message comes first and the zeros behind it only bring the datagram to the full size,
  // one byte less than the cut one above.
  full.resize(kNetlinkDatagramBytes, '\0');
  int calls = 0;
  EXPECT_TRUE(ReadNetlinkDump(Receiver({{full}}, calls), parseLinks));
}

TEST(NetlinkDump, StopsADumpThatNeverEnds) {
  Reply reply;
  reply.Message(RTM_NEWLINK, Link(2, IFF_UP));
  // Starts with one reply and is filled with whole copies for as long as they fit, so the limit is
  // reached in few rounds and no message is cut.
  std::string datagram = reply.Bytes();
  while (datagram.size() + reply.Bytes().size() <= kNetlinkDatagramBytes) datagram += reply.Bytes();
  std::size_t received = 0;
  // Always succeeds as the kernel and never sends an end, so only the limit on the total can stop
  // the reader.
  NetlinkReceive const endless = [&](std::span<char> buffer, std::uint32_t& sender) -> std::optional<std::size_t> {
    std::memcpy(buffer.data(), datagram.data(), datagram.size());
    sender = 0;
    received += datagram.size();
    return datagram.size();
  };
  std::size_t parsed = 0;
  // Never sets done and never fails, which leaves the reader no other reason to stop.
  EXPECT_FALSE(ReadNetlinkDump(endless, [&](std::string_view bytes, bool&) {
    parsed += bytes.size();
    return true;
  }));
  EXPECT_LE(parsed, kMaxNetlinkDumpBytes);
  // One more datagram would have passed the limit, so the reader did not give up early.
  EXPECT_GT(parsed + datagram.size(), kMaxNetlinkDumpBytes);
  // Exactly one datagram was received and not parsed: the one that crossed the limit.
  EXPECT_EQ(received, parsed + datagram.size());
}

// Runs the tool at its fixed path to its end; whether it succeeded.
bool RunTool(std::vector<char const*> arguments) {
  // execv needs a null pointer after the last argument. The vector is a copy, so the caller's list
  // is not changed.
  arguments.push_back(nullptr);
  pid_t const child = ::fork();
  if (child == 0) {
    ::execv(arguments[0], const_cast<char* const*>(arguments.data()));
    ::_exit(127);
  }
  int status = 0;
  // A failed fork, a tool ended by a signal and a status other than 0 all count as failure. The
  // child leaves with 127 if the tool cannot be started, so a missing tool is covered as well.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a network namespace of its own, which holds only its loopback interface, down, and no
// route: unreachable; reachable once a veth interface is up with an address and a default route
// leads through it; unreachable again when no socket can be had.
TEST(Reachability, FollowsTheTablesOfAFreshNetworkNamespace) {
  // A failed assertion in the child would not reach the parent's gtest, so the child reports
  // through its exit status. Values from 10 up mean that the setup was not possible, which skips
  // the test instead of failing it.
  enum : int { kExpected = 0, kFreshReachable = 1, kConfiguredUnreachable = 2, kNoSocketReachable = 3,
               kNoNamespace = 10, kNoVeth = 11 };
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Done in the child so that the test process keeps its own network. It needs privileges that
    // are often missing, hence a status of its own.
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(kNoNamespace);
    if (ReadNetworkReachability()) ::_exit(kFreshReachable);
    char const* const ip = "/bin/ip";
    // The order matters: the pair must exist before it gets an address, and zlnv0 must be up
    // before a route can lead through it. The other end is brought up too, since a veth has no
    // carrier while its peer is down.
    if (!RunTool({ip, "link", "add", "zlnv0", "type", "veth", "peer", "name", "zlnv1"}) ||
        !RunTool({ip, "addr", "add", "10.1.0.1/24", "dev", "zlnv0"}) || !RunTool({ip, "link", "set", "zlnv0", "up"}) ||
        !RunTool({ip, "link", "set", "zlnv1", "up"}) || !RunTool({ip, "route", "add", "default", "dev", "zlnv0"}))
      ::_exit(kNoVeth);
    if (!ReadNetworkReachability()) ::_exit(kConfiguredUnreachable);
    // With a limit of 0 no new descriptor can be opened, so the tables cannot be read and the
    // answer must be false although the network is still set up. It comes last because the child
    // could not open anything afterwards.
    rlimit const none{0, 0};
    if (::setrlimit(RLIMIT_NOFILE, &none) == 0 && ReadNetworkReachability()) ::_exit(kNoSocketReachable);
    ::_exit(kExpected);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so this must hold before the status is compared.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no network namespace can be made here";
  if (WEXITSTATUS(status) == kNoVeth) GTEST_SKIP() << "no veth interface can be made here";
  EXPECT_EQ(WEXITSTATUS(status), kExpected);
}

}  // namespace network_reachability_test
