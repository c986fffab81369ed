#include "Client/Reports/ReportSequenceData.h"

#include <cstring>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Reports/ReplacedFile.h"
#include "Client/Reports/ResultLineReader.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Files/StringRecords.h"

namespace {

constexpr std::size_t kEntrySize = 12;

std::uint64_t LittleEndian(unsigned char const* bytes, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned i = count; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

void PutLittleEndian(unsigned char* bytes, std::uint64_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, value >>= 8) bytes[i] = static_cast<unsigned char>(value & 0xff);
}

}  // namespace

std::uint64_t ReportSequenceKey(std::string_view baseName) {
  if (baseName.size() < 2 || baseName[0] != '_' || baseName[1] != '_') return 0;
  return LeadingQuestionId(baseName.substr(2));
}

ReportSequenceData::ReportSequenceData(FileLocation location) : m_location(std::move(location)) { Load(); }

void ReportSequenceData::Load() {
  try {
    FileReadingPath path(m_location);
    FileReader reader(path, 0);
    AutoUString<UTF8> const header = ReadUTF8File(reader);
    if (AsStringView(header.Ref()) != cReportSequenceListStart) throw FormatError();
    unsigned char count[4];
    reader >> Data(count, count + sizeof count);
    for (std::uint64_t left = LittleEndian(count, 4); left > 0; --left) {
      unsigned char entry[kEntrySize];
      reader >> Data(entry, entry + sizeof entry);
      std::uint64_t const key = LittleEndian(entry, 8);
      if (key == 0) continue;
      m_entries.emplace(key, SequenceData{std::uint32_t(LittleEndian(entry + 8, 4)), false});
    }
  } catch (...) {
    EMsg::DebugMessage("ReportSequenceData load error");
  }
}

void ReportSequenceData::UpdateLastReportNumber(std::string_view baseName, std::uint32_t sequence) {
  SequenceData& entry = m_entries[ReportSequenceKey(baseName)];
  entry.lastReportNumber = sequence;
  entry.used = true;
}

bool ReportSequenceData::SequenceShouldBeReported(std::string_view baseName, std::uint32_t rangeStart) {
  auto const found = m_entries.find(ReportSequenceKey(baseName));
  if (found == m_entries.end()) return true;
  found->second.used = true;
  return found->second.lastReportNumber >= rangeStart;
}

void ReportSequenceData::MarkAsUnused() {
  for (auto& entry : m_entries) entry.second.used = false;
}

void ReportSequenceData::PurgeUnusedEntries() {
  std::erase_if(m_entries, [](auto const& entry) { return !entry.second.used; });
}

void ReportSequenceData::Save() const {
  WriteReplacingFile(m_location, [this](DataReceiver& out) {
    WriteUTF8File(UTF8Ref(cReportSequenceListStart), out);
    unsigned char count[4];
    PutLittleEndian(count, m_entries.size(), 4);
    out.Receive(ConstData(count, count + sizeof count));
    for (auto const& [key, data] : m_entries) {
      unsigned char entry[kEntrySize];
      PutLittleEndian(entry, key, 8);
      PutLittleEndian(entry + 8, data.lastReportNumber, 4);
      out.Receive(ConstData(entry, entry + sizeof entry));
    }
  });
}
