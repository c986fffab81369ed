// The network snapshot and its interface walks over interface lists built by hand, installed as
// the snapshot's source for the duration of each test.

#include <gtest/gtest.h>
#include <net/if.h>

#include <ostream>
#include <string>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Network/NetworkInspectors.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/Shared/Portable/Network/Interfaces/HandList.h"

namespace network_inspectors_test {

namespace {

using interface_list_test::HandList;

constexpr unsigned kEthernet = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
constexpr unsigned kLoopback = IFF_UP | IFF_LOOPBACK;

// Loopback first (its link entry before its IPv4 entry, so the first IPv4 entry follows one of
// its own name), then an Ethernet interface with a second IPv4 address, then an interface
// without any address.
HandList& Machine() {
  static HandList list = [] {
    HandList made;
    made.Link("lo", {0, 0, 0, 0, 0, 0}, kLoopback)
        .IPv4("lo", "127.0.0.1", "255.0.0.0", nullptr, kLoopback)
        .IPv6("lo", "::1", kLoopback)
        .Link("en0", {0x00, 0x1c, 0x42, 0xab, 0x00, 0x01}, kEthernet)
        .IPv4("en0", "192.168.1.20", "255.255.255.0", "192.168.1.255", kEthernet)
        .IPv4("en0", "192.168.1.21", "255.255.255.0", "192.168.1.255", kEthernet)
        .IPv6("en0", "fe80::1", kEthernet)
        .NoAddress("tun0", IFF_UP | IFF_POINTOPOINT);
    return made;
  }();
  return list;
}

HandList& LoopbackOnly() {
  static HandList list = [] {
    HandList made;
    made.IPv6("en0", "fe80::1", kEthernet).IPv4("lo", "127.0.0.1", "255.0.0.0", nullptr, kLoopback);
    return made;
  }();
  return list;
}

SharingPtr<IFAddrList const> MachineList() { return Machine().List(); }
SharingPtr<IFAddrList const> LoopbackOnlyList() { return LoopbackOnly().List(); }

// The values joined by "|", or "E: " and the error's text.
std::string Evaluate(std::string const& text) {
  evaluation_test::BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

struct Question {
  char const* name;
  char const* text;
  char const* answer;
};
void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

class NetworkQuestionsTest : public testing::TestWithParam<Question> {
 protected:
  void SetUp() override { m_saved = SetNetworkListFactory(&MachineList); }
  void TearDown() override { SetNetworkListFactory(m_saved); }

 private:
  NetworkListFactory m_saved = nullptr;
};

TEST_P(NetworkQuestionsTest, Answers) {
  Question const& q = GetParam();
  EXPECT_EQ(Evaluate(q.text), q.answer) << q.text;
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, NetworkQuestionsTest,
    testing::Values(
        Question{"EveryEntryInListOrder",
                 "(name of it, family of it, family name of it, up of it) of interfaces of network",
                 "lo, 18, AF_LINK, True|lo, 2, AF_INET, True|lo, 30, AF_INET6, True|en0, 18, AF_LINK, True|"
                 "en0, 2, AF_INET, True|en0, 2, AF_INET, True|en0, 30, AF_INET6, True|tun0, 0, AF_UNSPEC, True"},
        Question{"NumberedEntries",
                 "(name of interface 1 of network, name of interface 8 of network, exists interface 0 of network, "
                 "exists interface 9 of network, exists interface (-1) of network)",
                 "lo, tun0, False, False, False"},
        Question{"IPv4EntriesWithAliases",
                 "(name of it, address of it, alias of it, broadcast support of it, exists broadcast address of it) "
                 "of ip interfaces of network",
                 "lo, 127.0.0.1, False, False, False|en0, 192.168.1.20, False, True, True|"
                 "en0, 192.168.1.21, True, False, False"},
        Question{"NumberedIPEntriesCountIPv4Only",
                 "(address of ip interface 3 of network, exists ip interface 0 of network, exists ip interface 4 of "
                 "network, exists ip interface 6 of network)",
                 "192.168.1.21, False, False, False"},
        Question{"SubnetTexts",
                 "(cidr address of it, cidr string of it, cidr subnet of it as string, subnet address of it, "
                 "subnet mask of it, broadcast address of it, mac address of it) of ip interface 2 of network",
                 "192.168.1.20/24, 192.168.1.0/24, 192.168.1.0/24, 192.168.1.0, 255.255.255.0, 192.168.1.255, "
                 "00-1c-42-ab-00-01"},
        Question{"LoopbackFlags",
                 "(loopback of it, multicast support of it, point to point of it, up of it, name of it, exists mac "
                 "address of it) of ip interface 1 of network",
                 "True, False, False, True, lo, False"},
        Question{"EthernetFlags",
                 "(loopback of it, multicast support of it, point to point of it) of ip interface 2 of network",
                 "False, True, False"},
        Question{"LinkEntries",
                 "(mac addresses of link interfaces of network, name of link interface 2 of network, exists mac "
                 "address of link interface 1 of network, exists link interface 3 of network, family name of link "
                 "interface 1 of network)",
                 "00-1c-42-ab-00-01, en0, False, False, AF_LINK"},
        Question{"IPv6Entries",
                 "(address of it as compressed string, broadcast support of it, exists broadcast address of it, "
                 "loopback of it) of ipv6 interfaces of network",
                 "::1, False, False, True|fe80::1, False, False, False"},
        Question{"EitherKindEntriesInListOrder", "addresses of ipv4or6 interfaces of network",
                 "127.0.0.1|0:0:0:0:0:0:0:1|192.168.1.20|192.168.1.21|fe80:0:0:0:0:0:0:1"},
        Question{"AdapterInterfacesOfIPv4",
                 "(address of it, broadcast support of it, exists broadcast address of it) of ipv4 interfaces of "
                 "network",
                 "127.0.0.1, False, False|192.168.1.20, True, True|192.168.1.21, False, False"},
        Question{"AdapterInterfaceOfTheFirstEthernetAddress",
                 "(address of it, broadcast address of it, cidr address of it, cidr string of it, cidr subnet of it as "
                 "string, subnet address of it, subnet mask of it, mac address of it, multicast support of it, point "
                 "to point of it, up of it, broadcast support of it) of ipv4 interfaces whose (address of it = "
                 "\"192.168.1.20\") of network",
                 "192.168.1.20, 192.168.1.255, 192.168.1.20/24, 192.168.1.0/24, 192.168.1.0/24, 192.168.1.0, "
                 "255.255.255.0, 00-1c-42-ab-00-01, True, False, True, True"},
        Question{"PrimaryInternetConnection",
                 "(name of it, address of it, alias of it) of primary internet connection",
                 "en0, 192.168.1.20, False"}));

TEST(NetworkInspectorsTest, OnlyLoopbackIPv4MeansNoPrimaryConnection) {
  NetworkListFactory const saved = SetNetworkListFactory(&LoopbackOnlyList);
  EXPECT_EQ(Evaluate("exists primary internet connection"), "False");
  EXPECT_EQ(Evaluate("name of ip interface 1 of network"), "lo");
  SetNetworkListFactory(saved);
}

TEST(NetworkInspectorsTest, FamilyNamesFollowTheContentNumbering) {
  struct Case {
    unsigned family;
    char const* name;
  };
  for (Case const c : {Case{0, "AF_UNSPEC"}, Case{2, "AF_INET"}, Case{18, "AF_LINK"}, Case{25, "pseudo_AF_PIP"},
                       Case{26, nullptr}, Case{27, "AF_NDRV"}, Case{30, "AF_INET6"}, Case{36, "AF_RESERVED_36"},
                       Case{37, nullptr}, Case{40, nullptr}, Case{41, "AF_MAX"}, Case{42, nullptr}}) {
    char const* const name = FamilyNameOf(c.family);
    if (c.name) {
      ASSERT_NE(name, nullptr) << c.family;
      EXPECT_STREQ(name, c.name) << c.family;
    } else {
      EXPECT_EQ(name, nullptr) << c.family;
    }
  }
}

}  // namespace

}  // namespace network_inspectors_test
