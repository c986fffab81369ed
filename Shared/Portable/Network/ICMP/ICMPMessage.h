#pragma once
// The ICMP message formats for IPv4 and IPv6 (echo request and reply, destination unreachable,
// time exceeded) with the Internet checksum. Readers take a ConstData and return what follows
// what they read; writers take a Data and return the room left. Every view a reader hands out
// lies inside the bytes it was given: the messages come from raw sockets, which deliver whatever
// arrives.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

class ICMPEchoTooShort : public DebuggableException {};
class ICMPEchoTooLong : public DebuggableException {};
class ICMPErrorTooShort : public DebuggableException {};
class BadICMPMessage : public DebuggableException {};
class ICMPMessageTooLong : public DebuggableException {};

// The Internet checksum: the ones' complement of the ones'-complement sum of the data as
// big-endian 16-bit words, a final odd byte counting as a high byte. Bytes that carry a correct
// checksum give 0.
std::uint16_t IP4Checksum(ConstData data);

namespace ICMPTypes {
// IPv4
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kDestinationUnreachable = 3;
constexpr std::uint8_t kEchoRequest = 8;
constexpr std::uint8_t kTimeExceeded = 11;
// IPv6
constexpr std::uint8_t kV6DestinationUnreachable = 1;
constexpr std::uint8_t kV6TimeExceeded = 3;
constexpr std::uint8_t kV6EchoRequest = 128;
constexpr std::uint8_t kV6EchoReply = 129;
}  // namespace ICMPTypes

// Type, code, a checksum and the body that follows it.
struct ICMPMessage {
  ICMPMessage() = default;
  ICMPMessage(std::uint8_t type, std::uint8_t code, ConstData body) : type(type), code(code), body(body) {}
  // Verifies the checksum over all the bytes, then reads them; BadICMPMessage when the checksum
  // does not verify or fewer than 4 bytes are given.
  explicit ICMPMessage(ConstData message);

  std::uint8_t type = 0;
  std::uint8_t code = 0;
  ConstData body;
};

// Reads without looking at the checksum: the system fills in ICMPv6 checksums over a
// pseudo-header this layer never sees.
struct ICMPMessageIgnoringChecksum {
  ICMPMessage& message;
};

// The body of echo requests and replies.
struct ICMPEcho {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  ConstData data;
};

// The body of destination-unreachable and time-exceeded messages: 4 unused bytes, then the
// start of the datagram that caused it.
struct ICMPError {
  ConstData offending;
};

// All of the rest is the message: these return an empty range.
ConstData operator>>(ConstData range, ICMPMessage& message);
ConstData operator>>(ConstData range, ICMPMessageIgnoringChecksum target);
// Writes a zero checksum, and for an IPv4 echo request the checksum of what it wrote; the
// system computes the others that need one. ICMPMessageTooLong when the room is short.
Data operator<<(Data room, ICMPMessage const& message);

ConstData operator>>(ConstData range, ICMPEcho& echo);
Data operator<<(Data room, ICMPEcho const& echo);

ConstData operator>>(ConstData range, ICMPError& error);
