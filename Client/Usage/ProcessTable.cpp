#include "Client/Usage/ProcessTable.h"

#include <algorithm>
#include <exception>

#include "Client/Usage/UsageErrors.h"
#include "Core/Ascii/Ascii.h"
#include "Files/ExaminedPath.h"
#include "Files/FileIO.h"
#include "Files/FileLoop.h"
#include "Files/FileName.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"
#include "Platform/Sessions/ProcessList.h"

namespace {

// A stat file holds one record per executable of a program: far below this.
constexpr std::uint64_t kMaximumStatFileBytes = 16 * 1024 * 1024;
// Unsaved running time beyond this makes a running program's statistics due for writing.
constexpr std::int64_t kDirtyRunningMicroseconds = 600'000'000;
constexpr std::size_t kStatisticsPerBalance = 16;

bool SameName(std::string_view a, std::string_view b) { return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b)); }

std::string PathText(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

// A program whose executable cannot be read (a kernel thread, a zombie) has no path to tell its
// records apart: it matches its one record without a path, or every write would add another.
bool SamePath(std::string_view recordPath, std::string_view location) {
  if (location.empty()) return recordPath.empty();
  return !recordPath.empty() && SameName(recordPath, location);
}

// Usage records say who ran what and when: for the agent's eyes only.
constexpr std::uint32_t kStatFileMode = 0600;

// The temporary names ReplaceFileContents gives beside a stat file.
constexpr char kAbandonedPattern[] = "*.stat.new-??????";

}  // namespace

ProcessTable::ProcessTable() : m_serverClock(&Instant::Now), m_systemClock(&Instant::Now) {}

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

bool ProcessTable::BeginLoop(CpuBudget* budget) {
  m_stale = false;
  m_refreshInstant = m_serverClock();
  if (m_firstRefreshInstant == Instant(0)) m_firstRefreshInstant = m_refreshInstant;
  bool const changed = RefreshTable(budget);
  if (m_logger != nullptr) m_logger->SampleTimeStamp(m_refreshInstant);
  return changed;
}

void ProcessTable::EnumerateProcesses(CpuBudget* budget) {
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::NamesAndExecutables) != 0) return;
  for (ProcessRecord const& process : processes) {
    AddEntry(ProcessIdentifier(process), m_refreshInstant);
    if (budget != nullptr) budget->Balance();
  }
}

void ProcessTable::AddEntry(ProcessIdentifier const& identifier, Instant const& instant) {
  if (identifier.name.empty()) return;
  for (ProcessEntry& entry : m_entries) {
    if (!SameName(entry.key, identifier.name)) continue;
    if (entry.previousCount == 0 && entry.currentCount == 0) {
      entry.runStart = instant;
      if (identifier.modificationTime != entry.identityTime || identifier.size != entry.identitySize) {
        entry.identityTime = identifier.modificationTime;
        entry.identitySize = identifier.size;
        entry.variant.clear();
      }
    }
    if (entry.firstSeen == ProcessEntry::kNone) entry.firstSeen = instant;
    if (entry.runStart == Instant(0)) entry.runStart = instant;
    ++entry.currentCount;
    entry.lastSeen = instant;
    return;
  }
  ProcessEntry& entry = m_entries.emplace_back();
  entry.identity = identifier;
  entry.key = identifier.name;
  entry.identityTime = identifier.modificationTime;
  entry.identitySize = identifier.size;
  entry.firstSeen = instant;
  entry.runStart = instant;
  entry.lastSeen = instant;
  entry.tracked = m_apps.IsFlagged(entry.key);
}

bool ProcessTable::RefreshTable(CpuBudget* budget) {
  TimeInterval const elapsed = m_previousRefreshInstant == Instant(0) ? TimeInterval(0)
                                                                      : m_refreshInstant - m_previousRefreshInstant;
  m_previousRefreshInstant = m_refreshInstant;
  for (ProcessEntry& entry : m_entries) {
    entry.currentCount = 0;
    entry.merged = false;
    entry.dirty = false;
  }
  std::size_t const entriesBefore = m_entries.size();
  EnumerateProcesses(budget);

  bool changed = false;
  bool anyDirty = false;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    ProcessEntry& entry = m_entries[i];
    if (m_summaries && !entry.merged) {
      UpdateProcessStatistics(i, elapsed);
      anyDirty = anyDirty || entry.dirty;
      if (budget != nullptr && (i + 1) % kStatisticsPerBalance == 0) budget->Balance();
    }
    if (entry.currentCount == entry.previousCount) continue;
    if (m_logger != nullptr) {
      std::string const& text = entry.identity.TextRepresentation();
      for (std::uint32_t count = entry.previousCount; count > entry.currentCount; --count)
        m_logger->RecordEventApp(LogMeasureEventType::End, m_refreshInstant, count, entry.variant, text,
                                 entry.identityTime);
      for (std::uint32_t count = entry.previousCount; count < entry.currentCount; ++count)
        m_logger->RecordEventApp(LogMeasureEventType::Start, m_refreshInstant, count, entry.variant, text,
                                 entry.identityTime);
    }
    entry.previousCount = entry.currentCount;
    ++m_changeCounter;
    changed = true;
  }
  if (anyDirty) {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
      if (!m_entries[i].dirty) continue;
      ProcessEntrySerialize(i);
      for (std::size_t j = i + 1; j < m_entries.size(); ++j)
        if (m_entries[j].key == m_entries[i].key) m_entries[j].dirty = false;
    }
  }
  if (m_entries.size() != entriesBefore) {
    ++m_changeCounter;
    changed = true;
  }
  return changed;
}

void ProcessTable::UpdateProcessStatistics(std::size_t index, TimeInterval elapsed) {
  ProcessEntry& entry = m_entries[index];
  if (!entry.tracked) return;
  std::uint64_t current = entry.currentCount;
  std::uint64_t previous = entry.previousCount;
  for (std::size_t j = index + 1; j < m_entries.size(); ++j) {
    ProcessEntry& other = m_entries[j];
    if (other.key != entry.key || other.identitySize != entry.identitySize || other.variant != entry.variant)
      continue;
    other.merged = true;
    entry.firstSeen = std::min(entry.firstSeen, other.firstSeen);
    entry.runStart = std::max(entry.runStart, other.runStart);
    entry.lastSeen = std::max(entry.lastSeen, other.lastSeen);
    current += other.currentCount;
    previous += other.previousCount;
  }
  if (current != 0 && previous != 0) {
    entry.runningTime += elapsed.Microseconds();
    if (entry.runningTime > kDirtyRunningMicroseconds) entry.dirty = true;
  } else if (current != 0) {
    ++entry.launches;
    entry.dirty = true;
  } else if (previous != 0) {
    entry.dirty = true;
  }
  if (current != 0) entry.lastSeen = m_refreshInstant;
}

FileLocation ProcessTable::StatFileLocation(std::string_view key) const {
  std::string const name = StatFile::FileNameFor(key);
  FileLocation const file = m_statFolder.Child(FileName(UTF8Ref(name)));
  try {
    if (m_statFolder.empty() || FilePathChecks::Exists(FilePathChecks::Examine(file))) return file;
    // Statistics stored under another spelling of the name move to the one file of the program.
    for (FileLocation const& other : StatFiles()) {
      std::string_view const otherName =
          AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(other).Name());
      if (!SameName(otherName, name)) continue;
      if (m_readOnly) return other;
      try {
        ForceMoveFile(other, file);
        return file;
      } catch (std::exception const&) {
        return other;
      }
    }
  } catch (std::exception const&) {
  }
  return file;
}

std::vector<StatRecord> ProcessTable::LoadFileEntries(FileLocation const& file) const {
  try {
    if (m_statFolder.empty() || !file.IsFile()) return {};
    std::string const bytes = ReadFileIntoRawString(file, kMaximumStatFileBytes);
    StatFileContent content = StatFile::Parse(ConstData(std::string_view(bytes)));
    if (content.version != StatFile::kVersion) return {};
    return std::move(content.records);
  } catch (std::exception const&) {
    return {};
  }
}

bool ProcessTable::WriteStatFile(FileLocation const& file, std::vector<StatRecord> const& records) const {
  if (m_readOnly) return false;
  // A file without records would not read back: nothing to keep is no file.
  if (records.empty()) return true;
  try {
    ForceDirectoryExistence(m_statFolder, DirectoryCreatingInfo(0755));
  } catch (std::exception const&) {
    return false;
  }
  return ReplaceFileContents(PathText(file), StatFile::Serialize(records, m_summaryPaths), kStatFileMode) ==
         0;
}

void ProcessTable::MergeOrAddProcessEntry(std::vector<StatRecord>& records, ProcessEntry const& entry) const {
  if (entry.firstSeen == ProcessEntry::kNone) return;
  for (StatRecord& record : records) {
    if (!SameName(record.variant, entry.variant) || record.size != entry.identitySize) continue;
    if (m_summaryPaths && !SamePath(record.path, entry.identity.location)) continue;
    // A reader saw no launch of its own: a program already running when it looked is the
    // stored run going on, so the agent's count and start stand.
    if (!m_readOnly) {
      record.launches += entry.launches;
      record.runStart = entry.runStart.Microseconds();
    }
    record.lastSeen = entry.lastSeen.Microseconds();
    record.runningTime += entry.runningTime;
    return;
  }
  StatRecord record;
  record.launches = entry.launches;
  record.firstSeen = entry.firstSeen.Microseconds();
  record.runStart = entry.runStart.Microseconds();
  record.lastSeen = entry.lastSeen.Microseconds();
  record.runningTime = entry.runningTime;
  record.size = entry.identitySize;
  record.variant = entry.variant.substr(0, StatFile::kVariantBytes);
  if (m_summaryPaths) record.path = entry.identity.location;
  records.push_back(std::move(record));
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

std::vector<FileLocation> ProcessTable::StatFiles() const {
  std::vector<FileLocation> files;
  try {
    if (m_statFolder.empty() || !m_statFolder.IsDirectory()) return files;
    for (FileLoop loop(m_statFolder, UTF8Ref("*.stat")); loop.Unfinished(); ++loop)
      if (loop->IsFile()) files.push_back(loop->Location());
  } catch (std::exception const&) {
  }
  return files;
}

void ProcessTable::TransformStatFiles() {
  if (m_transformed || m_readOnly) return;
  m_transformed = true;
  RemoveAbandonedStatFiles();
  for (FileLocation const& file : StatFiles()) {
    try {
      std::string const bytes = ReadFileIntoRawString(file, kMaximumStatFileBytes);
      StatFileContent const content = StatFile::Parse(ConstData(std::string_view(bytes)));
      if (content.version == StatFile::kVersion) continue;
      if (content.version < 3 || content.version > 5) throw InvalidStatFile();
      if (ReplaceFileContents(PathText(file), StatFile::Serialize(content.records, true), kStatFileMode) != 0)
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
  if (m_readOnly) return;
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
          kept.launches += other.launches;
          kept.runningTime += other.runningTime;
          records.erase(records.begin() + std::ptrdiff_t(j));
        }
      }
      if (ReplaceFileContents(PathText(file), StatFile::Serialize(records, false), kStatFileMode) != 0)
        throw InvalidStatFile();
    } catch (std::exception const&) {
      try {
        ForceNonexistence(file);
      } catch (std::exception const&) {
      }
    }
  }
}

void ProcessTable::StartFreshStatistics(std::size_t index, Instant const& now) {
  std::string const key = m_entries[index].key;
  for (std::size_t j = index; j < m_entries.size(); ++j) {
    ProcessEntry& entry = m_entries[j];
    if (entry.key != key) continue;
    entry.launches = 0;
    entry.firstSeen = ProcessEntry::kNone;
    entry.runStart = Instant(0);
    entry.lastSeen = Instant(0);
    entry.runningTime = 0;
    if (entry.previousCount != 0) {
      entry.launches = 1;
      entry.firstSeen = entry.runStart = entry.lastSeen = now;
    }
  }
}

void ProcessTable::DeleteUnflaggedStatFiles() {
  if (m_readOnly) return;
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
  if (!m_apps.Set(configuration.apps)) return;
  Instant const now = m_systemClock();
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    ProcessEntry& entry = m_entries[i];
    bool const tracked = m_apps.IsFlagged(entry.key);
    bool const becomes = tracked && !entry.tracked;
    entry.tracked = tracked;
    if (!becomes) continue;
    StartFreshStatistics(i, now);
    if (m_summaries && entry.previousCount != 0) ProcessEntrySerialize(i);
  }
  DeleteUnflaggedStatFiles();
}

ProcessEntry const* ProcessTable::GetProcessEntry(std::size_t index) const {
  return index < m_entries.size() ? &m_entries[index] : nullptr;
}

ProcessEntry const* ProcessTable::GetProcessEntryByName(std::string_view name) const {
  std::size_t index = 0;
  return GetProcessIndexByName(name, index) ? &m_entries[index] : nullptr;
}

bool ProcessTable::GetProcessIndexByName(std::string_view name, std::size_t& index) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (SameName(m_entries[i].key, name)) {
      index = i;
      return true;
    }
  }
  return false;
}

void ProcessTable::GetProcessName(std::size_t index, std::string& name, bool& isFirst, bool& found) const {
  found = index < m_entries.size();
  if (!found) return;
  name = m_entries[index].key;
  isFirst = true;
  for (std::size_t i = 0; i < index && isFirst; ++i) isFirst = !SameName(m_entries[i].key, name);
}

bool ProcessTable::GetProcessActive(std::size_t index) const {
  return index < m_entries.size() && m_entries[index].previousCount != 0;
}

void ProcessTable::GetProcessByName(std::string_view name, std::string& path, bool& found) const {
  found = false;
  for (ProcessEntry const& entry : m_entries) {
    if (!SameName(entry.key, name)) continue;
    path = entry.identity.location;
    found = true;
    return;
  }
}

void ProcessTable::GetProcessActiveByName(std::string_view name, std::string& path, bool& found) const {
  found = false;
  for (ProcessEntry const& entry : m_entries) {
    if (entry.previousCount == 0 || !SameName(entry.key, name)) continue;
    path = entry.identity.location;
    found = true;
    return;
  }
}

void ProcessTable::SetMeasureLogger(MeasureLogger* logger) {
  if (logger != nullptr && m_logger == nullptr) {
    for (ProcessEntry& entry : m_entries) {
      entry.previousCount = 0;
      entry.identityTime = Instant(0);
    }
  }
  m_logger = logger;
}

bool ProcessTable::GetAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records,
                               std::uint32_t& running, Allocator const& allocate) const {
  if (!m_summaries) throw ausInspectorDefinedError();
  if (!m_apps.IsFlagged(name)) throw ausNameInspectorDefinedError();
  if (!allocate) return false;
  std::size_t tableEntries = 0;
  for (ProcessEntry const& entry : m_entries)
    if (SameName(entry.key, name)) ++tableEntries;
  std::vector<StatRecord> merged = LoadFileEntries(StatFileLocation(name));
  if (tableEntries == 0 && merged.empty()) return false;
  std::size_t const fileRecords = merged.size();
  std::uint32_t instances = 0;
  for (ProcessEntry const& entry : m_entries) {
    if (!SameName(entry.key, name)) continue;
    MergeOrAddProcessEntry(merged, entry);
    instances += entry.previousCount;
  }
  std::string const bytes = StatFile::SerializeImage(merged);
  std::size_t const capacity = StatFile::kHeaderBytes + StatFile::kRecordBytes * (tableEntries + fileRecords);
  unsigned char* const memory = allocate(capacity);
  if (memory == nullptr) return false;
  std::copy(bytes.begin(), bytes.end(), memory);
  image = memory;
  records = std::uint32_t(merged.size());
  running = instances;
  return true;
}

bool ProcessTable::FindAppEvent(std::string_view name, MeasureLoggerStream& stream) const {
  if (!m_appUsage) throw auInspectorDefinedError();
  if (m_logger == nullptr) throw NoInspectorContext();
  if (!stream.started) {
    stream.started = true;
    stream.offset = 0;
    stream.markInstant = m_logger->MarkInstant();
    if (stream.markInstant == Instant(0)) stream.markInstant = m_firstRefreshInstant;
  }
  RunningPrograms table;
  table.refreshInstant = m_refreshInstant;
  for (ProcessEntry const& entry : m_entries) {
    if (entry.previousCount == 0 || !SameName(entry.key, name)) continue;
    ProcessIdentifier identity = entry.identity;
    identity.modificationTime = entry.identityTime;
    table.running.push_back({identity, entry.previousCount});
  }
  return m_logger->FindAppEvent(name, stream, table);
}
