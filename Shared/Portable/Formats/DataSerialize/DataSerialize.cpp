/*
 * Turns basic values, times, dates and texts into bytes and back. Numbers pass through
 * WriteLittleEndian and ReadLittleEndian, which fix the byte order whatever the machine's own; a
 * text is a four-byte length and its bytes, read back through ReadTextLength and ReadTextBytes.
 * Nothing is kept between calls except the stream's position. The bytes do not tell a field's type
 * or width, so a write overload and its read overload must keep the same fields, widths and order.
 */
#include "Formats/DataSerialize/DataSerialize.h"

#include <cstring>

namespace {

// Shifts out the lowest byte first: 0x0102 in 2 bytes becomes 02 01. The value is widened to 64
// bits before the shift, which keeps a shift of up to 56 defined for a narrow U. `bytes` must not
// exceed 8, the size of the buffer.
template <typename U>
void WriteLittleEndian(DataWriter& writer, U value, std::size_t bytes) {
  unsigned char out[8];
  for (std::size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
  writer << ConstData(out, out + bytes);
}

// Folds the bytes in from the highest down: 02 01 gives 1, then 1 * 256 + 2 = 0x0102. `bytes` must
// not exceed 8.
std::uint64_t ReadLittleEndian(DataReader& reader, std::size_t bytes) {
  unsigned char in[8] = {};
  reader >> Data(in, in + bytes);
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i-- > 0;) value = (value << 8) | in[i];
  return value;
}

// Text is read in pieces of this size, so memory follows the data actually received.
constexpr std::uint32_t kTextPiece = 64 * 1024;

std::uint32_t ReadTextLength(DataReader& reader) {
  auto const length = static_cast<std::uint32_t>(ReadLittleEndian(reader, 4));
  // The writer refuses this length too, so no text it stores can begin with it.
  if (length == 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  return length;
}

// Appends the stored bytes to the target through `append` (pointer, count).
template <typename Append>
void ReadTextBytes(DataReader& reader, std::uint32_t length, Append append) {
  // One buffer serves every piece: a length of 150000 is read as 65536, 65536 and 18928 bytes. A
  // length of 0 touches neither the reader nor `append`.
  unsigned char piece[kTextPiece];
  while (length > 0) {
    std::uint32_t const n = length < kTextPiece ? length : kTextPiece;
    reader >> Data(piece, piece + n);
    append(piece, n);
    length -= n;
  }
}

template <typename S>
void ReadOwnedText(DataReader& reader, S& text) {
  // The length is read before the old text is erased, so a failure here leaves the target as it
  // was. A failure in a later piece leaves the pieces appended so far.
  std::uint32_t const length = ReadTextLength(reader);
  text.erase(0);
  ReadTextBytes(reader, length, [&](unsigned char const* p, std::uint32_t n) {
    // `n` counts bytes, so `units + n` is the right end only for encodings whose unit is one byte.
    auto const* units = reinterpret_cast<typename S::Unit const*>(p);
    text += UStringRef<typename S::Encoding_t>(units, units + n, text.Encoding());
  });
}

}  // namespace

void DataSerialize(DataWriter& writer, bool value) { WriteLittleEndian(writer, value ? 1u : 0u, 1); }
void DataSerialize(DataWriter& writer, signed char value) {
  WriteLittleEndian(writer, static_cast<unsigned char>(value), 1);
}
void DataSerialize(DataWriter& writer, unsigned char value) { WriteLittleEndian(writer, value, 1); }
void DataSerialize(DataWriter& writer, unsigned short value) { WriteLittleEndian(writer, value, 2); }
// The conversion to unsigned keeps the two's complement bits: -2 is stored as FE FF FF FF.
void DataSerialize(DataWriter& writer, int value) {
  WriteLittleEndian(writer, static_cast<unsigned int>(value), 4);
}
void DataSerialize(DataWriter& writer, unsigned int value) { WriteLittleEndian(writer, value, 4); }
void DataSerialize(DataWriter& writer, long long value) {
  WriteLittleEndian(writer, static_cast<unsigned long long>(value), 8);
}
void DataSerialize(DataWriter& writer, unsigned long long value) { WriteLittleEndian(writer, value, 8); }

void DataSerialize(DataWriter& writer, double value) {
  std::uint64_t bits = 0;
  // Copies the bit pattern instead of converting the number, so the sign of -0.0 survives. 1.0 is
  // 0x3FF0000000000000 and is stored as 00 00 00 00 00 00 F0 3F.
  std::memcpy(&bits, &value, sizeof bits);
  WriteLittleEndian(writer, bits, 8);
}

void DataSerialize(DataWriter& writer, Instant value) {
  DataSerialize(writer, static_cast<long long>(value.Microseconds()));
}
void DataSerialize(DataWriter& writer, TimeInterval value) {
  DataSerialize(writer, static_cast<long long>(value.Microseconds()));
}

// Twelve bytes: the instant in microseconds, then the zone's offset in seconds.
void DataSerialize(DataWriter& writer, TimeObject const& value) {
  DataSerialize(writer, Instant(value));
  DataSerialize(writer, static_cast<int>(value.zone.secondsEast));
}

// Six bytes, day first: day 7, month value 3 and year 2024 give 07 03 E8 07 00 00.
void DataSerialize(DataWriter& writer, DateRecord const& value) {
  DataSerialize(writer, static_cast<unsigned char>(value.day));
  DataSerialize(writer, static_cast<unsigned char>(value.month));
  DataSerialize(writer, static_cast<unsigned int>(value.year));
}

// One write of three bytes; the reader takes them one at a time, which is the same layout.
void DataSerialize(DataWriter& writer, TimeOfDay const& value) {
  unsigned char const bytes[3] = {value.hour, value.minute, value.second};
  writer << ConstData(bytes, bytes + 3);
}

void DataSerialize(DataWriter& writer, DayOfWeek value) {
  DataSerialize(writer, static_cast<unsigned char>(value));
}

void DataSerialize(DataWriter& writer, ConstData text) {
  // Checked before anything is written, so a refused text leaves no stray length in the stream. It
  // also makes the narrowing to 32 bits below exact.
  if (text.size() >= 0xFFFFFFFFull) throw RequiredValueWouldOverflow();
  DataSerialize(writer, static_cast<unsigned int>(text.size()));
  // An empty text is just four zero bytes, while "abc" is 03 00 00 00 61 62 63.
  if (!text.empty()) writer << text;
}

void DataSerialize(DataWriter& writer, std::string const& text) {
  DataSerialize(writer, ConstData(std::string_view(text)));
}

// Any byte other than 0 reads as true, though the writer stores just 0 or 1.
void DataSerialize(DataReader& reader, bool& value) { value = ReadLittleEndian(reader, 1) != 0; }
void DataSerialize(DataReader& reader, signed char& value) {
  value = static_cast<signed char>(ReadLittleEndian(reader, 1));
}
void DataSerialize(DataReader& reader, unsigned char& value) {
  value = static_cast<unsigned char>(ReadLittleEndian(reader, 1));
}
void DataSerialize(DataReader& reader, unsigned short& value) {
  value = static_cast<unsigned short>(ReadLittleEndian(reader, 2));
}
void DataSerialize(DataReader& reader, int& value) {
  // Goes through 32 unsigned bits so that the top bit becomes the sign: 0xFFFFFFFE comes back as
  // -2.
  value = static_cast<int>(static_cast<std::uint32_t>(ReadLittleEndian(reader, 4)));
}
void DataSerialize(DataReader& reader, unsigned int& value) {
  value = static_cast<unsigned int>(ReadLittleEndian(reader, 4));
}
void DataSerialize(DataReader& reader, long long& value) {
  value = static_cast<long long>(ReadLittleEndian(reader, 8));
}
void DataSerialize(DataReader& reader, unsigned long long& value) { value = ReadLittleEndian(reader, 8); }

void DataSerialize(DataReader& reader, double& value) {
  std::uint64_t const bits = ReadLittleEndian(reader, 8);
  std::memcpy(&value, &bits, sizeof value);
}

void DataSerialize(DataReader& reader, Instant& value) {
  value = Instant(static_cast<std::int64_t>(ReadLittleEndian(reader, 8)));
}
void DataSerialize(DataReader& reader, TimeInterval& value) {
  value = TimeInterval(static_cast<std::int64_t>(ReadLittleEndian(reader, 8)));
}

// Both fields are read before `value` is assigned, so a record that ends between them leaves it
// unchanged.
void DataSerialize(DataReader& reader, TimeObject& value) {
  Instant instant;
  int secondsEast = 0;
  DataSerialize(reader, instant);
  DataSerialize(reader, secondsEast);
  value = TimeObject(instant, TimeZone(secondsEast));
}

// The fields are assigned as they are read, so a record cut short leaves the earlier ones already
// replaced.
void DataSerialize(DataReader& reader, DateRecord& value) {
  value.day = static_cast<std::uint8_t>(ReadLittleEndian(reader, 1));
  value.month = static_cast<Month>(ReadLittleEndian(reader, 1));
  value.year = static_cast<std::uint32_t>(ReadLittleEndian(reader, 4));
}

void DataSerialize(DataReader& reader, TimeOfDay& value) {
  value.hour = static_cast<std::uint8_t>(ReadLittleEndian(reader, 1));
  value.minute = static_cast<std::uint8_t>(ReadLittleEndian(reader, 1));
  value.second = static_cast<std::uint8_t>(ReadLittleEndian(reader, 1));
}

void DataSerialize(DataReader& reader, DayOfWeek& value) {
  value = static_cast<DayOfWeek>(ReadLittleEndian(reader, 1));
}

void DataSerialize(DataReader& reader, std::string& text) {
  std::uint32_t const length = ReadTextLength(reader);
  text.clear();
  ReadTextBytes(reader, length, [&](unsigned char const* p, std::uint32_t n) {
    text.append(reinterpret_cast<char const*>(p), n);
  });
}

// ReadOwnedText is a template private to this file, so each text type that can be read needs its
// own overload here.
void DataSerialize(DataReader& reader, AutoUString<UTF8>& text) { ReadOwnedText(reader, text); }
void DataSerialize(DataReader& reader, CopiedUString<UTF8>& text) { ReadOwnedText(reader, text); }
void DataSerialize(DataReader& reader, AutoUString<Local8Bit>& text) { ReadOwnedText(reader, text); }
void DataSerialize(DataReader& reader, CopiedUString<Local8Bit>& text) { ReadOwnedText(reader, text); }
void DataSerialize(DataReader& reader, AutoUString<IANANamedTextEncoding>& text) {
  ReadOwnedText(reader, text);
}
void DataSerialize(DataReader& reader, CopiedUString<IANANamedTextEncoding>& text) {
  ReadOwnedText(reader, text);
}
