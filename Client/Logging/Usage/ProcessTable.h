#pragma once
// The agent's process table: the running-program table (RunningProgramTable) with the agent's
// keeping of usage statistics. Statistics that are due are written to the "<program>.stat"
// files of the statistics folder; configuring converts old files, writes or purges paths and
// deletes the files of programs no longer listed; the statistics of the running programs are
// written once more at exit. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Logging/Usage/RunningProgramTable.h"

class ProcessTable final : public RunningProgramTable {
 public:
  ProcessTable();
  // Writes the statistics of the running programs when summaries are on.
  ~ProcessTable() override;

  static ProcessTable& TheProcessTable();

  // The readers on TheProcessTable() for the inspectors' process-table table: each refreshes
  // a stale table first. SGetInstance gives the change counter.
  static void SGetProcessName(unsigned index, std::string& name, bool& isFirst, bool& found);
  static void SGetProcessByName(std::string_view name, std::string& path, bool& found);
  static bool SGetProcessActive(unsigned index);
  static void SGetProcessActiveByName(std::string_view name, std::string& path, bool& found);
  static ProcessEntry const* SGetProcessEntry(unsigned index);
  static ProcessEntry const* SGetProcessEntryByName(std::string_view name);
  static bool SGetAppEvent(std::string_view name, std::unique_ptr<AppEventCursor>& cursor);
  static bool SGetAppUsage(std::string_view name, unsigned char*& image, std::uint32_t& records,
                           std::uint32_t& running, unsigned char* (*allocate)(std::size_t size));
  static std::uint32_t SGetInstance();

  // Applies the usage settings; `folder` is the statistics folder ("UsageData" of the global
  // folder). The first form reads them from the option table.
  void RefreshConfigurationStatistics(FileLocation const& folder);
  void RefreshConfigurationStatistics(FileLocation const& folder, UsageConfiguration const& configuration);

  // Writes the statistics of every tracked program that runs.
  void SerializeStatistics();
  void AddCurrentPathData() { SerializeStatistics(); }
  // Rewrites every stat file without paths, merging records that differed only by path.
  void PurgePathData();
  // Converts every stat file of the folder to the current layout; the others are deleted.
  // First removes the temporary files of a writer killed before its rename.
  void TransformStatFiles();

 private:
  // Moves statistics stored under another spelling of the name to the program's one file.
  FileLocation StatFileLocation(std::string_view key) const override;
  // Adds the entry's launches and start to the matching record.
  void MergeOrAddProcessEntry(std::vector<StatRecord>& records, ProcessEntry const& entry) const override;
  // Writes the program's file and, once written, resets the entries' counters.
  bool ProcessEntrySerialize(std::size_t index) override;
  bool WriteStatFile(FileLocation const& file, std::vector<StatRecord> const& records) const;
  void DeleteUnflaggedStatFiles();
  void RemoveAbandonedStatFiles();

  bool m_configured = false;
  bool m_transformed = false;
};

// Whether the kernel lists a process with this id, a process of this process group, or a
// process whose short name is exactly this one (case-sensitive).
bool ExistsProcessWithID(int pid);
bool ExistsProcessGroupWithID(int pgid);
bool ExistsProcessWithName(std::string_view name);
// The clock of the process table's refreshes.
Instant ProcessTableClock();

// The agent's switches of the process table's loop. Start-up starts the loop
// (`UpdateClientProcessTable(true)`); nothing stops it again. With false it refreshes the table
// only once the loop has been started, and does nothing before. `UpdateClientProcessTableFlag`
// marks a started table for refresh at its next reader, after an action has changed what runs.
// Main thread only.
void UpdateClientProcessTable(bool start);
void UpdateClientProcessTableFlag();
bool ClientProcessTableStarted();
