// The adapters of a network snapshot over an interface list built by hand: the list's order is
// not the adapters' name order, so every walk shows which order it follows.

#include <gtest/gtest.h>
#include <net/if.h>

#include <optional>
#include <ostream>
#include <string>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Network/NetworkInspectors.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/Shared/Portable/Network/Interfaces/HandList.h"

namespace network_adapter_inspectors_test {

namespace {

using interface_list_test::HandList;

constexpr unsigned kEthernet = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned kLoopback = IFF_UP | IFF_LOOPBACK;

// lo0 with every kind of entry; en1 with two IPv4 addresses; en0 with IPv6 only; en10 a point to
// point link whose address has no mask, and whose peer sits where a broadcast address would (as
// the system's list shares the two).
HandList& Machine() {
  static HandList list = [] {
    HandList made;
    made.Link("lo0", {0, 0, 0, 0, 0, 0}, kLoopback)
        .IPv4("lo0", "127.0.0.1", "255.0.0.0", nullptr, kLoopback)
        .IPv6("lo0", "::1", kLoopback)
        .Link("en1", {0x02, 0, 0, 0, 0, 0x11}, kEthernet)
        .IPv4("en1", "10.1.2.3", "255.0.0.0", "10.255.255.255", kEthernet)
        .IPv4("en1", "10.1.2.4", "255.0.0.0", "10.255.255.255", kEthernet)
        .IPv6("en1", "fe80::1", kEthernet)
        .Link("en0", {0x02, 0, 0, 0, 0, 0x01}, IFF_MULTICAST)
        .IPv6("en0", "fd00::1", IFF_UP | IFF_MULTICAST)
        .IPv4("en10", "192.168.7.7", nullptr, "192.168.7.1", IFF_UP | IFF_POINTOPOINT);
    return made;
  }();
  return list;
}

SharingPtr<IFAddrList const> MachineList() { return Machine().List(); }

// The values joined by "|", or "E: " and the failure.
std::string Evaluate(std::string const& text) {
  evaluation_test::BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  } catch (NoIFBroadcast const&) {
    return "E: NoIFBroadcast";
  } catch (NoIFNetMask const&) {
    return "E: NoIFNetMask";
  }
}

struct Question {
  char const* name;
  char const* text;
  char const* answer;
};
void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

class AdapterQuestionsTest : public testing::TestWithParam<Question> {
 protected:
  void SetUp() override { m_saved = SetNetworkListFactory(&MachineList); }
  void TearDown() override { SetNetworkListFactory(m_saved); }

 private:
  NetworkListFactory m_saved = nullptr;
};

TEST_P(AdapterQuestionsTest, Answers) {
  Question const& q = GetParam();
  EXPECT_EQ(Evaluate(q.text), q.answer) << q.text;
}

INSTANTIATE_TEST_SUITE_P(
    Selection, AdapterQuestionsTest,
    testing::Values(
        Question{"EveryAdapterInNameOrder", "names of adapters of network", "en0|en1|en10|lo0"},
        Question{"AnyAdapterIsTheSameWalk", "names of any adapters of network", "en0|en1|en10|lo0"},
        Question{"NumberedInNameOrder",
                 "(name of adapter 1 of network, name of adapter 3 of network, name of adapter 4 of network, exists "
                 "adapter 0 of network, exists adapter 5 of network, exists adapter (-1) of network)",
                 "en0, en10, lo0, False, False, False"},
        Question{"PrefixIgnoresCase", "names of find adapters \"EN\" of network", "en0|en1|en10"},
        Question{"PrefixOfOneAndItsLongerName", "names of find adapters \"eN1\" of network", "en1|en10"},
        Question{"EmptyPrefixMatchesAll", "names of find adapters \"\" of network", "en0|en1|en10|lo0"},
        Question{"PrefixLongerThanEveryName",
                 "(number of find adapters \"en10x\" of network, number of find adapters \"x\" of network)", "0, 0"},
        Question{"ExactNameMatchesBytes",
                 "(name of adapter \"en10\" of network, exists adapter \"EN0\" of network, exists adapter \"en\" of "
                 "network, exists adapter \"en100\" of network)",
                 "en10, False, False, False"}));

INSTANTIATE_TEST_SUITE_P(
    Properties, AdapterQuestionsTest,
    testing::Values(
        Question{"FirstIPv4EntryGivesTheAddresses",
                 "(address of it, broadcast address of it, cidr address of it, cidr string of it, cidr subnet of it as "
                 "string, subnet address of it, subnet mask of it, mac address of it) of adapter \"en1\" of network",
                 "10.1.2.3, 10.255.255.255, 10.1.2.3/8, 10.0.0.0/8, 10.0.0.0/8, 10.0.0.0, 255.0.0.0, "
                 "02-00-00-00-00-11"},
        Question{"FlagsOfEachAdapter",
                 "(name of it, up of it, loopback of it, broadcast support of it, multicast support of it, point to "
                 "point of it, friendly name of it) of adapters of network",
                 "en0, True, False, False, True, False, en0|en1, True, False, True, True, False, en1|"
                 "en10, True, False, False, False, True, en10|lo0, True, True, False, False, False, lo0"},
        Question{"IPv6OnlyAdapterHasNoAddresses",
                 "(mac address of it, exists address of it, exists subnet mask of it, exists cidr string of it, "
                 "exists cidr address of it, exists cidr subnet of it, exists subnet address of it, exists broadcast "
                 "address of it) of adapter \"en0\" of network",
                 "02-00-00-00-00-01, False, False, False, False, False, False, False"},
        Question{"AllZeroMACIsNone", "exists mac address of adapter \"lo0\" of network", "False"},
        Question{"LoopbackCannotBroadcast", "broadcast address of adapter \"lo0\" of network", "E: NoIFBroadcast"},
        Question{"NoMaskEndsTheEvaluation", "subnet mask of adapter \"en10\" of network", "E: NoIFNetMask"},
        Question{"NoMaskEndsTheCidrText", "cidr string of adapter \"en10\" of network", "E: NoIFNetMask"},
        Question{"NoMaskEndsTheCidrAddress", "cidr address of adapter \"en10\" of network", "E: NoIFNetMask"},
        Question{"NoMaskEndsTheCidrSubnet", "cidr subnet of adapter \"en10\" of network as string",
                 "E: NoIFNetMask"},
        Question{"NoMaskEndsTheSubnetAddress", "subnet address of adapter \"en10\" of network", "E: NoIFNetMask"},
        Question{"NoBroadcastFlagEndsTheEvaluation", "broadcast address of adapter \"en10\" of network",
                 "E: NoIFBroadcast"},
        Question{"AddressWithoutMask", "address of adapter \"en10\" of network", "192.168.7.7"}));

INSTANTIATE_TEST_SUITE_P(
    Entries, AdapterQuestionsTest,
    testing::Values(
        Question{"NoAliasThroughTheAdapter",
                 "(name of it, address of it, alias of it, broadcast address of it) of ip interfaces of adapter "
                 "\"en1\" of network",
                 "en1, 10.1.2.3, False, 10.255.255.255|en1, 10.1.2.4, False, 10.255.255.255"},
        Question{"AliasAcrossTheNetwork", "aliases of ip interfaces whose (name of it = \"en1\") of network",
                 "False|True"},
        Question{"IPv4EntriesOfAnAdapter", "addresses of ipv4 interfaces of adapter \"en1\" of network",
                 "10.1.2.3|10.1.2.4"},
        Question{"IPv6EntriesOfAnAdapter", "addresses of ipv6 interfaces of adapter \"en1\" of network",
                 "fe80:0:0:0:0:0:0:1"},
        Question{"EitherKindInListOrder", "addresses of ipv4or6 interfaces of adapter \"lo0\" of network",
                 "127.0.0.1|0:0:0:0:0:0:0:1"},
        Question{"NoIPv4EntryNoWalk",
                 "(number of ip interfaces of adapter \"en0\" of network, number of ipv4 interfaces of adapter "
                 "\"en0\" of network)",
                 "0, 0"},
        Question{"EveryEntryOfAnAdapter", "family names of interfaces of adapter \"lo0\" of network",
                 "AF_LINK|AF_INET|AF_INET6"},
        Question{"LinkEntriesOfAnAdapter",
                 "(mac addresses of link interfaces of adapter \"en1\" of network, number of link interfaces of "
                 "adapter \"en10\" of network)",
                 "02-00-00-00-00-11, 0"},
        Question{"AdapterOfEntriesFromTheNetwork", "names of adapters of ipv6 interfaces of network", "lo0|en1|en0"},
        Question{"AdapterOfEntriesFromAnAdapter",
                 "names of adapters of ipv4or6 interfaces of adapter \"en1\" of network", "en1|en1|en1"}));

// An adapter taken from a snapshot stays whole after the snapshot is gone (the sanitizer sees any
// read of a released map).
TEST(NetworkAdapterTest, OutlivesItsSnapshot) {
  std::optional<network_adapter> kept;
  {
    network const snapshot(Machine().List());
    kept.emplace(adapter_of_network_from_name(snapshot, "en1"));
    EXPECT_THROW(adapter_of_network_from_name(snapshot, "EN1"), NoSuchObject);
  }
  EXPECT_EQ(kept->Adapter().Name(), "en1");
  EXPECT_EQ(kept->Adapter().Entries().size(), 4u);
  EXPECT_EQ(kept->Adapter().MACAddress(), "02-00-00-00-00-11");
}

}  // namespace

}  // namespace network_adapter_inspectors_test
