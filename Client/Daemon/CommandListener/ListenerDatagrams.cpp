/*
 * Classifies one message by its five-byte magic and decodes it into a ListenerDatagram, whose kind
 * stays Ignored until a form has passed its checks. ParseListenerDatagram tries the forms in turn:
 * the fixed-length ones go through IsForm, and the two that carry text share ReadTextForm, which
 * checks the lengths stated in the message. ParsePersistentSocket cuts a byte stream into messages
 * that end in the trailer those forms require, and MakeMagicPacketDatagram writes the form that
 * the magic packet branch reads.
 */
#include "Client/Daemon/CommandListener/ListenerDatagrams.h"

#include <algorithm>
#include <cstring>

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/IPAddressText.h"

namespace {

// The four bytes at the offset, most significant first; every caller has checked the length.
std::uint32_t ReadNumber(ConstData bytes, std::size_t offset) {
  std::uint32_t value = 0;
  bytes.From(offset) >> BigEndian<4>(value);
  return value;
}

bool Begins(ConstData bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.begin(), magic.data(), magic.size()) == 0;
}

// The size is tested first, so the subtraction cannot point before the start of a short message.
bool EndsWithTrailer(ConstData bytes) {
  std::size_t const n = bytes.size();
  return n >= UDP_TRAILER.size() &&
         std::memcmp(bytes.begin() + n - UDP_TRAILER.size(), UDP_TRAILER.data(), UDP_TRAILER.size()) == 0;
}

// Magic, length and trailer all match.
bool IsForm(ConstData bytes, std::string_view magic, std::size_t length) {
  return bytes.size() == length && Begins(bytes, magic) && EndsWithTrailer(bytes);
}

// Fills the fields that "ZLN10" and "ZLN11" have in common. IsForm has already fixed the length at
// 21 or 25 bytes; the id is cast unchecked, so a limit on it is the caller's to apply.
ControlCommand HeaderCommand(ConstData bytes) {
  ControlCommand command;
  command.sequence = ReadNumber(bytes, 5);
  command.id = static_cast<ClientCommandID>(ReadNumber(bytes, 9));
  command.argument = ReadNumber(bytes, 13);
  command.text = "UDP";
  return command;
}

// "ZLN13" and "ZLNKT": the text and payload lengths must add up to the datagram's length.
bool ReadTextForm(ConstData bytes, ControlCommand& command, ConstData& text) {
  // The fixed part is 21 bytes before the text and 4 of trailer, so both length fields are present
  // once this passes.
  if (bytes.size() < kHeader13Fixed || !EndsWithTrailer(bytes)) return false;
  // Widened to 64 bits so that the sum cannot wrap: 0xFFFFFFFF and 1 would add up to 0 in 32 bits
  // and pass for a 25-byte message. With 3 text and 2 payload bytes the size must be 30.
  std::uint64_t const textLength = ReadNumber(bytes, 13);
  std::uint64_t const payloadLength = ReadNumber(bytes, 17);
  if (textLength + payloadLength + kHeader13Fixed != bytes.size()) return false;
  command.sequence = ReadNumber(bytes, 5);
  command.id = static_cast<ClientCommandID>(ReadNumber(bytes, 9));
  text = bytes.From(21).First(textLength);
  // A payload larger than the command's buffer is cut, not refused, and argument2 tells how many
  // bytes were copied, not how many were sent.
  std::size_t const kept = std::min<std::uint64_t>(payloadLength, ControlCommand::kPayloadSize);
  command.argument2 = static_cast<std::uint32_t>(kept);
  std::memcpy(command.payload.data(), bytes.begin() + 21 + textLength, kept);
  return true;
}

ListenerDatagram Ignored() { return ListenerDatagram{}; }

// Copies the fields without judging them: all 20 slots are read whatever the count says. That
// stays inside the message, because 22 + 20 * 6 + 4 is exactly the 146 bytes IsForm required.
ListenerDatagram ReadWolfRequest(ConstData bytes) {
  ListenerDatagram result;
  result.kind = DatagramKind::WolfRequest;
  WolfRequest& wolf = result.wolf;
  wolf.sequence = ReadNumber(bytes, 5);
  wolf.commandID = ReadNumber(bytes, 9);
  std::memcpy(wolf.subnetAddress.data(), bytes.begin() + 13, 4);
  wolf.prefixLength = bytes.begin()[17];
  wolf.count = ReadNumber(bytes, 18);
  for (std::size_t i = 0; i < kMaxWolfAddresses; ++i) {
    MACAddress address = 0;
    for (std::size_t b = 0; b < 6; ++b) address = (address << 8) | bytes.begin()[22 + 6 * i + b];
    wolf.addresses[i] = address;
  }
  return result;
}

}  // namespace

std::string SenderText(IPAddressUnified const& sender) {
  auto const& bytes = sender.AddressBytes();
  // The mask keeps the top two bits of the second byte, so fe80 to febf count as link-local and
  // fec0 does not.
  bool const linkLocal = sender.IsIPv6() && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
  auto const text = IPAddressToText(sender, false, Compressed, 0, linkLocal);
  return std::string(ConstData(text).AsStringView());
}

ListenerDatagram ParseListenerDatagram(ConstData bytes, IPAddressUnified const& sender) {
  // Bounds the two text forms, which have no fixed length of their own.
  if (bytes.size() > kListenerBufferSize) return Ignored();
  if (IsForm(bytes, UDP_HEADER11, kHeader11Length)) {
    ListenerDatagram result;
    result.kind = DatagramKind::Command;
    result.command = HeaderCommand(bytes);
    result.command.argument2 = ReadNumber(bytes, 17);
    return result;
  }
  if (IsForm(bytes, UDP_HEADER, kHeader10Length)) {
    ListenerDatagram result;
    result.command = HeaderCommand(bytes);
    if (static_cast<std::uint32_t>(result.command.id) > kMaxHeader10CommandID) return Ignored();
    result.kind = DatagramKind::Command;
    return result;
  }
  // From here a matching magic settles the form: if the lengths do not add up, the message is
  // ignored and not tried against the later forms.
  if (Begins(bytes, UDP_HEADER13)) {
    ListenerDatagram result;
    ConstData text;
    if (!ReadTextForm(bytes, result.command, text)) return Ignored();
    result.command.argument = static_cast<std::uint32_t>(text.size());
    result.command.text.assign(text.AsStringView());
    result.kind = DatagramKind::Command;
    return result;
  }
  if (Begins(bytes, UDP_HEADERNEST)) {
    ListenerDatagram result;
    ConstData text;
    if (!ReadTextForm(bytes, result.command, text)) return Ignored();
    // The text serves only as the number; the command's own text names the sender instead.
    std::uint32_t number = 0;
    if (TryReadAsciiDecimalNumeral(text, number) != ReadNumeralResult::Read) return Ignored();
    result.command.argument = number;
    result.command.text = SenderText(sender);
    result.kind = DatagramKind::PeerCommand;
    return result;
  }
  if (IsForm(bytes, UDP_HEADER12, kWolfRequestLength)) return ReadWolfRequest(bytes);
  std::string_view const magic = UDP_HEADERWOL.substr(0, 5);
  if (IsForm(bytes, magic, kMagicPacketLength) || IsForm(bytes, magic, kMagicPacketWithPasswordLength)) {
    ListenerDatagram result;
    result.kind = DatagramKind::MagicPacket;
    // Offset 12 skips the six-byte magic and the six 0xFF bytes. Only the first of the 16 address
    // copies is read, and the others are not compared with it.
    for (std::size_t b = 0; b < 6; ++b) result.magicAddress = (result.magicAddress << 8) | bytes.begin()[12 + b];
    return result;
  }
  return Ignored();
}

// The parts add up to 6 + 6 + 96 + 4 = 112 bytes, or 120 with the password, the two lengths the
// parser accepts.
std::vector<std::uint8_t> MakeMagicPacketDatagram(MACAddress address, std::array<std::uint8_t, 8> const& password) {
  std::vector<std::uint8_t> bytes(UDP_HEADERWOL.begin(), UDP_HEADERWOL.end());
  bytes.insert(bytes.end(), 6, 0xff);
  for (int repeat = 0; repeat < 16; ++repeat)
    for (int shift = 40; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(address >> shift));
  if (password[0] != 0) bytes.insert(bytes.end(), password.begin(), password.end());
  bytes.insert(bytes.end(), UDP_TRAILER.begin(), UDP_TRAILER.end());
  return bytes;
}

// The search covers kept and new bytes together, so a trailer split between two reads is still
// found. With "ab" kept and "cDONEx" read, the message is "abcDONE" and "x" waits for the next
// call.
std::vector<std::vector<std::uint8_t>> ParsePersistentSocket(std::vector<std::uint8_t>& kept, ConstData read) {
  kept.insert(kept.end(), read.begin(), read.end());
  std::vector<std::vector<std::uint8_t>> messages;
  std::size_t start = 0;
  for (;;) {
    auto const from = kept.begin() + static_cast<std::ptrdiff_t>(start);
    auto const mark = std::search(from, kept.end(), UDP_TRAILER.begin(), UDP_TRAILER.end());
    if (mark == kept.end()) break;
    auto const end = mark + static_cast<std::ptrdiff_t>(UDP_TRAILER.size());
    // An oversized message is skipped, but start still moves past it, so the messages behind it
    // are not lost.
    if (static_cast<std::size_t>(end - from) <= kListenerBufferSize) messages.emplace_back(from, end);
    start = static_cast<std::size_t>(end - kept.begin());
  }
  // Copied out before kept is cleared, since the tail is a part of kept itself.
  std::vector<std::uint8_t> tail(kept.begin() + static_cast<std::ptrdiff_t>(start), kept.end());
  kept.clear();
  // TCP cuts the stream where it likes, so an incomplete tail waits for the rest of its message,
  // however short the read was. A tail of a whole buffer without its trailer can start no
  // message that fits one: kept, it would only swallow the next message.
  if (tail.size() < kListenerBufferSize) kept = std::move(tail);
  return messages;
}
