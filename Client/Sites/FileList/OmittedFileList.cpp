#include "Client/Sites/FileList/OmittedFileList.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Files/FileOperations.h"
#include "Files/StringRecords.h"

namespace {

constexpr std::uint32_t kFileMode = 0644;

std::string Text(UStringRef<UTF8> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

UStringRef<UTF8> Ref(std::string const& text) { return UTF8Ref(text); }

class StringWriter : public DataWriter {
 public:
  DataWriter& operator<<(ConstData data) override {
    bytes.append(data.AsStringView());
    return *this;
  }
  std::string bytes;
};

void PutWord(StringWriter& writer, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) writer.bytes.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t GetWord(DataReader& reader, int size) {
  unsigned char bytes[8] = {};
  reader >> Data(bytes, static_cast<std::size_t>(size));
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace

OmittedFileList::OmittedFileList(FileLocation const& folder)
    : m_file(folder.Child(FileName(UTF8Ref("__OmittedFileList")))) {}

bool OmittedFileList::IsOmittedFile(FileName const& name) const { return m_names.count(Text(name.Ref())) != 0; }

void OmittedFileList::AddOmittedFile(FileName const& name) {
  m_names.insert(Text(name.Ref()));
  m_changed = true;
}

void OmittedFileList::Load(std::uint64_t stamp) {
  m_names.clear();
  m_changed = false;
  try {
    FileReadingPath path(m_file);
    FileReader reader(path, 0);
    if (Text(ReadUTF8File(reader).Ref()) != kOmittedFileListHeader) return;
    if (Text(ReadUTF8File(reader).Ref()) != kOmittedFileListVersion) return;
    if (GetWord(reader, 8) != stamp) return;
    // The count only says how far to read: every name takes its own bytes of the file, so a
    // count larger than the file ends at its end.
    std::uint64_t const count = GetWord(reader, 4);
    for (std::uint64_t i = 0; i < count; ++i) m_names.insert(Text(ReadUTF8File(reader).Ref()));
  } catch (std::exception const&) {
    // A missing, foreign or damaged file keeps what was read so far.
  }
}

void OmittedFileList::Save(std::uint64_t stamp) {
  if (!m_changed) return;
  m_changed = false;
  try {
    StringWriter writer;
    WriteUTF8File(UTF8Ref(kOmittedFileListHeader), writer);
    WriteUTF8File(UTF8Ref(kOmittedFileListVersion), writer);
    PutWord(writer, stamp, 8);
    PutWord(writer, m_names.size(), 4);
    for (std::string const& name : m_names) WriteUTF8File(Ref(name), writer);
    // Written beside the old file and renamed over it, so that a crash never leaves half a list.
    ReplaceFileContents(std::string(AsStringView(m_file.Path())), writer.bytes, kFileMode);
  } catch (std::exception const&) {
    // The changes are lost until the next one.
  }
}
