/*
 * Checks how a host name and port become lists of socket addresses. The resolver is called
 * repeatedly: a call serves one family, in the order the mode gives, returns that family, and
 * returns 0 when none is left. Further tests cover the family orderings behind this and two
 * helpers that resolve a name in a single call. Most hosts are numeric, so their results do not
 * depend on a name server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Network/Address/IPAddressText.h"
#include "Network/Sockets/HostAddressResolver.h"
#include "Network/Sockets/SocketHelpers.h"

namespace {

std::string Text(IPAddressUnified const& address) {
  return std::string(ConstData(IPAddressToText(address)).AsStringView());
}

// "address port" of every node, for comparing whole lists at once.
std::vector<std::string> Nodes(SocketIPAddressList const* list) {
  std::vector<std::string> nodes;
  // A null list and an empty one both give no strings, so a test that cares about the difference
  // checks the pointer itself.
  if (!list) return nodes;
  for (SocketIPAddressNode* node = list->FirstNode(); node; node = node->NextNode()) {
    // The port sits in the structure of the node's own family: a mapped IPv4 address is held as
    // IPv6 and has to be read through v6. It is in network order, hence the ntohs below.
    std::uint16_t const port =
        node->Family() == AF_INET6 ? node->Address().v6.sin6_port : node->Address().v4.sin_port;
    nodes.push_back(Text(node->IPAddress()) + " " + std::to_string(ntohs(port)));
  }
  return nodes;
}

using Strings = std::vector<std::string>;

TEST(HostAddressResolver, ServesIPv4ThenIPv6ForANumericHost) {
  HostAddressResolver resolver(UTF8Ref("127.0.0.1"), 80, IPV4ThenIPV6, false, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketIPAddressList* list = nullptr;
  // With true the call starts a fresh list, so the second call below leaves ::1 alone in it and
  // not both addresses.
  ASSERT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), AF_INET);
  EXPECT_EQ(Nodes(list), Strings{"127.0.0.1 80"});
  EXPECT_EQ(list->FirstNode()->Length(), sizeof(sockaddr_in));
  ASSERT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), AF_INET6);
  EXPECT_EQ(Nodes(list), Strings{"::1 80"});
  // The call that finds no family left also sets the caller's pointer to null.
  EXPECT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), 0);
  EXPECT_EQ(list, nullptr);
}

TEST(HostAddressResolver, MapsIPv4OnTheCombinedStack) {
  HostAddressResolver resolver(UTF8Ref("127.0.0.1"), 80, IPV4ThenIPV6, true, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketIPAddressList* list = nullptr;
  // The return value names the family that was looked up, AF_INET, even though the node it yields
  // is an AF_INET6 one.
  ASSERT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), AF_INET);
  EXPECT_EQ(Nodes(list), Strings{"::ffff:7f00:1 80"});
  SocketIPAddressNode const& node = *list->FirstNode();
  EXPECT_TRUE(node.IsMapped());
  EXPECT_EQ(node.Family(), AF_INET6);
  EXPECT_EQ(node.Length(), sizeof(sockaddr_in6));
  // The unmapped form has to restore family, address and port together, since a caller may hand it
  // to an IPv4 socket as it is.
  EXPECT_EQ(node.UnmappedIPv4().sin_family, AF_INET);
  EXPECT_EQ(node.UnmappedIPv4().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(node.UnmappedIPv4().sin_port), 80);
}

TEST(HostAddressResolver, AppendsToOneListWithoutTheFreshFlag) {
  HostAddressResolver resolver(UTF8Ref("10.1.2.3"), 0, IPV6ThenIPV4, false, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketIPAddressList* list = nullptr;
  ASSERT_EQ(resolver.GetAddressesForIPAddressFamily(list, false), AF_INET6);
  ASSERT_EQ(resolver.GetAddressesForIPAddressFamily(list, false), AF_INET);
  // Both calls filled the same list, in the order of the mode. The bytes 0a 01 02 03 make the
  // groups a01 and 203.
  EXPECT_EQ(Nodes(list), (Strings{"::ffff:a01:203 0", "10.1.2.3 0"}));
  // Without the fresh flag the closing call keeps the list, where the fresh form sets it to null.
  EXPECT_EQ(resolver.GetAddressesForIPAddressFamily(list, false), 0);
  EXPECT_EQ(Nodes(list).size(), 2u);
}

// The flags and mode go to the resolver; firstList is what its first call has to yield.
struct EmptyHost {
  char const* name;
  int flags;
  ResolveHostAddressesOrderingMode mode;
  Strings firstList;
};
void PrintTo(EmptyHost const& c, std::ostream* out) { *out << c.name; }

class EmptyHostResolution : public ::testing::TestWithParam<EmptyHost> {};

TEST_P(EmptyHostResolution, GivesTheWildcardOrTheLoopback) {
  EmptyHost const& c = GetParam();
  HostAddressResolver resolver(UTF8Ref(""), 52311, c.mode, false, c.flags, IPPROTO_UDP, SOCK_DGRAM);
  SocketIPAddressList* list = nullptr;
  EXPECT_NE(resolver.GetAddressesForIPAddressFamily(list, true), 0);
  EXPECT_EQ(Nodes(list), c.firstList);
}

// AI_PASSIVE asks for an address to bind to and gives the wildcard, its absence one to connect to
// and gives the loopback. The first family of the mode decides between the IPv4 and IPv6 form.
INSTANTIATE_TEST_SUITE_P(Cases, EmptyHostResolution,
                         ::testing::Values(EmptyHost{"PassiveIPv6", AI_PASSIVE, OnlyIPV6, {":: 52311"}},
                                           EmptyHost{
                                               "PassiveIPv4", AI_PASSIVE, IPV4ThenIPV6, {"0.0.0.0 52311"}},
                                           EmptyHost{"ActiveIPv6", 0, IPV6ThenIPV4, {"::1 52311"}},
                                           EmptyHost{"ActiveIPv4", 0, OnlyIPV4, {"127.0.0.1 52311"}}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(HostAddressResolver, APassiveNamedHostOnTheCombinedStackServesIPv6Only) {
  HostAddressResolver resolver(UTF8Ref("127.0.0.1"), 9, IPV4ThenIPV6, true, AI_PASSIVE, IPPROTO_UDP,
                               SOCK_DGRAM);
  // The constructor itself narrows the mode: IPV4ThenIPV6 was asked for, but AI_PASSIVE together
  // with the combined stack leaves IPv6. The same host and stack without AI_PASSIVE serve AF_INET
  // first, as tested above.
  EXPECT_EQ(resolver.Mode(), OnlyIPV6);
  SocketIPAddressList* list = nullptr;
  ASSERT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), AF_INET6);
  EXPECT_EQ(Nodes(list), Strings{"::1 9"});
  EXPECT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), 0);
}

TEST(HostAddressResolver, AHostThatNamesNothingEndsAtOnce) {
  // The invalid top-level domain is reserved, so this name is not expected to resolve anywhere.
  HostAddressResolver resolver(UTF8Ref("no-such-host.invalid"), 80, IPV4ThenIPV6, true, 0, IPPROTO_TCP,
                               SOCK_STREAM);
  SocketIPAddressList* list = nullptr;
  // A family without addresses is passed over within the call, so the caller gets 0 at once and
  // not an empty list for each family.
  EXPECT_EQ(resolver.GetAddressesForIPAddressFamily(list, true), 0);
  EXPECT_EQ(list, nullptr);
}

struct Ordering {
  ResolveHostAddressesOrderingMode mode;
  std::vector<std::int16_t> families;
};
void PrintTo(Ordering const& c, std::ostream* out) { *out << "mode " << static_cast<int>(c.mode); }

class FamilyOrderings : public ::testing::TestWithParam<Ordering> {};

TEST_P(FamilyOrderings, FollowTheMode) {
  IPFamilyOrderings const o = IPFamilyOrderings::determineIPFamilyOrderings(GetParam().mode);
  std::vector<std::int16_t> families;
  // Count() bounds the index, since a mode may give one family or two.
  for (std::uint32_t i = 0; i < o.Count(); ++i) families.push_back(o[i]);
  EXPECT_EQ(families, GetParam().families);
}

// The value 7 is no known mode and has to fall back to IPv4 then IPv6.
INSTANTIATE_TEST_SUITE_P(Modes, FamilyOrderings,
                         ::testing::Values(Ordering{IPV4ThenIPV6, {AF_INET, AF_INET6}},
                                           Ordering{IPV6ThenIPV4, {AF_INET6, AF_INET}},
                                           Ordering{OnlyIPV6, {AF_INET6}}, Ordering{OnlyIPV4, {AF_INET}},
                                           Ordering{static_cast<ResolveHostAddressesOrderingMode>(7),
                                                    {AF_INET, AF_INET6}}));

// Five calls leave two families: the repeats and AF_UNIX add nothing, and the order is that of
// first appearance.
TEST(IPFamilyOrderings, SkipsRepeatsAndUnknownFamilies) {
  IPFamilyOrderings o;
  o.addFamily(AF_INET6);
  o.addFamily(AF_INET6);
  o.addFamily(AF_UNIX);
  o.addFamily(AF_INET);
  o.addFamily(AF_INET);
  ASSERT_EQ(o.Count(), 2u);
  EXPECT_EQ(o[0], AF_INET6);
  EXPECT_EQ(o[1], AF_INET);
}

TEST(NameToIPAddresses, ListsTheFirstFamilyThenTheSecond) {
  auto text = [](std::vector<IPAddressUnified> const& all) {
    Strings texts;
    for (auto const& a : all) texts.push_back(Text(a));
    return texts;
  };
  // The loopback counterpart is supplied here too, so one IPv4 host gives two addresses, and the
  // mode just swaps them.
  EXPECT_EQ(text(NameToIPAddresses(UTF8Ref("127.0.0.1"), IPV4ThenIPV6)), (Strings{"127.0.0.1", "::1"}));
  EXPECT_EQ(text(NameToIPAddresses(UTF8Ref("127.0.0.1"), IPV6ThenIPV4)), (Strings{"::1", "127.0.0.1"}));
  EXPECT_EQ(text(NameToIPAddresses(UTF8Ref("192.0.2.7"), OnlyIPV4)), Strings{"192.0.2.7"});
  EXPECT_EQ(text(NameToIPAddresses(UTF8Ref("::1"), OnlyIPV6)), Strings{"::1"});
  EXPECT_EQ(text(NameToIPAddresses(UTF8Ref("localhost"), OnlyIPV4)), Strings{"127.0.0.1"});
  EXPECT_TRUE(NameToIPAddresses(UTF8Ref("no-such-host.invalid"), IPV4ThenIPV6).empty());
}

TEST(MultiPlatformGetHostByName, FillsTheCallersEntry) {
  hostent entry{};
  char buffer[1024];
  // The caller provides both the entry and the memory its pointers refer to, so the buffer has to
  // live as long as the entry is read.
  hostent* const found = MultiPlatformGetHostByName("127.0.0.1", &entry, Data(buffer, sizeof buffer));
  ASSERT_EQ(found, &entry);
  EXPECT_EQ(entry.h_addrtype, AF_INET);
  ASSERT_EQ(entry.h_length, 4);
  ASSERT_NE(entry.h_addr_list[0], nullptr);
  // h_addr_list holds raw bytes in network order, so the first byte is the first number of the
  // address.
  EXPECT_EQ(std::uint8_t(entry.h_addr_list[0][0]), 127);
  // Four bytes would hold the address but not the pointer list that goes with it, so the call
  // gives null instead of a partly filled entry.
  EXPECT_EQ(MultiPlatformGetHostByName("127.0.0.1", &entry, Data(buffer, 4)), nullptr);
  EXPECT_EQ(MultiPlatformGetHostByName("no-such-host.invalid", &entry, Data(buffer, sizeof buffer)), nullptr);
}

}  // namespace
