#pragma once
// The one path by which the agent's databases reach the SQLite library: owners that release
// connections and statements on every path, result codes turned into readable exceptions, a
// roll-back-unless-committed transaction guard with a retrying commit, and binders for values
// stored in special forms. SQL text is always fixed in code; every outside value goes through
// a bind call. The library's own header stays in the source file.

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#include "Core/Bytes.h"
#include "Core/ExceptionPL.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"

struct sqlite3;
struct sqlite3_stmt;
class FileLocation;

// How a database is opened: ReadOnly for databases whose content is not ours to trust (the
// inspectors' databases), anything else for reading and writing, creating a missing file.
enum ConnectionType : int { ReadWriteConnection = 0, ReadOnlyConnection = 1 };

namespace SQLite {

// The text is the library's message, then " (SQLite error <extended>-<primary>)".
class Error : public ExceptionPL {
 public:
  Error(int code, UStringRef<UTF8> const& message);
  int Code() const { return m_code; }

 private:
  int m_code;
};

class AutoDatabase {
 public:
  AutoDatabase() = default;
  explicit AutoDatabase(sqlite3* connection) : m_connection(connection) {}
  AutoDatabase(AutoDatabase& other) noexcept : m_connection(other.Release()) {}
  AutoDatabase(AutoDatabase&& other) noexcept : m_connection(other.Release()) {}
  // Takes the other's connection; the previous one is closed without reporting failures.
  AutoDatabase& operator=(AutoDatabase& other) noexcept;
  AutoDatabase& operator=(AutoDatabase&& other) noexcept { return *this = other; }
  // Never throws: a close that fails (statements still open) is left to the library, which
  // closes the connection once they are finalized.
  ~AutoDatabase();

  sqlite3* Get() const { return m_connection; }
  operator sqlite3*() const { return m_connection; }  // NOLINT: used wherever a connection is
  sqlite3* Release() noexcept;
  // Closes a non-empty connection now; a failing close throws.
  static void Dispose(sqlite3* connection);

 private:
  sqlite3* m_connection = nullptr;
};

class AutoStmt {
 public:
  AutoStmt() = default;
  explicit AutoStmt(sqlite3_stmt* statement) : m_statement(statement) {}
  AutoStmt(AutoStmt& other) noexcept : m_statement(other.Release()) {}
  AutoStmt(AutoStmt&& other) noexcept : m_statement(other.Release()) {}
  AutoStmt& operator=(AutoStmt& other) noexcept;
  AutoStmt& operator=(AutoStmt&& other) noexcept { return *this = other; }
  ~AutoStmt() { Dispose(m_statement); }

  sqlite3_stmt* Get() const { return m_statement; }
  operator sqlite3_stmt*() const { return m_statement; }  // NOLINT
  sqlite3_stmt* Release() noexcept;
  // Finalizes a non-empty statement and answers the library's result, never throwing.
  static int Dispose(sqlite3_stmt* statement) noexcept;

 private:
  sqlite3_stmt* m_statement = nullptr;
};

// Throw Error for every code but 0, with the connection's current message.
void ThrowError(int code, sqlite3* connection);
void ThrowError(int code, sqlite3_stmt* statement);

// A database file at an absolute path is its owner's alone: a new one is made 0600, one of the
// caller's own that others may read is narrowed to its owner; a link at the name is refused.
AutoDatabase open_db(char const* path);
// Read-only, and hardened for content that is not ours: defensive mode, no trust in the
// schema's functions, no extension loading, and no ATTACH (which could reach or create another
// file). The name is never read as a URI.
AutoDatabase open_read_only(char const* path);
void busy_timeout(sqlite3* connection, int milliseconds);
// The library's callbacks: the busy handler is called with the number of earlier calls for the
// same lock and retries while it answers non-zero; the progress handler runs every
// `instructions` virtual-machine steps and aborts the statement when it answers non-zero.
using BusyHandler = int (*)(void* argument, int count);
using ProgressHandler = int (*)(void* argument);
void busy_handler(sqlite3* connection, BusyHandler handler, void* argument);
void progress_handler(sqlite3* connection, int instructions, ProgressHandler handler, void* argument);
// The version text of the library release the program was compiled against ("3.40.1").
char const* compiled_version();

using RowCallback = int (*)(void* argument, int columns, char** values, char** names);
void exec(sqlite3* connection, char const* sql, RowCallback callback = nullptr, void* argument = nullptr);
// Compiles only the first statement of the text.
AutoStmt prepare(sqlite3* connection, char const* sql, int length = -1);

std::int64_t last_insert_rowid(sqlite3* connection);
int changes(sqlite3* connection);

using Destructor = void (*)(void*);
// The library's "make a private copy" destructor value.
Destructor TransientDestructor();
void bind_int(sqlite3_stmt* statement, int index, int value);
void bind_int64(sqlite3_stmt* statement, int index, std::int64_t value);
void bind_double(sqlite3_stmt* statement, int index, double value);
void bind_null(sqlite3_stmt* statement, int index);
void bind_text(sqlite3_stmt* statement, int index, char const* text, int length, Destructor destructor);
void bind_blob(sqlite3_stmt* statement, int index, ConstData data, Destructor destructor);

int column_count(sqlite3_stmt* statement);
int column_int(sqlite3_stmt* statement, int index);
std::int64_t column_int64(sqlite3_stmt* statement, int index);
double column_double(sqlite3_stmt* statement, int index);
unsigned char const* column_text(sqlite3_stmt* statement, int index);
int column_type(sqlite3_stmt* statement, int index);
ConstData column_blob(sqlite3_stmt* statement, int index);
// An index outside the statement's columns throws Error with the library's range code and text.
AutoUString<UTF8> column_name(sqlite3_stmt* statement, int index);

// Every table definition in name order, then every index definition in name order, each
// followed by ";".
AutoUString<UTF8> DatabaseSchema(sqlite3* connection);

inline constexpr int kRow = 100;
inline constexpr int kDone = 101;

// Runs a statement it does not own.
class Stepper {
 public:
  explicit Stepper(sqlite3_stmt* statement) : m_statement(statement) {}
  Stepper(Stepper const&) = delete;
  Stepper& operator=(Stepper const&) = delete;
  // Resets the statement; reports nothing.
  ~Stepper();

  // kRow or kDone; anything else throws.
  int step();
  // Resets, then steps once, so the statement stands on its first row.
  int reset();
  int Result() const { return m_result; }

 private:
  sqlite3_stmt* m_statement;
  int m_result = 0;
};

class Transaction {
 public:
  enum Mode { Deferred = 0, Immediate = 1, Exclusive = 2 };
  // Pauses between commit attempts; the argument is in milliseconds.
  using Sleeper = std::function<void(std::uint32_t)>;

  Transaction(sqlite3* connection, int mode);
  Transaction(Transaction const&) = delete;
  Transaction& operator=(Transaction const&) = delete;
  // Rolls back a transaction still active, swallowing every failure.
  ~Transaction();

  void Commit();
  void Rollback();
  // Up to nine commit attempts with sleeps of 40 ms doubling in between (10.2 s in all);
  // every kind of failure is retried. The last failure is rethrown and the transaction stays
  // active, so destroying it rolls back.
  void CommitWithRetry();
  void CommitWithRetry(Sleeper const& sleep);
  bool IsActive() const { return m_active; }

 private:
  sqlite3* m_connection;
  bool m_active;
};

// Typed binders, one specialisation per stored type.
template <typename T>
struct Binder;

template <>
struct Binder<UStringRef<UTF8>> {
  // A reference with no data at all binds NULL when `nullForNoData` is set, else the empty text.
  static void Bind(sqlite3_stmt* statement, int index, UStringRef<UTF8> const& text, bool nullForNoData);
};

// Reads a column that must hold a value of the unsigned type T.
template <typename T>
struct IntBinder {
  static_assert(std::is_unsigned_v<T> && sizeof(T) <= 4);
  // Throws std::out_of_range "SQLite integer value out of range" outside 0..max of T.
  static T Column(sqlite3_stmt* statement, int index);
};
// The bounds check shared by every IntBinder.
std::uint32_t ColumnUnsigned(sqlite3_stmt* statement, int index, std::uint32_t maximum);
template <typename T>
T IntBinder<T>::Column(sqlite3_stmt* statement, int index) {
  return static_cast<T>(ColumnUnsigned(statement, index, static_cast<std::uint32_t>(T(~T(0)))));
}

// Clears the record, then copies a non-NULL blob into it only when it has exactly the record's
// size: a column of another size never fills part of a record.
void ColumnFixedRecord(sqlite3_stmt* statement, int index, void* record, std::size_t size);

// The column reader of records stored as fixed-size blobs; a record type gets its Binder by
// deriving from this.
template <typename Record>
struct FixedRecordBinder {
  static_assert(std::is_trivially_copyable_v<Record>);
  static void Column(sqlite3_stmt* statement, int index, Record& record) {
    ColumnFixedRecord(statement, index, &record, sizeof(Record));
  }
};

}  // namespace SQLite

// The path's text opened by type, then the busy timeout in whole milliseconds (the unbounded
// interval, TimeInterval(INT64_MIN), waits the longest the library allows).
SQLite::AutoDatabase OpenSQLiteDatabase(FileLocation const& location, TimeInterval busyTimeout,
                                        int connectionType);

// The text of the exception being handled; only valid inside a handler. A DebuggableException
// gives its message, another standard exception its what() text, anything else "No diagnostic
// message available".
AutoUString<UTF8> MakeDiagnosticMessage();
