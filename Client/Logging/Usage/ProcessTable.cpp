#include "Client/Logging/Usage/ProcessTable.h"

#include <algorithm>
#include <exception>

#include "Client/Logging/Usage/UsageErrors.h"
#include "Files/ExaminedPath.h"
#include "Files/FileIO.h"
#include "Files/FileLoop.h"
#include "Files/FileName.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"

namespace {

std::string ProcessPathText(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

// Usage records say who ran what and when: for the agent's eyes only.
constexpr std::uint32_t kStatFileMode = 0600;

// The temporary names ReplaceFileContents gives beside a stat file.
constexpr char kAbandonedPattern[] = "*.stat.new-??????";

}  // namespace

ProcessTable::ProcessTable() = default;

ProcessTable::~ProcessTable() {
  try {
    if (m_summaries) SerializeStatistics();
  } catch (...) {
    // Too late to report; the statistics since the last write are lost.
  }
}


ProcessTable& ProcessTable::TheProcessTable() {
  static ProcessTable table;
  return table;
}

FileLocation ProcessTable::StatFileLocation(std::string_view key) const {
  std::string const name = StatFile::FileNameFor(key);
  FileLocation const file = m_statFolder.Child(FileName(UTF8Ref(name)));
  try {
    if (m_statFolder.empty() || FilePathChecks::Exists(FilePathChecks::Examine(file))) return file;
    // Statistics stored under another spelling of the name move to the one file of the program.
    if (std::optional<FileLocation> const other = StatFileOfOtherSpelling(name)) {
      try {
        ForceMoveFile(*other, file);
        return file;
      } catch (std::exception const&) {
        return *other;
      }
    }
  } catch (std::exception const&) {
  }
  return file;
}

bool ProcessTable::WriteStatFile(FileLocation const& file, std::vector<StatRecord> const& records) const {
  // A file without records would not read back: nothing to keep is no file.
  if (records.empty()) return true;
  try {
    ForceDirectoryExistence(m_statFolder, DirectoryCreatingInfo(0755));
  } catch (std::exception const&) {
    return false;
  }
  return ReplaceFileContents(ProcessPathText(file), StatFile::Serialize(records, m_summaryPaths), kStatFileMode) ==
         0;
}

void ProcessTable::MergeOrAddProcessEntry(std::vector<StatRecord>& records, ProcessEntry const& entry) const {
  MergeEntry(records, entry, m_summaryPaths, true);
}

bool ProcessTable::ProcessEntrySerialize(std::size_t index) {
  std::string const key = m_entries[index].key;
  FileLocation const file = StatFileLocation(key);
  std::vector<StatRecord> records = LoadFileEntries(file);
  for (std::size_t j = index; j < m_entries.size(); ++j)
    if (m_entries[j].key == key) MergeOrAddProcessEntry(records, m_entries[j]);
  if (!WriteStatFile(file, records)) return false;
  for (std::size_t j = index; j < m_entries.size(); ++j) {
    ProcessEntry& entry = m_entries[j];
    if (entry.key != key) continue;
    entry.launches = 0;
    entry.firstSeen = ProcessEntry::kNone;
    entry.runningTime = 0;
    entry.lastSeen = Instant(0);
    if (entry.previousCount == 0) entry.runStart = Instant(0);
  }
  return true;
}

void ProcessTable::SerializeStatistics() {
  if (m_statFolder.empty()) return;
  std::vector<std::string> written;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    ProcessEntry const& entry = m_entries[i];
    if (!entry.tracked || entry.previousCount == 0) continue;
    if (std::find(written.begin(), written.end(), entry.key) != written.end()) continue;
    written.push_back(entry.key);
    ProcessEntrySerialize(i);
  }
}

void ProcessTable::TransformStatFiles() {
  if (m_transformed) return;
  m_transformed = true;
  RemoveAbandonedStatFiles();
  for (FileLocation const& file : StatFiles()) {
    try {
      std::string const bytes = ReadFileIntoRawString(file, kMaximumStatFileBytes);
      StatFileContent const content = StatFile::Parse(ConstData(std::string_view(bytes)));
      if (content.version == StatFile::kVersion) continue;
      if (content.version < 3 || content.version > 5) throw InvalidStatFile();
      if (ReplaceFileContents(ProcessPathText(file), StatFile::Serialize(content.records, true), kStatFileMode) != 0)
        throw InvalidStatFile();
    } catch (std::exception const&) {
      try {
        ForceNonexistence(file);
      } catch (std::exception const&) {
      }
    }
  }
}

void ProcessTable::RemoveAbandonedStatFiles() {
  std::vector<FileLocation> abandoned;
  try {
    if (m_statFolder.empty() || !m_statFolder.IsDirectory()) return;
    // A link under such a name goes as well; it is removed, never followed.
    for (FileLoop loop(m_statFolder, UTF8Ref(kAbandonedPattern)); loop.Unfinished(); ++loop)
      if (loop->IsFile() || loop->IsLink()) abandoned.push_back(loop->Location());
  } catch (std::exception const&) {
  }
  for (FileLocation const& file : abandoned) {
    try {
      ForceNonexistence(file);
    } catch (std::exception const&) {
    }
  }
}

void ProcessTable::PurgePathData() {
  for (FileLocation const& file : StatFiles()) {
    try {
      std::string const bytes = ReadFileIntoRawString(file, kMaximumStatFileBytes);
      StatFileContent content = StatFile::Parse(ConstData(std::string_view(bytes)), false);
      if (content.version != StatFile::kVersion) throw InvalidStatFile();
      std::vector<StatRecord>& records = content.records;
      // Every record that differs from an earlier one only by its path joins it.
      for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t j = i + 1; j < records.size();) {
          StatRecord& kept = records[i];
          StatRecord const& other = records[j];
          if (other.size != kept.size || !SameName(other.variant, kept.variant)) {
            ++j;
            continue;
          }
          kept.firstSeen = std::min(kept.firstSeen, other.firstSeen);
          kept.runStart = std::max(kept.runStart, other.runStart);
          kept.lastSeen = std::max(kept.lastSeen, other.lastSeen);
          kept.launches = AddCounts(kept.launches, other.launches);
          kept.runningTime = AddCounts(kept.runningTime, other.runningTime);
          records.erase(records.begin() + std::ptrdiff_t(j));
        }
      }
      if (ReplaceFileContents(ProcessPathText(file), StatFile::Serialize(records, false), kStatFileMode) != 0)
        throw InvalidStatFile();
    } catch (std::exception const&) {
      try {
        ForceNonexistence(file);
      } catch (std::exception const&) {
      }
    }
  }
}

void ProcessTable::DeleteUnflaggedStatFiles() {
  for (FileLocation const& file : StatFiles()) {
    std::string_view const name = AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(file).Name());
    if (m_apps.IsFlagged(StatFile::KeyOf(name))) continue;
    try {
      ForceNonexistence(file);
    } catch (std::exception const&) {
    }
  }
}

void ProcessTable::RefreshConfigurationStatistics(FileLocation const& folder) {
  RefreshConfigurationStatistics(folder, UsageConfiguration::FromSettings());
}

void ProcessTable::RefreshConfigurationStatistics(FileLocation const& folder,
                                                  UsageConfiguration const& configuration) {
  m_appUsage = configuration.appUsage;
  m_summaries = false;
  bool const first = !m_configured;
  m_configured = true;
  if (!folder.empty() && configuration.summary) {
    m_statFolder = folder;
    TransformStatFiles();
    m_summaries = true;
    bool const pathsBefore = m_summaryPaths;
    m_summaryPaths = configuration.summaryPath;
    if (m_summaryPaths && (!pathsBefore || first)) SerializeStatistics();
    if (!m_summaryPaths && (pathsBefore || first)) PurgePathData();
  }
  std::optional<std::vector<std::size_t>> const becameTracked = TrackConfiguredApps(configuration.apps);
  if (!becameTracked) return;
  for (std::size_t const i : *becameTracked) {
    if (m_summaries && m_entries[i].previousCount != 0) ProcessEntrySerialize(i);
  }
  DeleteUnflaggedStatFiles();
}
