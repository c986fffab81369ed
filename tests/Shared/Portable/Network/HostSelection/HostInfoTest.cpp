/*
 * Checks the stored byte form of a relay host and of the selector entry built on it. Relay()
 * supplies one host with distinct field values; the tests write it into a Buffer, compare the
 * bytes or read them back through a ConstBuffer. Both directions are all or nothing: a buffer that
 * is too short throws and leaves its cursor where it was. The entry adds hop and group data and a
 * counted list of gateway addresses to the host's bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/Address/IPAddressText.h"
#include "Network/HostSelection/HostInfo.h"
#include "tests/Shared/Portable/Network/DNS/DNSTestSupport.h"

namespace host_info_test {

namespace {

using dnstest::W;

IPAddressUnified A(char const* text) { return TextToIPAddress(ConstData(std::string_view(text))); }

HostInfo Relay() {
  HostInfo host;
  host.name = CopiedUString<UTF8>(UTF8Ref("r.corp."));
  // The time is in microseconds and has a fraction of a second, which shows that storing keeps
  // whole seconds.
  host.expiry = Instant(1'700'000'000'123'456);
  host.address = A("fe80::1%en0");
  host.port = 52311;
  host.priority = 1;
  host.weight = 7;
  host.probeHopLimit = 9;
  return host;
}

using dnstest::Str;

// The 47 bytes are a four-byte name length, the name, four bytes of expiry in seconds, 16 address
// bytes, ten zone bytes and three 16-bit numbers, with the high byte first. 0x6553F100 is
// 1,700,000,000 and 0xCC57 is port 52311. An IPv4 address sits in the last four of its 16 bytes.
TEST(HostRecordTest, HasItsStoredByteLayout) {
  HostInfo host = Relay();
  host.address = A("10.0.0.1");
  unsigned char storage[100];
  Buffer out(Data(storage, sizeof storage));
  out << host;
  EXPECT_EQ(FlattenedLength(host), 44u + 7);
  EXPECT_EQ(out.FilledLength(), 40u + 7);
  std::string const expected = W({0x00, 0x00, 0x00, 0x07, "r.corp.", 0x65, 0x53, 0xF1, 0x00}) +
                               std::string(12, '\0') + W({0x0A, 0x00, 0x00, 0x01}) + std::string(10, '\0') +
                               W({0xCC, 0x57, 0x00, 0x01, 0x00, 0x07});
  EXPECT_EQ(Str(out.Filled()), expected);
}

TEST(HostRecordTest, ReadsBackWithoutItsProbeHopLimit) {
  HostInfo const host = Relay();
  unsigned char storage[100];
  Buffer out(Data(storage, sizeof storage));
  out << host;
  ConstBuffer in(out.Filled());
  HostInfo read;
  in >> read;
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(Str(ConstData(read.name.Ref())), "r.corp.");
  // The stored seconds drop the 123,456 microseconds that Relay() had.
  EXPECT_EQ(read.expiry, Instant(1'700'000'000'000'000));
  // The address includes its zone "en0", so equality shows that the fixed zone bytes carry it.
  EXPECT_EQ(read.address, host.address);
  EXPECT_EQ(read.port, 52311);
  EXPECT_EQ(read.priority, 1);
  EXPECT_EQ(read.weight, 7);
  // The hop limit 9 is not stored, so reading leaves 255.
  EXPECT_EQ(read.probeHopLimit, 255);
}

TEST(HostRecordTest, AsksForFourBytesMoreThanItWritesAndWritesNothingWithoutThem) {
  HostInfo const host = Relay();
  unsigned char storage[100] = {};
  // This leaves 50 bytes, enough for the 47 that would be written, but the check asks for the full
  // 51.
  Buffer out(Data(storage, FlattenedLength(host) - 1));
  EXPECT_THROW(out << host, DataTooSmall);
  EXPECT_EQ(out.FilledLength(), 0u);
  // This would be 7, the low byte of the name length, had writing begun before the check.
  EXPECT_EQ(storage[3], 0);
}

TEST(HostRecordTest, RefusesACutRecordWithoutMovingTheCursor) {
  unsigned char storage[100];
  Buffer out(Data(storage, sizeof storage));
  out << Relay();
  // The cuts fall before the first byte, inside the name length, inside the name, and one byte
  // before the end of the 47.
  for (std::uint64_t length : {0u, 3u, 10u, 46u}) {
    ConstBuffer in(out.Filled().First(length));
    HostInfo read;
    EXPECT_THROW(in >> read, ConstDataTooSmall) << length;
    EXPECT_EQ(in.ConsumedLength(), 0u);
  }
  // The length claims almost 4 GiB with three bytes behind it; it must be refused and not wrap
  // around in the bounds check.
  std::string const hugeName = W({0xFF, 0xFF, 0xFF, 0xF0, "abc"});
  ConstBuffer in{ConstData(std::string_view(hugeName))};
  HostInfo read;
  EXPECT_THROW(in >> read, ConstDataTooSmall);
}

TEST(HostRecordTest, StartsAsTheLowestRankedHostOrFromAHost) {
  HostSelectorEntry const none;
  EXPECT_TRUE(none.name.empty());
  EXPECT_EQ(none.expiry, Instant::Never());
  EXPECT_EQ(none.address, IPAddressUnified::IPv4(0, 0, 0, 0));
  EXPECT_EQ(none.priority, 0xFFFF);
  EXPECT_EQ(none.weight, 0);
  EXPECT_EQ(none.knownHops, 255);
  EXPECT_EQ(none.distance, 255);
  // The hop count of 255 exceeds the array, so the view is limited to its 20 elements.
  EXPECT_EQ(none.GatewayAddresses().size(), 20u);
  EXPECT_EQ(none.gatewayAddresses[19], IPAddressUnified::IPv4(0, 0, 0, 0));

  HostSelectorEntry const entry(Relay());
  // An entry made from a host starts with 0 known hops, unlike a default entry with 255, so it has
  // no gateways to show.
  EXPECT_EQ(entry.knownHops, 0);
  EXPECT_EQ(entry.distance, 255);
  EXPECT_EQ(entry.priorityGroupSize, 0u);
  EXPECT_EQ(entry.probeHopLimit, 9);
  EXPECT_EQ(entry.port, 52311);
  EXPECT_TRUE(entry.GatewayAddresses().empty());
}

// Pairs a hop count with the number of gateways stored for it, which is the hop count capped at
// 20: 2 stores 2 and 255 stores 20.
struct GatewayCase {
  std::uint8_t knownHops;
  std::uint64_t written;
};
void PrintTo(GatewayCase const& c, std::ostream* os) { *os << unsigned(c.knownHops); }

class HostSelectorEntryBytesTest : public testing::TestWithParam<GatewayCase> {};

TEST_P(HostSelectorEntryBytesTest, StoresTheKnownGatewaysAndReadsThemBack) {
  HostSelectorEntry entry(Relay());
  entry.knownHops = GetParam().knownHops;
  entry.distance = 4;
  entry.priorityGroupSize = 3;
  entry.priorityGroupWeight = 21;
  for (unsigned i = 0; i < 20; ++i)
    entry.gatewayAddresses[i] = IPAddressUnified::IPv4(10, 0, 0, std::uint8_t(i + 1));
  std::vector<unsigned char> storage(FlattenedLength(entry));
  // The length is the same for each hop count, since it allows for a full list. With 20 gateways
  // the bytes written are 40 + 7 + 14 + 520 = 581, which is exactly this size.
  EXPECT_EQ(storage.size(), 44u + 7 + 530);
  Buffer out(Data(storage.data(), storage.size()));
  out << entry;
  EXPECT_EQ(out.FilledLength(), 40u + 7 + 14 + 26 * GetParam().written);

  ConstBuffer in(out.Filled());
  HostSelectorEntry read;
  in >> read;
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(read.knownHops, GetParam().knownHops);
  EXPECT_EQ(read.distance, 4);
  EXPECT_EQ(read.priorityGroupSize, 3u);
  EXPECT_EQ(read.priorityGroupWeight, 21u);
  EXPECT_EQ(read.probeHopLimit, 255);
  for (unsigned i = 0; i < 20; ++i) {
    EXPECT_EQ(read.gatewayAddresses[i],
              i < GetParam().written ? entry.gatewayAddresses[i] : IPAddressUnified::IPv4(0, 0, 0, 0));
  }
  EXPECT_EQ(read.GatewayAddresses().size(), GetParam().written);

  // One byte less is refused even with no gateways, where 61 bytes would do.
  Buffer tooSmall(Data(storage.data(), storage.size() - 1));
  EXPECT_THROW(tooSmall << entry, DataTooSmall);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostSelectorEntryBytesTest,
                         testing::Values(GatewayCase{0, 0}, GatewayCase{2, 2}, GatewayCase{20, 20},
                                         GatewayCase{255, 20}));

TEST(HostRecordTest, KeepsTheFirstTwentyOfMoreGatewaysAndRefusesAShortList) {
  HostSelectorEntry entry(Relay());
  entry.knownHops = 0;
  // Leaves room for the two addresses beyond the 20 that FlattenedLength() covers.
  std::vector<unsigned char> storage(FlattenedLength(entry) + 2 * 26);
  Buffer out(Data(storage.data(), storage.size()));
  out << entry;
  // Rewrite the count to 22 and append 22 addresses.
  unsigned char* const count = out.Cursor() - 4;
  count[3] = 22;
  for (unsigned i = 0; i < 22; ++i) {
    IPAddressUnified const gateway = IPAddressUnified::IPv4(10, 0, 1, std::uint8_t(i));
    // Writing into Room() does not move the buffer's cursor; AdvanceTo() moves it to the start of
    // what the write left over.
    out.AdvanceTo((out.Room()
                   << IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<IPAddressUnified const>{gateway})
                      .begin());
  }
  ConstBuffer in(out.Filled());
  HostSelectorEntry read;
  in >> read;
  // The two surplus addresses are consumed although they are not kept, so a record behind this one
  // would still be found.
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(read.gatewayAddresses[19], IPAddressUnified::IPv4(10, 0, 1, 19));

  ConstBuffer cut(out.Filled().First(out.FilledLength() - 1));
  EXPECT_THROW(cut >> read, ConstDataTooSmall);
  EXPECT_EQ(cut.ConsumedLength(), 0u);
  // The count becomes 0xFF000016. Times 26 bytes that no longer fits in 32 bits, so the length
  // check must not be done in that width.
  count[0] = 0xFF;
  ConstBuffer huge(out.Filled());
  EXPECT_THROW(huge >> read, ConstDataTooSmall);
}

}  // namespace

}  // namespace host_info_test
