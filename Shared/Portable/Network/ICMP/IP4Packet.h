#pragma once
// The IPv4 header and packet (RFC 791): an IPv4 raw socket delivers the whole packet, header
// included. The version, the header length and the header checksum are not stored: they follow
// from the other fields.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Network/Address/IPAddressUnified.h"

class BadIP4Packet : public DebuggableException {};
class IP4PacketTooLong : public DebuggableException {};

struct IP4Header {
  static constexpr std::uint32_t kFixedSize = 20;
  // The header length is counted in 4-bit words of 32 bits.
  static constexpr std::uint32_t kMaximumSize = 60;

  // 20 plus the options rounded up to a multiple of 4.
  std::uint32_t HeaderSize() const {
    return kFixedSize + static_cast<std::uint32_t>(options.size()) + OptionPaddingSize();
  }
  // The zero bytes after the options (0 to 3).
  std::uint32_t OptionPaddingSize() const { return static_cast<std::uint32_t>((4 - options.size() % 4) % 4); }

  std::uint8_t typeOfService = 0;
  std::uint16_t totalLength = 0;
  std::uint16_t identification = 0;
  bool dontFragment = false;
  bool moreFragments = false;
  std::uint16_t fragmentOffset = 0;  // 13 bits
  std::uint8_t timeToLive = 0;
  std::uint8_t protocol = 0;
  IPAddressUnified source;
  IPAddressUnified destination;
  ConstData options;
};

struct IP4Packet {
  // The total length becomes the header size plus the payload length.
  void SetTotalLength();

  IP4Header header;
  ConstData payload;
};

// Reads the whole packet as the header and the rest, without checking the header checksum or
// the total length.
struct IP4PacketIgnoringLength {
  IP4Packet& packet;
};

// BadIP4Packet for fewer than 20 bytes, a version other than 4, a header length below 20 or
// beyond the data; returns the data after the header.
ConstData operator>>(ConstData range, IP4Header& header);
// Also BadIP4Packet for a header checksum that does not verify or a total length shorter than
// the header, and IP4PacketTooLong for a total length beyond the data; returns the data after
// the total length.
ConstData operator>>(ConstData range, IP4Packet& packet);
ConstData operator>>(ConstData range, IP4PacketIgnoringLength target);
// IP4PacketTooLong when the room is short or the options do not fit a header.
Data operator<<(Data room, IP4Header const& header);
Data operator<<(Data room, IP4Packet const& packet);
