#pragma once
// The agent's view of the programs running on the machine. Each refresh lists the processes,
// counts the instances of every program (processes whose names differ only in ASCII case are
// one program), turns every change of a count into start and end events for the measure log,
// and, when summaries are on, keeps per-program usage statistics in "<program>.stat" files of
// the statistics folder. Main thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Usage/ConfigFlag.h"
#include "Client/Usage/MeasureLogger.h"
#include "Client/Usage/ProcessEntry.h"
#include "Client/Usage/StatFile.h"
#include "Client/Usage/UsageConfiguration.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

class CpuBudget;

class ProcessTable {
 public:
  using Clock = std::function<Instant()>;
  using Allocator = std::function<unsigned char*(std::size_t)>;

  ProcessTable();
  ProcessTable(ProcessTable const&) = delete;
  ProcessTable& operator=(ProcessTable const&) = delete;
  // Writes the statistics of the running programs when summaries are on.
  ~ProcessTable();

  static ProcessTable& TheProcessTable();

  // The readers on TheProcessTable() for the inspectors' process-table table: each refreshes
  // a stale table first. SGetInstance gives the change counter.
  static void SGetProcessName(unsigned index, std::string& name, bool& isFirst, bool& found);
  static void SGetProcessByName(std::string_view name, std::string& path, bool& found);
  static bool SGetProcessActive(unsigned index);
  static void SGetProcessActiveByName(std::string_view name, std::string& path, bool& found);
  static ProcessEntry const* SGetProcessEntry(unsigned index);
  static ProcessEntry const* SGetProcessEntryByName(std::string_view name);
  static bool SGetAppEvent(std::string_view name, MeasureLoggerStream& stream);
  static bool SGetAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records,
                           std::uint32_t& running, unsigned char* (*allocate)(std::size_t size));
  static std::uint32_t SGetInstance();

  // The clock of refreshes: the apparent server date once registration provides it, so that
  // the times in the log and the reports agree with the server's. Until then the system clock.
  void SetServerClock(Clock clock) { m_serverClock = std::move(clock); }
  // The clock of statistics that start fresh when a program becomes tracked.
  void SetSystemClock(Clock clock) { m_systemClock = std::move(clock); }
  Instant ServerNow() const { return m_serverClock(); }

  // Refreshes at the server clock's time and samples the logger. True when anything changed.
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

  // Applies the usage settings; `folder` is the statistics folder ("UsageData" of the global
  // folder). The first form reads them from the option table.
  void RefreshConfigurationStatistics(FileLocation const& folder);
  void RefreshConfigurationStatistics(FileLocation const& folder, UsageConfiguration const& configuration);
  // For a program that only reads what the agent keeps (the query tool): the statistics files
  // are read as they are and never converted, written or deleted, since the agent may be
  // writing them at the same time; the entries' counters then stay as they are.
  void KeepStatisticsFilesUnchanged() { m_readOnly = true; }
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

  // Writes the statistics of every tracked program that runs.
  void SerializeStatistics();
  void AddCurrentPathData() { SerializeStatistics(); }
  // Rewrites every stat file without paths, merging records that differed only by path.
  void PurgePathData();
  // Converts every stat file of the folder to the current layout; the others are deleted.
  // First removes the temporary files of a writer killed before its rename.
  void TransformStatFiles();

 private:
  void EnumerateProcesses(CpuBudget* budget);
  void AddEntry(ProcessIdentifier const& identifier, Instant const& instant);
  void UpdateProcessStatistics(std::size_t index, TimeInterval elapsed);
  bool ProcessEntrySerialize(std::size_t index);
  FileLocation StatFileLocation(std::string_view key) const;
  // The records of a version-6 file; none for a missing, unreadable or other file.
  std::vector<StatRecord> LoadFileEntries(FileLocation const& file) const;
  bool WriteStatFile(FileLocation const& file, std::vector<StatRecord> const& records) const;
  void MergeOrAddProcessEntry(std::vector<StatRecord>& records, ProcessEntry const& entry) const;
  void StartFreshStatistics(std::size_t index, Instant const& now);
  void DeleteUnflaggedStatFiles();
  void RemoveAbandonedStatFiles();
  std::vector<FileLocation> StatFiles() const;

  std::deque<ProcessEntry> m_entries;  // never moves an entry
  Instant m_refreshInstant{0};
  Instant m_firstRefreshInstant{0};
  Instant m_previousRefreshInstant{0};
  std::uint32_t m_changeCounter = 0;
  MeasureLogger* m_logger = nullptr;
  bool m_stale = false;

  FileLocation m_statFolder;
  ConfigFlag m_apps;
  bool m_appUsage = false;
  bool m_summaries = false;
  bool m_summaryPaths = false;
  bool m_configured = false;
  bool m_readOnly = false;
  bool m_transformed = false;

  Clock m_serverClock;
  Clock m_systemClock;
};

// Whether the kernel lists a process with this id, a process of this process group, or a
// process whose short name is exactly this one (case-sensitive).
bool ExistsProcessWithID(int pid);
bool ExistsProcessGroupWithID(int pgid);
bool ExistsProcessWithName(std::string_view name);
// The clock of the process table's refreshes.
Instant ProcessTableClock();
