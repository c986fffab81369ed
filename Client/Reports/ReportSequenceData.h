#pragma once
// ReportSequenceData: for every analysis result file of the action site, the number of the last
// report that carried it, kept in "ReportSequenceData" of the global folder, so that a full or
// partial refresh re-sends exactly the results the server may have lost. Main thread only.
//
// The file: the length-framed text "ReportSequenceList", an unsigned 32-bit count, then per
// entry an unsigned 64-bit key and an unsigned 32-bit report number, all little-endian, in
// ascending key order. The key of a result file is the number after the "__" that begins its
// name.

#include <cstdint>
#include <map>
#include <string_view>

#include "Files/FileLocation.h"

// The reserved name of the file in the global folder.
inline constexpr char const cRESERVED_FILENAME_REPORT_SEQUENCE_DATA[] = "ReportSequenceData";
inline constexpr char const cReportSequenceListStart[] = "ReportSequenceList";

struct SequenceData {
  std::uint32_t lastReportNumber = 0;
  // The current report looked at the entry; not stored.
  bool used = false;
};

class ReportSequenceData {
 public:
  // Loads the file; a missing, short or damaged file keeps what could be read and writes one
  // debug-log line. Never throws for the file's sake.
  explicit ReportSequenceData(FileLocation location);
  ReportSequenceData(ReportSequenceData const&) = delete;
  ReportSequenceData& operator=(ReportSequenceData const&) = delete;

  void UpdateLastReportNumber(std::string_view baseName, std::uint32_t sequence);
  // Whether a refresh from the range start must carry the result: always for a result never
  // reported, otherwise when it was last reported in the range start's report or later.
  bool SequenceShouldBeReported(std::string_view baseName, std::uint32_t rangeStart);
  void MarkAsUnused();
  void PurgeUnusedEntries();
  // Writes the entries under a temporary name beside the file, flushes it to the disk and
  // renames it into place, so that an interruption leaves the old or the new file. File errors
  // pass to the caller.
  void Save() const;

  std::map<std::uint64_t, SequenceData> const& Entries() const { return m_entries; }

 private:
  void Load();

  FileLocation m_location;
  std::map<std::uint64_t, SequenceData> m_entries;
};

// The key of a result file's base name: the digits after a leading "__" up to the first other
// character, accumulated in 64 bits without an overflow check; 0 for a name without "__".
std::uint64_t ReportSequenceKey(std::string_view baseName);
