/*
 * Checks walking an interface list by kind, comparing two lists, and gathering the entries of one
 * name into an adapter. The tests build their lists with HandList, apart from the last one, which
 * reads the interfaces of the running machine. Walkers and adapters are taken from a list, and
 * failures are told apart by exception type: a null walker, an entry of the wrong kind, no mask,
 * no broadcast address or an unknown name.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Network/Address/IPAddressText.h"
#include "Network/Interfaces/NetworkInterfaces.h"
#include "tests/Shared/Portable/Network/Interfaces/HandList.h"

namespace {

std::string Text(IPAddressUnified const& address) {
  // The std::string takes its copy within this one expression, so the view does not have to
  // outlive the temporary text.
  return std::string(ConstData(IPAddressToText(address)).AsStringView());
}

using interface_list_test::HandList;

constexpr unsigned kEthernet = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;

TEST(IFAddrList, CountsAndWalksEntriesByKind) {
  // Declared before the list so that it is destroyed after it: the list points at records that
  // live in here.
  HandList hand;
  hand.Link("en0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, kEthernet)
      .NoAddress("en0", kEthernet)
      .IPv6("en0", "fe80::1", kEthernet)
      .IPv4("en0", "192.168.1.20", "255.255.255.0", "192.168.1.255", kEthernet)
      .IPv4("tun0", "10.8.0.2", "255.255.255.255", "10.8.0.1", IFF_UP | IFF_POINTOPOINT);
  SharingPtr<IFAddrList const> const list = hand.List();
  // The entry without an address counts here but under no kind, hence five entries against three
  // IP and one link.
  EXPECT_EQ(list->EntryCount(), 5u);
  EXPECT_EQ(list->IPCount(), 3u);
  EXPECT_EQ(list->IPv4Count(), 2u);
  EXPECT_EQ(list->IPv6Count(), 1u);
  EXPECT_EQ(list->LinkCount(), 1u);

  std::vector<std::string> v4;
  // The filter given to the first call has to carry over into Next(), or the walk would also
  // return fe80::1.
  for (IPAddr ip = list->GetFirstIPAddrWithParam(IPv4Only); !ip.IsNull(); ip = ip.Next())
    v4.push_back(Text(ip.Address()));
  EXPECT_EQ(v4, (std::vector<std::string>{"192.168.1.20", "10.8.0.2"}));
  // Without a filter the walk skips the link entry and the one without an address, and stops at
  // the IPv6 entry, which was added before the IPv4 ones.
  IPAddr const first = list->GetFirstIPAddr();
  EXPECT_EQ(Text(first.Address()), "fe80::1");
  EXPECT_EQ(first.Addr().Name(), "en0");
  // The search for a link entry runs forward from this one, and en0's link entry lies behind it.
  EXPECT_TRUE(first.Addr().NextLinkAddr().IsNull());
  EXPECT_EQ(list->GetFirstIFAddrWithParam(IPv6Only).Entry(), first.Addr().Entry());

  IPAddr const lan = first.Next();
  EXPECT_EQ(Text(lan.Broadcast()), "192.168.1.255");
  EXPECT_EQ(Text(lan.NetMask()), "255.255.255.0");
  EXPECT_EQ(Text(lan.SubnetAddress()), "192.168.1.0");
  // A point-to-point entry's other end is no broadcast address.
  IPAddr const tunnel = lan.Next();
  IPAddressUnified out;
  // On Linux ifa_broadaddr and ifa_dstaddr are the same storage, so the pointer is set here to
  // 10.8.0.1. The entry's flags have to tell which of the two it is.
  EXPECT_FALSE(tunnel.TryGetBroadcast(out));
  EXPECT_THROW(tunnel.Broadcast(), NoIFBroadcast);
  // An IPv6 entry without a mask.
  EXPECT_THROW(first.NetMask(), NoIFNetMask);
  // The subnet is worked out from the mask, so without one the Try form returns false and the
  // plain form throws the mask's exception.
  EXPECT_FALSE(first.TryGetSubnetAddress(out));
  EXPECT_THROW(first.SubnetAddress(), NoIFNetMask);
  // A default-built walker stands on no entry and has to throw rather than follow a null pointer.
  EXPECT_THROW(IPAddr().Address(), NoIFAddress);
}

TEST(IFAddrList, RefusesWalkersOfTheWrongKind) {
  HandList hand;
  hand.Link("en0", {1, 2, 3, 4, 5, 6}, kEthernet).IPv6("en0", "::1", kEthernet);
  SharingPtr<IFAddrList const> const list = hand.List();
  LinkAddr const link = list->GetFirstLinkAddr();
  IPAddr const ip = list->GetFirstIPAddr();
  EXPECT_THROW(IPAddr{link.Addr().Entry()}, NotIPInterface);
  // The entry is a valid IP entry, but an IPv6 one, so the IPv4 filter alone makes the constructor
  // refuse it.
  EXPECT_THROW(IPAddr(ip.Addr(), nullptr, IPv4Only), NotIPInterface);
  EXPECT_THROW(LinkAddr{ip.Addr().Entry()}, NotIP_FAMILY_LINK);
  // The null check has to come before formatting, so the separator plays no part.
  EXPECT_THROW(LinkAddr().MACAddressFormattedString("-"), NoIFAddress);
}

// One hardware address, the separator to put between its bytes, and the text expected.
struct MacCase {
  char const* name;
  std::vector<unsigned char> bytes;
  char const* separator;
  char const* text;
};
// GoogleTest finds this by argument-dependent lookup and prints the name on failure instead of the
// raw bytes of the struct.
void PrintTo(MacCase const& c, std::ostream* out) { *out << c.name; }

class HardwareAddressText : public ::testing::TestWithParam<MacCase> {};

TEST_P(HardwareAddressText, JoinsLowerCaseHexPairs) {
  HandList hand;
  // The flags are 0 because the lookup goes by name and the text comes from the address bytes.
  hand.Link("x", GetParam().bytes, 0);
  SharingPtr<IFAddrList const> const list = hand.List();
  EXPECT_EQ(list->GetNamedLinkAddr("x").MACAddressFormattedString(GetParam().separator), GetParam().text);
}

// The number of pairs follows the length in the record: two bytes give ff:01, and eight give
// sixteen hex digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareAddressText,
    ::testing::Values(MacCase{"Dashes", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "-", "00-1a-2b-3c-4d-5e"},
                      MacCase{"Colons", {0xFF, 0x01}, ":", "ff:01"}, MacCase{"NoBytes", {}, "-", ""},
                      MacCase{"AllZero", {0, 0, 0, 0, 0, 0}, "-", ""},
                      MacCase{"LongerThanTheRecord", std::vector<unsigned char>(8, 0xAB), "",
                              "abababababababab"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(IFAddrList, FindsNamedLinkEntries) {
  HandList hand;
  hand.Link("a", {1, 1, 1, 1, 1, 1}, 0).Link("b", {2, 2, 2, 2, 2, 2}, 0);
  SharingPtr<IFAddrList const> const list = hand.List();
  EXPECT_EQ(list->GetNamedLinkAddr("b").MACAddressFormattedString("-"), "02-02-02-02-02-02");
  // A name that matches nothing gives a null walker, not an exception; NetworkAdapter below throws
  // in the same case.
  EXPECT_TRUE(list->GetNamedLinkAddr("c").IsNull());
  EXPECT_EQ(list->GetFirstLinkAddr().Next().Addr().Name(), "b");
}

TEST(IFAddrList, ComparesIPAddressesInOrder) {
  // The caller passes the HandList in because the returned list points into it; one local to the
  // lambda would be gone on return.
  auto make = [](std::vector<char const*> const& addresses, HandList& hand) {
    for (char const* a : addresses) {
      // A colon occurs in IPv6 text but not in dotted IPv4 text, which is enough to choose the
      // kind.
      if (std::strchr(a, ':')) {
        hand.IPv6("en0", a, kEthernet);
      } else {
        hand.IPv4("en0", a, nullptr, nullptr, kEthernet);
      }
    }
    return hand.List();
  };
  HandList h1, h2, h3, h4, h5;
  auto const base = make({"10.0.0.1", "fe80::1"}, h1);
  auto const same = make({"10.0.0.1", "fe80::1"}, h2);
  auto const more = make({"10.0.0.1", "fe80::1", "10.0.0.2"}, h3);
  auto const reordered = make({"fe80::1", "10.0.0.1"}, h4);
  // Added before make() runs, so the link entry comes ahead of the two addresses.
  h5.Link("en0", {1, 2, 3, 4, 5, 6}, kEthernet);
  auto const withLink = make({"10.0.0.1", "fe80::1"}, h5);
  EXPECT_TRUE(base->SameIPAddresses(*same));
  // Entries that are not IP addresses are left out of the comparison.
  EXPECT_TRUE(base->SameIPAddresses(*withLink));
  // One list is the beginning of the other, so the test runs both ways: a comparison that stopped
  // at the end of the shorter list would call them equal.
  EXPECT_FALSE(base->SameIPAddresses(*more));
  EXPECT_FALSE(more->SameIPAddresses(*base));
  EXPECT_FALSE(base->SameIPAddresses(*reordered));
}

TEST(NetworkAdapter, GathersTheEntriesAndFlagsOfOneName) {
  HandList hand;
  hand.IPv6("v6only", "2001:db8::5", IFF_UP | IFF_MULTICAST)
      .Link("en0", {0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, kEthernet)
      .IPv4("en0", "192.168.1.20", "255.255.255.0", "192.168.1.255", kEthernet)
      .IPv4("lo", "127.0.0.1", "255.0.0.0", "127.0.0.1", IFF_UP | IFF_LOOPBACK);
  SharingPtr<IFAddrList const> const list = hand.List();

  NetworkAdapter const v6(list, "v6only");
  // The adapter's address calls work on an IPv4 entry. This name has just an IPv6 one, so they
  // throw, while the flags can still be read.
  EXPECT_TRUE(v6.IPInterface().IsNull());
  EXPECT_THROW(v6.Address(), NoIPAddrInterface);
  EXPECT_THROW(v6.NetMask(), NoIPAddrInterface);
  EXPECT_TRUE(v6.IsMulticast());
  EXPECT_EQ(v6.MACAddress(), "");

  NetworkAdapter const en0(list, "en0");
  EXPECT_EQ(en0.Entries().size(), 2u);
  EXPECT_EQ(en0.MACAddress(), "00-1a-2b-3c-4d-5e");
  EXPECT_TRUE(en0.IsUp() && en0.IsBroadcast() && !en0.IsLoopback() && !en0.IsPointToPoint());
  EXPECT_EQ(Text(en0.Address()), "192.168.1.20");
  EXPECT_EQ(Text(en0.Broadcast()), "192.168.1.255");
  EXPECT_EQ(Text(en0.SubnetAddress()), "192.168.1.0");

  NetworkAdapter const lo(list, "lo");
  EXPECT_TRUE(lo.IsLoopback());
  EXPECT_THROW(lo.Broadcast(), NoIFBroadcast);

  EXPECT_THROW(NetworkAdapter(list, "wlan9"), NoNamedInterfaces);

  NetworkAdapterMap const map(list);
  std::vector<std::string> names;
  // The map runs in name order, so v6only comes last although it was added first. The number after
  // the colon is how many entries the adapter gathered.
  for (auto const& [name, adapter] : map)
    names.push_back(name + ":" + std::to_string(adapter.Entries().size()));
  EXPECT_EQ(names, (std::vector<std::string>{"en0:2", "lo:1", "v6only:1"}));
}

TEST(NetworkAdapter, FindsTheLoopbackInterfaceOfThisMachine) {
  SharingPtr<IFAddrList const> const list(new IFAddrList());
  EXPECT_EQ(list->IPCount(), list->IPv4Count() + list->IPv6Count());
  // Entries with no address, or of another family, count in the total alone, so the sum may be
  // smaller.
  EXPECT_GE(list->EntryCount(), list->IPCount() + list->LinkCount());
  NetworkAdapterMap const map(list);
  auto const lo = map.find("lo");
  ASSERT_NE(lo, map.end());
  NetworkAdapter const& adapter = lo->second;
  EXPECT_TRUE(adapter.IsLoopback());
  EXPECT_TRUE(adapter.IsUp());
  EXPECT_EQ(adapter.MACAddress(), "");
  EXPECT_EQ(Text(adapter.Address()), "127.0.0.1");
  EXPECT_EQ(Text(adapter.SubnetAddress()), "127.0.0.0");
  EXPECT_THROW(adapter.Broadcast(), NoIFBroadcast);
}

}  // namespace
