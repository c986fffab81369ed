// Each phrase of the address, IP version and subnet types through the engine, one question per
// behaviour: which registration answers (the type's own or its parent's), what it gives, and
// what ends the evaluation. tests/QueryTool/golden/addresses.yoq shows the same through yoq.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace network_value_phrases_test {

namespace {

// The values joined by "|", or "E: " and the error's text (ArgumentDoesNotExist when a singular
// expression has no value).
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

class NetworkValuePhrasesTest : public testing::TestWithParam<Question> {};

TEST_P(NetworkValuePhrasesTest, Answers) {
  Question const& q = GetParam();
  EXPECT_EQ(Evaluate(q.text), q.answer) << q.text;
}

INSTANTIATE_TEST_SUITE_P(
    TextForms, NetworkValuePhrasesTest,
    testing::Values(
        Question{"IPv6FormsWithoutZone",
                 R"((it as string, it as string with leading zeros, it as string with ipv4, it as compressed string, it as compressed string with ipv4) of ipv6 address "2001:db8:0:0:8:800:200c:417a")",
                 "2001:db8:0:0:8:800:200c:417a, 2001:0db8:0000:0000:0008:0800:200c:417a, "
                 "2001:db8:0:0:8:800:32.12.65.122, 2001:db8::8:800:200c:417a, 2001:db8::8:800:32.12.65.122"},
        Question{"EitherKindFormsWithZone",
                 R"((it as string with zone index, it as string with leading zeros with zone index, it as string with ipv4 with zone index, it as compressed string with zone index, it as compressed string with ipv4 with zone index) of ipv4or6 address "fe80::1%25en0")",
                 "fe80:0:0:0:0:0:0:1%en0, fe80:0000:0000:0000:0000:0000:0000:0001%en0, fe80:0:0:0:0:0:0.0.0.1%en0, "
                 "fe80::1%en0, fe80::0.0.0.1%en0"},
        Question{"EitherKindFormsWithoutZone",
                 R"((it as string, it as string with leading zeros, it as string with ipv4, it as compressed string, it as compressed string with ipv4) of ipv4or6 address "fe80::1%25en0")",
                 "fe80:0:0:0:0:0:0:1, fe80:0000:0000:0000:0000:0000:0000:0001, fe80:0:0:0:0:0:0.0.0.1, fe80::1, "
                 "fe80::0.0.0.1"},
        Question{"IPv6ZoneForms",
                 R"((it as string with zone index, it as string with leading zeros with zone index, it as string with ipv4 with zone index, it as compressed string with ipv4 with zone index, it as string) of ipv6 address "fe80::1%25en0")",
                 "fe80:0:0:0:0:0:0:1%en0, fe80:0000:0000:0000:0000:0000:0000:0001%en0, fe80:0:0:0:0:0:0.0.0.1%en0, "
                 "fe80::0.0.0.1%en0, fe80:0:0:0:0:0:0:1"},
        Question{"IPv4KindIsDottedInEveryForm",
                 R"((it as string, it as string with leading zeros, it as string with ipv4, it as compressed string, it as compressed string with ipv4, it as string with zone index, it as compressed string with ipv4 with zone index) of ipv6 address "10.1.2.3")",
                 "10.1.2.3, 10.1.2.3, 10.1.2.3, 10.1.2.3, 10.1.2.3, 10.1.2.3, 10.1.2.3"},
        Question{"IPv4AddressReachesTheFormsThroughItsParent",
                 R"((it as string, it as string with leading zeros, it as compressed string with ipv4 with zone index) of ipv4 address "10.1.2.3")",
                 "10.1.2.3, 10.1.2.3, 10.1.2.3"},
        Question{"AllZeroCompressed", R"((ipv6 address "::" as compressed string, ipv6 address "::" as compressed string with ipv4))",
                 "::, ::0.0.0.0"}));

INSTANTIATE_TEST_SUITE_P(
    Values, NetworkValuePhrasesTest,
    testing::Values(
        Question{"ReadingBounds",
                 R"((exists ipv4 address "1.2.3.4", exists ipv4 address "0000000000000000000000001.2.3.4", exists ipv4 address "00000000000000000000000001.2.3.4", exists ipv6 address "::", exists ipv6 address "", exists ipv4or6 address ""))",
                 "True, True, False, True, False, False"},
        Question{"LimitedBroadcastIsRefused",
                 R"((exists ipv4 address "255.255.255.255", exists ipv6 address "255.255.255.255", exists ipv4or6 address "255.255.255.255", exists ipv6 address "::ffff:255.255.255.255", exists ipv4 address "255.255.255.254"))",
                 "False, False, False, True, True"},
        Question{"IPv4TakesNoIPv6Text",
                 R"((exists ipv4 address "::ffff:1.2.3.4", exists ipv4 address "::1", ipv6 address "10.1.2.3" as string))",
                 "False, False, 10.1.2.3"},
        Question{"PluralsRead", R"(ipv4 addresses "10.0.0.1")", "10.0.0.1"},
        Question{"CastsFromStrings",
                 R"((("10.1.2.3" as ipv6 address) as string, ("fe80::1" as ipv4or6 address) as compressed string, exists ("255.255.255.255" as ipv4or6 address), exists ("x" as ipv6 address)))",
                 "10.1.2.3, fe80::1, False, False"},
        Question{"IPv4CastsMapIntoIPv6",
                 R"(((ipv4 address "10.1.2.3" as ipv6 address) as compressed string with ipv4, (ipv4 address "10.1.2.3" as ipv4or6 address) as compressed string with ipv4, (ipv6 address "::1" as ipv4or6 address) as compressed string, (ipv6 address "10.1.2.3" as ipv4or6 address) as string))",
                 "::ffff:10.1.2.3, ::ffff:10.1.2.3, ::1, 10.1.2.3"},
        Question{"IPv4Parts",
                 R"((ipv4 part of ipv6 address "2001:db8::c000:201", ipv4 part of ipv4or6 address "10.1.2.3", ipv4 part of ipv4 address "10.9.8.7"))",
                 "192.0.2.1, 10.1.2.3, 10.9.8.7"},
        Question{"Hexadecets",
                 R"((hexadecet 0 of it, hexadecet 1 of it, hexadecet 6 of it, hexadecet 7 of it, exists hexadecet 8 of it, exists hexadecet (-1) of it) of ipv6 address "2001:db8::ff01:7")",
                 "8193, 3512, 65281, 7, False, False"},
        Question{"HexadecetsOfEitherKind",
                 R"((hexadecet 7 of ipv4or6 address "::1", exists hexadecet 0 of ipv4or6 address "10.1.2.3", exists hexadecet 0 of ipv6 address "10.1.2.3", hexadecet 5 of (ipv4 address "1.2.3.4" as ipv6 address)))",
                 "1, False, False, 65535"},
        Question{"VersionsOfAddresses",
                 R"((ip version of ipv4 address "10.1.2.3" as string, ip version of ipv6 address "::1" as string, ip version of ipv6 address "10.1.2.3" as string, ip version of (ipv4 address "10.1.2.3" as ipv4or6 address) as string))",
                 "ipv4, ipv6, ipv4, ipv6"},
        Question{"IPVersions",
                 R"((ipv4 as string, ipv6 as string, any ip version as string, ip version 1 = ipv6, ip version 0 = ipv4, ip version 4294967297 = ipv6, exists (ip version 3 as string), exists (ip version 4 as string), exists ip version (-1), any ip version = ipv4, any ip version = any ip version, ipv4 = ipv6))",
                 "ipv4, ipv6, any ip version, True, True, True, False, False, False, False, True, False"}));

INSTANTIATE_TEST_SUITE_P(
    Orders, NetworkValuePhrasesTest,
    testing::Values(
        Question{"IPv4AgainstStrings",
                 R"((ipv4 address "10.0.0.1" = "10.0.0.1", "10.0.0.1" = ipv4 address "10.0.0.2", ipv4 address "10.0.0.1" < "10.0.0.2", "10.0.0.2" < ipv4 address "10.0.0.1", ipv4 address "10.0.0.1" <= "10.0.0.1", ipv4 address "10.0.0.2" <= "10.0.0.1", "10.0.0.1" <= ipv4 address "10.0.0.1", "10.0.0.2" <= ipv4 address "10.0.0.1"))",
                 "True, False, True, False, True, False, True, False"},
        Question{"IPv4ReadsStringsAsIPv4", R"(ipv4 address "10.0.0.1" = "::ffff:10.0.0.1")", "E: ArgumentDoesNotExist"},
        Question{"IPv4ReadsStringsAsIPv4Reversed", R"("::ffff:10.0.0.1" <= ipv4 address "10.0.0.1")", "E: ArgumentDoesNotExist"},
        Question{"RejectedTextHasNoAnswer", R"(ipv4 address "10.0.0.1" = "not an address")", "E: ArgumentDoesNotExist"},
        Question{"EitherKindAgainstStrings",
                 R"((ipv4or6 address "10.1.2.3" = "::ffff:10.1.2.3", "::ffff:10.1.2.3" = ipv4or6 address "10.1.2.3", ipv4or6 address "10.0.0.1" < "::ffff:10.0.0.2", "::ffff:10.0.0.2" < ipv4or6 address "10.0.0.1", ipv4or6 address "::ffff:10.0.0.2" <= "10.0.0.1", "10.0.0.2" <= ipv4or6 address "::ffff:10.0.0.2"))",
                 "True, True, True, False, False, True"},
        Question{"IPv6AgainstStringsThroughTheParent",
                 R"((ipv6 address "fe80::1%25en0" = "fe80::1", ipv6 address "fe80::1%25en0" = "fe80::1%25en0", ipv6 address "fe80::1%25en0" < "fe80::1%25en1", "::2" < ipv6 address "::1", ipv6 address "::1" < "10.0.0.1"))",
                 "False, True, True, False, False"},
        Question{"ExactOrderBetweenValues",
                 R"((ipv4or6 address "255.255.255.254" < ipv4or6 address "::", ipv4or6 address "10.1.2.3" = ipv4or6 address "::ffff:10.1.2.3", ipv4or6 address "10.1.2.3" < ipv4or6 address "::ffff:10.1.2.3", ipv6 address "::2" <= ipv6 address "::1", ipv6 address "::1" <= ipv6 address "::1", ipv4 address "10.0.0.1" = ipv4 address "10.0.0.1", ipv4 address "10.0.0.2" < ipv4 address "10.0.0.1"))",
                 "True, False, True, False, True, True, False"},
        Question{"UniqueValuesCountInExactOrder",
                 R"((it as string, multiplicity of it) of unique values of (ipv4 address "10.0.0.2"; ipv4 address "10.0.0.1"; ipv4 address "10.0.0.2"))",
                 "10.0.0.1, 1|10.0.0.2, 2"},
        Question{"UniqueValuesKeepKindsApart",
                 R"(unique values of (ipv4or6 address "::ffff:10.1.2.3"; ipv4or6 address "10.1.2.3"; (ipv4 address "10.1.2.3" as ipv4or6 address)))",
                 "10.1.2.3|0:0:0:0:0:ffff:a01:203"},
        Question{"UniqueIPv6Values", R"(multiplicities of unique values of (ipv6 address "::1"; ipv6 address "::1"; ipv6 address "::"))",
                 "1|2"},
        Question{"Extremes",
                 R"(((minimum of (ipv6 address "::1"; ipv6 address "10.0.0.1"; ipv6 address "fe80::1")) as string, (maximum of (ipv4 address "10.0.0.1"; ipv4 address "10.0.0.3"; ipv4 address "10.0.0.2")) as string))",
                 "10.0.0.1, 10.0.0.3"},
        Question{"Extrema",
                 R"((item 0 of it as string, item 1 of it as string) of extrema of (ipv4or6 address "::1"; ipv4or6 address "10.0.0.1"; ipv4or6 address "fe80::1"))",
                 "10.0.0.1, fe80:0:0:0:0:0:0:1"},
        Question{"NoMinimumOfNothing", R"(minimum of (ipv4 addresses "10.0.0.1") whose (false))", "E: ArgumentDoesNotExist"}));

INSTANTIATE_TEST_SUITE_P(
    Subnets, NetworkValuePhrasesTest,
    testing::Values(
        Question{"TextIsNormalised", R"(cidr subnet "10.1.2.3/8" as string)", "10.0.0.0/8"},
        Question{"TextDropsTheZone", R"(cidr subnets "fe80::1%25en0/64" as string)", "fe80::/64"},
        Question{"Masks",
                 R"((subnet mask of cidr subnet "10.0.0.0/8" as string, subnet mask of cidr subnet "fe80::/10" as compressed string))",
                 "255.0.0.0, ffc0::"},
        Question{"EqualsText",
                 R"((cidr subnet "10.1.2.3/8" = "10.9.9.9/8", "10.9.9.9/8" = cidr subnet "10.1.2.3/8", cidr subnet "10.0.0.0/8" = "10.0.0.0/9", "10.0.0.0/9" = cidr subnet "10.0.0.0/8", cidr subnet "fe80::1%25en0/64" = "fe80::/64", cidr subnet "fe80::1%25en0/64" = "fe80::%25en0/64"))",
                 "True, True, False, False, False, True"},
        Question{"EqualsSubnets",
                 R"((cidr subnet "10.0.0.0/8" = cidr subnet "10.255.0.0/8", cidr subnet "10.0.0.0/8" = cidr subnet "11.0.0.0/8", cidr subnet "0.0.0.0/0" = cidr subnet "::/0"))",
                 "True, False, False"},
        Question{"BadTextEndsTheEvaluation", R"(cidr subnet "10.0.0.0/8/9")", "E: NotANumeral"},
        Question{"BadTextEndsAComparison", R"(cidr subnet "10.0.0.0/8" = "10.0.0.0")", "E: NotAnIPSubnet"},
        Question{"BadTextEndsAReversedComparison", R"("bad/8" = cidr subnet "10.0.0.0/8")", "E: NotAnIPAddress"},
        Question{"PrefixBeyondTheWidth", R"(cidr subnet "::/129")", "E: NotAValidPrefixLength"},
        Question{"ContainsSubnets",
                 R"((cidr subnet "10.0.0.0/8" contains cidr subnet "10.1.0.0/16", cidr subnet "10.1.0.0/16" contains cidr subnet "10.0.0.0/8", cidr subnet "10.0.0.0/8" contains cidr subnet "10.0.0.0/7", cidr subnet "::/0" contains cidr subnet "0.0.0.0/0"))",
                 "True, False, False, False"},
        Question{"ContainsAddresses",
                 R"((cidr subnet "10.0.0.0/8" contains ipv4 address "10.2.3.4", cidr subnet "10.0.0.0/8" contains ipv4 address "11.2.3.4", cidr subnet "10.0.0.0/8" contains ipv6 address "::ffff:10.0.0.1", cidr subnet "fe80::/10" contains ipv6 address "fe80::1%25en1", cidr subnet "10.0.0.0/8" contains ipv4or6 address "10.2.3.4", cidr subnet "0.0.0.0/0" contains ipv4or6 address "::"))",
                 "True, False, False, True, True, False"}));

}  // namespace

}  // namespace network_value_phrases_test
