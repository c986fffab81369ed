#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "Network/ICMP/ICMPMessage.h"
#include "Network/ICMP/IP4Packet.h"

namespace {

using Bytes = std::vector<unsigned char>;

ConstData View(Bytes const& bytes) { return ConstData(bytes.data(), bytes.size()); }

struct ChecksumCase {
  char const* name;
  Bytes data;
  std::uint16_t checksum;
};
void PrintTo(ChecksumCase const& c, std::ostream* out) { *out << c.name; }

class InternetChecksum : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(InternetChecksum, SumsBigEndianWordsInOnesComplement) {
  EXPECT_EQ(IP4Checksum(View(GetParam().data)), GetParam().checksum);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InternetChecksum,
    ::testing::Values(ChecksumCase{"Empty", {}, 0xFFFF}, ChecksumCase{"OddByte", {0x01}, 0xFEFF},
                      ChecksumCase{"Words", {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x220D},
                      ChecksumCase{"Carries", Bytes(4000, 0xFF), 0x0000}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ICMPMessage, AnEchoRequestCarriesAChecksumThatVerifies) {
  unsigned char const address[] = {127, 0, 0, 1};
  unsigned char bodyRoom[8];
  Data const rest = Data(bodyRoom, sizeof bodyRoom) << ICMPEcho{0x1234, 0x4000, ConstData(address, 4)};
  EXPECT_TRUE(rest.empty());
  unsigned char room[16];
  Data const left = Data(room, sizeof room) << ICMPMessage(8, 0, ConstData(bodyRoom, 8));
  ConstData const written(room, left.begin());
  ASSERT_EQ(written.size(), 12u);
  EXPECT_EQ(IP4Checksum(written), 0);

  ICMPMessage const read(written);
  EXPECT_EQ(read.type, 8);
  ICMPEcho echo;
  read.body >> echo;
  EXPECT_EQ(echo.identifier, 0x1234);
  EXPECT_EQ(echo.sequence, 0x4000);
  EXPECT_EQ(echo.data, ConstData(address, 4));

  room[5] ^= 1;
  EXPECT_THROW(ICMPMessage{written}, BadICMPMessage);
}

TEST(ICMPMessage, OtherTypesKeepAZeroChecksum) {
  unsigned char const body[] = {9, 9, 9, 9};
  unsigned char room[8];
  Data(room, sizeof room) << ICMPMessage(128, 0, ConstData(body, 4));
  EXPECT_EQ(room[2], 0);
  EXPECT_EQ(room[3], 0);
  ICMPMessage read;
  ConstData(room, 8) >> ICMPMessageIgnoringChecksum{read};
  EXPECT_EQ(read.type, 128);
  EXPECT_EQ(read.body, ConstData(body, 4));
}

TEST(ICMPMessage, RefusesShortInputAndShortRoom) {
  unsigned char const three[] = {0, 0, 0};
  ICMPMessage message;
  EXPECT_THROW(ConstData(three, 3) >> ICMPMessageIgnoringChecksum{message}, BadICMPMessage);
  unsigned char room[5];
  EXPECT_THROW(Data(room, 5) << ICMPMessage(8, 0, ConstData(three, 3)), ICMPMessageTooLong);
  ICMPEcho echo;
  EXPECT_THROW(ConstData(three, 3) >> echo, ICMPEchoTooShort);
  EXPECT_THROW((Data(room, 5) << ICMPEcho{1, 2, ConstData(three, 2)}), ICMPEchoTooLong);
}

TEST(ICMPError, HoldsWhatFollowsFourUnusedBytes) {
  unsigned char const bytes[] = {0, 0, 0, 0, 0x45, 0x00};
  ICMPError error;
  ConstData(bytes, 4) >> error;
  EXPECT_TRUE(error.offending.empty());
  ConstData(bytes, 6) >> error;
  EXPECT_EQ(error.offending, ConstData(bytes + 4, 2));
  EXPECT_THROW(ConstData(bytes, 3) >> error, ICMPErrorTooShort);
}

// A valid packet: header of 20 bytes plus options, then the payload.
Bytes WrittenPacket(Bytes const& options, Bytes const& payload) {
  IP4Packet packet;
  packet.header.timeToLive = 64;
  packet.header.protocol = 1;
  packet.header.identification = 0xBEEF;
  packet.header.dontFragment = true;
  packet.header.fragmentOffset = 0x123;
  packet.header.source = IPAddressUnified::IPv4(10, 0, 0, 1);
  packet.header.destination = IPAddressUnified::IPv4(10, 0, 0, 2);
  packet.header.options = View(options);
  packet.payload = View(payload);
  packet.SetTotalLength();
  Bytes bytes(packet.header.totalLength);
  Data const left = Data(bytes.data(), bytes.size()) << packet;
  EXPECT_TRUE(left.empty());
  return bytes;
}

TEST(IP4Packet, ReadsBackWhatWasWritten) {
  Bytes const options = {1, 1, 1};
  Bytes const payload = {8, 0, 0, 0, 1, 2};
  Bytes bytes = WrittenPacket(options, payload);
  ASSERT_EQ(bytes.size(), 24u + 6u);
  EXPECT_EQ(bytes[0], 0x46);
  bytes.push_back(0xAA);  // beyond the total length
  IP4Packet read;
  ConstData const rest = View(bytes) >> read;
  EXPECT_EQ(rest.size(), 1u);
  EXPECT_EQ(read.header.HeaderSize(), 24u);
  EXPECT_EQ(read.header.OptionPaddingSize(), 0u);
  EXPECT_EQ(read.header.options, ConstData(bytes.data() + 20, 4));
  EXPECT_EQ(read.payload, View(payload));
  EXPECT_TRUE(read.header.dontFragment);
  EXPECT_FALSE(read.header.moreFragments);
  EXPECT_EQ(read.header.fragmentOffset, 0x123);
  EXPECT_EQ(read.header.identification, 0xBEEF);
  EXPECT_EQ(read.header.timeToLive, 64);
  EXPECT_EQ(read.header.source, IPAddressUnified::IPv4(10, 0, 0, 1));
  EXPECT_EQ(read.header.destination, IPAddressUnified::IPv4(10, 0, 0, 2));
}

struct BadPacket {
  char const* name;
  std::size_t cut;     // bytes of the written packet kept
  std::size_t offset;  // byte changed, when below the cut
  unsigned char value;
  bool tooLong;  // IP4PacketTooLong rather than BadIP4Packet
};
void PrintTo(BadPacket const& c, std::ostream* out) { *out << c.name; }

class BadIP4Packets : public ::testing::TestWithParam<BadPacket> {};

TEST_P(BadIP4Packets, AreRefused) {
  BadPacket const& c = GetParam();
  Bytes bytes = WrittenPacket({}, {1, 2, 3, 4, 5, 6, 7, 8});
  bytes.resize(c.cut);
  if (c.offset < bytes.size()) bytes[c.offset] = c.value;
  IP4Packet packet;
  if (c.tooLong) {
    EXPECT_THROW(View(bytes) >> packet, IP4PacketTooLong);
  } else {
    EXPECT_THROW(View(bytes) >> packet, BadIP4Packet);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadIP4Packets,
                         ::testing::Values(BadPacket{"ShorterThanAHeader", 19, 99, 0, false},
                                           BadPacket{"OptionsBeyondTheData", 20, 0, 0x46, false},
                                           BadPacket{"Version6", 28, 0, 0x65, false},
                                           BadPacket{"HeaderBelow20", 28, 0, 0x44, false},
                                           BadPacket{"WrongChecksum", 28, 8, 1, false},
                                           BadPacket{"TotalLengthBeyondTheData", 27, 99, 0, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(IP4Packet, TakesEverythingWhenIgnoringTheLength) {
  Bytes bytes = WrittenPacket({}, {1, 2, 3, 4});
  bytes.resize(22);
  IP4Packet packet;
  EXPECT_TRUE((View(bytes) >> IP4PacketIgnoringLength{packet}).empty());
  EXPECT_EQ(packet.payload, ConstData(bytes.data() + 20, 2));
}

TEST(IP4Packet, RefusesATotalLengthShorterThanItsHeader) {
  Bytes bytes = WrittenPacket({}, {});
  bytes[3] = 10;  // total length 10
  bytes[10] = bytes[11] = 0;
  std::uint16_t const checksum = IP4Checksum(View(bytes));
  bytes[10] = static_cast<unsigned char>(checksum >> 8);
  bytes[11] = static_cast<unsigned char>(checksum);
  IP4Packet packet;
  EXPECT_THROW(View(bytes) >> packet, BadIP4Packet);
}

TEST(IP4Header, RefusesShortRoomAndOptionsBeyondAHeader) {
  IP4Header header;
  Bytes options(41, 1);
  header.options = View(options);
  Bytes room(100);
  EXPECT_THROW(Data(room.data(), room.size()) << header, IP4PacketTooLong);
  header.options = ConstData();
  EXPECT_THROW(Data(room.data(), 19) << header, IP4PacketTooLong);
}

}  // namespace
