#pragma once
// The programs running on the machine as a table: each refresh lists the processes, counts the
// instances of every program (processes whose names differ only in ASCII case are one program),
// turns every change of a count into start and end events for the measure log, and, when
// summaries are on, keeps per-program usage statistics in memory, answering from them merged with
// the "<program>.stat" files of the statistics folder. This table only reads those files: it has
// no writer, no conversion and no deletion of them, so a program that holds it (the query tool,
// beside the agent that writes them) cannot change them. ProcessTable, the agent's, adds the
// writing. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Client/Logging/Usage/ConfigFlag.h"
#include "Client/Logging/Usage/MeasureLogger.h"
#include "Client/Logging/Usage/ProcessEntry.h"
#include "Client/Logging/Usage/StatFile.h"
#include "Client/Logging/Usage/UsageConfiguration.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

class CpuBudget;

class RunningProgramTable {
 public:
  using Clock = std::function<Instant()>;
  using Allocator = std::function<unsigned char*(std::size_t)>;

  RunningProgramTable(RunningProgramTable const&) = delete;
  RunningProgramTable& operator=(RunningProgramTable const&) = delete;
  virtual ~RunningProgramTable();

  // The clock of refreshes: the system clock unless the owner gives another (the agent gives
  // the apparent server date, so that the times in the log and the reports agree with the
  // server's).
  void SetServerClock(Clock clock) { m_serverClock = std::move(clock); }
  // The clock of statistics that start fresh when a program becomes tracked.
  void SetSystemClock(Clock clock) { m_systemClock = std::move(clock); }
  Instant ServerNow() const { return m_serverClock(); }

  // Refreshes at the refresh clock's time and samples the logger. True when anything changed.
  // Without a budget the refresh never pauses.
  bool BeginLoop(CpuBudget* budget = nullptr);
  bool RefreshTable(CpuBudget* budget = nullptr);
  void MarkStale() { m_stale = true; }
  bool IsStale() const { return m_stale; }

  // Readers; names compare with the keys ASCII case-insensitively, in entry order.
  std::size_t GetProcessCount() const { return m_entries.size(); }
  ProcessEntry const* GetProcessEntry(std::size_t index) const;
  ProcessEntry const* GetProcessEntryByName(std::string_view name) const;
  bool GetProcessIndexByName(std::string_view name, std::size_t& index) const;
  void GetProcessName(std::size_t index, std::string& name, bool& isFirst, bool& found) const;
  bool GetProcessActive(std::size_t index) const;
  void GetProcessByName(std::string_view name, std::string& path, bool& found) const;
  void GetProcessActiveByName(std::string_view name, std::string& path, bool& found) const;
  std::deque<ProcessEntry> const& Entries() const { return m_entries; }
  std::uint32_t ChangeCounter() const { return m_changeCounter; }
  Instant RefreshInstant() const { return m_refreshInstant; }

  // A logger set where none was makes the next refresh log a start for every running instance.
  void SetMeasureLogger(MeasureLogger* logger);
  MeasureLogger* GetMeasureLogger() const { return m_logger; }

  // No program of this platform competes with the agent for the processor or the network.
  std::string HighPriorityProcessActive() const { return {}; }
  std::string TrickleProcessActive() const { return {}; }
  bool Trickle() const { return false; }

  bool ServerStatisticsEnabled() const { return m_appUsage; }
  bool SummariesEnabled() const { return m_summaries; }
  FileLocation const& StatisticsFolder() const { return m_statFolder; }

  // The usage records of one program for the summary inspectors: an image of the header and
  // the records (without paths) in memory from `allocate`, the record count and the running
  // instances. Throws ausInspectorDefinedError or ausNameInspectorDefinedError.
  bool GetAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records, std::uint32_t& running,
                   Allocator const& allocate) const;
  // The next application event of the program. Throws auInspectorDefinedError when application
  // usage is off and NoInspectorContext without a logger.
  bool FindAppEvent(std::string_view name, MeasureLoggerStream& stream) const;

  static bool SameName(std::string_view a, std::string_view b);

  // Process names are chosen by whoever starts a process, so a user renaming a program in a loop
  // could otherwise make the table grow for as long as the agent runs. Beyond this many entries
  // a refresh drops idle ones (not running, and holding no statistics still to be written), the
  // longest unseen first; the running programs and the unwritten totals always stay.
  static constexpr std::size_t kEntryBound = 4096;
  // Another bound, for tests that would otherwise start thousands of processes.
  void SetEntryBound(std::size_t bound) { m_entryBound = bound; }

 protected:
  RunningProgramTable();

  // The program's stat file stored under another spelling of the file name `name`, if any.
  std::optional<FileLocation> StatFileOfOtherSpelling(std::string const& name) const;

  // A stat file is far larger than any program's records only when it is not one.
  static constexpr std::uint64_t kMaximumStatFileBytes = 16 * 1024 * 1024;

  // Takes the usage settings over: application usage, and, when `folder` is given and summaries
  // are on, the statistics folder and the paths setting; then the apps list. A program that
  // becomes tracked starts fresh statistics. Touches no file.
  void ApplyUsageConfiguration(FileLocation const& folder, UsageConfiguration const& configuration);

  // The file of a program's statistics; one stored under another spelling of the name is the
  // program's too. This one only looks.
  virtual FileLocation StatFileLocation(std::string_view key) const;
  // Merges a live entry into the program's records: here the stored run count and start stand,
  // and only the time seen and the running time come from the entry; a record is added for an
  // entry that matches none.
  virtual void MergeOrAddProcessEntry(std::vector<StatRecord>& records, ProcessEntry const& entry) const;
  // What becomes of the statistics of the program of entry `index` when they are due to be kept:
  // here nothing, they stay in memory. True when they were written.
  virtual bool ProcessEntrySerialize(std::size_t index);

  // The matching of MergeOrAddProcessEntry; `countRun` adds the entry's launches and start to
  // the matching record.
  static void MergeEntry(std::vector<StatRecord>& records, ProcessEntry const& entry, bool paths, bool countRun);
  // Sums of counts and times, some of which come from stat files anybody may have written:
  // they stop at the type's limits instead of overflowing.
  static std::int32_t AddCounts(std::int32_t a, std::int32_t b);
  static std::int64_t AddCounts(std::int64_t a, std::int64_t b);
  // The records of a version-6 file; none for a missing, unreadable or other file.
  std::vector<StatRecord> LoadFileEntries(FileLocation const& file) const;
  std::vector<FileLocation> StatFiles() const;
  void StartFreshStatistics(std::size_t index, Instant const& now);
  // Takes the apps list `apps` over: nothing when it is unchanged, else the indexes of the
  // entries that became tracked, whose statistics start fresh.
  std::optional<std::vector<std::size_t>> TrackConfiguredApps(std::string_view apps);

  // Entries move only when idle ones are dropped at the end of a refresh (kEntryBound).
  std::deque<ProcessEntry> m_entries;
  FileLocation m_statFolder;
  ConfigFlag m_apps;
  bool m_appUsage = false;
  bool m_summaries = false;
  bool m_summaryPaths = false;
  Clock m_systemClock;

 private:
  void EnumerateProcesses(CpuBudget* budget);
  void AddEntry(ProcessIdentifier const& identifier, Instant const& instant);
  void UpdateProcessStatistics(std::size_t index, TimeInterval elapsed);
  bool HoldsUnwrittenStatistics(ProcessEntry const& entry) const;
  // Drops idle entries beyond the bound; true when any went.
  bool DropIdleEntries();
  static std::string IndexKey(std::string_view name);

  Instant m_refreshInstant{0};
  Instant m_firstRefreshInstant{0};
  Instant m_previousRefreshInstant{0};
  std::uint32_t m_changeCounter = 0;
  MeasureLogger* m_logger = nullptr;
  bool m_stale = false;
  Clock m_serverClock;
  // The index of the entry of each name, by its ASCII lower case (names compare so).
  std::unordered_map<std::string, std::size_t> m_indexByName;
  std::size_t m_entryBound = kEntryBound;
};
