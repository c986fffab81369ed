/*
 * Runs ActionHistoryIO against real SQLite files in a test folder and checks what it stores,
 * reads, upgrades, purges and rescues. A test opens the history through Open(), then looks at the
 * same file over a separate connection with Rows and Exec, so it sees what was committed rather
 * than what the object remembers. Whether the file was already checked for damage is state of the
 * whole process, not of one object, so several tests depend on the order of their openings.
 * Messages go to the fixture's logger and add up over the openings of one test. The tests that
 * need a fresh process or a time limit run their body in a child process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Client/Actions/Records/ActionHistoryAge.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Files/FileErrors.h"
#include "tests/BoundedRun.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"

namespace action_history_io_test {

namespace {

using zln_test::RecordingHistoryLogger;

// Instants count microseconds, while the database keeps whole seconds; the tests convert between
// the two with this factor.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kDay = 86'400 * kSecond;

// Takes seconds, so At(2001) is 2'001'000'000 microseconds, which falls exactly on a second and
// survives storing unchanged.
Instant At(std::int64_t seconds) { return Instant(seconds * kSecond); }
// Copies the bytes, so the result stays valid after the string it was taken from is gone.
std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// Fixture for tests of one history file. The logger is a member, so it outlives the histories that
// a test body holds.
class ActionHistoryIOTest : public zln_test::RecordsFolder {
 protected:
  // Each call makes a new connection to the same path. A test that drops the result closes that
  // connection at the end of the statement, before its next line looks at the file.
  std::unique_ptr<ActionHistoryIO> Open() {
    return std::make_unique<ActionHistoryIO>(HistoryLocation(), m_logger);
  }

  // An action with the given issue time and the flags that tell it apart.
  static void AddAction(ActionHistoryIO& history, std::uint64_t id, std::int64_t issued) {
    // The four flags are, in order, HadUserInterface, Trivial, IsOffer and IsGroup. Odd ids become
    // offers and even ids do not.
    history.CreatePerActionData(id, UTF8Ref("Operator"), At(issued), UTF8Ref("Install " + std::to_string(id)),
                                UTF8Ref("wait true"), UTF8Ref("application/x-zelnor-action"),
                                UTF8Ref("{\"m\":1}"), true, false, id % 2 == 1, false, UTF8Ref(""));
  }
  // The suffix is appended to the full path, so ".bak-wal" asks for the log beside the backup.
  bool Exists(std::string const& suffix) const { return std::filesystem::exists(HistoryPath() + suffix); }

  RecordingHistoryLogger m_logger;
};

// SQLite keeps the statements' text, its keywords normalised; tables, then indexes, by name.
constexpr char kSchema[] =
    "CREATE TABLE ACTION_HISTORY ( ActionID INTEGER NOT NULL PRIMARY KEY, IssuerName TEXT NOT NULL, "
    "IssuedTime INTEGER NOT NULL, ActionName TEXT NOT NULL, Script TEXT NOT NULL, ScriptType TEXT NOT NULL, "
    "HadUserInterface INTEGER NOT NULL, Trivial INTEGER NOT NULL, IsOffer INTEGER NOT NULL DEFAULT 0, "
    "IsGroup INTEGER NOT NULL DEFAULT 0, SubIDs TEXT NOT NULL DEFAULT '', MetaData TEXT NOT NULL DEFAULT '' "
    ");CREATE TABLE ACTION_STATE_HISTORY ( ActionID INTEGER NOT NULL, TotalActiveCount INTEGER NOT NULL, "
    "ActiveCount INTEGER NOT NULL, ChangeTime INTEGER NOT NULL, Line INTEGER NOT NULL, State TEXT NOT NULL "
    ");CREATE TABLE ACTION_USER_RESPONSE_HISTORY ( ActionID INTEGER NOT NULL, TotalActiveCount INTEGER NOT "
    "NULL, Response INTEGER NOT NULL, UserName TEXT NOT NULL );CREATE TABLE OFFERS ( OfferID INTEGER NOT "
    "NULL, UserName TEXT NOT NULL, Hidden INTEGER NOT NULL );CREATE UNIQUE INDEX ix_pkoffers on OFFERS ( "
    "OfferID, UserName );CREATE UNIQUE INDEX ix_pkstate on ACTION_STATE_HISTORY ( ActionID, TotalActiveCount "
    ");CREATE INDEX ix_pktime on ACTION_HISTORY ( IssuedTime );CREATE UNIQUE INDEX ix_pkuser on "
    "ACTION_USER_RESPONSE_HISTORY ( ActionID, TotalActiveCount );";

// The statement texts are compared whole, so a changed column, default or index name fails here
// even if the tables would still work.
TEST_F(ActionHistoryIOTest, ANewFileGetsTheFourTablesAndIndexesAtVersionFourReadableByItsOwnerOnly) {
  Open();
  EXPECT_EQ(Text(SQLite::DatabaseSchema(Connect()).Ref()), kSchema);
  EXPECT_EQ(Rows("pragma user_version"), (std::vector<std::string>{"4"}));
  struct stat info {};
  ASSERT_EQ(::stat(HistoryPath().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions; 0600 is read and write for the
  // owner and nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(m_logger.lines.empty());
}

// Making the new file readable by its owner only leaves no descriptor open behind it.
TEST_F(ActionHistoryIOTest, OpeningAndClosingLeavesNoDescriptorOpen) {
  // Counts the entries of the process's own descriptor folder. Listing that folder takes a
  // descriptor too, but it is counted both before and after, so the comparison still holds.
  auto const openDescriptors = [] {
    std::size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++count;
    }
    return count;
  };
  // Counted before the first opening. The two scopes that follow cover creating a new file and
  // opening an existing one, and each closes its history before the next step.
  std::size_t const before = openDescriptors();
  { std::unique_ptr<ActionHistoryIO> const created = Open(); }
  { std::unique_ptr<ActionHistoryIO> const reopened = Open(); }
  EXPECT_EQ(openDescriptors(), before);
}

// An older file: its table as an older agent made it, one row, and its version.
struct UpgradeCase {
  char const* name;
  int version;
  // The columns after Trivial that the file's table has.
  char const* extraColumns;
  // The table's columns after Trivial once opened.
  std::vector<std::string> expected;
};

// Makes GoogleTest print the case's name in its messages instead of the raw bytes of the struct.
void PrintTo(UpgradeCase const& c, std::ostream* out) { *out << c.name; }

// Adds a look at the table's column order to the history fixture and runs once for each
// UpgradeCase.
class ActionHistoryUpgradeTest : public ActionHistoryIOTest,
                                 public ::testing::WithParamInterface<UpgradeCase> {
 protected:
  // Returns the columns in table order. The flag is set only after the row was looked at, so
  // Trivial itself is left out; swapping the two ifs would include it.
  std::vector<std::string> ColumnsAfterTrivial() const {
    std::vector<std::string> names;
    bool after = false;
    for (std::string const& row : Rows("select name from pragma_table_info('ACTION_HISTORY')")) {
      if (after) names.push_back(row);
      if (row == "Trivial") after = true;
    }
    return names;
  }
};

TEST_P(ActionHistoryUpgradeTest, OlderFilesGainTheMissingColumnsInOrderAndOthersKeepTheirs) {
  UpgradeCase const& c = GetParam();
  // The file is built by hand before the first opening: the columns up to Trivial are common to
  // the cases, and extraColumns supplies the rest.
  Exec(std::string(
           "create table ACTION_HISTORY ( ActionID INTEGER NOT NULL PRIMARY KEY, IssuerName TEXT NOT NULL, "
           "IssuedTime INTEGER NOT NULL, ActionName TEXT NOT NULL, Script TEXT NOT NULL, ScriptType "
           "TEXT NOT "
           "NULL, HadUserInterface INTEGER NOT NULL, Trivial INTEGER NOT NULL") +
       c.extraColumns + " )");
  // Names its columns because their number differs between the cases; a column left out takes its
  // default, or NULL for Later.
  Exec(
      "insert into ACTION_HISTORY ( ActionID, IssuerName, IssuedTime, ActionName, Script, ScriptType, "
      "HadUserInterface, Trivial ) values ( 5, 'Op', 100, 'Old', 's', 't', 1, 0 )");
  Exec("pragma user_version = " + std::to_string(c.version));

  std::unique_ptr<ActionHistoryIO> const history = Open();
  EXPECT_EQ(ColumnsAfterTrivial(), c.expected);
  EXPECT_EQ(Rows("pragma user_version"), (std::vector<std::string>{"4"}));
  EXPECT_TRUE(m_logger.lines.empty());
  // Only tables that end up with all four later columns are read back through the history. The
  // cases at versions 4 and 7 keep tables that lack columns an item is filled from.
  if (c.expected.size() == 4) {
    // The old row has no run, and an action without runs is not listed, so one is added at second
    // 200, inside the range read below.
    history->UpdatePerActionInstantiationState(5, 1, 1, At(200), 3, UTF8Ref("Fixed"));
    std::vector<ActionHistoryItem> items;
    history->ReadActionHistoryItems(At(0), At(1000), items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(Text(items[0].ActionName.Ref()), "Old");
    // The old row was inserted without these columns, so the values checked here are the defaults
    // of the added columns.
    EXPECT_FALSE(items[0].IsOffer);
    EXPECT_FALSE(items[0].IsGroup);
    EXPECT_EQ(Text(items[0].SubIDs.Ref()), "");
    EXPECT_EQ(Text(items[0].MetaData.Ref()), "");
  }
}

// The order matters, because the test compares it with the table's own column order.
std::vector<std::string> const kAll = {"IsOffer", "IsGroup", "SubIDs", "MetaData"};

// An added column goes to the end of the table. A version 3 file that has IsOffer and MetaData
// therefore ends as IsOffer, MetaData, IsGroup, SubIDs and not in the order of a new file. The
// last argument turns the case's name into the test's suffix, so names must be unique and hold
// only characters allowed in an identifier.
INSTANTIATE_TEST_SUITE_P(
    Versions, ActionHistoryUpgradeTest,
    ::testing::Values(
        UpgradeCase{"Version1", 1, "", kAll},
        UpgradeCase{"Version2", 2, ", IsOffer INTEGER NOT NULL DEFAULT 0", kAll},
        UpgradeCase{"Version3WithGroups", 3,
                    ", IsOffer INTEGER NOT NULL DEFAULT 0, IsGroup INTEGER NOT NULL DEFAULT 0, SubIDs TEXT "
                    "NOT NULL DEFAULT ''",
                    kAll},
        UpgradeCase{"Version3WithMetaDataOnly",
                    3,
                    ", IsOffer INTEGER NOT NULL DEFAULT 0, MetaData TEXT NOT NULL DEFAULT ''",
                    {"IsOffer", "MetaData", "IsGroup", "SubIDs"}},
        // No ALTER at version 4, nor above it: the table stays as it is, the version becomes 4.
        UpgradeCase{"Version4", 4, ", IsOffer INTEGER NOT NULL DEFAULT 0", {"IsOffer"}},
        UpgradeCase{"Version7", 7, ", Later TEXT", {"Later"}}),
    [](::testing::TestParamInfo<UpgradeCase> const& info) { return std::string(info.param.name); });

// A version above 0 does not promise that the table exists: here the file says 2 but holds only
// OFFERS, so there is nothing to alter and the table must be created.
TEST_F(ActionHistoryIOTest, AnOldFileWithoutTheHistoryTableGetsTheWholeTable) {
  Exec("create table OFFERS ( OfferID INTEGER NOT NULL, UserName TEXT NOT NULL, Hidden INTEGER NOT NULL )");
  Exec("pragma user_version = 2");
  Open();
  // The schema lists tables by name, so ACTION_HISTORY comes first. The 64 characters compared run
  // up to the word PRIMARY of its first column.
  EXPECT_EQ(Text(SQLite::DatabaseSchema(Connect()).Ref()).substr(0, 64), std::string(kSchema).substr(0, 64));
  EXPECT_EQ(Rows("pragma user_version"), (std::vector<std::string>{"4"}));
}

TEST_F(ActionHistoryIOTest, AFileOfRandomBytesIsMovedAsideAndAnEmptyHistoryTakesItsPlace) {
  // A fixed seed gives the same bytes in each run, as the standard defines this generator's output
  // exactly.
  std::mt19937 random(161);
  std::string bytes(8192, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  WriteFile(HistoryPath(), bytes);
  // A journal that is not hot: SQLite leaves it where it is.
  WriteFile(HistoryPath() + "-journal", "");
  // An older backup with a journal of its own.
  WriteFile(HistoryPath() + ".bak", "older backup");
  // This log belongs to the older backup. Left in place, it would sit beside a different database
  // once the new backup takes the name.
  WriteFile(HistoryPath() + ".bak-wal", "older backup's log");

  std::unique_ptr<ActionHistoryIO> const history = Open();
  // SQLite's code 26 is SQLITE_NOTADB: the file's header is not that of a database.
  EXPECT_EQ(m_logger.lines,
            (std::vector<std::string>{"Action history is corrupted, backing up and resetting action "
                                      "history: file is not a database (SQLite error 0-26)"}));
  // The new backup replaces the older one byte for byte and brings its own empty journal along.
  // The log of the older backup is gone, since the damaged file had none to put in its place.
  EXPECT_EQ(ReadFile(HistoryPath() + ".bak"), bytes);
  EXPECT_TRUE(Exists(".bak-journal"));
  EXPECT_FALSE(Exists(".bak-wal"));
  EXPECT_FALSE(Exists("-journal"));
  EXPECT_EQ(Rows("pragma quick_check"), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Rows("select count(*) from ACTION_HISTORY"), (std::vector<std::string>{"0"}));
  // Written through the history already in hand and read over another connection, which proves
  // that the object works on the new file and not on the one moved aside.
  AddAction(*history, 1, 10);
  EXPECT_EQ(Rows("select ActionID from ACTION_HISTORY"), (std::vector<std::string>{"1"}));
}

// A damaged file in write-ahead-log mode, whose log another connection keeps: the log and its
// index go with the file, so that the new history never reads them.
TEST_F(ActionHistoryIOTest, TheLogAndItsIndexGoAsideWithTheirDatabase) {
  // Must stay open until the end of the test: when the last connection closes, SQLite normally
  // writes the log back into the database and deletes it together with its index.
  SQLite::AutoDatabase const keeper = Connect();
  SQLite::exec(keeper, "pragma journal_mode = WAL");
  SQLite::exec(keeper, "create table T ( x TEXT )");
  SQLite::exec(keeper, "insert into T values ( NULL )");
  // Editing sqlite_master changes the stored definition without looking at the rows. The NULL
  // already in T now breaks its NOT NULL, which SQLite's check reports.
  SQLite::exec(keeper,
               "pragma writable_schema = ON; update sqlite_master set sql = 'CREATE TABLE T ( x TEXT NOT "
               "NULL )' where name = 'T'");
  ASSERT_TRUE(Exists("-wal"));
  ASSERT_TRUE(Exists("-shm"));
  // Read before the opening, so that the log found beside the backup can be compared with it.
  std::string const log = ReadFile(HistoryPath() + "-wal");

  Open();
  EXPECT_EQ(m_logger.lines,
            (std::vector<std::string>{"Action history is corrupted, backing up and resetting action "
                                      "history: NULL value in T.x"}));
  EXPECT_EQ(ReadFile(HistoryPath() + ".bak-wal"), log);
  EXPECT_TRUE(Exists(".bak-shm"));
  EXPECT_FALSE(Exists("-wal"));
  EXPECT_FALSE(Exists("-shm"));
  // Write-ahead-log mode is recorded in the database file itself, so "delete", SQLite's default,
  // shows that the new file took over nothing from the old one.
  EXPECT_EQ(Rows("pragma journal_mode"), (std::vector<std::string>{"delete"}));
  EXPECT_EQ(Rows("select count(*) from sqlite_master where name = 'T'"), (std::vector<std::string>{"0"}));
}

TEST_F(ActionHistoryIOTest, AMoveThatKeepsFailingIsReportedThroughTheLoggerAndFailsTheOpening) {
  WriteFile(HistoryPath(), std::string(4096, 'x'));
  // An older backup that cannot be replaced: a folder with something in it.
  std::filesystem::create_directories(HistoryPath() + ".bak/inside");
  // The damage is noticed, but without moving the file there is no place for a new history, so the
  // error reaches the caller.
  EXPECT_THROW(Open(), FileIOError);
  // One line for the damage found and one for the move that gave up.
  ASSERT_EQ(m_logger.lines.size(), 2u);
  EXPECT_EQ(m_logger.lines[1], "Retry error, attempt 9 failed for ForceMoveFile (" + HistoryPath() + " ," +
                                   HistoryPath() + ".bak)");
  // The failed move leaves the damaged file in its place, complete.
  EXPECT_EQ(ReadFile(HistoryPath()), std::string(4096, 'x'));
}

TEST_F(ActionHistoryIOTest, AFileTheCheckFindsDamagedIsMovedAsideWithTheCheckersReportOnOneLine) {
  // Two NULLs where the table allows none: the file opens, but the check reports each.
  Exec("create table T ( x TEXT )");
  // Both rows go in while the column still allows NULL; with the later definition SQLite would
  // refuse them.
  Exec("insert into T values ( NULL )");
  Exec("insert into T values ( NULL )");
  Exec(
      "pragma writable_schema = ON; update sqlite_master set sql = 'CREATE TABLE T ( x TEXT NOT NULL )' "
      "where "
      "name = 'T'");
  Open();
  // The check gives one finding per row, and the log joins them with "; " instead of breaking the
  // line.
  EXPECT_EQ(m_logger.lines,
            (std::vector<std::string>{"Action history is corrupted, backing up and resetting action "
                                      "history: NULL value in T.x; NULL value in T.x"}));
  EXPECT_TRUE(Exists(".bak"));
  EXPECT_EQ(Rows("select count(*) from sqlite_master where name = 'T'"), (std::vector<std::string>{"0"}));
}

// Only proven damage may replace a history. An error that merely prevents looking at the file must
// not cost the user the data.
TEST_F(ActionHistoryIOTest, AFailureOtherThanDamageKeepsTheFileAndFailsTheOpening) {
  // A folder where the file should be: SQLite cannot open it, which tells nothing of the history.
  std::filesystem::create_directory(HistoryPath());
  EXPECT_THROW(Open(), SQLite::Error);
  ASSERT_EQ(m_logger.lines.size(), 1u);
  // rfind with position 0 tests only whether the line starts with this text; what follows the
  // prefix is left open and is printed if the test fails.
  EXPECT_EQ(m_logger.lines[0].rfind("Action history could not be checked: unable to open database file", 0),
            0u)
      << m_logger.lines[0];
  EXPECT_TRUE(std::filesystem::is_directory(HistoryPath()));
  EXPECT_FALSE(Exists(".bak"));
}

// The first opening creates a sound file and passes the check, which sets the state for the rest
// of the process.
TEST_F(ActionHistoryIOTest, TheCheckRunsOncePerProcessAfterItPassed) {
  Open();
  // Damaged after the check passed: this process does not check again, so the opening fails and
  // the file stays where it is.
  WriteFile(HistoryPath(), std::string(4096, 'x'));
  // Without the check, the damage shows up as a plain SQLite error when the file is used, and
  // nothing is logged or moved.
  EXPECT_THROW(Open(), SQLite::Error);
  EXPECT_FALSE(Exists(".bak"));
  EXPECT_TRUE(m_logger.lines.empty());

  // A new process checks again.
  ActionHistoryIO::ForgetConsistencyCheck();
  Open();
  // This is the first line of the whole test, so the second opening really logged nothing.
  EXPECT_EQ(m_logger.lines.size(), 1u);
  EXPECT_TRUE(Exists(".bak"));
}

// The check's state as a process starts, seen in a process of its own that runs this test alone.
class ANewProcessTest : public ActionHistoryIOTest {
 public:
  // GoogleTest constructs the fixture before it calls SetUp, so the flag is already false by then.
  ANewProcessTest() { m_forgetProcessState = false; }
};

// The "threadsafe" style starts the test program anew for the child and runs just this test in it,
// so static state has its initial values. The "fast" style only forks and would inherit whatever
// earlier tests left behind.
TEST_F(ANewProcessTest, ChecksTheFileAtItsFirstOpening) {
  // The style is a flag of the whole process, so it is saved here and put back at the end for the
  // tests that follow.
  std::string const style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(zln_test::RunBounded([&]() -> std::string {
                // Runs in the child. A failure is handed back as text, since what the child
                // changes in memory never reaches the parent.
                WriteFile(HistoryPath(), std::string(4096, 'x'));
                Open();
                return Exists(".bak") ? "" : "the damaged file was not set aside";
              }),
              ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// Replacing a damaged file does not count as a passed check. The second opening therefore still
// notices the new damage, and two lines are logged.
TEST_F(ActionHistoryIOTest, AFileMovedAsideLeavesTheCheckForTheNextOpening) {
  WriteFile(HistoryPath(), std::string(4096, 'x'));
  Open();
  WriteFile(HistoryPath(), std::string(4096, 'y'));
  Open();
  EXPECT_EQ(m_logger.lines.size(), 2u);
  // The second backup took the place of the first, so the 'x' bytes are gone: one backup is kept,
  // the latest.
  EXPECT_EQ(ReadFile(HistoryPath() + ".bak"), std::string(4096, 'y'));
  // The next opening finds the file sound, and with that the check is done for this process.
  Open();
  // Damaged again after a passed check: the opening fails and the log stays at two lines.
  WriteFile(HistoryPath(), std::string(4096, 'z'));
  EXPECT_THROW(Open(), SQLite::Error);
  EXPECT_EQ(m_logger.lines.size(), 2u);
}

// Runs are told apart by the total count, the second argument; the third is the active count.
// Three runs of action 7 give three items, each repeating the action's own columns.
TEST_F(ActionHistoryIOTest, EveryRunInTheRangeIsOneItemBothEndsIncluded) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  // The issue time is one microsecond short of second 1001. It is stored as second 1000 and reads
  // back as At(1000).
  history->CreatePerActionData(7, UTF8Ref("Operator"), Instant(1000 * kSecond + 999'999), UTF8Ref("Seven"),
                               UTF8Ref("wait x"), UTF8Ref("application/x-sh"), UTF8Ref("meta"), true, true,
                               true, true, UTF8Ref("8,9"));
  history->UpdatePerActionInstantiationState(7, 1, 1, At(2000), 4, UTF8Ref("Completed"));
  history->UpdatePerActionInstantiationState(7, 2, 1, At(2001), 5, UTF8Ref("Failed"));
  history->UpdatePerActionInstantiationState(7, 3, 2, At(2002), 6, UTF8Ref("Running"));
  // A second write of a run replaces its row.
  history->UpdatePerActionInstantiationState(7, 3, 2, Instant(2002 * kSecond + 5), 6, UTF8Ref("Completed"));
  // An action without runs is never listed.
  AddAction(*history, 8, 1000);

  // Starts with one blank item to show that reading appends: 1 + 3 = 4, and the first keeps its id
  // 0.
  std::vector<ActionHistoryItem> items(1);
  // The range starts exactly at the first run's second and ends within the last run's. The change
  // at 2002 seconds and 5 microseconds is stored as second 2002, so it lies inside.
  history->ReadActionHistoryItems(At(2000), Instant(2002 * kSecond + 999'999), items);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].ActionID, 0u);
  std::vector<std::string> runs;
  for (std::size_t i = 1; i < items.size(); ++i) {
    ActionHistoryItem const& item = items[i];
    runs.push_back(std::to_string(item.TotalActiveCount) + "/" + std::to_string(item.ActiveCount) + " " +
                   Text(item.State.Ref()) + " " + std::to_string(item.ChangeTime.Microseconds()));
    EXPECT_EQ(item.ActionID, 7u);
    EXPECT_EQ(Text(item.IssuerName.Ref()), "Operator");
    EXPECT_EQ(item.IssuedTime, At(1000));
    EXPECT_EQ(Text(item.ActionName.Ref()), "Seven");
    EXPECT_TRUE(item.HadUserInterface && item.Trivial && item.IsOffer && item.IsGroup);
    EXPECT_EQ(Text(item.SubIDs.Ref()), "8,9");
    EXPECT_EQ(Text(item.MetaData.Ref()), "meta");
  }
  // Sorted here, so the test does not depend on the order in which the items are read.
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"1/1 Completed 2000000000", "2/1 Failed 2001000000",
                                            "3/2 Completed 2002000000"}));

  // One second holds the change made in it.
  std::vector<ActionHistoryItem> second;
  history->ReadActionHistoryItems(At(2001), Instant(2001 * kSecond + 999'999), second);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].TotalActiveCount, 2u);
  std::vector<ActionHistoryItem> none;
  // Both ranges add to the same vector: one starts a second after the last change, the other ends
  // a second before the first.
  history->ReadActionHistoryItems(At(2003), At(5000), none);
  history->ReadActionHistoryItems(At(0), At(1999), none);
  EXPECT_TRUE(none.empty());
}

TEST_F(ActionHistoryIOTest, TheFlagsAndTextsAreStoredInTheirColumns) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  // SQLite integers are signed 64 bits, so this id is stored as -16 and must come back as the same
  // unsigned value. The time of -1.5 seconds is stored as -1: the fraction is cut toward zero, not
  // rounded down to -2.
  history->CreatePerActionData(0xFFFFFFFFFFFFFFF0u, UTF8Ref("Op"), Instant(-1'500'000), UTF8Ref("N"),
                               UTF8Ref("S"), UTF8Ref("T"), UTF8Ref("M"), false, true, false, true,
                               UTF8Ref("1,2"));
  // MetaData is passed before the flags but is the table's last column, after SubIDs.
  EXPECT_EQ(Rows("select * from ACTION_HISTORY"),
            (std::vector<std::string>{"-16,Op,-1,N,S,T,0,1,0,1,1,2,M"}));
  // 65535 is the largest value of 16 bits, for the run number and for the line.
  history->UpdatePerActionInstantiationState(3, 65535, 2, At(9), 65535, UTF8Ref("Done"));
  EXPECT_EQ(Rows("select * from ACTION_STATE_HISTORY"), (std::vector<std::string>{"3,65535,2,9,65535,Done"}));
  history->UpdatePerActionInstantiationUserResponse(3, 65535, kActionCancelled, UTF8Ref("alice"));
  // A second answer to the same run replaces the first, its user included, so only bob's row
  // remains. The 0 in it is kActionAccepted.
  history->UpdatePerActionInstantiationUserResponse(3, 65535, kActionAccepted, UTF8Ref("bob"));
  EXPECT_EQ(Rows("select * from ACTION_USER_RESPONSE_HISTORY"), (std::vector<std::string>{"3,65535,0,bob"}));

  std::vector<ActionHistoryItem> items;
  history->UpdatePerActionInstantiationState(0xFFFFFFFFFFFFFFF0u, 1, 1, At(9), 1, UTF8Ref(""));
  // Start and end are the same instant, and it still matches second 9. The run of action 3 has
  // that change time as well, but it is not listed because action 3 has no row in ACTION_HISTORY.
  history->ReadActionHistoryItems(At(9), At(9), items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ActionID, 0xFFFFFFFFFFFFFFF0u);
  EXPECT_EQ(items[0].IssuedTime, At(-1));
  EXPECT_FALSE(items[0].HadUserInterface || items[0].IsOffer);
  EXPECT_TRUE(items[0].Trivial && items[0].IsGroup);
}

TEST_F(ActionHistoryIOTest, DetailsOfARunTellItsLineScriptAndAnswer) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  history->CreatePerActionData(4, UTF8Ref("Op"), At(1), UTF8Ref("Four"), UTF8Ref("run a"),
                               UTF8Ref("text/x-sh"), UTF8Ref(""), true, false, false, false, UTF8Ref(""));
  history->UpdatePerActionInstantiationState(4, 2, 1, At(5), 12, UTF8Ref("Running"));

  ActionHistoryDetails details;
  // The arguments are the action and the run's total count, so this asks for run 2, whose active
  // count is 1.
  ASSERT_TRUE(history->ReadActionHistoryDetails(4, 2, details));
  EXPECT_EQ(details.ActiveCount, 1u);
  EXPECT_EQ(details.Line, 12u);
  EXPECT_EQ(Text(details.Script.Ref()), "run a");
  EXPECT_EQ(Text(details.ScriptType.Ref()), "text/x-sh");
  // Nobody answered this run.
  EXPECT_EQ(Text(details.UserName.Ref()), "");
  // The response reads the same for no answer as for an accepted one; the empty user name tells
  // the two apart.
  EXPECT_EQ(details.Response, kActionAccepted);

  history->UpdatePerActionInstantiationUserResponse(4, 2, kActionCancelled, UTF8Ref("carol"));
  ASSERT_TRUE(history->ReadActionHistoryDetails(4, 2, details));
  EXPECT_EQ(Text(details.UserName.Ref()), "carol");
  EXPECT_EQ(details.Response, kActionCancelled);

  // A run the history does not know reads 0 and empty, the action's script still there.
  ActionHistoryDetails other;
  // A value other than 0 beforehand shows that reading really writes the 0.
  other.Line = 99;
  ASSERT_TRUE(history->ReadActionHistoryDetails(4, 3, other));
  EXPECT_EQ(other.ActiveCount, 0u);
  EXPECT_EQ(other.Line, 0u);
  EXPECT_EQ(Text(other.UserName.Ref()), "");
  EXPECT_EQ(Text(other.Script.Ref()), "run a");

  ActionHistoryDetails unknown;
  unknown.Line = 99;
  // For an action with no row the result is false and the details stay untouched, so the 99 set
  // before is still there.
  EXPECT_FALSE(history->ReadActionHistoryDetails(5, 2, unknown));
  EXPECT_EQ(unknown.Line, 99u);
}

TEST_F(ActionHistoryIOTest, TheLatestRunIsTheHighestNumberedRunThatBegan) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  AddAction(*history, 6, 1);
  // Written while the action waited for its first run: no run began.
  history->UpdatePerActionInstantiationState(6, 1, 0, At(2), 0, UTF8Ref("Waiting"));
  // The row has an active count of 0, which marks it as no run at all, so there is no latest run
  // yet.
  EXPECT_FALSE(history->ReadLatestRun(6).has_value());
  // Has the same action and total count as the waiting row and so replaces it.
  history->UpdatePerActionInstantiationState(6, 1, 1, At(3), 4, UTF8Ref("Completed"));
  history->UpdatePerActionInstantiationState(6, 3, 2, At(5), 4, UTF8Ref("Failed"));
  // Written after run 3 but with a lower number: the order of writing must not decide.
  history->UpdatePerActionInstantiationState(6, 2, 2, At(4), 4, UTF8Ref("Completed"));
  // Another action's later run is not this one's.
  history->UpdatePerActionInstantiationState(7, 9, 9, At(6), 4, UTF8Ref("Completed"));
  std::optional<ActionHistoryRun> const run = history->ReadLatestRun(6);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->totalActiveCount, 3u);
  EXPECT_EQ(run->activeCount, 2u);
  EXPECT_FALSE(history->ReadLatestRun(8).has_value());
}

TEST_F(ActionHistoryIOTest, ALineBeyondSixteenBitsStoredByHandIsOutOfRange) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  AddAction(*history, 4, 1);
  // Inserted by SQL to get a value that needs more than 16 bits: 70000 is above 65535.
  Exec("insert into ACTION_STATE_HISTORY values ( 4, 1, 1, 5, 70000, 'Running' )");
  ActionHistoryDetails details;
  try {
    history->ReadActionHistoryDetails(4, 1, details);
    ADD_FAILURE() << "no error";
  } catch (std::out_of_range const& error) {
    EXPECT_STREQ(error.what(), "SQLite integer value out of range");
  }
  // Line is set back to a good value, so ActiveCount alone causes the error; 65536 is the first
  // number that no longer fits.
  Exec("update ACTION_STATE_HISTORY set Line = 1, ActiveCount = 65536");
  EXPECT_THROW(history->ReadActionHistoryDetails(4, 1, details), std::out_of_range);
  std::vector<ActionHistoryItem> items;
  EXPECT_THROW(history->ReadActionHistoryItems(At(0), At(10), items), std::out_of_range);
  // Now ActiveCount is good again and the negative run number is the only bad value, which covers
  // the lower end of the range.
  Exec("update ACTION_STATE_HISTORY set ActiveCount = 1, TotalActiveCount = -1");
  EXPECT_THROW(history->ReadActionHistoryItems(At(0), At(10), items), std::out_of_range);
}

// The issue time decides, not the time of a run. With now at day 400 and 365 days kept, the cutoff
// is day 35: action 1 from day 34 goes in spite of its run on day 399, and action 2 from day 35
// stays.
TEST_F(ActionHistoryIOTest, PurgingRemovesEveryRowOfAnActionIssuedBeforeTheCutoff) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  std::int64_t const now = 400 * 86'400;
  // Issued long ago, but run yesterday.
  AddAction(*history, 1, now - 366 * 86'400);
  history->UpdatePerActionInstantiationState(1, 1, 1, At(now - 86'400), 1, UTF8Ref("Completed"));
  history->UpdatePerActionInstantiationUserResponse(1, 1, kActionAccepted, UTF8Ref("dave"));
  // Issued at the cutoff's second.
  AddAction(*history, 2, now - 365 * 86'400);
  history->UpdatePerActionInstantiationState(2, 1, 1, At(now - 300 * 86'400), 1, UTF8Ref("Completed"));
  history->UpdatePerActionInstantiationUserResponse(2, 1, kActionAccepted, UTF8Ref("dave"));
  // The offer has the same id as the purged action, so a purge that also went by id in OFFERS
  // would be caught.
  history->UpdateOffer(1, UTF8Ref("dave"), true);

  history->PurgeActionHistoryItems(ActionHistoryCutoff(At(now), 365));
  EXPECT_EQ(Rows("select ActionID from ACTION_HISTORY"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(Rows("select ActionID from ACTION_STATE_HISTORY"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(Rows("select ActionID from ACTION_USER_RESPONSE_HISTORY"), (std::vector<std::string>{"2"}));
  // Offers are the users' choices, not history.
  EXPECT_EQ(Rows("select OfferID from OFFERS"), (std::vector<std::string>{"1"}));
}

TEST_F(ActionHistoryIOTest, TheSettingGivesTheDaysKept) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  // Day 1000, in seconds. The actions were issued on days 634, 636 and 991; the default cutoff is
  // day 635 and that of the 10 days set below is day 990.
  std::int64_t const now = 1000 * 86'400;
  AddAction(*history, 1, now - 366 * 86'400);
  AddAction(*history, 2, now - 364 * 86'400);
  AddAction(*history, 3, now - 9 * 86'400);
  // 365 days while nothing is set.
  PurgeExpiredActionHistory(*history, At(now));
  EXPECT_EQ(Rows("select ActionID from ACTION_HISTORY order by ActionID"),
            (std::vector<std::string>{"2", "3"}));
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_ActionManager_HistoryKeepDays"),
                           UTF8Ref("10"), Instant::Now());
  // Options are read through a cache, so it is marked for reload to let the next purge see the new
  // setting.
  MacintoshPlatform::OptionCache::The().MarkForReload();
  PurgeExpiredActionHistory(*history, At(now));
  EXPECT_EQ(Rows("select ActionID from ACTION_HISTORY"), (std::vector<std::string>{"3"}));
}

// now and expected are in microseconds, days in whole days.
struct CutoffCase {
  char const* name;
  std::int64_t now;
  std::uint32_t days;
  std::int64_t expected;
};

void PrintTo(CutoffCase const& c, std::ostream* out) { *out << c.name; }

class ActionHistoryCutoffTest : public ::testing::TestWithParam<CutoffCase> {};

// A cutoff too early for 64 bits becomes INT64_MIN, and as no instant lies before that, a purge
// with it removes nothing. Wrapping round instead could give a late cutoff and delete the whole
// history.
TEST_P(ActionHistoryCutoffTest, CountsDaysBackAndKeepsEverythingBeyondTheInstants) {
  CutoffCase const& c = GetParam();
  EXPECT_EQ(ActionHistoryCutoff(Instant(c.now), c.days).Microseconds(), c.expected);
}

// Year: day 400 less 365 gives day 35. LongestSpan: 106'751'991 days are 9'223'372'022'400'000'000
// microseconds, just under INT64_MAX, and one day more passes it. FromTheEarliest lands exactly on
// INT64_MIN by plain subtraction, while PastTheEarliest starts one microsecond earlier and has to
// be clamped.
INSTANTIATE_TEST_SUITE_P(
    Spans, ActionHistoryCutoffTest,
    ::testing::Values(CutoffCase{"Zero", 5 * kDay, 0, 5 * kDay},
                      CutoffCase{"Year", 400 * kDay, 365, 35 * kDay},
                      CutoffCase{"BeforeTheEpoch", 0, 1, -kDay},
                      // The most days whose microseconds fit 64 bits, and one more.
                      CutoffCase{"LongestSpan", 0, 106'751'991, -106'751'991 * kDay},
                      CutoffCase{"SpanBeyondSixtyFourBits", 0, 106'751'992, INT64_MIN},
                      CutoffCase{"FromTheEarliest", INT64_MIN + kDay, 1, INT64_MIN},
                      CutoffCase{"PastTheEarliest", INT64_MIN + kDay - 1, 1, INT64_MIN},
                      CutoffCase{"MoreDaysThanInstants", INT64_MAX, 0xFFFFFFFFu, INT64_MIN}),
    [](::testing::TestParamInfo<CutoffCase> const& info) { return std::string(info.param.name); });

TEST_F(ActionHistoryIOTest, AnOfferIsHiddenPerUserUntilItIsDeleted) {
  std::unique_ptr<ActionHistoryIO> const history = Open();
  // Null means that nothing is recorded for this offer and user, which differs from a recorded
  // false; callers must test for null before they dereference.
  EXPECT_TRUE(history->OfferIsHidden(9, UTF8Ref("erin")).IsNull());
  history->UpdateOffer(9, UTF8Ref("erin"), false);
  ASSERT_FALSE(history->OfferIsHidden(9, UTF8Ref("erin")).IsNull());
  EXPECT_FALSE(*history->OfferIsHidden(9, UTF8Ref("erin")));
  history->UpdateOffer(9, UTF8Ref("frank"), true);
  history->UpdateOffer(10, UTF8Ref("erin"), true);
  EXPECT_TRUE(*history->OfferIsHidden(9, UTF8Ref("frank")));
  // User names are compared with case, so "Frank" is not "frank".
  EXPECT_TRUE(history->OfferIsHidden(9, UTF8Ref("Frank")).IsNull());
  history->UpdateOffer(9, UTF8Ref("erin"), true);
  EXPECT_TRUE(*history->OfferIsHidden(9, UTF8Ref("erin")));

  // Takes the offer's rows of both users; offer 10 keeps its own.
  history->DeleteOffer(9);
  EXPECT_TRUE(history->OfferIsHidden(9, UTF8Ref("erin")).IsNull());
  EXPECT_TRUE(history->OfferIsHidden(9, UTF8Ref("frank")).IsNull());
  EXPECT_TRUE(*history->OfferIsHidden(10, UTF8Ref("erin")));
}

// The main thread's and the UI channel's connections, each on its own thread, writing and
// reading at once: neither sees "database is locked", and each sees what the other committed.
TEST_F(ActionHistoryIOTest, TwoConnectionsOnTwoThreadsNeverFailForTheOthersLock) {
  // Runs in a child under a limit, so two connections that block each other fail this test instead
  // of hanging the whole run.
  EXPECT_EXIT(zln_test::RunBounded(
                  [&]() -> std::string {
                    constexpr std::uint64_t kRows = 150;
                    // Opened before the thread starts, so the file and its tables exist when the
                    // second connection arrives.
                    std::unique_ptr<ActionHistoryIO> const main = Open();
                    // Each thread writes only its own text, and both are read after the join, so
                    // they need no lock.
                    std::string failure;
                    std::string otherFailure;
                    std::uint64_t seenByOther = 0;
                    std::thread other([&] {
                      try {
                        RecordingHistoryLogger logger;
                        ActionHistoryIO history(HistoryLocation(), logger);
                        for (std::uint64_t i = 1; i <= kRows; ++i) {
                          // Ids from 100'001 to 100'150 keep clear of the main thread's 1 to 150,
                          // so neither thread replaces the other's rows.
                          AddAction(history, 100'000 + i, 50);
                          history.UpdatePerActionInstantiationState(100'000 + i, 1, 1, At(60), 1,
                                                                    UTF8Ref("x"));
                          history.UpdateOffer(i, UTF8Ref("ui"), true);
                          std::vector<ActionHistoryItem> items;
                          history.ReadActionHistoryItems(At(0), At(100), items);
                          // Keeps the count of the last read, made after this thread's 150 runs
                          // were written. It must reach at least 150; how many of the main
                          // thread's runs it includes depends on timing.
                          seenByOther = items.size();
                        }
                      } catch (...) {
                        // An exception that left the thread's function would end the process, so
                        // it is kept as text for the main thread to return.
                        otherFailure = Text(MakeDiagnosticMessage().Ref());
                      }
                    });
                    try {
                      for (std::uint64_t i = 1; i <= kRows; ++i) {
                        AddAction(*main, i, 50);
                        main->UpdatePerActionInstantiationState(i, 1, 1, At(60), 1, UTF8Ref("x"));
                        // The actions were issued at second 50, so a cutoff of second 1 removes
                        // nothing. The call is there to compete for the write lock.
                        if (i % 10 == 0) main->PurgeActionHistoryItems(At(1));
                        // Reads a row that the other thread may not have written yet, so the
                        // result is ignored here and the offers are checked after the join.
                        main->OfferIsHidden(i, UTF8Ref("ui"));
                      }
                    } catch (...) {
                      failure = Text(MakeDiagnosticMessage().Ref());
                    }
                    // Must be reached even after a failure, which is why the loop above catches
                    // everything: destroying a thread that was not joined ends the process.
                    other.join();
                    if (!failure.empty()) return failure;
                    if (!otherFailure.empty()) return otherFailure;
                    std::vector<ActionHistoryItem> items;
                    main->ReadActionHistoryItems(At(0), At(100), items);
                    // Both threads wrote 150 runs, so the main connection must now see 300.
                    if (items.size() != 2 * kRows) return "main sees " + std::to_string(items.size());
                    RecordingHistoryLogger logger;
                    // A connection opened after both threads finished shows that the rows are in
                    // the file and not just visible to the writers.
                    ActionHistoryIO later(HistoryLocation(), logger);
                    std::vector<ActionHistoryItem> again;
                    later.ReadActionHistoryItems(At(0), At(100), again);
                    if (again.size() != 2 * kRows)
                      return "a later connection sees " + std::to_string(again.size());
                    if (seenByOther < kRows) return "the other sees " + std::to_string(seenByOther);
                    for (std::uint64_t i = 1; i <= kRows; ++i) {
                      if (main->OfferIsHidden(i, UTF8Ref("ui")).IsNull()) return "an offer is missing";
                    }
                    return "";
                  },
                  30),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace action_history_io_test
