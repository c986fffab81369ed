#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"
#include "Formats/SQLite/SQLite.h"

namespace {

// Stored in the file's schema verbatim; other programs compare the text.
constexpr char const* kSchema[] = {
    "create table if not exists SYSTEM_HISTORY (     EventId          INTEGER NOT NULL PRIMARY KEY,      "
    "EventTime        INTEGER NOT NULL ,      EventType        INTEGER NOT NULL )",
    "create index if not exists ix_systemtime on SYSTEM_HISTORY ( EventTime )",
    "create table if not exists MONITOR_HISTORY (     EventId          INTEGER NOT NULL PRIMARY KEY,      "
    "EventTime        INTEGER NOT NULL,      EventType        INTEGER NOT NULL,     MonitorCount     INTEGER )",
    "create index if not exists ix_monitortime on MONITOR_HISTORY ( EventTime )",
};

constexpr char kLastSystemType[] = "select EventType from SYSTEM_HISTORY order by EventTime desc limit 1";
constexpr char kAllSystemRows[] = "select EventTime, EventType from SYSTEM_HISTORY order by EventTime asc";
constexpr char kLastMonitorType[] = "select EventType from MONITOR_HISTORY order by EventTime desc limit 1";
constexpr char kAllMonitorRows[] =
    "select EventTime, EventType, MonitorCount, EventId from MONITOR_HISTORY order by EventTime asc";
constexpr char kRepairCount[] = "update MONITOR_HISTORY set MonitorCount = NULL where EventId = ?";
constexpr char kInsertSystem[] =
    "insert into SYSTEM_HISTORY ( EventTime, EventType ) values\t\t\t\t\t   (         ?,         ? ) ";
constexpr char kInsertMonitor[] =
    "insert into MONITOR_HISTORY ( EventTime, EventType, MonitorCount ) values\t\t\t\t\t     (         ?,         "
    "?,            ? ) ";
constexpr char kRelabelSystem[] =
    "update SYSTEM_HISTORY set EventType = ? where EventId = ( select EventId from SYSTEM_HISTORY where EventTime "
    "= ? order by EventId asc limit 1 )";
constexpr char kRelabelMonitor[] =
    "update MONITOR_HISTORY set EventType = ? where EventId = ( select EventId from MONITOR_HISTORY where "
    "EventTime = ? order by EventId asc limit 1 )";
constexpr char kDeleteSystem[] = "delete from SYSTEM_HISTORY where EventTime < ?";
constexpr char kDeleteMonitor[] = "delete from MONITOR_HISTORY where EventTime < ?";
constexpr char const* kDrop[] = {"drop index ix_monitortime", "drop index ix_systemtime", "drop table MONITOR_HISTORY",
                                 "drop table SYSTEM_HISTORY"};

// SQLite's companions of a database file: the rollback journal, the write-ahead log and its
// shared-memory index.
constexpr std::string_view kCompanions[] = {"-journal", "-wal", "-shm"};

constexpr TimeInterval kWaitForever(INT64_MAX);

AutoUString<UTF8> Text(std::string_view text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return AutoUString<UTF8>(UTF8(), begin, begin + text.size());
}

// A damaged file may hold any 64-bit time; the product wraps instead of overflowing.
Instant FromEventTime(std::int64_t seconds) { return Instant() + TimeInterval::FromSeconds(seconds); }

SQLite::AutoDatabase Open(FileLocation const& location) {
  // When the file is new, SQLite would make it readable by everyone; the history tells when the
  // machine was used, so the file is made private first (an empty file is an empty database, and
  // SQLite gives its journals the database's mode). An existing file or link stays as it is.
  std::string const path(AsStringView(location.Path()));
  int const descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor >= 0) ::close(descriptor);
  return OpenSQLiteDatabase(location, kWaitForever, ReadWriteConnection);
}

std::string NameOf(FileLocation const& location) {
  return std::string(AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(location).Name()));
}

FileLocation WithSuffix(FileLocation const& location, std::string_view suffix) {
  return location.Sibling(UTF8Ref(NameOf(location) + std::string(suffix)));
}

// The last type, or none for an empty table.
NullOr<PowerEventType> LastType(sqlite3* database, char const* sql) {
  SQLite::AutoStmt statement = SQLite::prepare(database, sql);
  SQLite::Stepper stepper(statement);
  if (stepper.step() != SQLite::kRow) return {};
  return static_cast<PowerEventType>(SQLite::column_int(statement, 0));
}

// After a stop the agent started normally; after anything else the time since the last event
// went unrecorded.
PowerEventType RestartType(PowerEventType lastType) {
  return lastType == PowerEventTypes::kOff ? PowerEventTypes::kOn : PowerEventTypes::kUnknownRestart;
}

void InsertSystem(sqlite3* database, Instant instant, PowerEventType type) {
  SQLite::AutoStmt statement = SQLite::prepare(database, kInsertSystem);
  SQLite::bind_int64(statement, 1, PowerHistorySQLiteLogger::EventTime(instant));
  SQLite::bind_int(statement, 2, type);
  SQLite::Stepper(statement).step();
}

void InsertMonitor(sqlite3* database, Instant instant, PowerEventType type, NullOr<unsigned> const& count) {
  SQLite::AutoStmt statement = SQLite::prepare(database, kInsertMonitor);
  SQLite::bind_int64(statement, 1, PowerHistorySQLiteLogger::EventTime(instant));
  SQLite::bind_int(statement, 2, type);
  if (count.IsNull())
    SQLite::bind_null(statement, 3);
  else
    SQLite::bind_int64(statement, 3, static_cast<std::int64_t>(*count));
  SQLite::Stepper(statement).step();
}

void Clean(sqlite3* database, char const* deleteSql, char const* relabelSql, Instant cutoff, bool relabel) {
  std::int64_t const seconds = PowerHistorySQLiteLogger::EventTime(cutoff);
  {
    SQLite::AutoStmt statement = SQLite::prepare(database, deleteSql);
    SQLite::bind_int64(statement, 1, seconds);
    SQLite::Stepper(statement).step();
  }
  if (!relabel) return;
  SQLite::AutoStmt statement = SQLite::prepare(database, relabelSql);
  SQLite::bind_int(statement, 1, PowerEventTypes::kStart);
  SQLite::bind_int64(statement, 2, seconds);
  SQLite::Stepper(statement).step();
}

}  // namespace

PowerHistorySQLiteLogger::~PowerHistorySQLiteLogger() = default;

FileLocation PowerHistorySQLiteLogger::StoredLocation() {
  FileLocation location = *m_location.Acquire();
  if (location.empty()) throw DebuggableException();
  return location;
}

void PowerHistorySQLiteLogger::Initialize(FileLocation const& location) {
  auto stored = m_location.Acquire();
  *stored = location;
  SQLite::AutoDatabase database = Open(location);
  SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
  for (char const* statement : kSchema) SQLite::exec(database, statement);
  transaction.Commit();
}

void PowerHistorySQLiteLogger::ReadSystemEvents(Instant now, TimeInterval, std::deque<PowerEvent>& events) {
  SQLite::AutoDatabase database = Open(StoredLocation());
  NullOr<PowerEventType> const lastType = LastType(database, kLastSystemType);
  if (lastType.IsNull()) {
    events.push_back(PowerEvent{PowerEventTypes::kStart, now});
    InsertSystem(database, now, PowerEventTypes::kStart);
    return;
  }
  {
    SQLite::AutoStmt statement = SQLite::prepare(database, kAllSystemRows);
    SQLite::Stepper stepper(statement);
    while (stepper.step() == SQLite::kRow) {
      Instant const instant = FromEventTime(SQLite::column_int64(statement, 0));
      events.push_back(PowerEvent{static_cast<PowerEventType>(SQLite::column_int(statement, 1)), instant});
    }
  }
  PowerEventType const type = RestartType(*lastType);
  InsertSystem(database, now, type);
  events.push_back(PowerEvent{type, now});
}

void PowerHistorySQLiteLogger::ReadMonitorEvents(Instant now, TimeInterval, NullOr<unsigned> const& count,
                                                 std::deque<MonitorPowerEvent>& events) {
  SQLite::AutoDatabase database = Open(StoredLocation());
  NullOr<PowerEventType> const lastType = LastType(database, kLastMonitorType);
  if (lastType.IsNull()) {
    events.push_back(MonitorPowerEvent{PowerEventTypes::kStart, now, count});
    InsertMonitor(database, now, PowerEventTypes::kStart, count);
    return;
  }
  std::vector<std::int64_t> damaged;
  {
    SQLite::AutoStmt statement = SQLite::prepare(database, kAllMonitorRows);
    SQLite::Stepper stepper(statement);
    while (stepper.step() == SQLite::kRow) {
      MonitorPowerEvent event;
      event.instant = FromEventTime(SQLite::column_int64(statement, 0));
      event.type = static_cast<PowerEventType>(SQLite::column_int(statement, 1));
      if (SQLite::column_type(statement, 2) != SQLITE_NULL) {
        std::int64_t const stored = SQLite::column_int64(statement, 2);
        if (stored >= 0 && stored <= static_cast<std::int64_t>(UINT32_MAX))
          event.count = static_cast<unsigned>(stored);
        else
          damaged.push_back(SQLite::column_int64(statement, 3));
      }
      events.push_back(std::move(event));
    }
  }
  // Repaired once the reading statement is done, so no row is visited twice.
  for (std::int64_t const id : damaged) {
    SQLite::AutoStmt statement = SQLite::prepare(database, kRepairCount);
    SQLite::bind_int64(statement, 1, id);
    SQLite::Stepper(statement).step();
  }
  PowerEventType const type = RestartType(*lastType);
  InsertMonitor(database, now, type, count);
  events.push_back(MonitorPowerEvent{type, now, count});
}

void PowerHistorySQLiteLogger::InsertSystemEvent(Instant instant, PowerEventType type) {
  SQLite::AutoDatabase database = Open(StoredLocation());
  InsertSystem(database, instant, type);
}

void PowerHistorySQLiteLogger::InsertMonitorEvent(Instant instant, PowerEventType type,
                                                  NullOr<unsigned> const& count) {
  SQLite::AutoDatabase database = Open(StoredLocation());
  InsertMonitor(database, instant, type, count);
}

void PowerHistorySQLiteLogger::CleanSystemEvents(Instant cutoff, bool relabel) {
  auto location = m_location.Acquire();
  if (location->empty()) return;
  SQLite::AutoDatabase database = Open(*location);
  Clean(database, kDeleteSystem, kRelabelSystem, cutoff, relabel);
}

void PowerHistorySQLiteLogger::CleanMonitorEvents(Instant cutoff, bool relabel) {
  auto location = m_location.Acquire();
  if (location->empty()) return;
  SQLite::AutoDatabase database = Open(*location);
  Clean(database, kDeleteMonitor, kRelabelMonitor, cutoff, relabel);
}

void PowerHistorySQLiteLogger::DisableLogging() {
  auto location = m_location.Acquire();
  if (location->empty()) return;
  SQLite::AutoDatabase database = Open(*location);
  for (char const* statement : kDrop) SQLite::exec(database, statement);
}

AutoUString<UTF8> PowerHistorySQLiteLogger::BackupLog(Instant) {
  try {
    auto location = m_location.Acquire();
    if (location->empty()) throw DebuggableException();
    FileLocation const backup = WithSuffix(*location, ".bak");
    try {
      ForceMoveFile(*location, backup);
    } catch (FileNotFoundError const&) {
      // Companions without their database would be replayed into the next database made here.
      for (std::string_view const suffix : kCompanions) ForceNonexistence(WithSuffix(*location, suffix));
      throw;
    }
    // A companion goes with its database, and an older backup's companion must not meet the
    // new backup. One that cannot go along must not stay to be replayed into the next database.
    for (std::string_view const suffix : kCompanions) {
      FileLocation const companion = WithSuffix(*location, suffix);
      FileLocation const backupCompanion = WithSuffix(backup, suffix);
      try {
        ForceNonexistence(backupCompanion);
        ForceMoveFile(companion, backupCompanion);
      } catch (FileNotFoundError const&) {
      } catch (...) {
        ForceNonexistence(companion);
      }
    }
    AutoUString<UTF8> const path = backup.GetDisplayPath();
    return Text("Backup successfully made as " + std::string(AsStringView(path.Ref())));
  } catch (...) {
    AutoUString<UTF8> const message = MakeDiagnosticMessage();
    return Text("Failed to create backup: " + std::string(AsStringView(message.Ref())));
  }
}

void ForceDatabaseNonexistence(FileLocation const& database) {
  ForceNonexistence(database);
  for (std::string_view const suffix : kCompanions) ForceNonexistence(WithSuffix(database, suffix));
}
