#pragma once
// PowerHistorySQLiteLogger: the power history in "PowerHistory.db", a SQLite database with one
// table of system events and one of display events, each row an event's whole seconds since
// 1970 and its type. Every operation opens its own connection and closes it when it ends, so a
// crash never leaves more than SQLite's own journal behind; single inserts run in autocommit.

#include "Client/Logging/PowerHistory/PowerHistoryLogger.h"
#include "Core/MutexGuarded.h"
#include "Files/FileLocation.h"

class PowerHistorySQLiteLogger : public PowerHistoryLogger {
 public:
  PowerHistorySQLiteLogger() = default;
  ~PowerHistorySQLiteLogger() override;

  // Creates the file and its schema when missing; a failure rolls the schema back and is
  // passed on.
  void Initialize(FileLocation const& location) override;
  // Reads and inserts throw a DebuggableException while no location is set; clean-ups and
  // DisableLogging then do nothing.
  void ReadSystemEvents(Instant now, TimeInterval window, std::deque<PowerEvent>& events) override;
  // A stored count outside 0 to 4294967295 is set to NULL and read as no count.
  void ReadMonitorEvents(Instant now, TimeInterval window, NullOr<unsigned> const& count,
                         std::deque<MonitorPowerEvent>& events) override;
  void InsertSystemEvent(Instant instant, PowerEventType type) override;
  void InsertMonitorEvent(Instant instant, PowerEventType type, NullOr<unsigned> const& count) override;
  void CleanSystemEvents(Instant cutoff, bool relabel) override;
  void CleanMonitorEvents(Instant cutoff, bool relabel) override;
  // Drops the tables and indexes; the file stays.
  void DisableLogging() override;
  // Moves the database to "{name}.bak", replacing an older backup, together with its journal
  // files (a journal left beside a new, empty database would be replayed into it).
  AutoUString<UTF8> BackupLog(Instant now) override;

  // Whole seconds, truncated toward zero.
  static std::int64_t EventTime(Instant instant) { return instant.Microseconds() / 1'000'000; }

 private:
  FileLocation StoredLocation();

  MutexGuarded<FileLocation> m_location;
};

// Deletes the database file and the journal files SQLite keeps beside it; missing files are no
// error. A failure to delete throws.
void ForceDatabaseNonexistence(FileLocation const& database);
