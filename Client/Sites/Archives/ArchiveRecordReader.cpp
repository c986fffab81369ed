#include "Client/Sites/Archives/ArchiveRecordReader.h"

#include "Client/Sites/Archives/ArchiveErrors.h"
#include "Core/Parsing/TimeText.h"
#include "Files/DataReader.h"

namespace {

unsigned char ReadByte(DataReader& reader) {
  unsigned char byte = 0;
  reader >> Data(&byte, 1);
  return byte;
}

// A length byte and that many bytes; at most 255, so a head is small whatever the archive says.
std::string ReadShortText(DataReader& reader, unsigned char length) {
  std::string text(length, '\0');
  if (length != 0) reader >> Data(reinterpret_cast<unsigned char*>(text.data()), text.size());
  return text;
}

std::uint64_t ReadLittleEndian(DataReader& reader, unsigned width) {
  unsigned char bytes[8] = {};
  reader >> Data(bytes, width);
  std::uint64_t value = 0;
  for (unsigned i = width; i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

}  // namespace

std::optional<ArchiveRecordHead> ArchiveRecordReader::Read(DataReader& reader) const {
  ArchiveRecordHead head;
  unsigned char marker = ReadByte(reader);
  if (marker == '2') {
    head.utf8Name = true;
    marker = ReadByte(reader);
  }
  unsigned width = 0;
  if (marker == '_')
    width = 4;
  else if (marker == '1' && m_longLengths)
    width = 8;
  else
    throw ArchiveMarkerNotRecognized();
  unsigned char const nameLength = ReadByte(reader);
  if (nameLength == 0) return std::nullopt;
  head.name = ReadShortText(reader, nameLength);
  unsigned char const timeLength = ReadByte(reader);
  if (timeLength == 0) throw ArchiveRecordWithoutTime();
  head.time = ReadShortText(reader, timeLength);
  if (m_timeMustParse) TextToTime(UTF8Ref(head.time));
  head.dataLength = ReadLittleEndian(reader, width);
  return head;
}
