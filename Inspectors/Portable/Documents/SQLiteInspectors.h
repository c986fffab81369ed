#pragma once
// The SQLite types of the language: a database file opened read-only, the statements that
// content runs against it, their rows and columns, the column types and the tables. Content
// writes the SQL, so the connection is the hardened read-only one of the SQLite layer (no
// writes, no ATTACH, no extensions, no trust in the schema's functions).
//
// Ownership is shared: a statement, and every row and column taken from it, keeps the prepared
// statement alive, and every statement keeps its connection alive, so the statements are
// finalised before the connection closes whatever order the engine drops values in. No type
// is fingerprintable: a database is read afresh on every evaluation.

#include <cstdint>
#include <memory>
#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

class FileLocation;
class boolean;
namespace MacintoshPlatform {
class inspector_version;
}
struct Of;

namespace sqlite_detail {
struct Connection;
struct Statement;
}  // namespace sqlite_detail

class sqlite_db {
 public:
  sqlite_db() = default;
  explicit sqlite_db(std::shared_ptr<sqlite_detail::Connection> connection)
      : m_connection(std::move(connection)) {}

  sqlite_detail::Connection& Connection() const { return *m_connection; }
  std::shared_ptr<sqlite_detail::Connection> const& Shared() const { return m_connection; }

  // "sqlite database".
  static char const* TypeName();

 private:
  std::shared_ptr<sqlite_detail::Connection> m_connection;
};

class sqlite_statement {
 public:
  sqlite_statement() = default;
  explicit sqlite_statement(std::shared_ptr<sqlite_detail::Statement> statement)
      : m_statement(std::move(statement)) {}

  std::shared_ptr<sqlite_detail::Statement> const& Shared() const { return m_statement; }

  // "sqlite statement".
  static char const* TypeName();

 private:
  std::shared_ptr<sqlite_detail::Statement> m_statement;
};

// A view of the statement's current row, not a copy.
class sqlite_row {
 public:
  sqlite_row() = default;
  explicit sqlite_row(std::shared_ptr<sqlite_detail::Statement> statement)
      : m_statement(std::move(statement)) {}

  std::shared_ptr<sqlite_detail::Statement> const& Shared() const { return m_statement; }

  // "sqlite row".
  static char const* TypeName();

 private:
  std::shared_ptr<sqlite_detail::Statement> m_statement;
};

// A column of a row: its index, name and the type code its value had when it was taken.
class sqlite_column {
 public:
  sqlite_column() = default;
  sqlite_column(std::int32_t index, inspector_string name, std::int32_t type, sqlite_row row)
      : m_index(index), m_name(std::move(name)), m_type(type), m_row(std::move(row)) {}

  std::int32_t Index() const { return m_index; }
  inspector_string const& Name() const { return m_name; }
  std::int32_t Type() const { return m_type; }
  sqlite_row const& Row() const { return m_row; }

  // "sqlite column".
  static char const* TypeName();

 private:
  std::int32_t m_index = 0;
  inspector_string m_name;
  std::int32_t m_type = 0;
  sqlite_row m_row;
};

// The SQLite type code (1 integer, 2 float, 3 text, 4 blob, 5 null) and the column's name.
class sqlite_column_type {
 public:
  sqlite_column_type() = default;
  sqlite_column_type(std::int32_t code, inspector_string name) : m_code(code), m_name(std::move(name)) {}

  std::int32_t Code() const { return m_code; }
  inspector_string const& Name() const { return m_name; }

  // "sqlite column type".
  static char const* TypeName();

 private:
  std::int32_t m_code = 0;
  inspector_string m_name;
};

class sqlite_table {
 public:
  sqlite_table() = default;
  sqlite_table(inspector_string name, sqlite_db database)
      : m_name(std::move(name)), m_database(std::move(database)) {}

  inspector_string const& Name() const { return m_name; }
  sqlite_db const& Database() const { return m_database; }

  // "sqlite table".
  static char const* TypeName();

 private:
  inspector_string m_name;
  sqlite_db m_database;
};

// Opens the file read-only (never creating it) with the busy and progress handlers that let the
// evaluation be interrupted. A file that is not a database fails at its first statement; an item
// that is not a regular file (a FIFO, a device, also behind a link) throws NotAFileError before
// the library sees it. The "file" phrase of the file-system inspectors hands its location here.
sqlite_db OpenDatabase(FileLocation const& location);
sqlite_db SQLiteDBFromFile(FileLocation const& location);

inspector_string ShowEncoding(sqlite_db const& database);
// The version of the SQLite release the program is compiled with.
MacintoshPlatform::inspector_version SQLVersionOfWorld();
// The SQL prepared and stepped once; SQLite::Error for every failure.
sqlite_statement Statement(inspector_string const& sql, Of, sqlite_db const& database);

// The rows of a statement, each a view of the statement standing on it. Every iteration starts
// again from the first row; the end is NoSuchObject.
class sqlite_row_iterator {
 public:
  sqlite_row First(Of, sqlite_statement const& statement);
  sqlite_row Next(Of, sqlite_statement const& statement);

 private:
  static sqlite_row Current(sqlite_statement const& statement);
};

sqlite_column ColumnsInt(unsigned long long index, sqlite_row const& row);
sqlite_column Column(inspector_string const& name, Of, sqlite_row const& row);
inspector_string GetName(sqlite_column const& column);
sqlite_column_type GetType(sqlite_column const& column);
inspector_string StringName(sqlite_column_type const& type);
inspector_string findType(sqlite_column_type const& type);
boolean AskInteger(sqlite_column_type const& type);
boolean AskFloat(sqlite_column_type const& type);
boolean AskText(sqlite_column_type const& type);
boolean AskBlob(sqlite_column_type const& type);
boolean AskNull(sqlite_column_type const& type);

sqlite_column_type GetColumnTypeInt(unsigned long long index, sqlite_table const& table);
sqlite_column_type GetColumnTypeString(inspector_string const& expression, Of, sqlite_table const& table);
sqlite_table FindTable(inspector_string const& name, Of, sqlite_db const& database);
inspector_string NameOfTable(sqlite_table const& table);
inspector_string Schema(sqlite_table const& table);

inspector_string AsString(sqlite_db const& database);
// The row's columns as one CSV line; the empty string when it cannot be written.
inspector_string AsString(sqlite_row const& row);
inspector_string AsString(sqlite_column const& column);
inspector_string AsString(sqlite_column_type const& type);
inspector_string AsString(sqlite_table const& table);

// A table name written as an SQL identifier: in double quotes, inner double quotes doubled.
std::string QuotedSQLIdentifier(UStringRef<UTF8> const& name);
