#include "Formats/SQLite/SQLite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "Core/Interruption.h"
#include "Files/FileLocation.h"

namespace SQLite {
namespace {

AutoUString<UTF8> ToUString(std::string const& text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return AutoUString<UTF8>(UTF8(), p, p + text.size());
}

std::string ErrorText(int code, UStringRef<UTF8> const& message) {
  std::string text(AsStringView(message));
  text += " (SQLite error ";
  text += std::to_string(static_cast<unsigned int>(code) >> 8);
  text += "-";
  text += std::to_string(static_cast<unsigned int>(code) & 0xFFu);
  text += ")";
  return text;
}

// Opening can hand back a connection even when it fails; it is closed before the error leaves.
AutoDatabase Opened(int code, sqlite3* connection) {
  AutoDatabase database(connection);
  if (code != SQLITE_OK) {
    std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(code);
    throw Error(code, UTF8Ref(message));
  }
  ThrowError(sqlite3_extended_result_codes(connection, 1), connection);
  return database;
}

// ATTACH opens a further database by a name the SQL chooses, as a URI too; nothing that reads
// a database that is not ours needs it.
int DenyAttach(void*, int action, char const*, char const*, char const*, char const*) {
  return action == SQLITE_ATTACH ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

Error::Error(int code, UStringRef<UTF8> const& message)
    : ExceptionPL(ToUString(ErrorText(code, message)).Ref()), m_code(code) {}

AutoDatabase& AutoDatabase::operator=(AutoDatabase& other) noexcept {
  if (&other != this) {
    sqlite3* previous = m_connection;
    m_connection = other.Release();
    sqlite3_close_v2(previous);
  }
  return *this;
}

AutoDatabase::~AutoDatabase() { sqlite3_close_v2(m_connection); }

sqlite3* AutoDatabase::Release() noexcept {
  sqlite3* connection = m_connection;
  m_connection = nullptr;
  return connection;
}

void AutoDatabase::Dispose(sqlite3* connection) {
  if (connection) ThrowError(sqlite3_close(connection), connection);
}

AutoStmt& AutoStmt::operator=(AutoStmt& other) noexcept {
  if (&other != this) {
    sqlite3_stmt* previous = m_statement;
    m_statement = other.Release();
    Dispose(previous);
  }
  return *this;
}

sqlite3_stmt* AutoStmt::Release() noexcept {
  sqlite3_stmt* statement = m_statement;
  m_statement = nullptr;
  return statement;
}

int AutoStmt::Dispose(sqlite3_stmt* statement) noexcept {
  return statement ? sqlite3_finalize(statement) : SQLITE_OK;
}

void ThrowError(int code, sqlite3* connection) {
  if (code == SQLITE_OK) return;
  char const* message = connection ? sqlite3_errmsg(connection) : nullptr;
  throw Error(code, UTF8Ref(message ? message : ""));
}

void ThrowError(int code, sqlite3_stmt* statement) {
  if (code == SQLITE_OK) return;
  ThrowError(code, statement ? sqlite3_db_handle(statement) : nullptr);
}

AutoDatabase open_db(char const* path) {
  // A store holds what the program gathered: only its owner reads it. The library would make a
  // new file 0644 (its journals take the file's mode), so a new file is made here first, empty
  // (an empty file is an empty database); one of ours that others could read is narrowed to its
  // owner. A link at the name is refused, never followed.
  if (path != nullptr && path[0] == '/') {
    int const made = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0) {
      ::close(made);
    } else {
      struct stat held {};
      if (::lstat(path, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
          (held.st_mode & 077) != 0)
        ::chmod(path, held.st_mode & 0700);
    }
  }
  sqlite3* connection = nullptr;
  int code = sqlite3_open_v2(path, &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
  return Opened(code, connection);
}

AutoDatabase open_read_only(char const* path) {
  sqlite3* connection = nullptr;
  // A library built to read every name as a URI would take "file:x?mode=rwc" as an instruction;
  // a name that is not absolute is therefore given as a relative path that cannot start "file:".
  std::string name = path;
  if (name.empty() || name[0] != '/') name.insert(0, "./");
  int code = sqlite3_open_v2(name.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
  AutoDatabase database = Opened(code, connection);
  // The content's own SQL runs on these connections by design: keep it from corrupting the
  // file through writable schema tricks, from calling functions named in its schema, and from
  // loading code.
  ThrowError(sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), connection);
  ThrowError(sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), connection);
  ThrowError(sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr), connection);
  ThrowError(sqlite3_enable_load_extension(connection, 0), connection);
  ThrowError(sqlite3_set_authorizer(connection, DenyAttach, nullptr), connection);
  return database;
}

void busy_timeout(sqlite3* connection, int milliseconds) {
  ThrowError(sqlite3_busy_timeout(connection, milliseconds), connection);
}

void busy_handler(sqlite3* connection, BusyHandler handler, void* argument) {
  ThrowError(sqlite3_busy_handler(connection, handler, argument), connection);
}

void progress_handler(sqlite3* connection, int instructions, ProgressHandler handler, void* argument) {
  sqlite3_progress_handler(connection, instructions, handler, argument);
}

char const* compiled_version() { return SQLITE_VERSION; }

void exec(sqlite3* connection, char const* sql, RowCallback callback, void* argument) {
  ThrowError(sqlite3_exec(connection, sql, callback, argument, nullptr), connection);
}

AutoStmt prepare(sqlite3* connection, char const* sql, int length) {
  sqlite3_stmt* statement = nullptr;
  int code = sqlite3_prepare_v2(connection, sql, length, &statement, nullptr);
  AutoStmt owned(statement);
  ThrowError(code, connection);
  return owned;
}

std::int64_t last_insert_rowid(sqlite3* connection) { return sqlite3_last_insert_rowid(connection); }
int changes(sqlite3* connection) { return sqlite3_changes(connection); }

Destructor TransientDestructor() { return SQLITE_TRANSIENT; }

void bind_int(sqlite3_stmt* statement, int index, int value) {
  ThrowError(sqlite3_bind_int(statement, index, value), statement);
}
void bind_int64(sqlite3_stmt* statement, int index, std::int64_t value) {
  ThrowError(sqlite3_bind_int64(statement, index, value), statement);
}
void bind_double(sqlite3_stmt* statement, int index, double value) {
  ThrowError(sqlite3_bind_double(statement, index, value), statement);
}
void bind_null(sqlite3_stmt* statement, int index) {
  ThrowError(sqlite3_bind_null(statement, index), statement);
}
void bind_text(sqlite3_stmt* statement, int index, char const* text, int length, Destructor destructor) {
  ThrowError(sqlite3_bind_text(statement, index, text, length, destructor), statement);
}
void bind_blob(sqlite3_stmt* statement, int index, ConstData data, Destructor destructor) {
  // A blob beyond the library's length type is refused by the library's own size check.
  sqlite3_uint64 size = data.size();
  ThrowError(sqlite3_bind_blob64(statement, index, data.size() ? static_cast<void const*>(data.begin()) : "",
                                 size, destructor),
             statement);
}

int column_count(sqlite3_stmt* statement) { return sqlite3_column_count(statement); }
int column_int(sqlite3_stmt* statement, int index) { return sqlite3_column_int(statement, index); }
std::int64_t column_int64(sqlite3_stmt* statement, int index) {
  return sqlite3_column_int64(statement, index);
}
double column_double(sqlite3_stmt* statement, int index) { return sqlite3_column_double(statement, index); }
unsigned char const* column_text(sqlite3_stmt* statement, int index) {
  return sqlite3_column_text(statement, index);
}
int column_type(sqlite3_stmt* statement, int index) { return sqlite3_column_type(statement, index); }

ConstData column_blob(sqlite3_stmt* statement, int index) {
  auto const* p = static_cast<unsigned char const*>(sqlite3_column_blob(statement, index));
  int size = sqlite3_column_bytes(statement, index);
  return p ? ConstData(p, p + size) : ConstData();
}

AutoUString<UTF8> column_name(sqlite3_stmt* statement, int index) {
  // The library answers null for a column it lacks and for a failed allocation alike; the
  // connection's message then still describes the last step ("another row available").
  if (index < 0 || index >= sqlite3_column_count(statement))
    throw Error(SQLITE_RANGE, UTF8Ref(sqlite3_errstr(SQLITE_RANGE)));
  char const* name = sqlite3_column_name(statement, index);
  if (!name) ThrowError(SQLITE_NOMEM, statement);
  return ToUString(name);
}

AutoUString<UTF8> DatabaseSchema(sqlite3* connection) {
  std::string schema;
  for (char const* sql :
       {"select sql from sqlite_master where sql is not null and type = 'table' order by name",
        "select sql from sqlite_master where sql is not null and type = 'index' order by name"}) {
    AutoStmt statement = prepare(connection, sql);
    Stepper stepper(statement);
    while (stepper.step() == kRow) {
      if (unsigned char const* text = column_text(statement, 0))
        schema += reinterpret_cast<char const*>(text);
      schema += ";";
    }
  }
  return ToUString(schema);
}

Stepper::~Stepper() { sqlite3_reset(m_statement); }

int Stepper::step() {
  m_result = sqlite3_step(m_statement);
  if (m_result != SQLITE_ROW && m_result != SQLITE_DONE) ThrowError(m_result, m_statement);
  return m_result;
}

int Stepper::reset() {
  ThrowError(sqlite3_reset(m_statement), m_statement);
  return step();
}

Transaction::Transaction(sqlite3* connection, int mode) : m_connection(connection), m_active(true) {
  static char const* const kBegin[] = {"begin deferred transaction", "begin immediate transaction",
                                       "begin exclusive transaction"};
  exec(connection, kBegin[mode == Immediate ? 1 : mode == Exclusive ? 2 : 0]);
}

Transaction::~Transaction() {
  if (m_active) sqlite3_exec(m_connection, "rollback transaction", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  exec(m_connection, "commit transaction");
  m_active = false;
}

void Transaction::Rollback() {
  exec(m_connection, "rollback transaction");
  m_active = false;
}

void Transaction::CommitWithRetry() {
  CommitWithRetry([](std::uint32_t milliseconds) { MilliSecondSleep(milliseconds); });
}

void Transaction::CommitWithRetry(Sleeper const& sleep) {
  constexpr int kAttempts = 9;
  std::uint32_t pause = 40;
  for (int attempt = 1; m_active; ++attempt) {
    try {
      Commit();
    } catch (...) {
      if (attempt == kAttempts) throw;
      sleep(pause);
      pause *= 2;
    }
  }
}

void Binder<UStringRef<UTF8>>::Bind(sqlite3_stmt* statement, int index, UStringRef<UTF8> const& text,
                                    bool nullForNoData) {
  if (text.IsNull() && nullForNoData) {
    bind_null(statement, index);
    return;
  }
  // A length of -1 would stop at the first zero byte, and text longer than the library's length
  // type would wrap: bind the exact size with the 64-bit call.
  ThrowError(
      sqlite3_bind_text64(statement, index, text.empty() ? "" : reinterpret_cast<char const*>(text.begin()),
                          text.SizeInUnits(), SQLITE_TRANSIENT, SQLITE_UTF8),
      statement);
}

std::uint32_t ColumnUnsigned(sqlite3_stmt* statement, int index, std::uint32_t maximum) {
  std::int64_t value = column_int64(statement, index);
  if (value < 0 || value > static_cast<std::int64_t>(maximum))
    throw std::out_of_range("SQLite integer value out of range");
  return static_cast<std::uint32_t>(value);
}

void ColumnFixedRecord(sqlite3_stmt* statement, int index, void* record, std::size_t size) {
  std::memset(record, 0, size);
  if (column_type(statement, index) == SQLITE_NULL) return;
  ConstData blob = column_blob(statement, index);
  if (blob.size() == size) std::memcpy(record, blob.begin(), size);
}

}  // namespace SQLite

SQLite::AutoDatabase OpenSQLiteDatabase(FileLocation const& location, TimeInterval busyTimeout,
                                        int connectionType) {
  AutoNullTerminated<UTF8> path(location.Path(), false);
  char const* text = reinterpret_cast<char const*>(path.Get());
  SQLite::AutoDatabase database =
      connectionType == ReadOnlyConnection ? SQLite::open_read_only(text) : SQLite::open_db(text);
  // The unbounded interval and anything beyond the library's int wait the longest it allows;
  // a negative interval does not wait.
  std::int64_t milliseconds =
      busyTimeout.Microseconds() == INT64_MIN ? INT_MAX : busyTimeout.Microseconds() / 1000;
  if (milliseconds > INT_MAX) milliseconds = INT_MAX;
  if (milliseconds < 0) milliseconds = 0;
  SQLite::busy_timeout(database, static_cast<int>(milliseconds));
  return database;
}

AutoUString<UTF8> MakeDiagnosticMessage() {
  try {
    throw;
  } catch (DebuggableException const& e) {
    UStringRef<UTF8> text = e.uwhat();
    return AutoUString<UTF8>(UTF8(), text.begin(), text.end());
  } catch (std::exception const& e) {
    return SQLite::ToUString(e.what());
  } catch (...) {
    return SQLite::ToUString("No diagnostic message available");
  }
}
