#include "Network/ICMP/IP4Packet.h"

#include "Network/ICMP/ICMPMessage.h"

void IP4Packet::SetTotalLength() {
  header.totalLength = static_cast<std::uint16_t>(header.HeaderSize() + payload.size());
}

namespace {
IPAddressUnified ReadIPv4(ConstData& range) {
  IPAddressUnified address = IPAddressUnified::IPv4(range[0], range[1], range[2], range[3]);
  range = range.From(4);
  return address;
}

// An IPv4 address is kept in the last 4 of the 16 bytes.
ConstData LastFourBytes(IPAddressUnified const& address) {
  return ConstData(address.AddressBytes().data() + 12, 4);
}
}  // namespace

ConstData operator>>(ConstData range, IP4Header& header) {
  if (range.size() < IP4Header::kFixedSize) throw BadIP4Packet();
  ConstData const all = range;
  std::uint8_t versionAndLength = 0;
  std::uint16_t flagsAndOffset = 0;
  std::uint16_t checksum = 0;
  range = range >> BigEndian<1>(versionAndLength) >> BigEndian<1>(header.typeOfService) >>
          BigEndian<2>(header.totalLength) >> BigEndian<2>(header.identification) >>
          BigEndian<2>(flagsAndOffset) >> BigEndian<1>(header.timeToLive) >> BigEndian<1>(header.protocol) >>
          BigEndian<2>(checksum);
  header.source = ReadIPv4(range);
  header.destination = ReadIPv4(range);
  std::uint32_t const headerLength = (versionAndLength & 0x0F) * 4u;
  if ((versionAndLength >> 4) != 4 || headerLength < IP4Header::kFixedSize || all.size() < headerLength)
    throw BadIP4Packet();
  header.dontFragment = (flagsAndOffset & 0x4000) != 0;
  header.moreFragments = (flagsAndOffset & 0x2000) != 0;
  header.fragmentOffset = flagsAndOffset & 0x1FFF;
  header.options = all.Middle(IP4Header::kFixedSize, headerLength);
  return all.From(headerLength);
}

ConstData operator>>(ConstData range, IP4Packet& packet) {
  ConstData const rest = range >> packet.header;
  std::uint32_t const headerSize = static_cast<std::uint32_t>(range.size() - rest.size());
  if (IP4Checksum(range.First(headerSize)) != 0) throw BadIP4Packet();
  if (packet.header.totalLength < headerSize) throw BadIP4Packet();
  if (range.size() < packet.header.totalLength) throw IP4PacketTooLong();
  packet.payload = range.Middle(headerSize, packet.header.totalLength);
  return range.From(packet.header.totalLength);
}

ConstData operator>>(ConstData range, IP4PacketIgnoringLength target) {
  target.packet.payload = range >> target.packet.header;
  return ConstData(range.end(), range.end());
}

Data operator<<(Data room, IP4Header const& header) {
  std::uint32_t const size = header.HeaderSize();
  if (room.size() < size || size > IP4Header::kMaximumSize) throw IP4PacketTooLong();
  Data const start = room;
  auto const versionAndLength = static_cast<std::uint8_t>(0x40 | (size / 4));
  auto const flagsAndOffset =
      static_cast<std::uint16_t>((header.dontFragment ? 0x4000 : 0) | (header.moreFragments ? 0x2000 : 0) |
                                 (header.fragmentOffset & 0x1FFF));
  room = room << BigEndian<1>(versionAndLength) << BigEndian<1>(header.typeOfService)
              << BigEndian<2>(header.totalLength) << BigEndian<2>(header.identification)
              << BigEndian<2>(flagsAndOffset) << BigEndian<1>(header.timeToLive)
              << BigEndian<1>(header.protocol) << BigEndian<2>(std::uint16_t(0));
  room = room << LastFourBytes(header.source) << LastFourBytes(header.destination);
  room = room << header.options;
  for (std::uint32_t i = 0; i < header.OptionPaddingSize(); ++i) room = room << BigEndian<1>(std::uint8_t(0));
  start.From(10) << BigEndian<2>(IP4Checksum(ConstData(start.begin(), room.begin())));
  return room;
}

Data operator<<(Data room, IP4Packet const& packet) {
  std::uint64_t const needed = packet.header.HeaderSize() + packet.payload.size();
  if (room.size() < packet.header.totalLength || room.size() < needed) throw IP4PacketTooLong();
  return (room << packet.header) << packet.payload;
}
