/*
 * Checks the SQLite wrapper against real database files: opening, stepping, binding, transactions,
 * error texts, file modes and handlers. Each fixture test works in a new temporary folder, and
 * several open two connections to one file to produce real lock conflicts. A Stepper runs a
 * prepared statement and makes it ready for reuse when it goes out of scope, so it is declared
 * after its statement and kept in an inner block where the statement runs again. Errors end in two
 * numbers, the high part of the extended SQLite code and then the primary code.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Files/FileLocation.h"
#include "Formats/SQLite/SQLite.h"
#include "tests/TestRoot.h"

namespace sqlite_test {

using namespace SQLite;

namespace {

class SQLiteTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-sqlite-XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer and
    // not a constant.
    char* const folder = folderPath.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  std::string PathOf(char const* name) const { return m_folder + "/" + name; }
  // With the default timeout of zero a locked database fails at once, which the lock tests rely
  // on. The caller owns the connection. Passed on as a temporary, it stays open to the end of the
  // full expression.
  AutoDatabase Open(char const* name = "test.db", TimeInterval timeout = TimeInterval(0),
                    int type = ReadWriteConnection) {
    return OpenSQLiteDatabase(FileLocation(UTF8Ref(PathOf(name))), timeout, type);
  }
  // Reads the first column of the first row. The stepper is destroyed before the statement it
  // uses, as it is declared later. A missing row is reported with EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  static std::int64_t Scalar(sqlite3* db, char const* sql) {
    AutoStmt statement = prepare(db, sql);
    Stepper stepper(statement);
    EXPECT_EQ(stepper.step(), kRow);
    return column_int64(statement, 0);
  }
  static std::string Message(std::exception const& e) { return e.what(); }

  std::string m_folder;
};

bool EndsWith(std::string const& text, std::string const& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(SQLiteTest, BusyTimeoutFromTheInterval) {
  EXPECT_EQ(Scalar(Open("a.db", TimeInterval(2'500'000)), "pragma busy_timeout"), 2500);
  EXPECT_EQ(Scalar(Open("a.db", TimeInterval(INT64_MIN)), "pragma busy_timeout"), INT_MAX);
  // The interval counts microseconds, so 2,500,000 above is 2500 ms. Ten million seconds are
  // 10,000,000,000 ms, beyond INT_MAX, and must be capped there and not wrap around.
  EXPECT_EQ(Scalar(Open("a.db", TimeInterval::FromSeconds(10'000'000)), "pragma busy_timeout"), INT_MAX);
}

TEST_F(SQLiteTest, StepsInsertsAndRowsAndNamesUniqueViolations) {
  AutoDatabase db = Open();
  exec(db, "create table t (k text unique, v integer)");
  AutoStmt insert = prepare(db, "insert into t values (?, ?)");
  {
    Stepper stepper(insert);
    Binder<UStringRef<UTF8>>::Bind(insert, 1, UTF8Ref("a"), true);
    bind_int64(insert, 2, 1);
    EXPECT_EQ(stepper.step(), kDone);
    EXPECT_EQ(changes(db), 1);
    EXPECT_EQ(last_insert_rowid(db), 1);
  }
  {
    Stepper stepper(insert);
    // Only the second parameter is bound again. The first still holds "a" from the run before,
    // since a reset keeps bindings, and that causes the unique violation.
    bind_int64(insert, 2, 2);
    try {
      stepper.step();
      FAIL() << "a unique violation must throw";
    } catch (Error const& e) {
      // SQLITE_CONSTRAINT_UNIQUE is 2067, which is 8 * 256 + 19.
      EXPECT_TRUE(EndsWith(Message(e), " (SQLite error 8-19)")) << Message(e);
      EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT_UNIQUE);
    }
  }
  exec(db, "insert into t values ('b', 2)");
  AutoStmt query = prepare(db, "select k, v from t order by v");
  Stepper stepper(query);
  EXPECT_EQ(column_count(query), 2);
  EXPECT_EQ(std::string(AsStringView(column_name(query, 1).Ref())), "v");
  try {
    column_name(query, 2);
    ADD_FAILURE() << "a column beyond the statement has a name";
  } catch (Error const& e) {
    EXPECT_EQ(Message(e), "column index out of range (SQLite error 0-25)");
  }
  EXPECT_EQ(stepper.step(), kRow);
  EXPECT_EQ(stepper.step(), kRow);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(column_text(query, 0))), "b");
  EXPECT_EQ(stepper.step(), kDone);
  // This reset also steps: it returns the result for the first row, which can be read straight
  // away. The value 1 belongs to "a", while the last row read before was "b".
  EXPECT_EQ(stepper.reset(), kRow);
  EXPECT_EQ(column_int(query, 1), 1);
}

TEST_F(SQLiteTest, TextBinderKeepsZeroBytesAndMapsNoData) {
  AutoDatabase db = Open();
  // The cast to blob makes length count all bytes. For text it would stop at the first zero byte
  // and give 1 for the three bytes below. For NULL the length is NULL too, so it is not compared.
  AutoStmt query = prepare(db, "select ?1 is null, length(cast(?1 as blob))");
  struct Case {
    UStringRef<UTF8> text;
    bool nullForNoData;
    std::int64_t isNull, length;
  };
  static unsigned char const withZero[] = {'a', 0, 'b'};
  for (Case const& c : {Case{UStringRef<UTF8>(), true, 1, 0}, Case{UStringRef<UTF8>(), false, 0, 0},
                        Case{UStringRef<UTF8>(withZero, withZero + 3), true, 0, 3}}) {
    Stepper stepper(query);
    Binder<UStringRef<UTF8>>::Bind(query, 1, c.text, c.nullForNoData);
    ASSERT_EQ(stepper.step(), kRow);
    EXPECT_EQ(column_int64(query, 0), c.isNull);
    if (!c.isNull) {
      EXPECT_EQ(column_int64(query, 1), c.length);
    }
  }
}

TEST_F(SQLiteTest, BusyDatabaseNamesItsCode) {
  AutoDatabase writer = Open();
  exec(writer, "create table t (v)");
  AutoDatabase other = Open();
  Transaction held(other, Transaction::Exclusive);
  try {
    // The constructor already begins the transaction and throws, so no object exists whose
    // destructor could roll back. Code 5 has no extended part, hence 0-5.
    Transaction blocked(writer, Transaction::Immediate);
    FAIL() << "a locked database must throw";
  } catch (Error const& e) {
    EXPECT_TRUE(EndsWith(Message(e), "database is locked (SQLite error 0-5)")) << Message(e);
  }
}

TEST_F(SQLiteTest, CommitWithRetrySleepsDoublingAndGivesUpAfterNineAttempts) {
  AutoDatabase writer = Open();
  exec(writer, "create table t (v)");
  AutoDatabase reader = Open();
  // A reader's open transaction keeps its shared lock, so the writer's commit cannot take the
  // exclusive lock it needs.
  exec(reader, "begin; select count(*) from t;");
  {
    std::vector<std::uint32_t> sleeps;
    {
      Transaction transaction(writer, Transaction::Immediate);
      exec(writer, "insert into t values (1)");
      // Nine attempts have eight waits between them, from 40 ms doubling to 5120 ms. The wait is a
      // callback that only records its length, so the test does not spend those 10.2 seconds. A
      // failed commit leaves the transaction open.
      EXPECT_THROW(transaction.CommitWithRetry([&](std::uint32_t ms) { sleeps.push_back(ms); }), Error);
      EXPECT_TRUE(transaction.IsActive());
    }
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{40, 80, 160, 320, 640, 1280, 2560, 5120}));
    EXPECT_TRUE(sqlite3_get_autocommit(writer));  // the destructor rolled back

    sleeps.clear();
    Transaction transaction(writer, Transaction::Immediate);
    exec(writer, "insert into t values (2)");
    transaction.CommitWithRetry([&](std::uint32_t ms) {
      sleeps.push_back(ms);
      if (sleeps.size() == 3) exec(reader, "commit");  // the fourth attempt finds the way free
    });
    EXPECT_FALSE(transaction.IsActive());
    EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{40, 80, 160}));
  }
  // Had the first insert survived, the text would be "1,2" and read as the integer 1. The result 2
  // shows that only the second row is there.
  EXPECT_EQ(Scalar(writer, "select group_concat(v) from t"), 2);
}

TEST_F(SQLiteTest, TransactionRollsBackUnlessCommitted) {
  AutoDatabase db = Open();
  exec(db, "create table t (v)");
  {
    Transaction transaction(db, Transaction::Deferred);
    exec(db, "insert into t values (1)");
  }
  EXPECT_EQ(Scalar(db, "select count(*) from t"), 0);
  {
    Transaction transaction(db, Transaction::Exclusive);
    exec(db, "insert into t values (1)");
    transaction.Commit();
    EXPECT_FALSE(transaction.IsActive());
  }
  EXPECT_EQ(Scalar(db, "select count(*) from t"), 1);
  {
    Transaction transaction(db, Transaction::Immediate);
    exec(db, "insert into t values (2)");
    transaction.Rollback();
    // The first call has ended the transaction, so the second must report an error, and the
    // destructor afterwards must cope with having nothing to do.
    EXPECT_THROW(transaction.Rollback(), Error);  // nothing left to roll back
  }
  EXPECT_EQ(Scalar(db, "select count(*) from t"), 1);
}

struct RangeCase {
  std::int64_t stored;
  int width;  // 1, 2 or 4 bytes
  bool fits;
};
void PrintTo(RangeCase const& c, std::ostream* os) { *os << c.stored << " in " << c.width << " bytes"; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside the one from SQLiteTest.
class SQLiteIntBinderTest : public SQLiteTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(SQLiteIntBinderTest, ColumnChecksTheRange) {
  RangeCase const& c = GetParam();
  AutoDatabase db = Open();
  AutoStmt query = prepare(db, "select ?");
  Stepper stepper(query);
  bind_int64(query, 1, c.stored);
  ASSERT_EQ(stepper.step(), kRow);
  // Returns 64 bits for every width, so the comparison with the stored value neither cuts off bits
  // nor changes a sign.
  auto read = [&]() -> std::int64_t {
    switch (c.width) {
      case 1:
        return IntBinder<unsigned char>::Column(query, 0);
      case 2:
        return IntBinder<unsigned short>::Column(query, 0);
      default:
        return IntBinder<unsigned int>::Column(query, 0);
    }
  };
  if (c.fits) {
    EXPECT_EQ(read(), c.stored);
  } else {
    try {
      read();
      FAIL() << "out of range must throw";
    } catch (std::out_of_range const& e) {
      EXPECT_STREQ(e.what(), "SQLite integer value out of range");
    }
  }
}

// Each width is tried at its largest value, one above it, and at -1. Plain truncation would turn
// 256 into 0 and -1 into 255 for one byte.
INSTANTIATE_TEST_SUITE_P(Bounds, SQLiteIntBinderTest,
                         testing::Values(RangeCase{255, 1, true}, RangeCase{256, 1, false},
                                         RangeCase{-1, 1, false}, RangeCase{0, 1, true},
                                         RangeCase{65535, 2, true}, RangeCase{65536, 2, false},
                                         RangeCase{-1, 2, false}, RangeCase{4294967295, 4, true},
                                         RangeCase{4294967296, 4, false}, RangeCase{-1, 4, false}));

struct Record100 {
  unsigned char bytes[100];
};

TEST_F(SQLiteTest, FixedRecordReadsOnlyAnExactSize) {
  AutoDatabase db = Open();
  AutoStmt query = prepare(db, "select ?");
  std::vector<unsigned char> full(100, 7), shortOne(99, 7);
  struct Case {
    std::vector<unsigned char> const* blob;
    unsigned char expected;
  };
  for (Case const& c : {Case{&full, 7}, Case{&shortOne, 0}, Case{nullptr, 0}}) {
    Stepper stepper(query);
    if (c.blob)
      bind_blob(query, 1, ConstData(c.blob->data(), c.blob->size()), TransientDestructor());
    else
      bind_null(query, 1);
    ASSERT_EQ(stepper.step(), kRow);
    Record100 record;
    // The filler differs from both expected values, so a record left untouched fails. A blob of 99
    // bytes must give all zeros, not 99 sevens and a zero.
    std::memset(&record, 0x55, sizeof record);
    FixedRecordBinder<Record100>::Column(query, 0, record);
    for (unsigned char b : record.bytes) ASSERT_EQ(b, c.expected);
  }
}

TEST_F(SQLiteTest, SchemaListsTablesThenIndexes) {
  AutoDatabase db = Open();
  EXPECT_TRUE(DatabaseSchema(db).Ref().empty());
  exec(db, "create table b (x); create table a (y); create index i on b (x)");
  // Tables come sorted by name, although b was created first, and the index follows. SQLite stores
  // the leading keywords in upper case and keeps the rest as typed, such as the lower-case "on".
  // The view is used before the temporary schema object goes away.
  EXPECT_EQ(AsStringView(DatabaseSchema(db).Ref()),
            "CREATE TABLE a (y);CREATE TABLE b (x);CREATE INDEX i on b (x);");
}

TEST_F(SQLiteTest, ReadOnlyConnectionRefusesWritesAndExtensions) {
  { exec(Open(), "create table t (v)"); }
  AutoDatabase db = Open("test.db", TimeInterval(0), ReadOnlyConnection);
  EXPECT_THROW(exec(db, "insert into t values (1)"), Error);
  EXPECT_THROW(exec(db, "select load_extension('x')"), Error);
  EXPECT_EQ(Scalar(db, "pragma trusted_schema"), 0);
  int defensive = -1;
  // An argument of -1 asks for the setting without changing it. The variable starts at -1 so that
  // an unanswered query cannot pass for 1.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  EXPECT_EQ(defensive, 1);
  // A missing file is not created by a read-only open.
  EXPECT_THROW(Open("missing.db", TimeInterval(0), ReadOnlyConnection), Error);
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing.db")));
  // ATTACH could open or create another file, by a URI too: it is refused outright.
  std::string const attach = "attach database '" + PathOf("other.db") + "' as other";
  EXPECT_THROW(exec(db, attach.c_str()), Error);
  std::string const uri = "attach database 'file:" + PathOf("uri.db") + "?mode=rwc' as other";
  EXPECT_THROW(exec(db, uri.c_str()), Error);
  EXPECT_FALSE(std::filesystem::exists(PathOf("other.db")));
  EXPECT_FALSE(std::filesystem::exists(PathOf("uri.db")));
  // A database that exists would open read-only; it is refused all the same, and so is VACUUM
  // INTO, which writes a new file through an attachment of its own.
  { exec(Open("existing.db"), "create table e (v)"); }
  std::string const existing = "attach database '" + PathOf("existing.db") + "' as other";
  EXPECT_THROW(exec(db, existing.c_str()), Error);
  std::string const vacuum = "vacuum into '" + PathOf("copy.db") + "'";
  EXPECT_THROW(exec(db, vacuum.c_str()), Error);
  EXPECT_FALSE(std::filesystem::exists(PathOf("copy.db")));
}

// A relative name that looks like a URI is a file name like any other.
TEST_F(SQLiteTest, ReadOnlyOpenNeverReadsTheNameAsAURI) {
  { exec(Open(), "create table t (v)"); }
  std::filesystem::path const previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is set back right after the call;
  // EXPECT_THROW catches the exception, so that line is reached. Read as a URI, the name would
  // create made.db in this folder.
  std::filesystem::current_path(m_folder);
  EXPECT_THROW(open_read_only("file:made.db?mode=rwc"), Error);
  std::filesystem::current_path(previous);
  EXPECT_FALSE(std::filesystem::exists(PathOf("made.db")));
}

// A store is its owner's alone: a new file and its journal are 0600 whatever the umask, one of
// ours that others could read is narrowed, and a link at the name is never followed.
TEST_F(SQLiteTest, ANewDatabaseAndItsJournalAreTheOwnersAlone) {
  // Gives the permission bits, or 07777 if nothing is there. lstat looks at a link itself and does
  // not follow it.
  auto mode = [](std::string const& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 07777u;
  };
  // With no mask in the way, the 0600 below has to come from the code that creates the files.
  mode_t const mask = ::umask(0);
  {
    AutoDatabase const db = Open("new.db");
    exec(db, "pragma journal_mode=wal");
    exec(db, "create table t (v)");
    exec(db, "insert into t values (1)");
    EXPECT_EQ(mode(PathOf("new.db")), 0600u);
    // Checked while the connection is open, because closing the last one normally removes the
    // write-ahead log.
    EXPECT_EQ(mode(PathOf("new.db-wal")), 0600u);
  }
  ::umask(mask);
  { exec(Open("old.db"), "create table t (v)"); }
  ASSERT_EQ(::chmod(PathOf("old.db").c_str(), 0644), 0);
  { EXPECT_EQ(Scalar(Open("old.db"), "select count(*) from t"), 0); }
  EXPECT_EQ(mode(PathOf("old.db")), 0600u);
  std::string const target = PathOf("elsewhere");
  ASSERT_EQ(::symlink(target.c_str(), PathOf("link.db").c_str()), 0);
  EXPECT_THROW(Open("link.db"), Error);
  EXPECT_EQ(mode(target), 07777u) << "nothing was made through the link";
}

// The progress handler stops a statement; the busy handler is asked while a writer holds the
// lock.
TEST_F(SQLiteTest, HandlersStopStatementsAndSeeLocks) {
  AutoDatabase writer = Open();
  exec(writer, "create table t (v)");
  AutoDatabase db = Open("test.db", TimeInterval(0), ReadOnlyConnection);
  int progressCalls = 0;
  // The handler is called about every 10 virtual machine steps and returns nonzero on the third
  // call. Without that the recursive query below would never end.
  progress_handler(
      db, 10, [](void* calls) { return ++*static_cast<int*>(calls) > 2 ? 1 : 0; }, &progressCalls);
  try {
    exec(db, "with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
    ADD_FAILURE() << "an endless statement returned";
  } catch (Error const& e) {
    EXPECT_EQ(e.Code(), SQLITE_INTERRUPT);
  }
  // The count is already past 2, so a handler left in place would also stop the next statement it
  // is called for.
  progress_handler(db, 0, nullptr, nullptr);
  exec(writer, "begin exclusive");
  exec(writer, "insert into t values (1)");
  int busyCalls = 0;
  busy_handler(
      db, [](void* calls, int) { return ++*static_cast<int*>(calls) < 3 ? 1 : 0; }, &busyCalls);
  EXPECT_THROW(exec(db, "select * from t"), Error);
  // The handler asks for another try on its first two calls and gives up on the third, so the
  // exclusive lock ends the select after exactly three.
  EXPECT_EQ(busyCalls, 3);
  exec(writer, "commit");
  EXPECT_STREQ(compiled_version(), SQLITE_VERSION);
}

TEST_F(SQLiteTest, ClosingWithOpenStatementsNeverThrowsFromDestructors) {
  // Declared outside the block so that it outlives the connection. An explicit close must fail
  // while this statement is open, yet the destructor of db runs right after and must not throw.
  AutoStmt leftOver;
  {
    AutoDatabase db = Open();
    leftOver = prepare(db, "select 1");
    EXPECT_THROW(AutoDatabase::Dispose(db.Get()), Error);  // an explicit close reports it
  }
  // The connection closes once its last statement is finalized; nothing leaks.
}

TEST(DiagnosticMessageTest, DescribesTheHandledException) {
  struct Case {
    std::function<void()> thrower;
    std::string expected;
  };
  // 266 is 1 * 256 + 10 and so shows as 1-10. The thrown 42 is no std::exception and has no text
  // to offer, so the fixed message takes its place.
  for (Case const& c : {Case{[] { throw Error(5, UTF8Ref("busy")); }, "busy (SQLite error 0-5)"},
                        Case{[] { throw Error(266, UTF8Ref("")); }, " (SQLite error 1-10)"},
                        Case{[] { throw std::runtime_error("plain"); }, "plain"},
                        Case{[] { throw 42; }, "No diagnostic message available"}}) {
    try {
      c.thrower();
    } catch (...) {
      // MakeDiagnosticMessage takes no argument and describes the exception being handled, so it
      // has to be called inside the catch block.
      EXPECT_EQ(AsStringView(MakeDiagnosticMessage().Ref()), c.expected);
    }
  }
}

}  // namespace

}  // namespace sqlite_test
