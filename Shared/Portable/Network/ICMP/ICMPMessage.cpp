#include "Network/ICMP/ICMPMessage.h"

std::uint16_t IP4Checksum(ConstData data) {
  // 64-bit arithmetic: a sum of 32-bit words cannot carry out of it for any length a packet has.
  std::uint64_t sum = 0;
  std::uint64_t const n = data.size();
  std::uint64_t i = 0;
  for (; i + 1 < n; i += 2) sum += (std::uint32_t(data[i]) << 8) | data[i + 1];
  if (i < n) sum += std::uint32_t(data[i]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

ICMPMessage::ICMPMessage(ConstData message) { message >> *this; }

ConstData operator>>(ConstData range, ICMPMessage& message) {
  if (IP4Checksum(range) != 0) throw BadICMPMessage();
  return range >> ICMPMessageIgnoringChecksum{message};
}

ConstData operator>>(ConstData range, ICMPMessageIgnoringChecksum target) {
  if (range.size() < 4) throw BadICMPMessage();
  target.message.type = range[0];
  target.message.code = range[1];
  target.message.body = range.From(4);
  return ConstData(range.end(), range.end());
}

Data operator<<(Data room, ICMPMessage const& message) {
  if (room.size() < 4 + message.body.size()) throw ICMPMessageTooLong();
  Data const start = room;
  room = room << BigEndian<1>(message.type) << BigEndian<1>(message.code) << BigEndian<2>(std::uint16_t(0));
  room = room << message.body;
  if (message.type == ICMPTypes::kEchoRequest) {
    std::uint16_t const checksum = IP4Checksum(ConstData(start.begin(), room.begin()));
    start.From(2) << BigEndian<2>(checksum);
  }
  return room;
}

ConstData operator>>(ConstData range, ICMPEcho& echo) {
  if (range.size() < 4) throw ICMPEchoTooShort();
  range = range >> BigEndian<2>(echo.identifier) >> BigEndian<2>(echo.sequence);
  echo.data = range;
  return ConstData(range.end(), range.end());
}

Data operator<<(Data room, ICMPEcho const& echo) {
  if (room.size() < 4 + echo.data.size()) throw ICMPEchoTooLong();
  return room << BigEndian<2>(echo.identifier) << BigEndian<2>(echo.sequence) << echo.data;
}

ConstData operator>>(ConstData range, ICMPError& error) {
  if (range.size() < 4) throw ICMPErrorTooShort();
  error.offending = range.From(4);
  return ConstData(range.end(), range.end());
}
