#include "Client/Reports/ReportSequenceData.h"

#include <cstring>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Reports/ReplacedFile.h"
#include "Client/Reports/ResultLineReader.h"
#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Files/StringRecords.h"

namespace {

constexpr std::size_t kEntrySize = 12;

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
    std::uint32_t left = 0;
    ConstData(count, count + sizeof count) >> LittleEndian<4>(left);
    for (; left > 0; --left) {
      unsigned char entry[kEntrySize];
      reader >> Data(entry, entry + sizeof entry);
      std::uint64_t key = 0;
      std::uint32_t sequence = 0;
      ConstData(entry, entry + sizeof entry) >> LittleEndian<8>(key) >> LittleEndian<4>(sequence);
      if (key == 0) continue;
      m_entries.emplace(key, SequenceData{sequence, false});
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
    Data(count, count + sizeof count) << LittleEndian<4>(std::uint32_t(m_entries.size()));
    out.Receive(ConstData(count, count + sizeof count));
    for (auto const& [key, data] : m_entries) {
      unsigned char entry[kEntrySize];
      Data(entry, entry + sizeof entry) << LittleEndian<8>(key) << LittleEndian<4>(data.lastReportNumber);
      out.Receive(ConstData(entry, entry + sizeof entry));
    }
  });
}
