#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdint>
#include <limits>
#include <ostream>

#include "Network/ICMP/ICMPMessage.h"
#include "Network/ICMP/ICMPSockets.h"
#include "Network/ICMP/IP4Packet.h"

namespace {

struct MillisecondCase {
  std::int64_t microseconds;
  std::int32_t milliseconds;
  std::int64_t seconds;
  std::int64_t restMicroseconds;
};
void PrintTo(MillisecondCase const& c, std::ostream* out) { *out << c.microseconds << " us"; }

class IntervalConversion : public ::testing::TestWithParam<MillisecondCase> {};

TEST_P(IntervalConversion, TruncatesAndSaturates) {
  MillisecondCase const& c = GetParam();
  EXPECT_EQ(AsIntMillisecond(TimeInterval(c.microseconds)), c.milliseconds);
  timeval const value = AsTimeVal(TimeInterval(c.microseconds));
  EXPECT_EQ(value.tv_sec, c.seconds);
  EXPECT_EQ(value.tv_usec, c.restMicroseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, IntervalConversion,
    ::testing::Values(MillisecondCase{1'500, 1, 0, 1'500}, MillisecondCase{-1'500, -1, 0, -1'500},
                      MillisecondCase{2'500'000, 2'500, 2, 500'000},
                      MillisecondCase{2'147'483'647'000, 2'147'483'647, 2'147'483, 647'000},
                      MillisecondCase{2'147'483'647'001, 2'147'483'647, 2'147'483, 647'001},
                      MillisecondCase{2'147'483'647'000'001, 2'147'483'647, 2'147'483'647, 999'999},
                      MillisecondCase{std::numeric_limits<std::int64_t>::min(), -2'147'483'647,
                                      -2'147'483'647, -999'999}));

TEST(FamiliedSocket, KeepsTheErrorOfASocketThatDidNotOpen) {
  FamiliedSocket const socket(AF_UNIX);
  EXPECT_EQ(socket.Descriptor(), -1);
  EXPECT_EQ(socket.ErrorCode(), EAFNOSUPPORT);
}

TEST(GetUsAnAnswer, DoesNotWaitForTheLargestTimeout) {
  std::vector<SharingPtr<FamiliedSocket>> const sockets{
      SharingPtr<FamiliedSocket>(new FamiliedSocket(AF_UNIX))};
  unsigned char room[64];
  Buffer buffer(Data(room, sizeof room));
  UnifiedSockAddr sender{};
  EXPECT_FALSE(MacintoshPlatform::GetUsAnAnswer(
      sockets, buffer, TimeInterval(std::numeric_limits<std::int64_t>::max()), sender));
  EXPECT_EQ(buffer.FilledLength(), 0u);
}

TEST(ICMPProcessIdentifier, IsTheProcessIdentifierIn16Bits) {
  EXPECT_EQ(MacintoshPlatform::ICMPProcessIdentifier(), static_cast<std::uint16_t>(::getpid()));
}

// Sends one echo request to the address and reads answers until the reply to it arrives (a raw
// socket also sees the request itself come in on the loopback interface).
void EchoRoundTrip(std::int16_t family, IPAddressUnified const& target) {
  SharingPtr<FamiliedSocket> const socket(new FamiliedSocket(family));
  if (socket->Descriptor() == -1) {
    // Only where the system offers no raw socket of the family (no privilege, or a sandbox
    // without raw ICMPv6): the error number is kept.
    EXPECT_NE(socket->ErrorCode(), -1);
    ASSERT_EQ(family, AF_INET6) << "no raw ICMP socket: run the tests as root";
    return;
  }
  bool const v6 = family == AF_INET6;
  MacintoshPlatform::SetOutgoingTimeToLive(socket->Descriptor(), v6, 64);
  MacintoshPlatform::SetReceiveTimeout(socket->Descriptor(), TimeInterval::FromSeconds(5));
  MacintoshPlatform::Bind(socket->Descriptor(), SocketIPAddressNode(target, 0, false));

  std::uint16_t const identifier = MacintoshPlatform::ICMPProcessIdentifier();
  std::uint16_t const sequence = 7 << 8;
  unsigned char echoBytes[20];
  ConstData const address = target.FamilyBytes();
  Data const echoLeft = Data(echoBytes, sizeof echoBytes) << ICMPEcho{identifier, sequence, address};
  unsigned char messageBytes[32];
  Data const messageLeft = Data(messageBytes, sizeof messageBytes)
                           << ICMPMessage(v6 ? ICMPTypes::kV6EchoRequest : ICMPTypes::kEchoRequest, 0,
                                          ConstData(echoBytes, echoLeft.begin()));
  MacintoshPlatform::Send(socket->Descriptor(), target, ConstData(messageBytes, messageLeft.begin()), 0);

  std::vector<SharingPtr<FamiliedSocket>> const sockets{socket};
  for (int packets = 0; packets < 8; ++packets) {
    unsigned char room[1500];
    Buffer buffer(Data(room, sizeof room));
    UnifiedSockAddr sender{};
    ASSERT_TRUE(MacintoshPlatform::GetUsAnAnswer(sockets, buffer, TimeInterval::FromSeconds(5), sender))
        << "no answer to the echo request";
    ConstData arrived = buffer.Filled();
    ICMPMessage message;
    if (v6) {
      arrived >> ICMPMessageIgnoringChecksum{message};
    } else {
      IP4Packet packet;
      arrived >> IP4PacketIgnoringLength{packet};
      message = ICMPMessage(packet.payload);
    }
    if (message.type != (v6 ? ICMPTypes::kV6EchoReply : ICMPTypes::kEchoReply)) continue;
    ICMPEcho echo;
    message.body >> echo;
    if (echo.identifier != identifier) continue;
    EXPECT_EQ(echo.sequence, sequence);
    EXPECT_EQ(echo.data, address);
    EXPECT_EQ(IPAddressUnified(sender), target);
    return;
  }
  FAIL() << "the echo reply did not come";
}

TEST(ICMPEchoOnLoopback, RoundTripsOverIPv4) { EchoRoundTrip(AF_INET, IPAddressUnified::IPv4(127, 0, 0, 1)); }

TEST(ICMPEchoOnLoopback, RoundTripsOverIPv6WhereTheSystemOffersIt) {
  IPAddressUnified::Bytes loopback{};
  loopback[15] = 1;
  EchoRoundTrip(AF_INET6, IPAddressUnified::IPv6(loopback));
}

}  // namespace
