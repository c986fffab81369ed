#include "Strings/ByteStrings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Strings/TextReceivers.h"
#include "Strings/Transcoder.h"

BinaryManipulationNotSupported::BinaryManipulationNotSupported()
    : ExceptionPL(UTF8Ref("Operation not supported for Binary data.")) {}

NotValidHEX::NotValidHEX(bool furtherText)
    : ExceptionPL(UTF8Ref("Input is not valid hexadecimal.")), m_furtherText(furtherText) {}

namespace {

// Receives decoded text only to let the transcoder judge it.
template <typename E>
class DiscardingReceiver : public UTextReceiver<E> {
 public:
  void Start(E const&) override {}
  void Receive(ConstArrayOf<typename E::Unit>) override {}
  void ReceiveEnd() override {}
  std::uint64_t SizeOfReceivedBytes(ConstArrayOf<typename E::Unit>) override { return 0; }
};

// Streams the bytes, which must be of an even count, as UTF-16 units into the transcoder. The
// units are copied out in chunks because the bytes may lie at any address, where a unit cannot
// be read in place; the transcoder keeps a high surrogate that ends one chunk for the next.
void StreamUnits(UStringRef<Binary8Bit> const& bytes, GenericTranscoder<UTF8, UTF16>& transcoder) {
  constexpr std::uint64_t kChunkUnits = 512;
  char16_t units[kChunkUnits];
  transcoder.Start(UTF16());
  unsigned char const* p = bytes.begin();
  std::uint64_t left = bytes.SizeInUnits() / 2;
  while (left != 0) {
    std::uint64_t const n = std::min(left, kChunkUnits);
    std::memcpy(units, p, n * sizeof(char16_t));
    transcoder.Receive(ConstArrayOf<char16_t>(units, n));
    p += n * sizeof(char16_t);
    left -= n;
  }
  transcoder.ReceiveEnd();
}

bool IsAligned(void const* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

}  // namespace

bool IsUTF8(UStringRef<Binary8Bit> const& bytes) {
  if (bytes.empty()) return true;
  try {
    DiscardingReceiver<UTF16> discard;
    GenericTranscoder<UTF16, UTF8> decoder(discard);
    decoder.Start(UTF8());
    decoder.Receive(ConstArrayOf<unsigned char>(bytes.begin(), bytes.SizeInUnits()));
    decoder.ReceiveEnd();
    return true;
  } catch (...) {
    return false;
  }
}

UStringRef<UTF8> MakeUTF8Ref(UStringRef<Binary8Bit> const& bytes) {
  if (!IsUTF8(bytes)) throw UnrepresentableBinaryStringU8();
  return UStringRef<UTF8>(bytes.begin(), bytes.begin() + bytes.SizeInUnits());
}

AutoUString<UTF8> ToUTF8(UStringRef<Binary8Bit> const& bytes) {
  UStringRef<UTF8> const text = MakeUTF8Ref(bytes);
  return AutoUString<UTF8>(UTF8(), text.begin(), text.end());
}

UStringRef<Binary8Bit> MakeBinary8Bit8Ref(UStringRef<UTF8> const& text) {
  return UStringRef<Binary8Bit>(text.begin(), text.begin() + text.SizeInUnits());
}

bool IsUTF16(UStringRef<Binary8Bit> const& bytes) {
  if (bytes.empty()) return true;
  if (bytes.SizeInUnits() % 2 != 0) return false;
  try {
    DiscardingReceiver<UTF8> discard;
    GenericTranscoder<UTF8, UTF16> encoder(discard);
    StreamUnits(bytes, encoder);
    return true;
  } catch (...) {
    return false;
  }
}

UStringRef<UTF16> MakeUTF16Ref(UStringRef<Binary8Bit> const& bytes) {
  if (bytes.empty()) return UStringRef<UTF16>();
  if (!IsAligned(bytes.begin(), alignof(char16_t)) || !IsUTF16(bytes)) throw UnrepresentableBinaryStringU16();
  auto const* units = reinterpret_cast<char16_t const*>(bytes.begin());
  return UStringRef<UTF16>(units, units + bytes.SizeInUnits() / 2);
}

AutoUString<UTF16> ToUTF16(UStringRef<Binary8Bit> const& bytes) {
  if (!IsUTF16(bytes)) throw UnrepresentableBinaryStringU16();
  std::uint64_t const units = bytes.SizeInUnits() / 2;
  AutoUString<UTF16> text(UTF16(), units, units);
  zln_detail::CopyUnits(reinterpret_cast<unsigned char*>(text.Get()), bytes.begin(), bytes.SizeInUnits());
  return text;
}

AutoUString<Binary8Bit> ToBinary8Bit(UStringRef<UTF16> const& text) {
  std::uint64_t const size = text.SizeInBytes();
  AutoUString<Binary8Bit> bytes(Binary8Bit(), size, size);
  zln_detail::CopyUnits(bytes.Get(), reinterpret_cast<unsigned char const*>(text.begin()), size);
  return bytes;
}

AutoUString<UTF8> ConvertFromUTF16(UStringRef<Binary8Bit> const& bytes) {
  if (bytes.empty()) return AutoUString<UTF8>();
  // Whole units only: a trailing half unit is refused rather than read past.
  if (bytes.SizeInUnits() % 2 != 0) throw BinaryManipulationNotSupported();
  // A unit gives at most three bytes of UTF-8 (a surrogate pair four for two units).
  UStringBuilder<UTF8> builder(bytes.SizeInUnits() / 2 * 3);
  GenericTranscoder<UTF8, UTF16> encoder(builder);
  try {
    StreamUnits(bytes, encoder);
  } catch (InvalidTextEncoding const&) {
    throw BinaryManipulationNotSupported();
  }
  return builder.Release();
}

AutoNullTerminated<Local8Bit> MakeBinaryLocalString(UStringRef<Binary8Bit> const& bytes) {
  auto const* begin = reinterpret_cast<char const*>(bytes.begin());
  return AutoNullTerminated<Local8Bit>(UStringRef<Local8Bit>(begin, begin + bytes.SizeInUnits()), false);
}

AutoUString<UTF8> MakeHexFromBinary8Bit(UStringRef<Binary8Bit> const& bytes) {
  std::uint64_t const size = bytes.SizeInUnits();
  std::uint64_t const digits = zln_detail::SizeSum(size, size);
  AutoUString<UTF8> hex(UTF8(), digits, digits);
  unsigned char* out = hex.Get();
  for (unsigned char const byte : bytes) {
    *out++ = Ascii::HexDigit(byte >> 4);
    *out++ = Ascii::HexDigit(byte & 0x0f);
  }
  return hex;
}

AutoUString<Binary8Bit> MakeBinary8BitFromHex(UStringRef<UTF8> const& text) {
  std::uint64_t const size = text.SizeInUnits();
  if (size % 2 != 0) throw NotValidHEX();
  ByteSet const& digits = Ascii::HexDigits();
  AutoUString<Binary8Bit> bytes(Binary8Bit(), size / 2, size / 2);
  unsigned char* out = bytes.Get();
  for (unsigned char const* p = text.begin(); p != text.begin() + size; p += 2) {
    if (!digits.Contains(p[0]) || !digits.Contains(p[1])) throw NotValidHEX();
    *out++ = static_cast<unsigned char>(Ascii::HexDigitValue(p[0]) * 16 + Ascii::HexDigitValue(p[1]));
  }
  return bytes;
}
