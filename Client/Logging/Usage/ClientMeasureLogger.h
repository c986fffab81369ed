#pragma once
// The agent's measure log, "measure.log" in the global folder: application start and end
// events, report markers and restart records, appended one line per write. "measure.tmp" is the
// scratch copy when the log is cut, "measure.tim" the time of the last sample, which tells the
// next run when this one was last seen alive.

#include <cstdint>

#include "Client/Logging/Usage/MeasureLogger.h"
#include "Files/FileLocation.h"

class ProcessTable;

class ClientMeasureLogger : public MeasureLogger {
 public:
  ClientMeasureLogger(FileLocation const& log, FileLocation const& scratch, FileLocation const& sample,
                      unsigned sampleIntervalSeconds);

  void Startup() { m_loggingOn = true; }
  // Ends every running instance of the table's programs at the last sample, then stops logging.
  void Shutdown(ProcessTable const& table);
  // Forgets every marker and deletes the log.
  void Reset();
  // At start-up: the previous run ended at the time "measure.tim" holds.
  void ProcessClientRestart();
  // Cuts everything before the marker of report `n` (the server has it).
  void PurgeToMark(std::uint32_t n);
  // Reading for the inspectors starts at the marker of report `n`.
  void RewindToMark(std::uint32_t n);

  void RecordEventReport(Instant const& when, std::uint32_t reportNumber) override;
  void RecordEventFinish(Instant const& when) override;
  void RecordEventApp(LogMeasureEventType type, Instant const& when, std::uint32_t count, std::string_view text1,
                      std::string_view text2, Instant const& modificationTime) override;
  bool FindAppEvent(std::string_view name, MeasureLoggerStream& stream, RunningPrograms const& table) override;
  void SampleTimeStamp(Instant const& now) override;
  void EstablishInitialCounts(std::string_view name, MeasureLoggerStream& stream,
                              RunningPrograms const& table) override;
  Instant MarkInstant() const override { return m_markInstant; }

  // The offset of the last marker numbered at most n (0 when none, or the log is unreadable),
  // with the marker's time, or the first application record's before any marker.
  std::uint64_t LocateMarker(std::uint32_t n, Instant& instant) const;

  bool LoggingOn() const { return m_loggingOn; }
  std::uint64_t BaseOffset() const { return m_baseOffset; }
  std::uint32_t LastReportNumber() const { return m_lastReportNumber; }
  Instant LastWriteInstant() const { return m_lastWriteInstant; }

 private:
  // Appends the line; the offset where it starts comes back. Throws the file errors.
  std::uint64_t Append(std::string const& line);
  bool ReadEvents(std::string_view name, MeasureLoggerStream& stream, RunningPrograms const& table);

  FileLocation m_log;
  FileLocation m_scratch;
  FileLocation m_sample;
  unsigned m_sampleIntervalSeconds;

  Instant m_markInstant{0};
  Instant m_lastWriteInstant{0};
  Instant m_lastSampleInstant{0};
  bool m_markerNeeded = true;
  bool m_loggingOn = false;
  std::uint32_t m_lastReportNumber = 0;
  std::uint64_t m_lastMarkerOffset = 0;
  Instant m_lastReportInstant{0};
  std::uint64_t m_baseOffset = 0;
};
