// The SQLite phrases over a database each test suite builds. The "file" value that opens a
// database belongs to the file-system inspectors; a stand-in phrase of the world, "sqlite
// database <path>", hands the location to the same opener here.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Documents/SQLiteInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace sqlite_inspectors_test {

namespace {

sqlite_db DatabaseAt(inspector_string const& path) { return SQLiteDBFromFile(FileLocation(path.Ref())); }

PropertyByIndexOfWorld<sqlite_db, inspector_string> const standIn("sqlite database", "sqlite databases",
                                                                  DatabaseAt, nullptr);

using evaluation_test::BudgetContext;

// The values as text joined by "|", or "E: " and the error's text.
std::string Evaluate(std::string const& text, InspectorContext const* context = nullptr) {
  BudgetContext const patient(1'000'000'000);
  try {
    return evaluation_test::Evaluate(context ? *context : patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

void Exec(sqlite3* db, char const* sql) {
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

class SQLiteInspectorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string folderPath = zln_test::TestRootPattern("zln-sqlite-inspectors-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    s_folder = folder;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((s_folder + "/t.db").c_str(), &db), SQLITE_OK);
    Exec(db,
         "create table t (a INTEGER, b TEXT); insert into t values (1, 'x'), (2, 'y');"
         "create index t_b on t (b);"
         "create table f (v REAL); insert into f values (2.5);"
         "create table e (c);"
         "create table \"t where 0\" (z); insert into \"t where 0\" values (7);"
         "create table \"we\"\"ird\" (q); insert into \"we\"\"ird\" values (1);"
         "create table m (\n\tk INTEGER,\n\tl TEXT\n);");
    sqlite3_close(db);
    std::ofstream(s_folder + "/garbage.db") << std::string(4096, 'g');
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

  static std::string Database(char const* name = "t.db") {
    return "sqlite database \"" + s_folder + "/" + name + "\"";
  }
  static std::string Rows(char const* sql) {
    return "rows of statement \"" + std::string(sql) + "\" of " + Database();
  }

  static std::string s_folder;
};

std::string SQLiteInspectorsTest::s_folder;

struct Question {
  char const* name;
  // "%db" stands for the test database, "%rows(sql)" is not used: the texts are whole.
  std::string text;
  std::string answer;
};

void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

std::string Replace(std::string text, std::string const& from, std::string const& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class SQLiteQuestionsTest : public SQLiteInspectorsTest, public ::testing::WithParamInterface<Question> {};

// "DB" in a question stands for the test database, "GARBAGE" for a file that is not one.
TEST_P(SQLiteQuestionsTest, Answers) {
  Question const& q = GetParam();
  std::string text = Replace(q.text, "DB", "(" + Database() + ")");
  text = Replace(text, "GARBAGE", "(" + Database("garbage.db") + ")");
  text = Replace(text, "MISSING", "(" + Database("missing.db") + ")");
  EXPECT_EQ(Evaluate(text), Replace(q.answer, "FOLDER", s_folder)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, SQLiteQuestionsTest,
    ::testing::Values(
        Question{"RowsAsCSV", "rows of statement \"select * from t\" of DB", "1,x|2,y"},
        Question{"EveryIterationStartsAgain", "number of rows of statement \"select * from t\" of DB", "2"},
        Question{"ColumnByIndex", "(column 1 of it) of rows of statement \"select * from t\" of DB", "x|y"},
        Question{"ColumnByName", "column \"b\" of rows of statement \"select * from t where a = 1\" of DB",
                 "x"},
        Question{"MissingColumnName",
                 "(exists column \"c\" of it) of rows of statement \"select * from t\" of DB", "False|False"},
        Question{"ColumnBeyondTheRow", "columns 5 of rows of statement \"select * from t\" of DB",
                 "E: column index out of range (SQLite error 0-25)"},
        Question{
            "ColumnNameAndType",
            "(name of it, type of type of it) of columns 0 of rows of statement \"select a from t\" of DB",
            "a, SQLITE_INTEGER|a, SQLITE_INTEGER"},
        Question{"FloatColumn", "column 0 of rows of statement \"select v from f\" of DB", "2.500"},
        Question{"FloatRow", "rows of statement \"select v from f\" of DB", "2.500"},
        Question{"BlobNullAndQuotedCells", "rows of statement \"select x'00', null, 'a,b'\" of DB",
                 "Blob,NULL,\"a,b\""},
        Question{"BlobAndNullColumns",
                 "(column 0 of it, column 1 of it) of rows of statement \"select x'00', null\" of DB",
                 "BLOB, NULL"},
        Question{"SyntaxError", "exists statement \"selec * from t\" of DB",
                 "E: near \"selec\": syntax error (SQLite error 0-1)"},
        Question{"WritingIsRefused", "exists statement \"create table x(a)\" of DB",
                 "E: attempt to write a readonly database (SQLite error 0-8)"},
        Question{"AttachIsRefused", "exists statement \"attach database 'FOLDER/other.db' as o\" of DB",
                 "E: not authorized (SQLite error 0-23)"},
        Question{"TablesByName", "tables of DB", "e|f|m|t|t where 0|we\"ird"},
        Question{"TableOfAnyName",
                 "(exists table \"t\" of DB, exists table \"t_b\" of DB, exists table \"z\" of DB)",
                 "True, True, False"},
        Question{"Indices", "indices of table \"t\" of DB", "t_b"},
        Question{"SchemaOnOneLine", "schema of table \"m\" of DB", "CREATE TABLE m (k INTEGER,l TEXT)"},
        Question{"ColumnTypes", "column types of table \"t\" of DB", "a: SQLITE_INTEGER|b: SQLITE_TEXT"},
        Question{"ColumnTypeOfAnEmptyTable", "type of column type 0 of table \"e\" of DB", "SQLITE_NULL"},
        Question{"ColumnTypeOfAnExpression",
                 "(name of it, integer of it) of column type \"a+1\" of table \"t\" of DB", "a+1, True"},
        Question{"ColumnTypeBeyondTheTable", "column type 5 of table \"t\" of DB",
                 "E: column index out of range (SQLite error 0-25)"},
        // The names are quoted as identifiers: pasted as they stand, the first would select
        // from t with a condition and the second would not parse.
        Question{"TableNamesAreQuoted",
                 "(column type 0 of table \"t where 0\" of DB, column types of table \"we%22ird\" of DB)",
                 "z: SQLITE_INTEGER, q: SQLITE_INTEGER"},
        Question{"Encoding", "encoding of DB", "UTF-8"},
        Question{"DatabaseText", "DB as string", "sqlite database: FOLDER/t.db"},
        Question{"SqliteVersion", "sqlite version as string", SQLITE_VERSION},
        Question{"NotADatabaseFailsAtItsFirstStatement", "(exists GARBAGE, exists tables of GARBAGE)",
                 "E: file is not a database (SQLite error 0-26)"},
        Question{"MissingFile", "exists MISSING", "E: unable to open database file (SQLite error 0-14)"},
        // Text is taken whole, zero bytes and all, by the column and by the row.
        Question{"TextWithAZeroByte",
                 "(length of (column 0 of it as string), length of (it as string)) of rows of statement "
                 "\"select 'a' || char(0) || 'b'\" of DB",
                 "3, 3"},
        // No value that content's SQL makes passes the bound of every value.
        Question{"ValueBeyondTheBound", "exists statement \"select zeroblob(67108865)\" of DB",
                 "E: string or blob too big (SQLite error 0-18)"},
        Question{"ValueAtTheBound", "exists statement \"select zeroblob(67108864)\" of DB", "True"}));

// Whoever can write the database's folder can put a FIFO where the library looks for a hot
// rollback journal: opening it would wait for a writer for ever. The database is refused.
TEST_F(SQLiteInspectorsTest, AFIFOBesideTheDatabaseIsRefused) {
  std::filesystem::copy_file(s_folder + "/t.db", s_folder + "/fifo.db");
  for (char const* sidecar : {"-journal", "-wal"}) {
    std::string const beside = s_folder + "/fifo.db" + sidecar;
    ASSERT_EQ(::mkfifo(beside.c_str(), 0600), 0);
    // A writer that never comes would leave the open waiting; one that comes late lets a faulty
    // build end rather than hang.
    std::atomic<bool> done = false;
    std::thread late([&] {
      for (int tenth = 0; tenth < 50 && !done; ++tenth) ::usleep(100'000);
      int const fd = ::open(beside.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    });
    try {
      sqlite_db const db = SQLiteDBFromFile(FileLocation(UTF8Ref(s_folder + "/fifo.db")));
      Statement(inspector_string(UTF8Ref("select * from t")), Of{}, db);
      ADD_FAILURE() << sidecar;
    } catch (NotARegularFile const&) {
    } catch (...) {
      ADD_FAILURE() << sidecar;
    }
    done = true;
    late.join();
    std::filesystem::remove(beside);
  }
  EXPECT_EQ(Evaluate("tables of " + Database("fifo.db")), "e|f|m|t|t where 0|we\"ird");
}

// Rows and columns keep their statement, and the statement its connection, whatever is dropped
// first: the sanitizer sees any read of a finalised statement or closed connection.
TEST_F(SQLiteInspectorsTest, RowsOutliveTheDatabaseValue) {
  std::unique_ptr<sqlite_statement> statement;
  {
    sqlite_db const db = SQLiteDBFromFile(FileLocation(UTF8Ref(s_folder + "/t.db")));
    statement =
        std::make_unique<sqlite_statement>(Statement(inspector_string(UTF8Ref("select * from t")), Of{}, db));
  }
  sqlite_column const column = ColumnsInt(1, sqlite_row(statement->Shared()));
  statement.reset();
  EXPECT_EQ(MakeString(AsString(column.Row()).Bytes()), "1,x");
  EXPECT_EQ(MakeString(AsString(column).Bytes()), "x");
  EXPECT_EQ(QuotedSQLIdentifier(UTF8Ref("a\"b")), "\"a\"\"b\"");
}

// A statement that runs too long, or a database that a writer keeps locked, ends in the
// host's interruption, not in an SQLite error, so the evaluation can be resumed.
TEST_F(SQLiteInspectorsTest, InterruptionsLeaveTheLibraryAsThemselves) {
  std::string const endless =
      "exists statement \"with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) "
      "from n\" "
      "of " +
      Database();
  BudgetContext due(50);
  EXPECT_EQ(Evaluate(endless, &due), "E: InspectorInterruption");

  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open((s_folder + "/t.db").c_str(), &writer), SQLITE_OK);
  Exec(writer, "begin exclusive; insert into t values (3, 'z')");
  BudgetContext waiting(5);
  EXPECT_EQ(Evaluate(Rows("select * from t"), &waiting), "E: InspectorInterruption");
  EXPECT_GT(waiting.asked, 5);
  Exec(writer, "rollback");
  sqlite3_close(writer);
  BudgetContext patient(1'000'000);
  EXPECT_EQ(Evaluate(Rows("select * from t"), &patient), "1,x|2,y");
}

}  // namespace

}  // namespace sqlite_inspectors_test
