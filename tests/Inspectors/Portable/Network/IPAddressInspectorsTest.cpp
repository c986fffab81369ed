// What the address, IP version and subnet files register (sizes, parents, which results may be
// reused under an unchanged fingerprint), and the address reading and mapping that other
// inspectors call directly. The answers of the phrases are in tests/QueryTool/golden/addresses.yoq.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Inspectors/Portable/Network/IPVersionInspectors.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"

namespace ip_address_inspectors_test {

using builtin_inspector_test::CastFrom;
using builtin_inspector_test::Find;
using builtin_inspector_test::Type;

namespace {

TEST(IPAddressInspectorsTest, TheThreeTypesShareOneLayout) {
  for (char const* name : {"ipv4or6 address", "ipv4 address", "ipv6 address"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Type(name).ValueSize(), sizeof(IPAddressUnified));
    // Dropping an address value has nothing to free.
    EXPECT_EQ(Type(name).DestroyFunction(), nullptr);
  }
  EXPECT_EQ(Type("ipv4or6 address").Parent(), nullptr);
  EXPECT_EQ(Type("ipv4 address").Parent(), &Type("ipv4or6 address"));
  EXPECT_EQ(Type("ipv6 address").Parent(), &Type("ipv4or6 address"));
  // The count follows the address, so a counted value is read as the address it holds.
  EXPECT_EQ(Type("ipv4 address with multiplicity").Parent(), &Type("ipv4 address"));
  EXPECT_EQ(Type("ipv4or6 address with multiplicity").ValueSize(), 40u);
  EXPECT_EQ(Type("ip version").ValueSize(), 4u);
}

enum class Dependency { Parameters, Unknown };

InspectorFingerprintFunction Expected(Dependency dependency) {
  return dependency == Dependency::Parameters ? &DependsOnlyOnParameters : nullptr;
}

struct PropertyCase {
  char const* object;
  char const* phrase;
  char const* index;
  Dependency dependency;
};
void PrintTo(PropertyCase const& c, std::ostream* os) { *os << '"' << c.phrase << "\" of \"" << c.object << '"'; }

class NetworkPropertyDependencyTest : public testing::TestWithParam<PropertyCase> {};

TEST_P(NetworkPropertyDependencyTest, IsRegisteredWithItsDependency) {
  PropertyCase const& c = GetParam();
  EXPECT_EQ(Find(c.object, c.phrase, c.index).fingerprint, Expected(c.dependency));
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, NetworkPropertyDependencyTest,
    testing::Values(PropertyCase{"", "ipv4 address", "string", Dependency::Parameters},
                    PropertyCase{"", "ipv6 address", "string", Dependency::Parameters},
                    PropertyCase{"", "ipv4or6 address", "string", Dependency::Parameters},
                    PropertyCase{"ipv6 address", "ipv4 part", "", Dependency::Parameters},
                    PropertyCase{"ipv4or6 address", "ipv4 part", "", Dependency::Parameters},
                    PropertyCase{"ipv6 address", "hexadecet", "integer", Dependency::Parameters},
                    PropertyCase{"ipv4or6 address", "hexadecet", "integer", Dependency::Parameters},
                    PropertyCase{"ipv4or6 address", "ip version", "", Dependency::Parameters},
                    PropertyCase{"ipv4 address with multiplicity", "multiplicity", "", Dependency::Parameters},
                    PropertyCase{"", "cidr subnet", "string", Dependency::Parameters},
                    // The named versions and the mask are not declared as pure.
                    PropertyCase{"", "ipv4", "", Dependency::Unknown},
                    PropertyCase{"", "ipv6", "", Dependency::Unknown},
                    PropertyCase{"", "any ip version", "", Dependency::Unknown},
                    PropertyCase{"", "ip version", "integer", Dependency::Unknown},
                    PropertyCase{"cidr subnet", "subnet mask", "", Dependency::Unknown},
                    PropertyCase{"security identifier", "component string", "", Dependency::Unknown}));

struct OperatorCase {
  char const* left;
  std::uint32_t id;
  char const* right;
};
void PrintTo(OperatorCase const& c, std::ostream* os) { *os << c.left << ' ' << c.id << ' ' << c.right; }

class NetworkOperatorDependencyTest : public testing::TestWithParam<OperatorCase> {};

// Every relation depends on its operands alone, the string ones included: reading the text is
// part of the relation.
TEST_P(NetworkOperatorDependencyTest, DependsOnItsOperandsAlone) {
  OperatorCase const& c = GetParam();
  EXPECT_EQ(Type(c.left).BinaryOperator(c.id, Type(c.right)).fingerprint, &DependsOnlyOnParameters);
}

INSTANTIATE_TEST_SUITE_P(
    Relations, NetworkOperatorDependencyTest,
    testing::Values(OperatorCase{"ipv4 address", BinaryOperatorID::Equal, "string"},
                    OperatorCase{"string", BinaryOperatorID::LessThan, "ipv4 address"},
                    OperatorCase{"ipv4or6 address", BinaryOperatorID::LessThanOrEqual, "string"},
                    OperatorCase{"string", BinaryOperatorID::Equal, "ipv4or6 address"},
                    OperatorCase{"ipv6 address", BinaryOperatorID::LessThan, "ipv6 address"},
                    OperatorCase{"ipv4 address", BinaryOperatorID::Equal, "ipv4 address"},
                    OperatorCase{"ip version", BinaryOperatorID::Equal, "ip version"},
                    OperatorCase{"cidr subnet", BinaryOperatorID::Equal, "string"},
                    OperatorCase{"string", BinaryOperatorID::Equal, "cidr subnet"},
                    OperatorCase{"cidr subnet", BinaryOperatorID::Contains, "cidr subnet"},
                    OperatorCase{"cidr subnet", BinaryOperatorID::Contains, "ipv4 address"},
                    OperatorCase{"cidr subnet", BinaryOperatorID::Contains, "ipv6 address"},
                    OperatorCase{"cidr subnet", BinaryOperatorID::Contains, "ipv4or6 address"},
                    OperatorCase{"security identifier", BinaryOperatorID::Equal, "security identifier"}));

TEST(IPAddressInspectorsTest, EveryCastDependsOnItsOperandAlone) {
  struct Case {
    char const* type;
    char const* phrase;
  };
  for (Case const c : {Case{"ipv4 address", "string"}, Case{"ipv6 address", "compressed string with ipv4"},
                       Case{"ipv4or6 address", "string with leading zeros with zone index"},
                       Case{"string", "ipv6 address"}, Case{"string", "ipv4or6 address"},
                       Case{"ipv4 address", "ipv6 address"}, Case{"ipv4 address", "ipv4or6 address"},
                       Case{"ipv6 address", "ipv4or6 address"}, Case{"ip version", "string"},
                       Case{"cidr subnet", "string"}, Case{"security identifier", "string"}}) {
    EXPECT_EQ(CastFrom(c.type, c.phrase).fingerprint, &DependsOnlyOnParameters) << c.type << " as " << c.phrase;
  }
}

// The text of the address read for T, or nothing when the reading refuses it.
template <typename T>
std::optional<std::string> Read(std::string_view text) {
  try {
    T const value = IPAddressFromInspectorString<T>(ConstData(text));
    IPAddressText const written = IPAddressToText(value.Address(), false, Compressed, 0, true);
    return std::string(reinterpret_cast<char const*>(written.begin()), written.size());
  } catch (NoSuchObject const&) {
    return std::nullopt;
  }
}

TEST(IPAddressInspectorsTest, ContentTextIsBoundedBeforeItIsRead) {
  struct Case {
    std::string text;
    std::optional<std::string> asIPv4;
    std::optional<std::string> asIPv6;
  };
  Case const cases[] = {
      // Empty text would read as 0.0.0.0; it is below both bounds.
      {"", std::nullopt, std::nullopt},
      {"::", std::nullopt, "::"},
      {"1.2.3.4", "1.2.3.4", "1.2.3.4"},
      {std::string(24, '0') + "1.2.3.4", "1.2.3.4", "1.2.3.4"},
      {std::string(25, '0') + "1.2.3.4", std::nullopt, "1.2.3.4"},
      {std::string(43, '0') + "1.2.3.4", std::nullopt, "1.2.3.4"},
      {std::string(44, '0') + "1.2.3.4", std::nullopt, std::nullopt},
      {"0:0:0:0:0:0:0:0%abcdefghij", std::nullopt, "::%abcdefghij"},
      // A zone longer than the stored 10 bytes is cut, as long as the text is within bounds.
      {"0:0:0:0:0:0:0:0%abcdefghijklmnopqrstuvwxyz", std::nullopt, "::%abcdefghij"},
      {"255.255.255.255", std::nullopt, std::nullopt},
      {"255.255.255.254", "255.255.255.254", "255.255.255.254"},
      {"::ffff:255.255.255.255", std::nullopt, "::ffff:ffff:ffff"},
      {"::ffff:1.2.3.4", std::nullopt, "::ffff:102:304"},
      {"1.2.3", std::nullopt, std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read<ipv4_inspector_address>(c.text), c.asIPv4);
    EXPECT_EQ(Read<ipv6_inspector_address>(c.text), c.asIPv6);
    EXPECT_EQ(Read<ipv4or6_inspector_address>(c.text), c.asIPv6);
  }
}

TEST(IPAddressInspectorsTest, OnlyAValidIPv4AddressIsMapped) {
  IPAddressUnified const ipv4 = IPAddressUnified::IPv4(10, 1, 2, 3);
  IPAddressUnified const mapped = IP4AddressAsMappedIP6Address(ipv4);
  EXPECT_TRUE(mapped.IsIPv6());
  EXPECT_TRUE(mapped.IsIPv4Mapped());
  EXPECT_TRUE(mapped.mappedEQ(ipv4));
  IPAddressUnified const ipv6 = TextToIPAddress("fe80::1%en0"_cd);
  EXPECT_EQ(IP4AddressAsMappedIP6Address(ipv6), ipv6);
  EXPECT_EQ(IP4AddressAsMappedIP6Address(ipv6).Zone(), "en0"_cd);
  IPAddressUnified invalid = ipv4;
  invalid.SetValid(false);
  IPAddressUnified const kept = IP4AddressAsMappedIP6Address(invalid);
  EXPECT_TRUE(kept.IsIPv4());
  EXPECT_FALSE(kept.IsValid());
}

TEST(IPAddressInspectorsTest, TheVersionOfAnAddressNeedsAValidValue) {
  EXPECT_EQ(ip_version::GetIPVersionFromAddress(IPAddressUnified::IPv4(10, 0, 0, 1)).Code(), 0u);
  EXPECT_EQ(ip_version::GetIPVersionFromAddress(IP4AddressAsMappedIP6Address(IPAddressUnified::IPv4(10, 0, 0, 1)))
                .Code(),
            1u);
  EXPECT_THROW(ip_version::GetIPVersionFromAddress(IPAddressUnified()), NoSuchObject);
}

TEST(IPAddressInspectorsTest, TheExactOrderKeepsKindsApartAndComparesZones) {
  auto const read = [](char const* text) { return ipv4or6_inspector_address(TextToIPAddress(ConstData(std::string_view(text)))); };
  struct Case {
    char const* less;
    char const* greater;
  };
  for (Case const c : {Case{"255.255.255.254", "::"}, Case{"10.1.2.3", "::ffff:10.1.2.3"},
                       Case{"fe80::1", "fe80::1%en0"}, Case{"fe80::1%en0", "fe80::1%en1"},
                       Case{"fe80::1%en", "fe80::1%en0"}, Case{"::ffff:ffff", "1::"}}) {
    SCOPED_TRACE(c.less);
    EXPECT_TRUE(read(c.less) < read(c.greater));
    EXPECT_FALSE(read(c.greater) < read(c.less));
    EXPECT_TRUE(read(c.less) <= read(c.greater));
    EXPECT_FALSE(read(c.greater) <= read(c.less));
    EXPECT_FALSE(read(c.less) == read(c.greater));
    EXPECT_TRUE(read(c.less) <= read(c.less));
    EXPECT_TRUE(read(c.less) == read(c.less));
  }
  // Validity is no part of a value's identity.
  IPAddressUnified invalid = IPAddressUnified::IPv4(1, 2, 3, 4);
  invalid.SetValid(false);
  EXPECT_TRUE(ipv4or6_inspector_address(invalid) == ipv4or6_inspector_address(IPAddressUnified::IPv4(1, 2, 3, 4)));
}

}  // namespace

}  // namespace ip_address_inspectors_test
