// What an ICMP raw socket delivers: an IPv4 packet, or an ICMPv6 message on its own. Every
// reader of the packet and of the message inside must stay within the bytes it was given, and
// what reads must write back as the same bytes.

#include <vector>

#include "Network/ICMP/ICMPMessage.h"
#include "Network/ICMP/IP4Packet.h"
#include "fuzz/FuzzInput.h"

namespace {

// Equal but for the checksum at the offset: ones' complement has two zeros, 0x0000 and 0xffff,
// and a checksum field verifies with either, so the writer may choose the other one.
bool SameBut(ConstData a, ConstData b, std::size_t checksumOffset) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && i != checksumOffset && i != checksumOffset + 1) return false;
  return true;
}

bool Within(ConstData part, ConstData whole) {
  return part.empty() || (part.begin() >= whole.begin() && part.end() <= whole.end());
}

void ReadMessage(ConstData bytes, bool verified) {
  ICMPMessage message;
  try {
    if (verified) {
      bytes >> message;
    } else {
      bytes >> ICMPMessageIgnoringChecksum{message};
    }
  } catch (BadICMPMessage const&) {
    return;
  }
  fuzz::Check(Within(message.body, bytes), "a message body lies outside the message");
  ICMPEcho echo;
  try {
    message.body >> echo;
    fuzz::Check(Within(echo.data, message.body), "echo data lies outside the body");
    std::vector<unsigned char> room(message.body.size());
    Data const left = Data(room.data(), room.size()) << echo;
    fuzz::Check(left.empty() && ConstData(room.data(), room.size()) == message.body,
                "an echo does not write back as it was read");
  } catch (ICMPEchoTooShort const&) {
  }
  ICMPError error;
  try {
    message.body >> error;
    fuzz::Check(Within(error.offending, message.body), "the offending datagram lies outside the body");
    IP4Packet inner;
    error.offending >> IP4PacketIgnoringLength{inner};
  } catch (DebuggableException const&) {
  }
  if (verified && message.type == ICMPTypes::kEchoRequest) {
    std::vector<unsigned char> room(bytes.size());
    Data(room.data(), room.size()) << message;
    ConstData const written(room.data(), room.size());
    fuzz::Check(SameBut(written, bytes, 2) && IP4Checksum(written) == 0,
                "an echo request does not write back as it was read");
  }
}

void ReadPacket(ConstData bytes) {
  IP4Packet packet;
  try {
    ConstData const rest = bytes >> packet;
    fuzz::Check(Within(packet.payload, bytes) && Within(packet.header.options, bytes) && Within(rest, bytes),
                "a packet part lies outside the packet");
    // The reserved flag bit is not kept, so only packets without it write back byte for byte.
    if ((bytes[6] & 0x80) == 0) {
      std::vector<unsigned char> room(packet.header.totalLength);
      Data(room.data(), room.size()) << packet;
      ConstData const written(room.data(), room.size());
      fuzz::Check(SameBut(written, bytes.First(packet.header.totalLength), 10) &&
                      IP4Checksum(written.First(packet.header.HeaderSize())) == 0,
                  "a packet does not write back as it was read");
    }
    ReadMessage(packet.payload, true);
  } catch (BadIP4Packet const&) {
  } catch (IP4PacketTooLong const&) {
  }
  try {
    bytes >> IP4PacketIgnoringLength{packet};
    fuzz::Check(Within(packet.payload, bytes), "a payload lies outside the packet");
    ReadMessage(packet.payload, false);
  } catch (BadIP4Packet const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const bytes = input.Rest();
  if (choice % 2u == 0) {
    ReadPacket(bytes);
  } else {
    ReadMessage(bytes, false);
  }
  return 0;
}
