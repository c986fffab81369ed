// The subnet functions that the interface, adapter and route inspectors and the agent call
// directly, and containment of subnets the phrases cannot make (an address beyond its prefix,
// a mask with stray bits).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Network/CidrSubnetInspectors.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Network/Address/IPAddressText.h"

namespace cidr_subnet_inspectors_test {

namespace {

IPAddressUnified Address(std::string_view text) { return TextToIPAddress(ConstData(text)); }

// Copies the characters out, since the text object they sit in is local to this function.
std::string Text(IPSubnetUnified const& subnet) {
  IPSubnetText const text = IPSubnetToText(subnet, false, Compressed, 0, true);
  return std::string(reinterpret_cast<char const*>(text.begin()), text.size());
}

std::string Text(inspector_string const& text) { return std::string(text.Bytes().AsStringView()); }

// The class name of what reading throws, or the subnet's text with its zone.
std::string Outcome(std::string_view text, bool normalise) {
  try {
    return Text(CidrSubnetFromText(ConstData(text), normalise));
  } catch (NotAnIPSubnet const&) {
    return "NotAnIPSubnet";
  } catch (NotAnIPAddress const&) {
    return "NotAnIPAddress";
  } catch (NotANumeral const&) {
    return "NotANumeral";
  } catch (NumeralTooLarge const&) {
    return "NumeralTooLarge";
  } catch (NotAValidPrefixLength const&) {
    return "NotAValidPrefixLength";
  }
}

TEST(CidrSubnetInspectorsTest, ReadsSubnetTextAndNormalisesOnRequest) {
  struct Case {
    std::string text;
    std::string normalised;
    std::string asWritten;
  };
  // 60 bytes: the zone beyond its stored 10 bytes is cut, the text is still read.
  std::string const longest = "0000:0000:0000:0000:0000:0000:0000:0001%abcdefghijklmnop/128";
  Case const cases[] = {
      {"10.1.2.3/8", "10.0.0.0/8", "10.1.2.3/8"},
      {"10.1.2.3/32", "10.1.2.3/32", "10.1.2.3/32"},
      {"10.1.2.3/0", "0.0.0.0/0", "10.1.2.3/0"},
      {"fe80::1%en0/64", "fe80::%en0/64", "fe80::1%en0/64"},
      {"::ffff:10.1.2.3/104", "::ffff:a00:0/104", "::ffff:a01:203/104"},
      {"::/128", "::/128", "::/128"},
      {"10.0.0.0/008", "10.0.0.0/8", "10.0.0.0/8"},
      {longest, "::1%abcdefghij/128", "::1%abcdefghij/128"},
      {longest + "0", "NotAnIPSubnet", "NotAnIPSubnet"},
      {"", "NotAnIPSubnet", "NotAnIPSubnet"},
      {"10.0.0.0", "NotAnIPSubnet", "NotAnIPSubnet"},
      {"/8", "NotAnIPAddress", "NotAnIPAddress"},
      {"10.0.0.0 /8", "NotAnIPAddress", "NotAnIPAddress"},
      {"bad/8", "NotAnIPAddress", "NotAnIPAddress"},
      {"10.0.0.0/", "NotANumeral", "NotANumeral"},
      {"10.0.0.0/8/9", "NotANumeral", "NotANumeral"},
      {"10.0.0.0/+8", "NotANumeral", "NotANumeral"},
      {"10.0.0.0/ 8", "NotANumeral", "NotANumeral"},
      {"10.0.0.0/4294967296", "NumeralTooLarge", "NumeralTooLarge"},
      {"10.0.0.0/33", "NotAValidPrefixLength", "NotAValidPrefixLength"},
      // Not cut to eight bits: 264 would otherwise be a prefix of 8.
      {"10.0.0.0/264", "NotAValidPrefixLength", "NotAValidPrefixLength"},
      {"10.0.0.0/4294967295", "NotAValidPrefixLength", "NotAValidPrefixLength"},
      {"::/129", "NotAValidPrefixLength", "NotAValidPrefixLength"},
      {"::ffff:10.0.0.0/33", "::/33", "::ffff:a00:0/33"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text gives the same class name in both columns: normalising changes the address of
    // an accepted subnet, not what is accepted.
    EXPECT_EQ(Outcome(c.text, true), c.normalised);
    EXPECT_EQ(Outcome(c.text, false), c.asWritten);
  }
  // The row with one more character tests the length limit only while this text is exactly 60
  // long: 39 for the address, 1 for the percent sign, 16 for the zone and 4 for "/128".
  EXPECT_EQ(longest.size(), 60u);
}

TEST(CidrSubnetInspectorsTest, TheReadSubnetHoldsTheMaskOfItsPrefix) {
  IPSubnetUnified const subnet = CidrSubnetFromText("10.1.2.3/20"_cd, true);
  EXPECT_EQ(subnet.PrefixLength(), 20u);
  // Twenty one bits fill two bytes and half of the third, hence 240. The address's third byte, 2,
  // lies wholly in the cleared half (2 & 240 = 0), so normalising leaves 10.1.0.0.
  EXPECT_EQ(subnet.Mask(), Address("255.255.240.0"));
  EXPECT_EQ(subnet.Address(), Address("10.1.0.0"));
  IPSubnetUnified const ipv6 = CidrSubnetFromText("fe80::1%en0/10"_cd, true);
  EXPECT_EQ(ipv6.Mask(), Address("ffc0::"));
  // Masking clears address bits only; the zone is carried over.
  EXPECT_EQ(ipv6.Address().Zone(), "en0"_cd);
}

TEST(CidrSubnetInspectorsTest, SubnetTextOfAnAddressAndItsMask) {
  struct Case {
    char const* address;
    char const* mask;
    char const* normalised;
    char const* asGiven;
  };
  for (Case const c : {Case{"192.168.1.23", "255.255.255.0", "192.168.1.0/24", "192.168.1.23/24"},
                       Case{"fe80::1%en0", "ffff:ffff:ffff:ffff::", "fe80::/64", "fe80::1/64"},
                       // Only the leading one bits count.
                       Case{"10.1.2.3", "255.0.255.0", "10.0.2.0/8", "10.1.2.3/8"},
                       // A mask of the other kind masks nothing.
                       Case{"10.1.2.3", "ffff::", "10.1.2.3/16", "10.1.2.3/16"}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Text(IPSubnetInspectorString(Address(c.address), Address(c.mask), true)), c.normalised);
    EXPECT_EQ(Text(IPSubnetInspectorString(Address(c.address), Address(c.mask), false)), c.asGiven);
  }
  // The leading ones of the IPv6 mask are counted even for an IPv4 address: three full groups make
  // 48, more than the 32 bits it has, while the two groups below make exactly 32 and pass.
  EXPECT_THROW(IPSubnetInspectorString(Address("10.1.2.3"), Address("ffff:ffff:ffff::"), true),
               SubnetPrefixLengthTooLarge);
  EXPECT_NO_THROW(IPSubnetInspectorString(Address("10.1.2.3"), Address("ffff:ffff::"), true));
}

// Stores the address and mask as given, with no normalising, so the cases can hold host bits and
// masks with gaps.
cidr_inspector_subnet Subnet(char const* address, char const* mask) {
  return cidr_inspector_subnet(IPSubnetUnified(Address(address), Address(mask)));
}

TEST(CidrSubnetInspectorsTest, SubnetsContainSubnetsByTheirStoredAddresses) {
  struct Case {
    cidr_inspector_subnet outer;
    cidr_inspector_subnet inner;
    bool contains;
  };
  Case const cases[] = {
      {Subnet("10.0.0.0", "255.0.0.0"), Subnet("10.1.0.0", "255.255.0.0"), true},
      {Subnet("10.0.0.0", "255.0.0.0"), Subnet("10.255.255.255", "255.255.255.255"), true},
      {Subnet("10.0.0.0", "255.0.0.0"), Subnet("11.0.0.0", "255.255.0.0"), false},
      {Subnet("10.0.0.0", "255.0.0.0"), Subnet("9.255.0.0", "255.255.0.0"), false},
      {Subnet("10.0.0.0", "255.0.0.0"), Subnet("10.0.0.0", "254.0.0.0"), false},
      {Subnet("10.0.0.0", "255.0.0.0"), Subnet("10.0.0.0", "255.0.0.0"), true},
      // An address beyond its prefix starts the range where it stands.
      {Subnet("10.1.2.3", "255.0.0.0"), Subnet("10.0.0.0", "255.255.0.0"), false},
      {Subnet("10.1.2.3", "255.0.0.0"), Subnet("10.200.0.0", "255.255.0.0"), true},
      // The range ends at the last address of the prefix, whatever the mask's later bits.
      {Subnet("10.0.0.0", "255.0.255.0"), Subnet("10.255.255.0", "255.255.255.0"), true},
      {Subnet("fe80::%en0", "ffff:ffff:ffff:ffff::"), Subnet("fe80::1%en0", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
       true},
      {Subnet("::", "::"), Subnet("0.0.0.0", "0.0.0.0"), false},
      {Subnet("0.0.0.0", "0.0.0.0"), Subnet("::ffff:10.0.0.0", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:0"), false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(Text(c.outer.Subnet()) + " contains " + Text(c.inner.Subnet()));
    EXPECT_EQ(ContainsCidrSubnet(c.outer, c.inner), c.contains);
  }
}

TEST(CidrSubnetInspectorsTest, AnAddressIsInASubnetOfItsKindWhenTheMaskedBytesAgree) {
  struct Case {
    cidr_inspector_subnet subnet;
    char const* address;
    bool contains;
  };
  Case const cases[] = {
      {Subnet("10.0.0.0", "255.0.0.0"), "10.2.3.4", true},
      {Subnet("10.0.0.0", "255.0.0.0"), "11.0.0.0", false},
      // The subnet's own address is masked too.
      {Subnet("10.1.2.3", "255.0.0.0"), "10.0.0.0", true},
      {Subnet("10.0.0.0", "255.0.0.0"), "::ffff:10.0.0.1", false},
      {Subnet("::ffff:10.0.0.0", "ffff:ffff:ffff:ffff:ffff:ffff:ff00:0"), "10.0.0.1", false},
      {Subnet("fe80::%en0", "ffc0::"), "fe80::1%en1", true},
      {Subnet("fe80::", "ffc0::"), "fec0::1", false},
      {Subnet("0.0.0.0", "0.0.0.0"), "255.255.255.255", true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(Text(c.subnet.Subnet()) + " contains " + c.address);
    EXPECT_EQ(Contains(c.subnet, ipv4or6_inspector_address(Address(c.address))), c.contains);
  }
}

TEST(CidrSubnetInspectorsTest, EqualSubnetsShareAddressZoneAndPrefixWhateverTheirMasks) {
  EXPECT_TRUE(Subnet("10.0.0.0", "255.0.0.0") == Subnet("10.0.0.0", "255.0.255.0"));
  EXPECT_FALSE(Subnet("10.0.0.0", "255.0.0.0") == Subnet("10.0.0.0", "255.128.0.0"));
  // Addresses are compared unmasked, so two subnets covering the same addresses are unequal when
  // their host bits differ.
  EXPECT_FALSE(Subnet("10.0.0.0", "255.0.0.0") == Subnet("10.0.0.1", "255.0.0.0"));
  // The zone counts for equality although it does not for containing an address.
  EXPECT_FALSE(Subnet("fe80::", "ffc0::") == Subnet("fe80::%en0", "ffc0::"));
  EXPECT_FALSE(Subnet("::", "::") == Subnet("0.0.0.0", "0.0.0.0"));
}

}  // namespace

}  // namespace cidr_subnet_inspectors_test
