#include "Network/Address/IPAddressText.h"

#include <cstdint>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Strings/UFormat.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

class TextWriter {
 public:
  void Byte(char c) {
    if (m_length < sizeof m_text) m_text[m_length++] = c;
  }
  void Bytes(ConstData bytes) {
    for (unsigned char const c : bytes) Byte(static_cast<char>(c));
  }
  void Decimal(unsigned value) { Bytes(MakeAsciiDecimalNumeral(value)); }
  void Hex(unsigned value, unsigned minimumDigits) { Bytes(MakeAsciiHexNumeral(value, minimumDigits)); }
  void DottedQuad(std::uint8_t const* bytes, char separator) {
    for (unsigned i = 0; i < 4; ++i) {
      if (i != 0) Byte(separator);
      Decimal(bytes[i]);
    }
  }
  IPAddressText Text() const { return IPAddressText(ConstData(m_text, m_length)); }

 private:
  char m_text[IPAddressText::Capacity()];
  unsigned m_length = 0;
};

void WriteIPv6(TextWriter& out, IPAddressUnified const& address, enumIPAddressToTextFormat format,
               char separator) {
  bool const standard = separator == ':';
  bool const dottedTail = standard && (format == WithIPv4 || format == CompressedWithIPv4);
  bool const compress = standard && (format == Compressed || format == CompressedWithIPv4);
  unsigned const groupCount = dottedTail ? 6 : 8;
  IPAddressUnified::Bytes const& bytes = address.AddressBytes();
  unsigned groups[8];
  for (unsigned i = 0; i < 8; ++i) groups[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];

  // The longest run of zero groups, the first on a tie; a single zero group is a run too, except
  // at the start: "::" there reads as two groups, so the reader would refuse the text.
  unsigned runStart = groupCount;
  unsigned runLength = 0;
  if (compress) {
    for (unsigned i = 0; i < groupCount;) {
      unsigned j = i;
      while (j < groupCount && groups[j] == 0) ++j;
      if (j - i > runLength && !(i == 0 && j == 1)) {
        runStart = i;
        runLength = j - i;
      }
      i = j == i ? i + 1 : j;
    }
  }

  for (unsigned i = 0; i < groupCount; ++i) {
    if (runLength != 0 && i == runStart) {
      out.Byte(separator);
      i += runLength - 1;
      if (i == groupCount - 1 && !dottedTail) out.Byte(separator);
      continue;
    }
    if (i != 0) out.Byte(separator);
    out.Hex(groups[i], format == LeadingZeros ? 4 : 1);
  }
  if (dottedTail) {
    out.Byte(separator);
    out.DottedQuad(bytes.data() + 12, '.');
  }
}

// ---------------------------------------------------------------------------------------------
// Reading

// A piece of address text: the digits up to its terminator, read in the light of the terminator
// before it ("?" at the very start).
struct AddrPiece {
  enum Kind { Neither, Group, Byte };
  Kind kind = Neither;
  unsigned value = 0;
  bool marker = false;  // an empty group between two colons: the "::"
  char terminator = 0;  // ".", ":", "%", or 0 for the end of the text
  ConstData rest;       // the text after the terminator

  // A 0 byte is never part of an address; everything else before the terminator must be a
  // hexadecimal digit, even in a piece that will turn out to be a decimal byte.
  static bool Read(char previous, ConstData text, AddrPiece& piece) {
    unsigned char const* p = text.begin();
    unsigned char const* const end = text.end();
    while (p != end && *p != '.' && *p != ':' && *p != '%') {
      if (*p == 0 || !Ascii::HexDigits().Contains(*p)) return false;
      ++p;
    }
    ConstData const digits(text.begin(), p);
    piece.terminator = p == end ? 0 : static_cast<char>(*p);
    piece.rest = ConstData(p == end ? end : p + 1, end);
    char const own = piece.terminator;

    piece.marker = digits.empty() && previous == ':' && own == ':';
    if (piece.marker) {
      piece.kind = Group;
      piece.value = 0;
      return true;
    }
    std::uint32_t number = 0;
    bool const groupPlace = (previous == ':' && (own == ':' || own == '%' || own == 0)) ||
                            (previous == '?' && (own == ':' || own == '%'));
    if (groupPlace && TryReadAsciiHexNumeral(digits, number) == ReadNumeralResult::Read && number < 0x10000) {
      piece.kind = Group;
      piece.value = number;
      return true;
    }
    bool const bytePlace = (previous == '.' && (own == '.' || own == '%' || own == 0)) ||
                           ((previous == ':' || previous == '?') && own == '.');
    if (bytePlace && TryReadAsciiDecimalNumeral(digits, number) == ReadNumeralResult::Read && number < 256) {
      piece.kind = Byte;
      piece.value = number;
      return true;
    }
    return false;
  }
};

// The reader of a non-empty text; false when the text is not an address.
bool ReadAddress(ConstData text, IPAddressUnified& address) {
  if ("::"_cd == text) {
    address = IPAddressUnified::IPv6(IPAddressUnified::Bytes{});
    return true;
  }
  unsigned groups[8] = {};
  std::uint8_t quad[4] = {};
  unsigned groupCount = 0;
  unsigned byteCount = 0;
  unsigned pieceIndex = 0;
  unsigned firstBytePiece = 0;
  int marker = -1;  // the piece index of the latest "::"
  ConstData zone;

  char previous = text[0] == ':' ? ':' : '?';
  ConstData rest = text;
  for (;;) {
    AddrPiece piece;
    if (!AddrPiece::Read(previous, rest, piece)) return false;
    if (piece.marker) {
      if (marker > 0) return false;
      marker = static_cast<int>(pieceIndex);
    }
    if (piece.kind == AddrPiece::Group) {
      // Checked below before a ninth group can arrive, so the table never overflows.
      groups[groupCount++] = piece.value;
    } else {
      if (byteCount == 0) firstBytePiece = pieceIndex;
      quad[byteCount++] = static_cast<std::uint8_t>(piece.value);
    }
    ++pieceIndex;
    ConstData after = piece.rest;
    bool zoneFollows = piece.terminator == '%';
    // "::" may end the groups before a zone, as it may end the text: the writer compresses a
    // closing run of zero groups that way ("fe80::%en0"), and the text must read back.
    if (!zoneFollows && piece.marker && !after.empty() && after[0] == '%') {
      zoneFollows = true;
      after = after.From(1);
    }
    bool const moreText = !zoneFollows && !after.empty();
    if (moreText && (groupCount >= 8 || byteCount >= 4)) return false;
    if (groupCount > 6 && byteCount != 0) return false;
    if (zoneFollows) zone = after;
    if (!moreText) break;
    previous = piece.terminator;
    rest = after;
  }

  if (groupCount == 0) {
    if (byteCount != 4) return false;
    address = IPAddressUnified::IPv4(quad[0], quad[1], quad[2], quad[3]);
    return true;
  }
  if (byteCount != 0 && byteCount != 4) return false;
  unsigned const required = byteCount == 0 ? 8 : 6;
  if (byteCount == 4 && firstBytePiece != groupCount) return false;

  unsigned filled[8] = {};
  if (groupCount == required) {
    for (unsigned i = 0; i < required; ++i) filled[i] = groups[i];
  } else if (marker > 0 && groupCount < required) {
    // Group pieces come before byte pieces, so piece indexes below groupCount are groups.
    unsigned const before = static_cast<unsigned>(marker);
    unsigned const after = groupCount - before - 1;
    for (unsigned i = 0; i < before; ++i) filled[i] = groups[i];
    for (unsigned i = 0; i < after; ++i) filled[required - after + i] = groups[before + 1 + i];
  } else {
    return false;
  }

  IPAddressUnified::Bytes bytes{};
  for (unsigned i = 0; i < required; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(filled[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(filled[i]);
  }
  if (byteCount == 4) std::memcpy(bytes.data() + 12, quad, 4);
  address = IPAddressUnified::IPv6(bytes, zone);
  return true;
}

bool StartsAsEmpty(ConstData text) { return text.empty() || text[0] == 0; }

}  // namespace

IPAddressText IPAddressToText(IPAddressUnified const& address, bool asIPv6, enumIPAddressToTextFormat format,
                              char separator, bool withZone, char zoneSeparator) {
  TextWriter out;
  if (address.IsIPv4() && !asIPv6) {
    out.DottedQuad(address.AddressBytes().data() + 12, separator == 0 ? '.' : separator);
    return out.Text();
  }
  WriteIPv6(out, address, format, separator == 0 ? ':' : separator);
  if (withZone && address.IsIPv6() && !address.Zone().empty()) {
    out.Byte(zoneSeparator == 0 ? '%' : zoneSeparator);
    out.Bytes(address.Zone());
  }
  return out.Text();
}

IPSubnetText IPSubnetToText(IPSubnetUnified const& subnet, bool asIPv6, enumIPAddressToTextFormat format,
                            char separator, bool withZone, char zoneSeparator) {
  IPAddressText const address =
      IPAddressToText(subnet.Address(), asIPv6, format, separator, withZone, zoneSeparator);
  auto const prefix = MakeAsciiDecimalNumeral(subnet.PrefixLength());
  static constexpr char kFormat[] = "{a}/{s}";
  AutoUString<UTF8> const text = MakeUString(UFormat(UTF8Ref(kFormat), UTF8Ref(kFormat))
                                                 .With(UStringRef<UTF8>(address.begin(), address.end()))
                                                 .With(UStringRef<UTF8>(prefix.begin(), prefix.end())));
  return IPSubnetText(ConstData(text.Ref()));
}

IPAddressUnified TryTextToIPAddress(ConstData text) {
  if (StartsAsEmpty(text)) return IPAddressUnified::IPv4(0, 0, 0, 0);
  IPAddressUnified address;
  if (!ReadAddress(text, address)) return IPAddressUnified();
  return address;
}

IPAddressUnified TextToIPAddress(ConstData text) {
  IPAddressUnified address;
  if (StartsAsEmpty(text) || !ReadAddress(text, address)) throw NotAnIPAddress();
  return address;
}

IPAddressUnified UTextToIPAddress(UStringRef<UTF8> const& text) { return TextToIPAddress(ConstData(text)); }
IPAddressUnified TryUTextToIPAddress(UStringRef<UTF8> const& text) {
  return TryTextToIPAddress(ConstData(text));
}

IPSubnetUnified TextToIPSubnet(ConstData text) {
  std::uint64_t const slash = text.PositionOf('/');
  if (text.size() > 60 || slash >= text.size()) throw NotAnIPSubnet();
  IPAddressUnified const address = TextToIPAddress(text.First(slash));
  std::uint32_t const prefixLength = ReadAsciiDecimalNumeral(text.From(slash + 1));
  if (prefixLength > 255) throw SubnetPrefixLengthTooLarge();
  return IPSubnetUnified(address, prefixLength);
}

IPSubnetUnified UTextToIPSubnet(UStringRef<UTF8> const& text) { return TextToIPSubnet(ConstData(text)); }
