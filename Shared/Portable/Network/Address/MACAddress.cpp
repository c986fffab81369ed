#include "Network/Address/MACAddress.h"

#include "Core/Ascii/AsciiNumerals.h"

namespace {

constexpr std::uint64_t kShortFormLength = 17;
constexpr std::uint64_t kLongFormLimit = 60;

MACAddress AddGroup(MACAddress value, ConstData group) {
  std::uint32_t const byte = ReadAsciiHexNumeral(group);
  if (byte > 0xFF) throw NotAMACAddress();
  return (value << 8) | byte;
}

}  // namespace

ConstDataOfCapacity<17> MACAddressToText(MACAddress address) {
  unsigned char text[17];
  for (unsigned i = 0; i < 6; ++i) {
    unsigned const byte = static_cast<unsigned>(address >> (8 * (5 - i))) & 0xFF;
    auto const pair = MakeAsciiHexNumeral(byte, 2);
    text[3 * i] = pair.begin()[0];
    text[3 * i + 1] = pair.begin()[1];
    if (i != 5) text[3 * i + 2] = '-';
  }
  return ConstDataOfCapacity<17>(ConstData(text, sizeof text));
}

MACAddress TextToMACAddress(ConstData text, bool longFormAllowed) {
  std::uint64_t const length = text.size();
  unsigned groupCount = 6;
  if (!longFormAllowed) {
    if (length > kShortFormLength) throw NotAMACAddress();
  } else {
    if (length >= kLongFormLimit) throw NotAMACAddress();
    if (length > kShortFormLength) groupCount = 20;
  }
  MACAddress value = 0;
  ConstData rest = text;
  for (unsigned i = 0; i + 1 < groupCount; ++i) {
    std::uint64_t const dash = rest.PositionOf('-');
    if (dash >= rest.size()) throw NotAMACAddress();
    value = AddGroup(value, rest.First(dash));
    rest = rest.From(dash + 1);
  }
  return AddGroup(value, rest);
}

MACAddress UTextToMACAddress(UStringRef<UTF8> const& text, bool longFormAllowed) {
  return TextToMACAddress(ConstData(text), longFormAllowed);
}
