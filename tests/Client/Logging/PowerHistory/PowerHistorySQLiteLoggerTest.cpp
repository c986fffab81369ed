#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Formats/SQLite/SQLite.h"

namespace {

namespace Types = PowerEventTypes;

std::string Text(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

class PowerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In memory where the machine offers it: a killed process loses nothing the page cache
    // holds, so the disk's slow flushes would only lengthen the test.
    std::string pattern =
        std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/zln-powerdb-XXXXXX";
    m_folder = mkdtemp(pattern.data());
    m_path = m_folder / "PowerHistory.db";
    m_location = FileLocation(UTF8Ref(m_path.string()));
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  SQLite::AutoDatabase Open() { return OpenSQLiteDatabase(m_location, TimeInterval(INT64_MAX), ReadWriteConnection); }
  void Exec(std::string const& sql) { SQLite::exec(Open(), sql.c_str()); }
  // The rows of a query, each column as text ("NULL" for NULL), joined by ",".
  std::vector<std::string> Rows(std::string const& sql) {
    SQLite::AutoDatabase database = Open();
    SQLite::AutoStmt statement = SQLite::prepare(database, sql.c_str());
    SQLite::Stepper stepper(statement);
    std::vector<std::string> rows;
    while (stepper.step() == SQLite::kRow) {
      std::string row;
      for (int column = 0; column < SQLite::column_count(statement); ++column) {
        if (column != 0) row += ",";
        unsigned char const* text = SQLite::column_text(statement, column);
        row += text == nullptr ? "NULL" : reinterpret_cast<char const*>(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::filesystem::path m_folder;
  std::filesystem::path m_path;
  FileLocation m_location;
  PowerHistorySQLiteLogger m_logger;
};

Instant At(std::int64_t seconds) { return Instant(seconds * 1'000'000); }

TEST_F(PowerStoreTest, ANewDatabaseStartsWithOneStartRow) {
  m_logger.Initialize(m_location);
  // SQLite keeps the statements' text, its keywords normalised.
  EXPECT_EQ(Text(SQLite::DatabaseSchema(Open())),
            "CREATE TABLE MONITOR_HISTORY (     EventId          INTEGER NOT NULL PRIMARY KEY,      EventTime        "
            "INTEGER NOT NULL,      EventType        INTEGER NOT NULL,     MonitorCount     INTEGER );"
            "CREATE TABLE SYSTEM_HISTORY (     EventId          INTEGER NOT NULL PRIMARY KEY,      EventTime        "
            "INTEGER NOT NULL ,      EventType        INTEGER NOT NULL );"
            "CREATE INDEX ix_monitortime on MONITOR_HISTORY ( EventTime );"
            "CREATE INDEX ix_systemtime on SYSTEM_HISTORY ( EventTime );");
  std::deque<PowerEvent> system;
  m_logger.ReadSystemEvents(At(50), TimeInterval(), system);
  EXPECT_EQ(system, (std::deque<PowerEvent>{{Types::kStart, At(50)}}));
  EXPECT_EQ(Rows("select EventTime, EventType from SYSTEM_HISTORY"), (std::vector<std::string>{"50,1"}));
  std::deque<MonitorPowerEvent> monitors;
  m_logger.ReadMonitorEvents(At(50), TimeInterval(), NullOr<unsigned>(), monitors);
  EXPECT_EQ(monitors, (std::deque<MonitorPowerEvent>{{Types::kStart, At(50), NullOr<unsigned>()}}));
  EXPECT_EQ(Rows("select EventTime, EventType, MonitorCount from MONITOR_HISTORY"),
            (std::vector<std::string>{"50,1,NULL"}));
}

TEST_F(PowerStoreTest, TheDatabaseAndItsJournalAreCreatedPrivate) {
  mode_t const mask = ::umask(0);  // the mode must not rely on the caller's mask
  m_logger.Initialize(m_location);
  m_logger.InsertSystemEvent(At(100), Types::kSleep);
  ::umask(mask);
  EXPECT_EQ(std::filesystem::status(m_path).permissions(), std::filesystem::perms(0600));
}

TEST_F(PowerStoreTest, TheRestartEventFollowsTheLastStoredType) {
  struct Case {
    PowerEventType last;
    PowerEventType restart;
  };
  for (Case const& c : {Case{3, 2}, Case{1, 4}, Case{2, 4}, Case{4, 4}, Case{101, 4}}) {
    SCOPED_TRACE(c.last);
    std::filesystem::remove(m_path);
    m_logger.Initialize(m_location);
    Exec("insert into SYSTEM_HISTORY (EventTime, EventType) values (10, 5), (20, " + std::to_string(c.last) + ")");
    Exec("insert into MONITOR_HISTORY (EventTime, EventType, MonitorCount) values (20, " + std::to_string(c.last) +
         ", 2)");
    std::deque<PowerEvent> system;
    m_logger.ReadSystemEvents(At(30), TimeInterval(), system);
    EXPECT_EQ(system, (std::deque<PowerEvent>{{5, At(10)}, {c.last, At(20)}, {c.restart, At(30)}}));
    std::deque<MonitorPowerEvent> monitors;
    m_logger.ReadMonitorEvents(At(30), TimeInterval(), 1u, monitors);
    EXPECT_EQ(monitors, (std::deque<MonitorPowerEvent>{{c.last, At(20), 2u}, {c.restart, At(30), 1u}}));
    EXPECT_EQ(Rows("select EventType from SYSTEM_HISTORY where EventTime = 30"),
              (std::vector<std::string>{std::to_string(c.restart)}));
  }
}

TEST_F(PowerStoreTest, CountsOutsideTheUnsignedRangeAreRepairedToNull) {
  m_logger.Initialize(m_location);
  Exec("insert into MONITOR_HISTORY (EventTime, EventType, MonitorCount) values "
       "(1, 2, 4294967296), (2, 3, -1), (3, 2, 4294967295)");
  std::deque<MonitorPowerEvent> monitors;
  m_logger.ReadMonitorEvents(At(9), TimeInterval(), 1u, monitors);
  ASSERT_EQ(monitors.size(), 4u);
  EXPECT_TRUE(monitors[0].count.IsNull());
  EXPECT_TRUE(monitors[1].count.IsNull());
  EXPECT_EQ(monitors[2].count, NullOr<unsigned>(4294967295u));
  EXPECT_EQ(Rows("select MonitorCount from MONITOR_HISTORY order by EventId"),
            (std::vector<std::string>{"NULL", "NULL", "4294967295", "1"}));
}

TEST_F(PowerStoreTest, InstantsAreStoredAsWholeSeconds) {
  m_logger.Initialize(m_location);
  m_logger.InsertSystemEvent(Instant(1'999'999), 103);
  m_logger.InsertMonitorEvent(Instant(1'999'999), 2, 3u);
  EXPECT_EQ(Rows("select EventTime, EventType from SYSTEM_HISTORY"), (std::vector<std::string>{"1,103"}));
  std::deque<PowerEvent> system;
  m_logger.ReadSystemEvents(At(5), TimeInterval(), system);
  EXPECT_EQ(system.front(), (PowerEvent{103, Instant(1'000'000)}));
}

TEST_F(PowerStoreTest, CleaningDeletesBeforeTheCutoffAndRelabelsTheFirstRowAtIt) {
  m_logger.Initialize(m_location);
  for (auto [time, type] : {std::pair{10, 101}, {20, 102}, {20, 103}, {30, 5}}) {
    m_logger.InsertSystemEvent(At(time), type);
    m_logger.InsertMonitorEvent(At(time), type, 1u);
  }
  m_logger.CleanSystemEvents(At(15), true);  // no row at 15: no relabel
  EXPECT_EQ(Rows("select EventTime, EventType from SYSTEM_HISTORY order by EventId"),
            (std::vector<std::string>{"20,102", "20,103", "30,5"}));
  m_logger.CleanSystemEvents(At(20) + TimeInterval(999'999), true);
  EXPECT_EQ(Rows("select EventTime, EventType from SYSTEM_HISTORY order by EventId"),
            (std::vector<std::string>{"20,1", "20,103", "30,5"}));
  m_logger.CleanMonitorEvents(At(30), false);
  EXPECT_EQ(Rows("select EventTime, EventType from MONITOR_HISTORY"), (std::vector<std::string>{"30,5"}));
}

TEST_F(PowerStoreTest, WithoutALocationReadsThrowAndCleaningDoesNothing) {
  std::deque<PowerEvent> system;
  EXPECT_THROW(m_logger.ReadSystemEvents(At(1), TimeInterval(), system), DebuggableException);
  EXPECT_THROW(m_logger.InsertMonitorEvent(At(1), 2, 1u), DebuggableException);
  m_logger.CleanSystemEvents(At(1), true);
  m_logger.DisableLogging();
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_EQ(Text(m_logger.BackupLog(At(1))).rfind("Failed to create backup: ", 0), 0u);
}

TEST_F(PowerStoreTest, DisablingDropsTheTablesAndKeepsTheFile) {
  m_logger.Initialize(m_location);
  m_logger.InsertSystemEvent(At(1), 3);
  m_logger.DisableLogging();
  EXPECT_TRUE(std::filesystem::exists(m_path));
  EXPECT_EQ(Text(SQLite::DatabaseSchema(Open())), "");
  EXPECT_THROW(m_logger.DisableLogging(), SQLite::Error);
  m_logger.Initialize(m_location);
  EXPECT_TRUE(Rows("select * from SYSTEM_HISTORY").empty());
}

TEST_F(PowerStoreTest, TheBackupTakesTheJournalAlongAndReplacesAnOlderBackup) {
  m_logger.Initialize(m_location);
  m_logger.InsertSystemEvent(At(1), 3);
  std::ofstream(m_folder / "PowerHistory.db.bak") << "older backup";
  std::ofstream(m_folder / "PowerHistory.db.bak-wal") << "older backup's log";
  std::ofstream(m_folder / "PowerHistory.db-journal") << "a journal left by a crash";
  std::string const backup = (m_folder / "PowerHistory.db.bak").string();
  EXPECT_EQ(Text(m_logger.BackupLog(At(1))), "Backup successfully made as " + backup);
  EXPECT_FALSE(std::filesystem::exists(m_path));
  EXPECT_FALSE(std::filesystem::exists(m_folder / "PowerHistory.db-journal"));
  EXPECT_FALSE(std::filesystem::exists(m_folder / "PowerHistory.db.bak-wal"));
  EXPECT_TRUE(std::filesystem::exists(m_folder / "PowerHistory.db.bak-journal"));
  // The next open starts an empty database, with nothing replayed into it.
  m_logger.Initialize(m_location);
  EXPECT_TRUE(Rows("select * from SYSTEM_HISTORY").empty());
  // Nothing to back up: a journal without its database is deleted, so that no database made
  // there later has it replayed into it, and the older backup keeps its own.
  std::filesystem::remove(m_path);
  std::ofstream(m_folder / "PowerHistory.db-journal") << "an orphan";
  EXPECT_EQ(Text(m_logger.BackupLog(At(1))).rfind("Failed to create backup: ", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(m_folder / "PowerHistory.db-journal"));
  std::ifstream kept(m_folder / "PowerHistory.db.bak-journal");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a journal left by a crash");
}

TEST(PowerHistoryLoggerBase, KeepsNothing) {
  PowerHistoryLogger logger;
  std::deque<PowerEvent> system;
  logger.ReadSystemEvents(At(7), TimeInterval(), system);
  EXPECT_EQ(system, (std::deque<PowerEvent>{{Types::kStart, At(7)}}));
  std::deque<MonitorPowerEvent> monitors;
  logger.ReadMonitorEvents(At(7), TimeInterval(), 2u, monitors);
  EXPECT_EQ(monitors, (std::deque<MonitorPowerEvent>{{Types::kStart, At(7), 2u}}));
  EXPECT_EQ(Text(logger.BackupLog(At(7))), "NOT IMPLEMENTED");
}

// A process killed in the middle of its inserts leaves a database that opens and holds a prefix
// of what it inserted: every insert is its own transaction behind SQLite's journal.
TEST_F(PowerStoreTest, AKilledWriterLeavesAPrefixOfItsEvents) {
  m_logger.Initialize(m_location);
  std::mt19937 random(12345);
  std::size_t systemRows = 0;
  std::size_t monitorRows = 0;
  for (int run = 0; run < 24; ++run) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      try {
        PowerHistorySQLiteLogger writer;
        writer.Initialize(m_location);
        // The two tables take turns; one byte for every row stored, so the parent kills at a
        // point it chooses.
        for (std::size_t system = systemRows + 1, monitor = monitorRows + 1;;) {
          if (monitor < system)
            writer.InsertMonitorEvent(At(static_cast<std::int64_t>(monitor++)), 2, 1u);
          else
            writer.InsertSystemEvent(At(static_cast<std::int64_t>(system++)), 101);
          char const done = 1;
          if (write(progress[1], &done, 1) != 1) break;
        }
      } catch (...) {
      }
      _exit(1);
    }
    close(progress[1]);
    int const rows = std::uniform_int_distribution<int>(0, 2)(random);
    char byte;
    for (int row = 0; row < rows; ++row) ASSERT_EQ(read(progress[0], &byte, 1), 1);
    usleep(std::uniform_int_distribution<useconds_t>(0, 8'000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    PowerHistorySQLiteLogger reader;
    reader.Initialize(m_location);
    EXPECT_EQ(Rows("pragma integrity_check"), (std::vector<std::string>{"ok"}));
    std::vector<std::string> const system = Rows("select EventTime from SYSTEM_HISTORY order by EventId");
    std::vector<std::string> const monitor = Rows("select EventTime from MONITOR_HISTORY order by EventId");
    for (std::size_t i = 0; i < system.size(); ++i) ASSERT_EQ(system[i], std::to_string(i + 1));
    for (std::size_t i = 0; i < monitor.size(); ++i) ASSERT_EQ(monitor[i], std::to_string(i + 1));
    ASSERT_GE(system.size(), systemRows);
    ASSERT_GE(monitor.size(), monitorRows);
    ASSERT_TRUE(monitor.size() == system.size() || monitor.size() + 1 == system.size());
    systemRows = system.size();
    monitorRows = monitor.size();
  }
  EXPECT_GT(systemRows + monitorRows, 0u);
}

}  // namespace
