#include <gtest/gtest.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <string_view>

#include "Network/Address/IPAddressText.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/Address/UnifiedSockAddr.h"

namespace {

IPAddressUnified A(std::string_view text) { return TextToIPAddress(ConstData(text)); }
std::string T(IPAddressUnified const& address) {
  return MakeString(IPAddressToText(address, false, Compressed, 0, true));
}

TEST(IPAddressUnifiedTest, ComesFromASocketAddressOfEitherFamily) {
  UnifiedSockAddr socketAddress;
  std::memset(&socketAddress, 0, sizeof socketAddress);
  socketAddress.v4.sin_family = AF_INET;
  socketAddress.v4.sin_addr.s_addr = htonl(0x0A000001);
  EXPECT_EQ(T(IPAddressUnified(socketAddress)), "10.0.0.1");
  EXPECT_TRUE(IPAddressUnified(socketAddress).IsValid());

  std::memset(&socketAddress, 0, sizeof socketAddress);
  socketAddress.v6.sin6_family = AF_INET6;
  socketAddress.v6.sin6_addr.s6_addr[0] = 0xFE;
  socketAddress.v6.sin6_addr.s6_addr[1] = 0x80;
  socketAddress.v6.sin6_addr.s6_addr[15] = 1;
  socketAddress.v6.sin6_scope_id = 4;
  EXPECT_EQ(T(IPAddressUnified(socketAddress)), "fe80::1%4");
  socketAddress.v6.sin6_scope_id = 4294967295u;
  EXPECT_EQ(T(IPAddressUnified(socketAddress)), "fe80::1%4294967295");
  socketAddress.v6.sin6_scope_id = 0;
  EXPECT_EQ(T(IPAddressUnified(socketAddress)), "fe80::1");

  socketAddress.generic.sa_family = AF_UNIX;
  EXPECT_FALSE(IPAddressUnified(socketAddress).IsValid());
}

TEST(IPAddressUnifiedTest, MapsAndUnmapsIPv4) {
  IPAddressUnified address = A("10.0.0.1");
  EXPECT_TRUE(address.mapIPV4IntoIPV6());
  EXPECT_EQ(T(address), "::ffff:a00:1");
  EXPECT_FALSE(address.mapIPV4IntoIPV6());
  EXPECT_TRUE(address.unmapToIPV4());
  EXPECT_EQ(T(address), "10.0.0.1");
  EXPECT_FALSE(address.unmapToIPV4());
  IPAddressUnified invalid;
  EXPECT_FALSE(invalid.mapIPV4IntoIPV6());
  IPAddressUnified mappedWithZone = A("::ffff:1.2.3.4%en0");
  EXPECT_TRUE(mappedWithZone.unmapToIPV4());
  EXPECT_EQ(T(mappedWithZone), "1.2.3.4");
}

TEST(IPAddressUnifiedTest, NormalisesOnlyUnzonedAddressesWithTwelveZeroBytes) {
  struct Row {
    char const* before;
    char const* after;
  };
  Row const rows[] = {{"::1", "0.0.0.1"},
                      {"::", "0.0.0.0"},
                      {"::102:304", "1.2.3.4"},
                      {"::1%en0", "::1%en0"},
                      {"::ffff:1.2.3.4", "::ffff:102:304"},
                      {"1.2.3.4", "1.2.3.4"}};
  for (Row const& row : rows) {
    IPAddressUnified address = A(row.before);
    address.normalizeAddressToIPV4IfPossible();
    EXPECT_EQ(T(address), row.after) << row.before;
  }
}

TEST(IPAddressUnifiedTest, KnowsExactlyTheLoopbackAddresses) {
  for (char const* text : {"127.0.0.1", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(A(text).isLoopbackAddress()) << text;
  for (char const* text : {"127.0.0.2", "::1%1", "::2", "1::1", "::ffff:127.0.0.2", "0.0.0.1"})
    EXPECT_FALSE(A(text).isLoopbackAddress()) << text;
}

TEST(IPAddressUnifiedTest, PrefersTheLoopbackOfTheFirstFamilyTried) {
  IPAddressUnified address;
  address.LocalLoopbackPreferredFamily(IPV6ThenIPV4);
  EXPECT_EQ(T(address), "::1");
  address.LocalLoopbackPreferredFamily(IPV4ThenIPV6);
  EXPECT_EQ(T(address), "127.0.0.1");
  address.LocalLoopbackPreferredFamily(OnlyIPV6);
  EXPECT_EQ(T(address), "::1");
  address.LocalLoopbackPreferredFamily(ResolveHostAddressesOrderingMode(17));
  EXPECT_EQ(T(address), "127.0.0.1");
  EXPECT_EQ(MakeString(IPAddressUnified::LocalLoopbackPreferredFamilyString(OnlyIPV6, true)), "[::1]");
  EXPECT_EQ(MakeString(IPAddressUnified::LocalLoopbackPreferredFamilyString(IPV6ThenIPV4, false)), "::1");
  EXPECT_EQ(MakeString(IPAddressUnified::LocalLoopbackPreferredFamilyString(OnlyIPV4, true)), "127.0.0.1");
}

TEST(IPAddressUnifiedTest, MakesSubnetMasks) {
  IPAddressUnified const v4 = A("10.1.2.3");
  struct Row {
    unsigned prefix;
    char const* mask;
  };
  Row const rows[] = {{0, "0.0.0.0"}, {8, "255.0.0.0"}, {20, "255.255.240.0"}, {32, "255.255.255.255"}};
  for (Row const& row : rows) {
    IPAddressUnified const mask = v4.createSubnetMask(row.prefix, true);
    EXPECT_EQ(T(mask), row.mask) << row.prefix;
    EXPECT_EQ(mask.prefixLengthOfMask(), row.prefix);
  }
  EXPECT_THROW(v4.createSubnetMask(33, true), NotAValidPrefixLength);
  EXPECT_EQ(T(v4.createSubnetMask(33, false)), "255.255.255.255");

  IPAddressUnified const v6 = A("fe80::1%en0");
  EXPECT_EQ(T(v6.createSubnetMask(64, true)), "ffff:ffff:ffff:ffff::");
  EXPECT_EQ(T(v6.createSubnetMask(127, true)), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe");
  EXPECT_EQ(v6.createSubnetMask(128, true).prefixLengthOfMask(), 128u);
  EXPECT_THROW(v6.createSubnetMask(129, true), NotAValidPrefixLength);
  EXPECT_EQ(A("255.255.0.255").prefixLengthOfMask(), 16u);
}

TEST(IPAddressUnifiedTest, MasksAndUnifiesWithinOneFamily) {
  IPAddressUnified const address = A("192.168.1.77");
  IPAddressUnified const mask = A("255.255.255.0");
  EXPECT_EQ(T(address.maskThisAddress(mask, false)), "192.168.1.0");
  EXPECT_EQ(T(address.maskThisAddress(mask, true)), "0.0.0.77");
  EXPECT_EQ(T(address.maskThisAddress(16, false)), "192.168.0.0");
  EXPECT_EQ(T(address.unifyThisAddress(mask, true)), "192.168.1.255");
  EXPECT_EQ(T(address.unifyThisAddress(mask, false)), "255.255.255.77");
  IPAddressUnified const v6Mask = A("ffff::");
  EXPECT_EQ(address.maskThisAddress(v6Mask, false), address);
  EXPECT_EQ(address.unifyThisAddress(v6Mask, false), address);
  EXPECT_EQ(T(A("fe80::1:2").maskThisAddress(112, false)), "fe80::1:0");
}

TEST(IPAddressUnifiedTest, MakesBroadcastAddresses) {
  IPAddressUnified const address = A("192.168.1.77");
  EXPECT_EQ(T(address.createBroadcastAddress(A("255.255.255.0"), 0, 0)), "192.168.1.255");
  EXPECT_EQ(T(address.createBroadcastAddress(A("ffff::"), 0, 0)), "255.255.255.255");
  EXPECT_EQ(T(A("fe80::1").createBroadcastAddress(A("ffff::"), 2, 1)), "ff02::1");
  EXPECT_EQ(A("255.255.255.0").BroadcastAddressCountOfThisMask(), 255u);
  EXPECT_EQ(A("255.255.0.0").BroadcastAddressCountOfThisMask(), 65535u);
}

TEST(IPAddressUnifiedTest, IncrementsWithinItsFamilyBytes) {
  struct Row {
    char const* before;
    std::uint32_t n;
    char const* after;
  };
  Row const rows[] = {
      {"10.0.0.255", 1, "10.0.1.0"},
      {"255.255.255.255", 1, "0.0.0.0"},
      {"10.0.0.1", 0x1000000, "11.0.0.1"},
      {"10.0.0.0", 0xFFFFFFFF, "9.255.255.255"},
      {"::ffff", 1, "::1:0"},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 1, "::"},
  };
  for (Row const& row : rows) {
    IPAddressUnified address = A(row.before);
    address.incrementAddress(row.n);
    EXPECT_EQ(T(address), row.after) << row.before;
  }
}

TEST(IPAddressUnifiedTest, ComparesPlainlyOrWithMappedAddressesAsIPv4) {
  IPAddressUnified const v4 = A("10.0.0.1");
  IPAddressUnified const mapped = A("::ffff:10.0.0.1");
  EXPECT_TRUE(v4.mappedEQ(mapped));
  EXPECT_TRUE(mapped.mappedEQ(v4));
  EXPECT_FALSE(v4 == mapped);
  EXPECT_FALSE(mapped.mappedEQ(A("::a00:1")));
  EXPECT_FALSE(A("fe80::1%a").mappedEQ(A("fe80::1%b")));
  EXPECT_TRUE(A("fe80::1%a").mappedEQ(A("fe80::1%a")));

  EXPECT_TRUE(v4.mappedLT(A("::1")));
  EXPECT_TRUE(v4 < A("::1"));
  // A mapped address sorts among IPv4 addresses in the mapped order only.
  EXPECT_TRUE(mapped.mappedLT(A("10.0.0.2")));
  EXPECT_FALSE(mapped < A("10.0.0.2"));
  EXPECT_FALSE(mapped.mappedLT(v4));
  EXPECT_FALSE(v4.mappedLT(mapped));
  EXPECT_TRUE(A("::1").mappedLT(mapped));
  EXPECT_TRUE(A("fe80::1%a") < A("fe80::1%b"));
  EXPECT_TRUE(A("fe80::1") < A("fe80::1%a"));
  EXPECT_FALSE(A("fe80::2") < A("fe80::1%a"));

  // Validity is not part of equality.
  IPAddressUnified invalidCopy = v4;
  invalidCopy.SetValid(false);
  EXPECT_EQ(invalidCopy, v4);
}

TEST(IPAddressUnifiedTest, StreamsVariableSizedAddresses) {
  unsigned char bytes[16];
  Data room(bytes, sizeof bytes);
  IPAddressUnified const v4 = A("1.2.3.4");
  EXPECT_EQ((room << IPAddressUnified::VariableSizedAddressOnlyStreamer<decltype(v4)>{v4}).size(), 12u);
  EXPECT_EQ(MakeString(ConstData(bytes, 4)), std::string("\x01\x02\x03\x04", 4));

  IPAddressUnified read = A("0.0.0.0");  // the family says how many bytes to read
  ConstData const rest = ConstData(bytes, 6) >> IPAddressUnified::VariableSizedAddressOnlyStreamer<decltype(read)>{read};
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_EQ(T(read), "1.2.3.4");

  // From a range an IPv6 result stays IPv6; from a cursor it is normalised.
  std::memset(bytes, 0, sizeof bytes);
  bytes[15] = 1;
  IPAddressUnified v6 = A("::");
  (void)(ConstData(bytes, 16) >> IPAddressUnified::VariableSizedAddressOnlyStreamer<decltype(v6)>{v6});
  EXPECT_EQ(T(v6), "::1");
  ConstBuffer cursor(ConstData(bytes, 16));
  cursor >> IPAddressUnified::VariableSizedAddressOnlyStreamer<decltype(v6)>{v6};
  EXPECT_TRUE(cursor.AtEnd());
  EXPECT_EQ(T(v6), "0.0.0.1");

  IPAddressUnified unchanged = A("::2");
  EXPECT_THROW((void)(ConstData(bytes, 15) >> IPAddressUnified::VariableSizedAddressOnlyStreamer<decltype(unchanged)>{unchanged}),
               ConstDataTooSmall);
  ConstBuffer shortCursor(ConstData(bytes, 15));
  EXPECT_THROW(shortCursor >> IPAddressUnified::VariableSizedAddressOnlyStreamer<decltype(unchanged)>{unchanged},
               ConstDataTooSmall);
  EXPECT_EQ(shortCursor.ConsumedLength(), 0u);
  EXPECT_EQ(T(unchanged), "::2");
}

TEST(IPAddressUnifiedTest, StreamsFixedSizeAddressesWithAndWithoutZone) {
  unsigned char bytes[IPAddressUnified::kFixedSizeWithZone];
  IPAddressUnified const zoned = A("fe80::1%abcdefghij");
  Data const rest = Data(bytes, sizeof bytes)
                    << IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<decltype(zoned)>{zoned};
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(MakeString(ConstData(bytes + 16, 10)), "abcdefghij");
  IPAddressUnified read;
  (void)(ConstData(bytes, sizeof bytes) >> IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<decltype(read)>{read});
  EXPECT_EQ(read, zoned);

  IPAddressUnified const v4 = A("1.2.3.4");
  (void)(Data(bytes, sizeof bytes) << IPAddressUnified::FixedSizeAddressOnlyStreamer<decltype(v4)>{v4});
  EXPECT_EQ(MakeString(ConstData(bytes, 16)), std::string(12, '\0') + "\x01\x02\x03\x04");
  (void)(ConstData(bytes, 16) >> IPAddressUnified::FixedSizeAddressOnlyStreamer<decltype(read)>{read});
  EXPECT_EQ(read, v4);
  EXPECT_TRUE(read.IsValid());
  EXPECT_THROW((void)(ConstData(bytes, 25) >> IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<decltype(read)>{read}),
               ConstDataTooSmall);
}

TEST(IPSubnetUnifiedTest, RefusesHostBitsOnlyForIPv4) {
  EXPECT_THROW(IPSubnetUnified(A("10.0.0.1"), 24), NonCanonicalSubnetAddress);
  EXPECT_EQ(IPSubnetUnified(A("10.0.0.0"), 24).PrefixLength(), 24);
  EXPECT_EQ(IPSubnetUnified(A("fe80::1"), 64).PrefixLength(), 64);
  EXPECT_THROW(IPSubnetUnified(A("10.0.0.0"), 33), SubnetPrefixLengthTooLarge);
  EXPECT_THROW(IPSubnetUnified(A("::"), 129), SubnetPrefixLengthTooLarge);
}

TEST(IPSubnetUnifiedTest, TakesThePrefixLengthFromAMask) {
  IPSubnetUnified const subnet(A("10.1.0.0"), A("255.255.0.255"));
  EXPECT_EQ(subnet.PrefixLength(), 16);
  EXPECT_EQ(T(subnet.Mask()), "255.255.0.255");
  EXPECT_THROW(IPSubnetUnified(A("10.1.0.0"), A("ffff:ffff:ffff::")), SubnetPrefixLengthTooLarge);
}

}  // namespace
