#include "Client/Logging/Usage/RunningProgramTable.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

#include "Client/Logging/Usage/UsageErrors.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"
#include "Files/ExaminedPath.h"
#include "Files/FileIO.h"
#include "Files/FileLoop.h"
#include "Files/FileName.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"
#include "Platform/Sessions/ProcessList.h"

namespace {

// Unsaved running time beyond this makes a running program's statistics due for writing.
constexpr std::int64_t kDirtyRunningMicroseconds = 600'000'000;
constexpr std::size_t kStatisticsPerBalance = 16;

// A program whose executable cannot be read (a kernel thread, a zombie) has no path to tell its
// records apart: it matches its one record without a path, or every write would add another.
bool SamePath(std::string_view recordPath, std::string_view location) {
  if (location.empty()) return recordPath.empty();
  return !recordPath.empty() && RunningProgramTable::SameName(recordPath, location);
}

template <typename T>
T SaturatingSum(T a, T b) {
  if (CanAdd(a, b)) return a + b;
  return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

}  // namespace

RunningProgramTable::RunningProgramTable() : m_systemClock(&Instant::Now), m_serverClock(&Instant::Now) {}

RunningProgramTable::~RunningProgramTable() = default;

bool RunningProgramTable::SameName(std::string_view a, std::string_view b) {
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

std::string RunningProgramTable::IndexKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = char(Ascii::ToLowercase(static_cast<unsigned char>(c)));
  return key;
}

std::int32_t RunningProgramTable::AddCounts(std::int32_t a, std::int32_t b) { return SaturatingSum(a, b); }
std::int64_t RunningProgramTable::AddCounts(std::int64_t a, std::int64_t b) { return SaturatingSum(a, b); }


bool RunningProgramTable::BeginLoop(CpuBudget* budget) {
  m_stale = false;
  m_refreshInstant = m_serverClock();
  if (m_firstRefreshInstant == Instant(0)) m_firstRefreshInstant = m_refreshInstant;
  bool const changed = RefreshTable(budget);
  if (m_logger != nullptr) m_logger->SampleTimeStamp(m_refreshInstant);
  return changed;
}

void RunningProgramTable::EnumerateProcesses(CpuBudget* budget) {
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::NamesAndExecutables) != 0) return;
  for (ProcessRecord const& process : processes) {
    AddEntry(ProcessIdentifier(process), m_refreshInstant);
    if (budget != nullptr) budget->Balance();
  }
}

void RunningProgramTable::AddEntry(ProcessIdentifier const& identifier, Instant const& instant) {
  if (identifier.name.empty()) return;
  std::string indexKey = IndexKey(identifier.name);
  if (auto const known = m_indexByName.find(indexKey); known != m_indexByName.end()) {
    ProcessEntry& entry = m_entries[known->second];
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
  m_indexByName.emplace(std::move(indexKey), m_entries.size());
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

bool RunningProgramTable::RefreshTable(CpuBudget* budget) {
  TimeInterval elapsed = m_previousRefreshInstant == Instant(0) ? TimeInterval(0)
                                                                : m_refreshInstant - m_previousRefreshInstant;
  // The refresh clock is the server-corrected date, which steps back when the system clock is
  // set back or the correction changes: a running program's total time never goes down.
  if (elapsed < TimeInterval(0)) elapsed = TimeInterval(0);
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
  bool const added = m_entries.size() != entriesBefore;
  if (DropIdleEntries() || added) {
    ++m_changeCounter;
    changed = true;
  }
  return changed;
}

void RunningProgramTable::UpdateProcessStatistics(std::size_t index, TimeInterval elapsed) {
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
    entry.runningTime = AddCounts(entry.runningTime, elapsed.Microseconds());
    if (entry.runningTime > kDirtyRunningMicroseconds) entry.dirty = true;
  } else if (current != 0) {
    ++entry.launches;
    entry.dirty = true;
  } else if (previous != 0) {
    entry.dirty = true;
  }
  if (current != 0) entry.lastSeen = m_refreshInstant;
}

// A written entry has no first-seen time until the program is seen again. With summaries off
// nothing is gathered but what an earlier configuration left: its launches and running time.
bool RunningProgramTable::HoldsUnwrittenStatistics(ProcessEntry const& entry) const {
  if (!entry.tracked || entry.firstSeen == ProcessEntry::kNone) return false;
  return m_summaries || entry.launches != 0 || entry.runningTime != 0;
}

bool RunningProgramTable::DropIdleEntries() {
  if (m_entries.size() <= m_entryBound) return false;
  std::vector<std::size_t> idle;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    ProcessEntry const& entry = m_entries[i];
    if (entry.previousCount == 0 && entry.currentCount == 0 && !HoldsUnwrittenStatistics(entry)) idle.push_back(i);
  }
  std::size_t const excess = std::min(idle.size(), m_entries.size() - m_entryBound);
  if (excess == 0) return false;
  std::stable_sort(idle.begin(), idle.end(),
                   [this](std::size_t a, std::size_t b) { return m_entries[a].lastSeen < m_entries[b].lastSeen; });
  std::vector<bool> drop(m_entries.size(), false);
  for (std::size_t i = 0; i < excess; ++i) drop[idle[i]] = true;
  // An entry seen again later starts afresh, as one never seen.
  std::deque<ProcessEntry> kept;
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (drop[i]) continue;
    index.emplace(IndexKey(m_entries[i].key), kept.size());
    kept.push_back(m_entries[i]);
  }
  m_entries = std::move(kept);
  m_indexByName = std::move(index);
  return true;
}

std::optional<FileLocation> RunningProgramTable::StatFileOfOtherSpelling(std::string const& name) const {
  for (FileLocation const& other : StatFiles()) {
    std::string_view const otherName = AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(other).Name());
    if (SameName(otherName, name)) return other;
  }
  return std::nullopt;
}

FileLocation RunningProgramTable::StatFileLocation(std::string_view key) const {
  std::string const name = StatFile::FileNameFor(key);
  FileLocation const file = m_statFolder.Child(FileName(UTF8Ref(name)));
  try {
    if (m_statFolder.empty() || FilePathChecks::Exists(FilePathChecks::Examine(file))) return file;
    // Statistics stored under another spelling of the name are the program's all the same.
    if (std::optional<FileLocation> const other = StatFileOfOtherSpelling(name)) return *other;
  } catch (std::exception const&) {
  }
  return file;
}

std::vector<StatRecord> RunningProgramTable::LoadFileEntries(FileLocation const& file) const {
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

void RunningProgramTable::MergeEntry(std::vector<StatRecord>& records, ProcessEntry const& entry, bool paths,
                                     bool countRun) {
  if (entry.firstSeen == ProcessEntry::kNone) return;
  for (StatRecord& record : records) {
    if (!SameName(record.variant, entry.variant) || record.size != entry.identitySize) continue;
    if (paths && !SamePath(record.path, entry.identity.location)) continue;
    if (countRun) {
      record.launches = AddCounts(record.launches, entry.launches);
      record.runStart = entry.runStart.Microseconds();
    }
    record.lastSeen = entry.lastSeen.Microseconds();
    record.runningTime = AddCounts(record.runningTime, entry.runningTime);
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
  if (paths) record.path = entry.identity.location;
  records.push_back(std::move(record));
}

// A reader saw no launch of its own: a program already running when it looked is the stored run
// going on, so the stored count and start stand.
void RunningProgramTable::MergeOrAddProcessEntry(std::vector<StatRecord>& records, ProcessEntry const& entry) const {
  MergeEntry(records, entry, m_summaryPaths, false);
}

// The statistics stay in memory: a table that only reads has nowhere to keep them.
bool RunningProgramTable::ProcessEntrySerialize(std::size_t) { return false; }

std::vector<FileLocation> RunningProgramTable::StatFiles() const {
  std::vector<FileLocation> files;
  try {
    if (m_statFolder.empty() || !m_statFolder.IsDirectory()) return files;
    for (FileLoop loop(m_statFolder, UTF8Ref("*.stat")); loop.Unfinished(); ++loop)
      if (loop->IsFile()) files.push_back(loop->Location());
  } catch (std::exception const&) {
  }
  return files;
}

void RunningProgramTable::StartFreshStatistics(std::size_t index, Instant const& now) {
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

void RunningProgramTable::ApplyUsageConfiguration(FileLocation const& folder, UsageConfiguration const& configuration) {
  m_appUsage = configuration.appUsage;
  m_summaries = !folder.empty() && configuration.summary;
  if (m_summaries) {
    m_statFolder = folder;
    m_summaryPaths = configuration.summaryPath;
  }
  TrackConfiguredApps(configuration.apps);
}

std::optional<std::vector<std::size_t>> RunningProgramTable::TrackConfiguredApps(std::string_view apps) {
  if (!m_apps.Set(apps)) return std::nullopt;
  std::vector<std::size_t> becameTracked;
  Instant const now = m_systemClock();
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    ProcessEntry& entry = m_entries[i];
    bool const tracked = m_apps.IsFlagged(entry.key);
    bool const becomes = tracked && !entry.tracked;
    entry.tracked = tracked;
    if (!becomes) continue;
    StartFreshStatistics(i, now);
    becameTracked.push_back(i);
  }
  return becameTracked;
}

ProcessEntry const* RunningProgramTable::GetProcessEntry(std::size_t index) const {
  return index < m_entries.size() ? &m_entries[index] : nullptr;
}

ProcessEntry const* RunningProgramTable::GetProcessEntryByName(std::string_view name) const {
  std::size_t index = 0;
  return GetProcessIndexByName(name, index) ? &m_entries[index] : nullptr;
}

bool RunningProgramTable::GetProcessIndexByName(std::string_view name, std::size_t& index) const {
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (SameName(m_entries[i].key, name)) {
      index = i;
      return true;
    }
  }
  return false;
}

void RunningProgramTable::GetProcessName(std::size_t index, std::string& name, bool& isFirst, bool& found) const {
  found = index < m_entries.size();
  if (!found) return;
  name = m_entries[index].key;
  isFirst = true;
  for (std::size_t i = 0; i < index && isFirst; ++i) isFirst = !SameName(m_entries[i].key, name);
}

bool RunningProgramTable::GetProcessActive(std::size_t index) const {
  return index < m_entries.size() && m_entries[index].previousCount != 0;
}

void RunningProgramTable::GetProcessByName(std::string_view name, std::string& path, bool& found) const {
  found = false;
  for (ProcessEntry const& entry : m_entries) {
    if (!SameName(entry.key, name)) continue;
    path = entry.identity.location;
    found = true;
    return;
  }
}

void RunningProgramTable::GetProcessActiveByName(std::string_view name, std::string& path, bool& found) const {
  found = false;
  for (ProcessEntry const& entry : m_entries) {
    if (entry.previousCount == 0 || !SameName(entry.key, name)) continue;
    path = entry.identity.location;
    found = true;
    return;
  }
}

void RunningProgramTable::SetMeasureLogger(MeasureLogger* logger) {
  if (logger != nullptr && m_logger == nullptr) {
    for (ProcessEntry& entry : m_entries) {
      entry.previousCount = 0;
      entry.identityTime = Instant(0);
    }
  }
  m_logger = logger;
}

bool RunningProgramTable::GetAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records,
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
  if (bytes.size() > capacity) return false;
  unsigned char* const memory = allocate(capacity);
  if (memory == nullptr) return false;
  std::copy(bytes.begin(), bytes.end(), memory);
  image = memory;
  records = std::uint32_t(merged.size());
  running = instances;
  return true;
}

bool RunningProgramTable::FindAppEvent(std::string_view name, MeasureLoggerStream& stream) const {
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
