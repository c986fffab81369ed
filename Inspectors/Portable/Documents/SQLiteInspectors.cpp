#include "Inspectors/Portable/Documents/SQLiteInspectors.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Interruption.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Formats/CSV/CSVWriter.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Documents/NameAndValueText.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Strings/CaseMapping.h"
#include "Strings/TextReceivers.h"

namespace sqlite_detail {

struct Connection {
  FileLocation location;
  SQLite::AutoDatabase database;
  // An interruption raised inside one of the library's callbacks, which must not throw through
  // it: kept, and rethrown once the library has returned.
  std::exception_ptr pending;
};

// Members go in reverse order: the stepper resets the statement, the statement is finalised,
// and only then may the connection close.
struct Statement {
  std::shared_ptr<Connection> connection;
  SQLite::AutoStmt statement;
  std::unique_ptr<SQLite::Stepper> stepper;
};

}  // namespace sqlite_detail

char const* sqlite_db::TypeName() { return "sqlite database"; }
char const* sqlite_statement::TypeName() { return "sqlite statement"; }
char const* sqlite_row::TypeName() { return "sqlite row"; }
char const* sqlite_column::TypeName() { return "sqlite column"; }
char const* sqlite_column_type::TypeName() { return "sqlite column type"; }
char const* sqlite_table::TypeName() { return "sqlite table"; }

namespace {

using sqlite_detail::Connection;
using PreparedStatement = sqlite_detail::Statement;

constexpr int kIntegerType = 1;
constexpr int kFloatType = 2;
constexpr int kTextType = 3;
constexpr int kBlobType = 4;
constexpr int kNullType = 5;

// A call into the library; when it failed because a callback stopped it for an interruption,
// the interruption itself leaves instead of the library's error, so the engine can resume the
// evaluation later rather than report a failure.
template <typename F>
auto Run(Connection& connection, F&& call) -> decltype(call()) {
  connection.pending = nullptr;
  try {
    return call();
  } catch (SQLite::Error const&) {
    if (connection.pending) std::rethrow_exception(std::exchange(connection.pending, nullptr));
    throw;
  }
}

bool Stopping(Connection& connection) {
  try {
    Check_For_Inspector_Interruption();
    return false;
  } catch (...) {
    connection.pending = std::current_exception();
    return true;
  }
}

// Waits a little longer on each retry, up to 10 ms, rather than spinning on the lock.
int BusyHandler(void* argument, int count) {
  auto& connection = *static_cast<Connection*>(argument);
  if (Stopping(connection)) return 0;
  MilliSecondSleep(static_cast<std::uint32_t>(std::min(count + 1, 10)));
  return 1;
}

int ProgressHandler(void* argument) { return Stopping(*static_cast<Connection*>(argument)) ? 1 : 0; }

std::shared_ptr<PreparedStatement> Prepare(std::shared_ptr<Connection> const& connection,
                                           std::string const& sql) {
  auto prepared = std::make_shared<PreparedStatement>();
  prepared->connection = connection;
  // Compiled up to the first zero byte, and only the first statement of the text.
  prepared->statement = Run(*connection, [&] { return SQLite::prepare(connection->database, sql.c_str()); });
  prepared->stepper = std::make_unique<SQLite::Stepper>(prepared->statement);
  return prepared;
}

int Step(PreparedStatement& statement) {
  return Run(*statement.connection, [&] { return statement.stepper->step(); });
}

std::string Bytes(inspector_string const& text) { return std::string(AsStringView(text.Ref())); }

// Binds the text to the statement's first parameter; the library takes its own copy.
void BindFirst(PreparedStatement& query, inspector_string const& text) {
  std::string_view const bytes = AsStringView(text.Ref());
  SQLite::bind_text(query.statement, 1, bytes.data(), static_cast<int>(bytes.size()),
                    SQLite::TransientDestructor());
}

inspector_string TextColumn(sqlite3_stmt* statement, int index) {
  unsigned char const* text = SQLite::column_text(statement, index);
  if (!text) return inspector_string();
  // Stored text may hold zero bytes; its length is the library's count, asked after the text so
  // that it counts the UTF-8 form.
  int const length = sqlite3_column_bytes(statement, index);
  return inspector_string(UStringRef<UTF8>(text, text + length));
}

inspector_string ColumnName(sqlite3_stmt* statement, int index) {
  return inspector_string(SQLite::column_name(statement, index));
}

// The first column of the first row of an internal query, the name bound to its parameter;
// empty when there is no row.
inspector_string FirstText(sqlite_db const& database, char const* sql, inspector_string const* name) {
  std::shared_ptr<PreparedStatement> const query = Prepare(database.Shared(), sql);
  if (name) {
    BindFirst(*query, *name);
  }
  if (Step(*query) != SQLite::kRow) return inspector_string();
  return TextColumn(query->statement, 0);
}

std::string SelectFrom(std::string const& what, sqlite_table const& table) {
  return "SELECT " + what + " FROM " + QuotedSQLIdentifier(table.Name().Ref());
}

sqlite3_stmt* StatementOf(sqlite_row const& row) { return row.Shared()->statement; }

}  // namespace

std::string QuotedSQLIdentifier(UStringRef<UTF8> const& name) {
  std::string quoted = "\"";
  for (char c : AsStringView(name)) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

sqlite_db OpenDatabase(FileLocation const& location) {
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  // The library opens the path itself, waiting for ever on a FIFO and opening a device as it
  // stands; only a regular file is handed to it. It opens the path anew after this look, so an
  // item swapped in between (a FIFO, a link to a device) is still opened: the look narrows that
  // window but cannot close it. What cannot be looked at is left to the library to report.
  struct stat info {};
  if (::stat(path.Get(), &info) == 0 && !S_ISREG(info.st_mode))
    throw NotARegularFile(location, S_ISDIR(info.st_mode) ? EISDIR : 0);
  auto connection = std::make_shared<Connection>();
  connection->location = location;
  connection->database = SQLite::open_read_only(path.Get());
  // The library opens the files beside the database by name too, the rollback journal to see
  // whether it is hot: a FIFO put there by whoever can write the folder would block the open for
  // ever. The library opens them without following links, so only an item of its own counts.
  if (char const* const name = sqlite3_db_filename(connection->database, "main"); name && *name) {
    std::string const shared = std::string(name) + "-shm";
    for (char const* sidecar : {sqlite3_filename_journal(name), sqlite3_filename_wal(name), shared.c_str()}) {
      struct stat beside {};
      if (sidecar && ::lstat(sidecar, &beside) == 0 && !S_ISREG(beside.st_mode) && !S_ISLNK(beside.st_mode) &&
          !S_ISDIR(beside.st_mode))
        throw NotARegularFile(FileLocation(UTF8Ref(sidecar)), 0);
    }
  }
  // Content's SQL can make one text or blob of up to the library's own gigabyte in a single step
  // (a printf width, the hex of a zeroblob), and the database may store one that long: every
  // value the library makes or reads here is held to the bound of every value of the language.
  sqlite3_limit(connection->database, SQLITE_LIMIT_LENGTH, static_cast<int>(kMaximumValueBytes));
  SQLite::busy_handler(connection->database, BusyHandler, connection.get());
  SQLite::progress_handler(connection->database, 100, ProgressHandler, connection.get());
  return sqlite_db(std::move(connection));
}

sqlite_db SQLiteDBFromFile(FileLocation const& location) { return OpenDatabase(location); }

inspector_string ShowEncoding(sqlite_db const& database) {
  return FirstText(database, "PRAGMA encoding", nullptr);
}

MacintoshPlatform::inspector_version SQLVersionOfWorld() {
  return MacintoshPlatform::inspector_version(inspector_string(UTF8Ref(SQLite::compiled_version())));
}

sqlite_statement Statement(inspector_string const& sql, Of, sqlite_db const& database) {
  std::shared_ptr<PreparedStatement> prepared = Prepare(database.Shared(), Bytes(sql));
  Step(*prepared);
  return sqlite_statement(std::move(prepared));
}

sqlite_column ColumnsInt(unsigned long long index, sqlite_row const& row) {
  if (index > UINT32_MAX) throw NoSuchObject();
  // Taken as the library's signed int: the upper half of the range names no column either.
  auto const column = static_cast<std::int32_t>(static_cast<std::uint32_t>(index));
  sqlite3_stmt* const statement = StatementOf(row);
  inspector_string name = ColumnName(statement, column);
  return sqlite_column(column, std::move(name), SQLite::column_type(statement, column), row);
}

sqlite_column Column(inspector_string const& name, Of, sqlite_row const& row) {
  sqlite3_stmt* const statement = StatementOf(row);
  int const count = SQLite::column_count(statement);
  for (int i = 0; i < count; ++i) {
    if (ColumnName(statement, i) == name)
      return sqlite_column(i, name, SQLite::column_type(statement, i), row);
  }
  throw NoSuchObject();
}

inspector_string GetName(sqlite_column const& column) { return column.Name(); }
sqlite_column_type GetType(sqlite_column const& column) {
  return sqlite_column_type(column.Type(), column.Name());
}
inspector_string StringName(sqlite_column_type const& type) { return type.Name(); }

inspector_string findType(sqlite_column_type const& type) {
  static char const* const kNames[] = {"SQLITE_INTEGER", "SQLITE_FLOAT", "SQLITE_TEXT", "SQLITE_BLOB",
                                       "SQLITE_NULL"};
  if (type.Code() < kIntegerType || type.Code() > kNullType) throw NoSuchObject();
  return inspector_string(UTF8Ref(kNames[type.Code() - 1]));
}

boolean AskInteger(sqlite_column_type const& type) { return boolean(type.Code() == kIntegerType); }
boolean AskFloat(sqlite_column_type const& type) { return boolean(type.Code() == kFloatType); }
boolean AskText(sqlite_column_type const& type) { return boolean(type.Code() == kTextType); }
boolean AskBlob(sqlite_column_type const& type) { return boolean(type.Code() == kBlobType); }
boolean AskNull(sqlite_column_type const& type) { return boolean(type.Code() == kNullType); }

sqlite_column_type GetColumnTypeInt(unsigned long long index, sqlite_table const& table) {
  if (index > UINT32_MAX) throw NoSuchObject();
  auto const column = static_cast<std::int32_t>(static_cast<std::uint32_t>(index));
  std::shared_ptr<PreparedStatement> const query = Prepare(table.Database().Shared(), SelectFrom("*", table));
  Step(*query);
  inspector_string name = ColumnName(query->statement, column);
  return sqlite_column_type(SQLite::column_type(query->statement, column), std::move(name));
}

sqlite_column_type GetColumnTypeString(inspector_string const& expression, Of, sqlite_table const& table) {
  // The expression is content's own SQL over the table's columns, run on the hardened
  // connection like any statement; only the table's name is quoted.
  std::shared_ptr<PreparedStatement> const query =
      Prepare(table.Database().Shared(), SelectFrom(Bytes(expression), table));
  if (Step(*query) != SQLite::kRow) throw NoSuchObject();
  return sqlite_column_type(SQLite::column_type(query->statement, 0), expression);
}

sqlite_table FindTable(inspector_string const& name, Of, sqlite_db const& database) {
  std::shared_ptr<PreparedStatement> const query =
      Prepare(database.Shared(), "SELECT * FROM sqlite_master WHERE name=?");
  BindFirst(*query, name);
  if (Step(*query) != SQLite::kRow) throw NoSuchObject();
  return sqlite_table(name, database);
}

inspector_string NameOfTable(sqlite_table const& table) { return table.Name(); }

inspector_string Schema(sqlite_table const& table) {
  inspector_string const sql = FirstText(
      table.Database(), "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", &table.Name());
  std::string text = Bytes(sql);
  std::erase_if(text, [](char c) { return c == '\n' || c == '\t'; });
  return inspector_string(UTF8Ref(text));
}

inspector_string AsString(sqlite_db const& database) {
  AutoUString<UTF8> text;
  text += UTF8Ref("sqlite database: ");
  text += database.Connection().location.Path();
  return inspector_string(std::move(text));
}

inspector_string AsString(sqlite_row const& row) {
  try {
    sqlite3_stmt* const statement = StatementOf(row);
    UStringBuilder<UTF8> builder;
    CSVWriter writer(builder);
    writer.BeginDocument(CSVWriter::WithoutBOM);
    writer.BeginRow();
    int const count = SQLite::column_count(statement);
    for (int i = 0; i < count; ++i) {
      switch (SQLite::column_type(statement, i)) {
        case kIntegerType:
          writer.WriteInteger(SQLite::column_int64(statement, i));
          break;
        case kFloatType:
          writer.WriteFloat(SQLite::column_double(statement, i), 0.001L);
          break;
        case kTextType:
          writer.WriteString(TextColumn(statement, i).Ref());
          break;
        case kBlobType:
          writer.WriteString(UTF8Ref("Blob"));
          break;
        case kNullType:
          writer.WriteString(UTF8Ref("NULL"));
          break;
        default:
          writer.WriteString(UTF8Ref("Invalid Type"));
          break;
      }
    }
    writer.EndDocument(CSVWriter::WithoutFinalLineEnding);
    return inspector_string(builder.Release());
  } catch (std::exception const&) {
    return inspector_string();
  }
}

inspector_string AsString(sqlite_column const& column) {
  sqlite3_stmt* const statement = StatementOf(column.Row());
  switch (column.Type()) {
    case kIntegerType:
      return inspector_string(UTF8Ref(std::to_string(SQLite::column_int64(statement, column.Index()))));
    case kFloatType: {
      FloatingPointText const text =
          MakeAsciiFloatingPoint(SQLite::column_double(statement, column.Index()), 0.001);
      return inspector_string(UStringRef<UTF8>(text.Ref().begin(), text.Ref().end()));
    }
    case kTextType:
      return TextColumn(statement, column.Index());
    case kBlobType:
      return inspector_string(UTF8Ref("BLOB"));
    case kNullType:
      return inspector_string(UTF8Ref("NULL"));
    default:
      throw NoSuchObject();
  }
}

inspector_string AsString(sqlite_column_type const& type) {
  // The name may be a column's name as the database file spells it.
  return inspector_string(CanonicalNFC(NameAndValueText(type.Name(), ": ", findType(type)).Ref()));
}

inspector_string AsString(sqlite_table const& table) { return table.Name(); }

sqlite_row sqlite_row_iterator::First(Of, sqlite_statement const& statement) {
  PreparedStatement& prepared = *statement.Shared();
  Run(*prepared.connection, [&] { return prepared.stepper->reset(); });
  return Current(statement);
}

sqlite_row sqlite_row_iterator::Next(Of, sqlite_statement const& statement) {
  Step(*statement.Shared());
  return Current(statement);
}

sqlite_row sqlite_row_iterator::Current(sqlite_statement const& statement) {
  if (statement.Shared()->stepper->Result() != SQLite::kRow) throw NoSuchObject();
  return sqlite_row(statement.Shared());
}

namespace {

// Walks the rows of an internal query, released as soon as the last one was yielded.
class QueryRows {
 protected:
  bool Advance(std::shared_ptr<PreparedStatement> const& fresh = nullptr) {
    if (fresh) m_query = fresh;
    if (m_query && Step(*m_query) == SQLite::kRow) return true;
    m_query.reset();
    return false;
  }
  sqlite3_stmt* Current() const { return m_query->statement; }

 private:
  std::shared_ptr<PreparedStatement> m_query;
};

class sqlite_table_iterator : QueryRows {
 public:
  sqlite_table First(Of, sqlite_db const& database) {
    return Yield(Advance(Prepare(database.Shared(),
                                 "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")),
                 database);
  }
  sqlite_table Next(Of, sqlite_db const& database) { return Yield(Advance(), database); }

 private:
  sqlite_table Yield(bool row, sqlite_db const& database) {
    if (!row) throw NoSuchObject();
    return sqlite_table(TextColumn(Current(), 0), database);
  }
};

class sqlite_index_iterator : QueryRows {
 public:
  inspector_string First(Of, sqlite_table const& table) {
    std::shared_ptr<PreparedStatement> const query = Prepare(
        table.Database().Shared(), "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name=?");
    BindFirst(*query, table.Name());
    return Yield(Advance(query));
  }
  inspector_string Next(Of, sqlite_table const&) { return Yield(Advance()); }

 private:
  inspector_string Yield(bool row) {
    if (!row) throw NoSuchObject();
    return TextColumn(Current(), 0);
  }
};

class sqlite_column_type_iterator {
 public:
  sqlite_column_type First(Of, sqlite_table const& table) {
    m_query = Prepare(table.Database().Shared(), SelectFrom("*", table));
    Step(*m_query);
    m_count = SQLite::column_count(m_query->statement);
    m_next = 0;
    return Next(Of{}, table);
  }
  sqlite_column_type Next(Of, sqlite_table const&) {
    if (!m_query || m_next >= m_count) {
      m_query.reset();
      throw NoSuchObject();
    }
    int const column = m_next++;
    return sqlite_column_type(SQLite::column_type(m_query->statement, column),
                              ColumnName(m_query->statement, column));
  }

 private:
  std::shared_ptr<PreparedStatement> m_query;
  int m_count = 0;
  int m_next = 0;
};

// Registered in this order; unregistered in reverse at exit. No phrase has a dependency
// function: a database's content is never reused on a fingerprint match.
Type<sqlite_db, NotFingerprintable> const databaseType;
Type<sqlite_statement, NotFingerprintable> const statementType;
Type<sqlite_row, NotFingerprintable> const rowType;
Type<sqlite_column, NotFingerprintable> const columnType;
Type<sqlite_column_type, NotFingerprintable> const columnTypeType;
Type<sqlite_table, NotFingerprintable> const tableType;

GlobalProperty<MacintoshPlatform::inspector_version> const sqliteVersion("sqlite version", "sqlite versions",
                                                                         SQLVersionOfWorld, nullptr);
Property<sqlite_db, inspector_string> const encodingOfDatabase("encoding", "encodings", ShowEncoding,
                                                               nullptr);
PropertyByIndexOfObject<sqlite_statement, inspector_string, sqlite_db> const statementOfDatabase("statement",
                                                                                                 "statements",
                                                                                                 Statement,
                                                                                                 nullptr);
IteratedPropertyOfObject<sqlite_row_iterator, sqlite_row, sqlite_statement> const rowsOfStatement(
    "row", "rows", &sqlite_row_iterator::First, &sqlite_row_iterator::Next, nullptr);
NumberedProperty<sqlite_row, sqlite_column> const numberedColumn("column", "columns", ColumnsInt, nullptr);
PropertyByIndexOfObject<sqlite_column, inspector_string, sqlite_row> const namedColumn("column", "columns",
                                                                                       Column, nullptr);
Property<sqlite_column, inspector_string> const nameOfColumn("name", "names", GetName, nullptr);
Property<sqlite_column, sqlite_column_type> const typeOfColumn("type", "types", GetType, nullptr);
Property<sqlite_column_type, inspector_string> const nameOfColumnType("name", "names", StringName, nullptr);
Property<sqlite_column_type, inspector_string> const typeOfColumnType("type", "types", findType, nullptr);
Property<sqlite_column_type, boolean> const isInteger("integer", "integers", AskInteger, nullptr);
Property<sqlite_column_type, boolean> const isFloat("float", "floats", AskFloat, nullptr);
Property<sqlite_column_type, boolean> const isText("text", "texts", AskText, nullptr);
Property<sqlite_column_type, boolean> const isBlob("blob", "blobs", AskBlob, nullptr);
Property<sqlite_column_type, boolean> const isNull("null", "nulls", AskNull, nullptr);
NumberedProperty<sqlite_table, sqlite_column_type> const numberedColumnType("column type", "column types",
                                                                            GetColumnTypeInt, nullptr);
PropertyByIndexOfObject<sqlite_column_type, inspector_string, sqlite_table> const expressionColumnType(
    "column type", "column types", GetColumnTypeString, nullptr);
IteratedPropertyOfObject<sqlite_column_type_iterator, sqlite_column_type, sqlite_table> const
    columnTypesOfTable("column type", "column types", &sqlite_column_type_iterator::First,
                       &sqlite_column_type_iterator::Next, nullptr);
PropertyByIndexOfObject<sqlite_table, inspector_string, sqlite_db> const namedTable("table", "tables",
                                                                                    FindTable, nullptr);
IteratedPropertyOfObject<sqlite_table_iterator, sqlite_table, sqlite_db> const tablesOfDatabase(
    "table", "tables", &sqlite_table_iterator::First, &sqlite_table_iterator::Next, nullptr);
Property<sqlite_table, inspector_string> const nameOfTable("name", "names", NameOfTable, nullptr);
Property<sqlite_table, inspector_string> const schemaOfTable("schema", "schemas", Schema, nullptr);
IteratedPropertyOfObject<sqlite_index_iterator, inspector_string, sqlite_table> const indicesOfTable(
    "index", "indices", &sqlite_index_iterator::First, &sqlite_index_iterator::Next, nullptr);

Cast<sqlite_db, inspector_string> const databaseAsString("string", AsString, DependsOnlyOnParameters);
Cast<sqlite_row, inspector_string> const rowAsString("string", AsString, DependsOnlyOnParameters);
Cast<sqlite_column, inspector_string> const columnAsString("string", AsString, DependsOnlyOnParameters);
Cast<sqlite_column_type, inspector_string> const columnTypeAsString("string", AsString,
                                                                    DependsOnlyOnParameters);
Cast<sqlite_table, inspector_string> const tableAsString("string", AsString, DependsOnlyOnParameters);

}  // namespace
