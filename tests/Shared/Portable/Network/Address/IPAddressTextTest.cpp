#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/IPAddressText.h"

namespace ip_address_text_test {

namespace {

std::string S(ConstData text) { return MakeString(text); }
ConstData D(std::string_view text) { return ConstData(text); }

IPAddressUnified Read(std::string_view text) { return TextToIPAddress(D(text)); }

// Every group and the zone: one string that shows family, bytes and zone at once.
std::string Shown(IPAddressUnified const& address) {
  return S(IPAddressToText(address, false, NoLeadingZeros, 0, true));
}

TEST(IPAddressToTextTest, WritesTheFiveStylesOfAnIPv6Address) {
  IPAddressUnified const address = Read("2001:db8::1");
  struct Row {
    enumIPAddressToTextFormat format;
    char const* text;
  };
  Row const rows[] = {
      {LeadingZeros, "2001:0db8:0000:0000:0000:0000:0000:0001"},
      {WithIPv4, "2001:db8:0:0:0:0:0.0.0.1"},
      {Compressed, "2001:db8::1"},
      {CompressedWithIPv4, "2001:db8::0.0.0.1"},
      {NoLeadingZeros, "2001:db8:0:0:0:0:0:1"},
  };
  for (Row const& row : rows)
    EXPECT_EQ(S(IPAddressToText(address, false, row.format)), row.text) << row.format;
}

TEST(IPAddressToTextTest, WritesAnIPv4AddressInIPv6FormFromItsStoredBytes) {
  IPAddressUnified const address = Read("1.2.3.4");
  char const* const expected[] = {"0000:0000:0000:0000:0000:0000:0102:0304", "0:0:0:0:0:0:1.2.3.4",
                                  "::102:304", "::1.2.3.4", "0:0:0:0:0:0:102:304"};
  for (int format = 0; format < 5; ++format)
    EXPECT_EQ(S(IPAddressToText(address, true, enumIPAddressToTextFormat(format))), expected[format])
        << format;
  EXPECT_EQ(S(IPAddressToText(address)), "1.2.3.4");
  EXPECT_EQ(S(IPAddressToText(address, false, Compressed, '-')), "1-2-3-4");
}

TEST(IPAddressToTextTest, CompressesTheFirstLongestRunOfZeroGroups) {
  struct Row {
    char const* address;
    enumIPAddressToTextFormat format;
    char const* text;
  };
  Row const rows[] = {
      {"::ffff:1.2.3.4", WithIPv4, "0:0:0:0:0:ffff:1.2.3.4"},
      {"::ffff:1.2.3.4", Compressed, "::ffff:102:304"},
      {"::ffff:1.2.3.4", CompressedWithIPv4, "::ffff:1.2.3.4"},
      {"::", Compressed, "::"},
      {"::", CompressedWithIPv4, "::0.0.0.0"},
      {"1::", Compressed, "1::"},
      {"1:0:2:3:4:5:6:7", Compressed, "1::2:3:4:5:6:7"},
      {"0:0:1:0:0:1:0:0", Compressed, "::1:0:0:1:0:0"},
      {"1:2:3:4:5:6::", CompressedWithIPv4, "1:2:3:4:5:6:0.0.0.0"},
      {"FE80::ABCD", Compressed, "fe80::abcd"},
      // A leading single zero group stays a group, since "::2:3:4:5:6:7:8" is no address.
      {"0:2:3:4:5:6:7:8", Compressed, "0:2:3:4:5:6:7:8"},
      {"0:2:0:4:5:6:7:8", Compressed, "0:2::4:5:6:7:8"},
      {"0:2:3:4:5:6:1.2.3.4", CompressedWithIPv4, "0:2:3:4:5:6:1.2.3.4"},
      {"0:0:3:4:5:6:7:8", Compressed, "::3:4:5:6:7:8"},
  };
  for (Row const& row : rows)
    EXPECT_EQ(S(IPAddressToText(Read(row.address), false, row.format)), row.text) << row.address;
}

TEST(IPAddressToTextTest, WritesTheZoneOnlyWhenAsked) {
  IPAddressUnified const address = Read("fe80::1%4");
  EXPECT_EQ(S(IPAddressToText(address, false, Compressed, 0, true)), "fe80::1%4");
  EXPECT_EQ(S(IPAddressToText(address, false, Compressed, 0, true, '_')), "fe80::1_4");
  EXPECT_EQ(S(IPAddressToText(address)), "fe80::1");
  // Neither a zone nor a zone separator for IPv4, even in IPv6 form.
  EXPECT_EQ(S(IPAddressToText(Read("1.2.3.4%7"), true, Compressed, 0, true)), "::102:304");
}

TEST(IPAddressToTextTest, AnotherSeparatorNeitherCompressesNorWritesADottedTail) {
  IPAddressUnified const address = Read("fe80::1");
  for (int format = 1; format < 5; ++format)
    EXPECT_EQ(S(IPAddressToText(address, false, enumIPAddressToTextFormat(format), '-')),
              "fe80-0-0-0-0-0-0-1");
  EXPECT_EQ(S(IPAddressToText(address, false, LeadingZeros, '-')), "fe80-0000-0000-0000-0000-0000-0000-0001");
}

TEST(IPAddressToTextTest, TheLongestTextFits) {
  IPAddressUnified const address = Read("ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%abcdefghij");
  std::string const text = S(IPAddressToText(address, false, LeadingZeros, 0, true));
  EXPECT_EQ(text, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff%abcdefghij");
  EXPECT_EQ(S(IPAddressToText(address, false, WithIPv4, 0, true)),
            "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255%abcdefghij");
  EXPECT_EQ(S(IPAddressToText(address, false, WithIPv4, 0, true)).size(), 56u);
}

TEST(TextToIPAddressTest, AcceptsTheseTexts) {
  struct Row {
    char const* text;
    char const* address;  // as Shown writes it
  };
  Row const rows[] = {
      {"1.2.3.4", "1.2.3.4"},
      {"001.002.003.004", "1.2.3.4"},
      {"1.2.3.0004", "1.2.3.4"},
      {"1.2.3.4%5", "1.2.3.4"},
      {"1.2.3.4%", "1.2.3.4"},
      {"1.2.3.4.", "1.2.3.4"},
      {"::", "0:0:0:0:0:0:0:0"},
      {"::1", "0:0:0:0:0:0:0:1"},
      {"1::", "1:0:0:0:0:0:0:0"},
      {"1::2", "1:0:0:0:0:0:0:2"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7:8:", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"::2:3:4:5:6:7", "0:0:2:3:4:5:6:7"},
      {":2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      {"1::3:4:5:6:7:8", "1:0:3:4:5:6:7:8"},
      {"::ffff:1.2.3.4", "0:0:0:0:0:ffff:102:304"},
      {"::1.2.3.4", "0:0:0:0:0:0:102:304"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"fe80::1%en0", "fe80:0:0:0:0:0:0:1%en0"},
      {"fe80::1%", "fe80:0:0:0:0:0:0:1"},
      {"fe80::1%abcdefghijklmn", "fe80:0:0:0:0:0:0:1%abcdefghij"},
      {"FE80::ABCD", "fe80:0:0:0:0:0:0:abcd"},
      {"0000000000001::", "1:0:0:0:0:0:0:0"},
      {"1:2:3:4:5:6:7:8%", "1:2:3:4:5:6:7:8"},
      // A closing "::" before the zone, as the compressed form writes such an address.
      {"fe80::%en0", "fe80:0:0:0:0:0:0:0%en0"},
      {"::%1", "0:0:0:0:0:0:0:0%1"},
      {"1:2:3:4:5:6:7::%x", "1:2:3:4:5:6:7:0%x"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.text);
    IPAddressUnified const address = Read(row.text);
    EXPECT_TRUE(address.IsValid());
    EXPECT_EQ(Shown(address), row.address);
    EXPECT_EQ(TryTextToIPAddress(D(row.text)), address);
  }
  EXPECT_TRUE(Read("1.2.3.4%5").IsIPv4());
  EXPECT_TRUE(Read("::").IsIPv6());
  EXPECT_EQ(S(Read("fe80::1%abcdefghijklmn").Zone()), "abcdefghij");
}

TEST(TextToIPAddressTest, RefusesTheseTexts) {
  char const* const texts[] = {
      "256.1.1.1",
      "1.2.3",
      "1.2.3.4.5",
      "0x1.2.3.4",
      " 1.2.3.4",
      "1..3.4",
      "1.2.3.",
      "10.0.0.1:80",
      "[1.2.3.4]",
      "1.2.3.4/24",
      "1.2.3.4:",
      "::2:3:4:5:6:7:8",
      "1::2::3",
      "1:::2",
      "1:2:3:4:5:6:7:8:9",
      "1",
      "1%en0",
      ":1",
      "1:2",
      "1:2:3:4:5:6:7",
      ":",
      ":::",
      "1:2:3:4:5:6:7:1.2.3.4",
      "10000::",
      "::1.2.3",
      "1.2.3.a",
      "fffffffff::",
      "g::",
      "::1.2.3.4.5",
      "1:2:3:4:5:6:7:8:%x",
      "1:%x",
      "1::2:%x",
  };
  for (char const* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Read(text), NotAnIPAddress);
    IPAddressUnified const tried = TryTextToIPAddress(D(text));
    EXPECT_FALSE(tried.IsValid());
    EXPECT_EQ(tried, IPAddressUnified());
    EXPECT_FALSE(IPAddressUnified::isThisAnIPAddress(D(text)));
  }
}

TEST(TextToIPAddressTest, AZeroByteIsNeverPartOfAnAddress) {
  using namespace std::string_view_literals;
  EXPECT_THROW(Read("1.2\0.3.4"sv), NotAnIPAddress);
  EXPECT_THROW(Read("\0"sv), NotAnIPAddress);
  EXPECT_TRUE(TryTextToIPAddress(D("\0"sv)).IsValid());
  EXPECT_EQ(S(Read("fe80::1%ab\0cd"sv).Zone()), "ab");
}

TEST(TextToIPAddressTest, AnEmptyTextThrowsOrReadsAsAValidZeroAddress) {
  EXPECT_THROW(Read(""), NotAnIPAddress);
  IPAddressUnified const tried = TryTextToIPAddress(ConstData());
  EXPECT_TRUE(tried.IsValid());
  EXPECT_TRUE(tried.IsIPv4());
  EXPECT_EQ(S(IPAddressToText(tried)), "0.0.0.0");
  EXPECT_TRUE(TryUTextToIPAddress(UTF8Ref("")).IsValid());
  EXPECT_THROW(UTextToIPAddress(UTF8Ref("")), NotAnIPAddress);
}

TEST(TextToIPAddressTest, ReadsWhatItWrote) {
  char const* const texts[] = {
      "2001:db8::1", "::ffff:1.2.3.4", "fe80::1%abcdefghij", "1:0:0:1:0:0:0:1", "::",
      "fe80::%en0",  "::%1",           "1:2:3:4:5:6:7:0%x",  "0:2:3:4:5:6:7:8", "0:2:3:4:5:6:1.2.3.4"};
  for (char const* text : texts) {
    IPAddressUnified const address = Read(text);
    for (int format = 0; format < 5; ++format) {
      IPAddressText const written =
          IPAddressToText(address, false, enumIPAddressToTextFormat(format), 0, true);
      EXPECT_EQ(TextToIPAddress(written), address) << text << " " << format;
    }
  }
}

TEST(TextToIPSubnetTest, ReadsAddressAndPrefixLength) {
  IPSubnetUnified const subnet = TextToIPSubnet(D("10.0.0.0/8"));
  EXPECT_EQ(S(IPAddressToText(subnet.Address())), "10.0.0.0");
  EXPECT_EQ(subnet.PrefixLength(), 8);
  EXPECT_EQ(S(IPAddressToText(subnet.Mask())), "255.0.0.0");
  EXPECT_EQ(S(IPSubnetToText(subnet)), "10.0.0.0/8");
  EXPECT_EQ(S(IPSubnetToText(UTextToIPSubnet(UTF8Ref("fe80::/64")))), "fe80::/64");
  EXPECT_EQ(S(IPSubnetToText(TextToIPSubnet(D("fe80::%en0/64")), false, LeadingZeros, 0, true)),
            "fe80:0000:0000:0000:0000:0000:0000:0000%en0/64");
}

TEST(TextToIPSubnetTest, RefusesEachFaultWithItsOwnError) {
  EXPECT_THROW(TextToIPSubnet(D("10.0.0.1/8")), NonCanonicalSubnetAddress);
  EXPECT_THROW(TextToIPSubnet(D("10.0.0.0/264")), SubnetPrefixLengthTooLarge);
  EXPECT_THROW(TextToIPSubnet(D("10.0.0.0/33")), SubnetPrefixLengthTooLarge);
  EXPECT_THROW(TextToIPSubnet(D("::/129")), SubnetPrefixLengthTooLarge);
  EXPECT_THROW(TextToIPSubnet(D("10.0.0.0")), NotAnIPSubnet);
  EXPECT_THROW(TextToIPSubnet(D("10.0.0.0/x")), NotANumeral);
  EXPECT_THROW(TextToIPSubnet(D("10.0.0.0/")), NotANumeral);
  EXPECT_THROW(TextToIPSubnet(D("10.0.0.0/99999999999")), NumeralTooLarge);
  EXPECT_THROW(TextToIPSubnet(D("10.0.0/8")), NotAnIPAddress);
  EXPECT_THROW(TextToIPSubnet(D("/8")), NotAnIPAddress);
  std::string const long_(61, '1');
  EXPECT_THROW(TextToIPSubnet(D(long_)), NotAnIPSubnet);
}

}  // namespace

}  // namespace ip_address_text_test
