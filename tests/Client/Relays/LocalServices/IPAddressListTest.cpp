#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Relays/LocalServices/IPAddressListSpecialized.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Relays/LocalServices/FakeInterfaces.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"

namespace ip_address_list_test {

using zln_test::FakeInterface;
using zln_test::FakeInterfaces;
using Interfaces = std::vector<FakeInterface>;
using Texts = std::vector<std::string>;

constexpr unsigned kUp = IFF_UP;
constexpr unsigned kDown = 0;
constexpr unsigned kLoopback = IFF_UP | IFF_LOOPBACK;
constexpr unsigned kBroadcast = IFF_UP | IFF_BROADCAST;

Texts AsTexts(IPAddressListSpecialized const& list) {
  Texts texts;
  for (IPAddressUnified const& address : list.Addresses())
  {
    auto const text = IPAddressToText(address);
    ConstData const bytes = text;
    texts.emplace_back(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
  }
  return texts;
}

// One refresh: the interfaces the machine shows, what the list must say afterwards.
struct Step {
  Interfaces interfaces;
  bool changed;
  Texts listed;
};

struct ListCase {
  char const* name;
  bool includeLoopback;
  bool includeBroadcast;
  std::vector<Step> steps;
};
void PrintTo(ListCase const& c, std::ostream* out) { *out << c.name; }

class AddressLists : public zln_test::LocalServicesFolder<::testing::TestWithParam<ListCase>> {};

TEST_P(AddressLists, ReportTheChangesOfTheMachinesAddresses) {
  ListCase const& c = GetParam();
  FakeInterfaces machine;
  IPAddressListSpecialized list(false, c.includeLoopback, c.includeBroadcast, [&] { return machine.Snapshot(); });
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    Step const& step = c.steps[i];
    machine.Set(step.interfaces);
    EXPECT_EQ(list.UpdateIPList(), step.changed) << "step " << i;
    EXPECT_EQ(list.Changed(), step.changed) << "step " << i;
    EXPECT_EQ(AsTexts(list), step.listed) << "step " << i;
    EXPECT_TRUE(list.Valid());
  }
}

FakeInterface Eth(char const* address, unsigned flags = kUp) { return {"eth0", address, flags, ""}; }

INSTANTIATE_TEST_SUITE_P(
    Table, AddressLists,
    ::testing::Values(
        ListCase{"UnchangedInUnchangedOrder",
                 false,
                 false,
                 {{{Eth("10.0.0.1"), Eth("fe80::1")}, true, {"10.0.0.1", "fe80::1"}},
                  {{Eth("10.0.0.1"), Eth("fe80::1")}, false, {"10.0.0.1", "fe80::1"}}}},
        ListCase{"InsertedBeforeTheOthers",
                 false,
                 false,
                 {{{Eth("10.0.0.2"), Eth("10.0.0.3")}, true, {"10.0.0.2", "10.0.0.3"}},
                  {{Eth("10.0.0.1"), Eth("10.0.0.2"), Eth("10.0.0.3")}, true, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
                  {{Eth("10.0.0.1"), Eth("10.0.0.2"), Eth("10.0.0.3")}, false, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}}}},
        ListCase{"ReorderedIsAChange",
                 false,
                 false,
                 {{{Eth("10.0.0.1"), Eth("10.0.0.2")}, true, {"10.0.0.1", "10.0.0.2"}},
                  {{Eth("10.0.0.2"), Eth("10.0.0.1")}, true, {"10.0.0.2", "10.0.0.1"}}}},
        ListCase{"GoneFromTheEnd",
                 false,
                 false,
                 {{{Eth("10.0.0.1"), Eth("10.0.0.2")}, true, {"10.0.0.1", "10.0.0.2"}},
                  {{Eth("10.0.0.1")}, true, {"10.0.0.1"}},
                  {{}, true, {}},
                  {{}, false, {}}}},
        ListCase{"ZeroDownAndLoopbackSkipped",
                 false,
                 false,
                 {{{Eth("0.0.0.0"), Eth("::"), Eth("10.0.0.9", kDown), {"lo", "127.0.0.1", kLoopback, ""},
                    Eth("10.0.0.1")},
                   true,
                   {"10.0.0.1"}},
                  {{Eth("10.0.0.1"), Eth("10.0.0.9", kDown)}, false, {"10.0.0.1"}}}},
        ListCase{"LoopbackIncluded",
                 true,
                 false,
                 {{{{"lo", "127.0.0.1", kLoopback, ""}, Eth("10.0.0.1")}, true, {"127.0.0.1", "10.0.0.1"}}}},
        ListCase{"BroadcastFollowsItsAddress",
                 false,
                 true,
                 {{{{"eth0", "10.0.0.1", kBroadcast, "10.0.0.255"}, Eth("10.1.0.1")},
                   true,
                   {"10.0.0.1", "10.0.0.255", "10.1.0.1"}},
                  {{{"eth0", "10.0.0.1", kBroadcast, "10.0.0.255"}, Eth("10.1.0.1")},
                   false,
                   {"10.0.0.1", "10.0.0.255", "10.1.0.1"}},
                  {{{"eth0", "10.0.0.1", kBroadcast, "10.0.0.127"}, Eth("10.1.0.1")},
                   true,
                   {"10.0.0.1", "10.0.0.127", "10.1.0.1"}}}},
        ListCase{"BroadcastLeftOutUnlessIncluded",
                 false,
                 false,
                 {{{{"eth0", "10.0.0.1", kBroadcast, "10.0.0.255"}}, true, {"10.0.0.1"}}}}),
    [](auto const& info) { return std::string(info.param.name); });

class AddressListFailures : public zln_test::LocalServicesFolder<> {};

TEST_F(AddressListFailures, AFailedWalkEmptiesTheListAndTheNextSuccessIsAChange) {
  FakeInterfaces machine({Eth("10.0.0.1")});
  IPAddressListSpecialized list(true, false, false, [&] { return machine.Snapshot(); });
  EXPECT_EQ(machine.snapshots, 1);
  EXPECT_EQ(AsTexts(list), Texts{"10.0.0.1"});
  EXPECT_TRUE(list.Changed());
  machine.fail = true;
  EXPECT_FALSE(list.UpdateIPList());
  EXPECT_TRUE(list.Addresses().empty());
  EXPECT_FALSE(list.Valid());
  EXPECT_EQ(list.Failures(), 1u);
  // Changed keeps whether the list was valid before.
  EXPECT_TRUE(list.Changed());
  EXPECT_FALSE(list.UpdateIPList());
  EXPECT_EQ(list.Failures(), 2u);
  EXPECT_FALSE(list.Changed());
  machine.fail = false;
  EXPECT_TRUE(list.UpdateIPList());
  EXPECT_EQ(AsTexts(list), Texts{"10.0.0.1"});
  EXPECT_TRUE(list.Valid());
  EXPECT_EQ(list.Failures(), 0u);
}

TEST_F(AddressListFailures, ContainsComparesFamilyBytesAndZone) {
  FakeInterfaces machine({Eth("10.0.0.1"), Eth("fe80::1")});
  IPAddressListSpecialized list(true, false, false, [&] { return machine.Snapshot(); });
  EXPECT_TRUE(list.Contains(TextToIPAddress(ConstData(std::string_view("10.0.0.1")))));
  EXPECT_TRUE(list.Contains(TextToIPAddress(ConstData(std::string_view("fe80::1")))));
  EXPECT_FALSE(list.Contains(TextToIPAddress(ConstData(std::string_view("fe80::1%2")))));
  EXPECT_FALSE(list.Contains(TextToIPAddress(ConstData(std::string_view("::ffff:10.0.0.1")))));
  EXPECT_FALSE(list.Contains(TextToIPAddress(ConstData(std::string_view("10.0.0.2")))));
}

TEST_F(AddressListFailures, EveryRefreshSaysWhetherItIncludesIPv6UnlessOnlyIPv4IsAsked) {
  FakeInterfaces machine({Eth("10.0.0.1")});
  IPAddressListSpecialized list(false, false, false, [&] { return machine.Snapshot(); });
  list.UpdateIPList();
  EXPECT_EQ(DebugLogged("UpdateIPList is including IPV6"), 1);
  Store("_ZLNClient_Comm_IPCommunicationsMode", "OnlyIpv4");
  list.UpdateIPList();
  EXPECT_EQ(DebugLogged("UpdateIPList is including IPV6"), 1);
  Store("_ZLNClient_Comm_IPCommunicationsMode", "Ipv4ThenIpv6");
  list.UpdateIPList();
  EXPECT_EQ(DebugLogged("UpdateIPList is including IPV6"), 2);
}

TEST_F(AddressListFailures, WithoutUpdateNowTheListStartsEmptyAndValid) {
  FakeInterfaces machine({Eth("10.0.0.1")});
  IPAddressListSpecialized list(false, false, false, [&] { return machine.Snapshot(); });
  EXPECT_EQ(machine.snapshots, 0);
  EXPECT_TRUE(list.Addresses().empty());
  EXPECT_TRUE(list.Valid());
  EXPECT_EQ(list.Failures(), 0u);
}

}  // namespace ip_address_list_test
