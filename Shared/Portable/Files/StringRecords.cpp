#include "Files/StringRecords.h"

#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"

namespace {

constexpr unsigned char kOpen = '[';
constexpr unsigned char kClose = ']';

unsigned char ReadByte(DataReader& reader) {
  unsigned char byte = 0;
  reader >> Data(&byte, 1);
  return byte;
}

}  // namespace

void WriteUTF8File(UStringRef<UTF8> const& text, DataWriter& writer) {
  std::uint64_t const size = text.SizeInBytes();
  if (size >= kMaximumStringRecordCount) throw FormatError();
  std::uint32_t const count = std::uint32_t(size) + 1;
  unsigned char const header[6] = {kOpen,
                                   static_cast<unsigned char>(count),
                                   static_cast<unsigned char>(count >> 8),
                                   static_cast<unsigned char>(count >> 16),
                                   static_cast<unsigned char>(count >> 24),
                                   kClose};
  unsigned char const terminator = 0;
  writer << ConstData(header, sizeof header) << ConstData(text) << ConstData(&terminator, 1);
}

AutoUString<UTF8> ReadUTF8File(DataReader& reader) {
  if (ReadByte(reader) != kOpen) throw FormatError();
  unsigned char countBytes[4];
  reader >> Data(countBytes, sizeof countBytes);
  std::uint32_t const count = std::uint32_t(countBytes[0]) | std::uint32_t(countBytes[1]) << 8 |
                              std::uint32_t(countBytes[2]) << 16 | std::uint32_t(countBytes[3]) << 24;
  if (count > kMaximumStringRecordCount) throw FormatError();
  if (ReadByte(reader) != kClose) throw FormatError();
  unsigned char text[kMaximumStringRecordCount + 1];
  reader >> Data(text, count);
  std::uint32_t const length = count != 0 && text[count - 1] == 0 ? count - 1 : count;
  return AutoUString<UTF8>(UTF8(), text, text + length);
}
