#include "Client/Actions/Records/ActionHistoryIO.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "Client/Actions/Records/ActionHistoryLogger.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Core/MutexGuarded.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"

namespace {

// Tables first, then their indexes; the unique indexes make every "replace into" below replace
// the row of the same key.
constexpr char const* kSchema[] = {
    "create table if not exists ACTION_HISTORY ( ActionID INTEGER NOT NULL PRIMARY KEY, IssuerName TEXT NOT "
    "NULL, IssuedTime INTEGER NOT NULL, ActionName TEXT NOT NULL, Script TEXT NOT NULL, ScriptType TEXT NOT "
    "NULL, HadUserInterface INTEGER NOT NULL, Trivial INTEGER NOT NULL, IsOffer INTEGER NOT NULL DEFAULT 0, "
    "IsGroup INTEGER NOT NULL DEFAULT 0, SubIDs TEXT NOT NULL DEFAULT '', MetaData TEXT NOT NULL DEFAULT '' "
    ")",
    "create table if not exists ACTION_STATE_HISTORY ( ActionID INTEGER NOT NULL, TotalActiveCount INTEGER "
    "NOT NULL, ActiveCount INTEGER NOT NULL, ChangeTime INTEGER NOT NULL, Line INTEGER NOT NULL, State TEXT "
    "NOT NULL )",
    "create table if not exists ACTION_USER_RESPONSE_HISTORY ( ActionID INTEGER NOT NULL, TotalActiveCount "
    "INTEGER NOT NULL, Response INTEGER NOT NULL, UserName TEXT NOT NULL )",
    "create table if not exists OFFERS ( OfferID INTEGER NOT NULL, UserName TEXT NOT NULL, Hidden INTEGER "
    "NOT NULL )",
    "create unique index if not exists ix_pkoffers on OFFERS ( OfferID, UserName )",
    "create unique index if not exists ix_pkuser on ACTION_USER_RESPONSE_HISTORY ( ActionID, "
    "TotalActiveCount )",
    "create unique index if not exists ix_pkstate on ACTION_STATE_HISTORY ( ActionID, TotalActiveCount )",
    "create index if not exists ix_pktime on ACTION_HISTORY ( IssuedTime )",
};

constexpr char kReplaceAction[] =
    "replace into ACTION_HISTORY ( ActionID, IssuerName, IssuedTime, ActionName, Script, ScriptType, "
    "HadUserInterface, Trivial, IsOffer, IsGroup, SubIDs, MetaData ) values ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ? )";
constexpr char kReplaceState[] =
    "replace into ACTION_STATE_HISTORY ( ActionID, TotalActiveCount, ActiveCount, ChangeTime, Line, State ) "
    "values ( ?, ?, ?, ?, ?, ? )";
constexpr char kReplaceResponse[] =
    "replace into ACTION_USER_RESPONSE_HISTORY ( ActionID, TotalActiveCount, Response, UserName ) values ( "
    "?, ?, ?, ? )";
constexpr char kItems[] =
    "select AH.ActionID, TotalActiveCount, ActiveCount, State, IssuerName, IssuedTime, ChangeTime, "
    "ActionName, HadUserInterface, Trivial, IsOffer, IsGroup, SubIDs, MetaData from ACTION_HISTORY as AH, "
    "ACTION_STATE_HISTORY as ASH where AH.ActionID = ASH.ActionID and ASH.ChangeTime between ? and ?";
// ?1 is the run, used in both joins; ?2 the action.
constexpr char kDetails[] =
    "select ActiveCount, Line, Script, ScriptType, UserName, Response from ACTION_HISTORY as AH left outer "
    "join ACTION_USER_RESPONSE_HISTORY as ARS on AH.ActionID = ARS.ActionID and ARS.TotalActiveCount = ?1 "
    "left outer join ACTION_STATE_HISTORY as ASH on AH.ActionID = ASH.ActionID and ASH.TotalActiveCount = ?1 "
    "where AH.ActionID = ?2";
constexpr char kLatestRun[] =
    "select TotalActiveCount, ActiveCount from ACTION_STATE_HISTORY where ActionID = ? and ActiveCount > 0 order by "
    "TotalActiveCount desc limit 1";
// The runs and answers go before the rows that tell which actions are old enough.
constexpr char const* kPurge[] = {
    "delete from ACTION_USER_RESPONSE_HISTORY where ActionID in ( select ActionID from ACTION_HISTORY where "
    "IssuedTime < ? )",
    "delete from ACTION_STATE_HISTORY where ActionID in ( select ActionID from ACTION_HISTORY where "
    "IssuedTime < ? )",
    "delete from ACTION_HISTORY where IssuedTime < ?",
};
constexpr char kDeleteOffer[] = "delete from OFFERS where OfferID = ?";
constexpr char kReplaceOffer[] = "replace into OFFERS ( OfferID, UserName, Hidden ) values ( ?, ?, ? )";
constexpr char kOfferHidden[] = "select Hidden from OFFERS where OfferID = ? and UserName = ?";

// The columns that files of versions 1 to 3 may lack, in the order they are added; SubIDs comes
// with IsGroup.
constexpr char kAddIsOffer[] = "ALTER TABLE ACTION_HISTORY ADD COLUMN IsOffer INTEGER NOT NULL DEFAULT 0";
constexpr char kAddIsGroup[] = "ALTER TABLE ACTION_HISTORY ADD COLUMN IsGroup INTEGER NOT NULL DEFAULT 0";
constexpr char kAddSubIDs[] = "ALTER TABLE ACTION_HISTORY ADD COLUMN SubIDs TEXT NOT NULL DEFAULT ''";
constexpr char kAddMetaData[] = "ALTER TABLE ACTION_HISTORY ADD COLUMN MetaData TEXT NOT NULL DEFAULT ''";

constexpr char kCorrupted[] = "Action history is corrupted, backing up and resetting action history: ";
constexpr char kUncheckable[] = "Action history could not be checked: ";

// SQLite's companions of a database file: the rollback journal, the write-ahead log and its
// shared-memory index.
constexpr std::string_view kCompanions[] = {"-journal", "-wal", "-shm"};

// Waits on the other connection's locks never give up in practice.
constexpr TimeInterval kWaitForever(INT64_MAX);

// True once the file passed its check in this process.
MutexGuarded<bool>& InitialConsistencyCheck() {
  static MutexGuarded<bool> s_initialConsistencyCheck(false);
  return s_initialConsistencyCheck;
}

std::int64_t Seconds(Instant instant) {
  return instant.Microseconds() / TimeInterval::kMicrosecondsPerSecond;
}
// A damaged file may hold any 64-bit number; the product wraps instead of overflowing.
Instant FromSeconds(std::int64_t seconds) { return Instant() + TimeInterval::FromSeconds(seconds); }

CopiedUString<UTF8> Text(sqlite3_stmt* statement, int column) {
  ConstData const bytes = SQLite::column_blob(statement, column);
  return CopiedUString<UTF8>(UTF8(), bytes.begin(), bytes.end());
}

void BindText(sqlite3_stmt* statement, int index, UStringRef<UTF8> const& text) {
  SQLite::Binder<UStringRef<UTF8>>::Bind(statement, index, text, false);
}

void BindID(sqlite3_stmt* statement, int index, std::uint64_t id) {
  SQLite::bind_int64(statement, index, static_cast<std::int64_t>(id));
}

void BindFlag(sqlite3_stmt* statement, int index, bool flag) {
  SQLite::bind_int(statement, index, flag ? 1 : 0);
}

void Run(sqlite3_stmt* statement) { SQLite::Stepper(statement).step(); }

std::string NameOf(FileLocation const& location) {
  return std::string(AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(location).Name()));
}

FileLocation WithSuffix(FileLocation const& location, std::string_view suffix) {
  return location.Sibling(UTF8Ref(NameOf(location) + std::string(suffix)));
}

bool Exists(FileLocation const& location) {
  MacintoshPlatform::MacFileInfo info;
  info.Set(location);
  return info.IsValid();
}

SQLite::AutoDatabase Open(FileLocation const& location) {
  // The history holds the actions' scripts: a new file is made readable by its owner only before
  // SQLite opens it (it gives its journals the database's mode). An existing file or link stays
  // as it is.
  std::string const path(AsStringView(location.Path()));
  int const descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor >= 0) ::close(descriptor);
  return OpenSQLiteDatabase(location, kWaitForever, ReadWriteConnection);
}

// The rows of "pragma quick_check" on one line, separated by "; ": "ok" alone for a sound file.
std::string QuickCheck(sqlite3* database) {
  SQLite::AutoStmt statement = SQLite::prepare(database, "pragma quick_check");
  SQLite::Stepper stepper(statement);
  std::string report;
  while (stepper.step() == SQLite::kRow) {
    if (!report.empty()) report += "; ";
    report += AsStringView(Text(statement, 0).Ref());
  }
  return report;
}

// Only a damaged file, or one that is no database at all, is given up; a full disk or a failing
// read says nothing about the history in the file.
bool IsDamage(SQLite::Error const& error) {
  int const primary = error.Code() & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void Log(ActionHistoryLogger& logger, std::string_view line) {
  try {
    logger.Log(UTF8Ref(line));
  } catch (...) {
    // What is reported must not change what happens to the file.
  }
}

// The retried moves report through the history's own logger: the UI channel's opening runs on
// a thread that must not write the daily log.
class LoggerRetryLog : public FileRetryLog {
 public:
  explicit LoggerRetryLog(ActionHistoryLogger& logger) : m_logger(logger) {}
  void LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first,
                       FileLocation const* second, unsigned int attempts) const override {
    Log(m_logger, FileRetryEntry("Retry warning", "succeeded", operation, first, second, attempts));
  }
  void LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first,
                       FileLocation const* second, unsigned int attempts) const override {
    Log(m_logger, FileRetryEntry("Retry error", "failed", operation, first, second, attempts));
  }

 private:
  ActionHistoryLogger& m_logger;
};

// The database goes to "{name}.bak", replacing an older backup, and its journal files go with
// it: a journal left beside the new, empty database would be replayed into it. One that cannot
// go along is deleted; when even that fails, the opening fails rather than replay it.
void MoveAside(FileLocation const& database, ActionHistoryLogger& logger) {
  LoggerRetryLog const retryLog(logger);
  FileLocation const backup = WithSuffix(database, ".bak");
  ForceMoveFileWithRetry(database, backup, retryLog);
  for (std::string_view const suffix : kCompanions) {
    FileLocation const companion = WithSuffix(database, suffix);
    FileLocation const backupCompanion = WithSuffix(backup, suffix);
    // An older backup's journal must not be taken for the new backup's.
    ForceNonexistenceWithRetry(backupCompanion, retryLog);
    if (!Exists(companion)) continue;
    try {
      ForceMoveFileWithRetry(companion, backupCompanion, retryLog);
    } catch (...) {
      ForceNonexistenceWithRetry(companion, retryLog);
    }
  }
}

// Runs while the process-wide flag's mutex is held, so that a second opening waits for the
// first one's check and file move.
void CheckConsistencyOnce(FileLocation const& location, ActionHistoryLogger& logger) {
  auto checked = InitialConsistencyCheck().Acquire();
  if (*checked) return;
  std::string damage;
  try {
    // Closed again before the file may move.
    std::string const report = QuickCheck(Open(location));
    if (report == "ok") {
      *checked = true;
      return;
    }
    damage = report;
  } catch (SQLite::Error const& error) {
    if (!IsDamage(error)) {
      Log(logger, std::string(kUncheckable) + std::string(AsStringView(error.uwhat())));
      throw;
    }
    damage = AsStringView(error.uwhat());
  }
  Log(logger, std::string(kCorrupted) + damage);
  MoveAside(location, logger);
}

struct ActionColumns {
  bool isOffer = false;
  bool isGroup = false;
  bool metaData = false;
  bool tableExists = false;
};

ActionColumns ReadActionColumns(sqlite3* database) {
  ActionColumns columns;
  SQLite::AutoStmt statement = SQLite::prepare(database, "pragma table_info(ACTION_HISTORY)");
  SQLite::Stepper stepper(statement);
  while (stepper.step() == SQLite::kRow) {
    columns.tableExists = true;
    // The rows are (cid, name, type, notnull, dflt_value, pk).
    CopiedUString<UTF8> const column = Text(statement, 1);
    std::string_view const name = AsStringView(column.Ref());
    if (name == "IsOffer") columns.isOffer = true;
    if (name == "IsGroup") columns.isGroup = true;
    if (name == "MetaData") columns.metaData = true;
    if (columns.isOffer && columns.isGroup && columns.metaData) break;
  }
  return columns;
}

int UserVersion(sqlite3* database) {
  SQLite::AutoStmt statement = SQLite::prepare(database, "pragma user_version");
  SQLite::Stepper stepper(statement);
  return stepper.step() == SQLite::kRow ? SQLite::column_int(statement, 0) : 0;
}

// Files of versions 1 to 3 gain the columns later versions added. A file whose table is missing
// gets the whole table from the schema instead.
void Upgrade(sqlite3* database, int version) {
  if (version < 1 || version > 3) return;
  ActionColumns const columns = ReadActionColumns(database);
  if (!columns.tableExists) return;
  if (!columns.isOffer) SQLite::exec(database, kAddIsOffer);
  if (!columns.isGroup) {
    SQLite::exec(database, kAddIsGroup);
    SQLite::exec(database, kAddSubIDs);
  }
  if (!columns.metaData) SQLite::exec(database, kAddMetaData);
}

void PrepareSchema(sqlite3* database) {
  SQLite::Transaction transaction(database, SQLite::Transaction::Immediate);
  Upgrade(database, UserVersion(database));
  for (char const* statement : kSchema) SQLite::exec(database, statement);
  SQLite::exec(database,
               ("pragma user_version = " + std::to_string(ActionHistoryIO::kSchemaVersion)).c_str());
  transaction.Commit();
}

}  // namespace

ActionHistoryIO::ActionHistoryIO(FileLocation const& location, ActionHistoryLogger& logger) {
  CheckConsistencyOnce(location, logger);
  m_database = Open(location);
  PrepareSchema(m_database);
}

ActionHistoryIO::~ActionHistoryIO() = default;

void ActionHistoryIO::CreatePerActionData(std::uint64_t actionID, UStringRef<UTF8> const& issuerName,
                                          Instant issuedTime, UStringRef<UTF8> const& actionName,
                                          UStringRef<UTF8> const& script, UStringRef<UTF8> const& scriptType,
                                          UStringRef<UTF8> const& metaData, bool hadUserInterface,
                                          bool trivial, bool isOffer, bool isGroup,
                                          UStringRef<UTF8> const& subIDs) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kReplaceAction);
  BindID(statement, 1, actionID);
  BindText(statement, 2, issuerName);
  SQLite::bind_int64(statement, 3, Seconds(issuedTime));
  BindText(statement, 4, actionName);
  BindText(statement, 5, script);
  BindText(statement, 6, scriptType);
  BindFlag(statement, 7, hadUserInterface);
  BindFlag(statement, 8, trivial);
  BindFlag(statement, 9, isOffer);
  BindFlag(statement, 10, isGroup);
  BindText(statement, 11, subIDs);
  BindText(statement, 12, metaData);
  Run(statement);
}

void ActionHistoryIO::UpdatePerActionInstantiationState(std::uint64_t actionID,
                                                        std::uint16_t totalActiveCount,
                                                        std::uint16_t activeCount, Instant changeTime,
                                                        std::uint16_t line, UStringRef<UTF8> const& state) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kReplaceState);
  BindID(statement, 1, actionID);
  SQLite::bind_int(statement, 2, totalActiveCount);
  SQLite::bind_int(statement, 3, activeCount);
  SQLite::bind_int64(statement, 4, Seconds(changeTime));
  SQLite::bind_int(statement, 5, line);
  BindText(statement, 6, state);
  Run(statement);
}

void ActionHistoryIO::UpdatePerActionInstantiationUserResponse(std::uint64_t actionID,
                                                               std::uint16_t totalActiveCount,
                                                               ActionUserResponse response,
                                                               UStringRef<UTF8> const& userName) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kReplaceResponse);
  BindID(statement, 1, actionID);
  SQLite::bind_int(statement, 2, totalActiveCount);
  SQLite::bind_int(statement, 3, response);
  BindText(statement, 4, userName);
  Run(statement);
}

void ActionHistoryIO::ReadActionHistoryItems(Instant first, Instant last,
                                             std::vector<ActionHistoryItem>& items) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kItems);
  SQLite::bind_int64(statement, 1, Seconds(first));
  SQLite::bind_int64(statement, 2, Seconds(last));
  SQLite::Stepper stepper(statement);
  while (stepper.step() == SQLite::kRow) {
    ActionHistoryItem item;
    item.ActionID = static_cast<std::uint64_t>(SQLite::column_int64(statement, 0));
    item.TotalActiveCount = SQLite::IntBinder<std::uint16_t>::Column(statement, 1);
    item.ActiveCount = SQLite::IntBinder<std::uint16_t>::Column(statement, 2);
    item.State = Text(statement, 3);
    item.IssuerName = Text(statement, 4);
    item.IssuedTime = FromSeconds(SQLite::column_int64(statement, 5));
    item.ChangeTime = FromSeconds(SQLite::column_int64(statement, 6));
    item.ActionName = Text(statement, 7);
    item.HadUserInterface = SQLite::column_int64(statement, 8) != 0;
    item.Trivial = SQLite::column_int64(statement, 9) != 0;
    item.IsOffer = SQLite::column_int64(statement, 10) != 0;
    item.IsGroup = SQLite::column_int64(statement, 11) != 0;
    item.SubIDs = Text(statement, 12);
    item.MetaData = Text(statement, 13);
    items.push_back(std::move(item));
  }
}

bool ActionHistoryIO::ReadActionHistoryDetails(std::uint64_t actionID, std::uint16_t totalActiveCount,
                                               ActionHistoryDetails& details) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kDetails);
  SQLite::bind_int(statement, 1, totalActiveCount);
  BindID(statement, 2, actionID);
  SQLite::Stepper stepper(statement);
  if (stepper.step() != SQLite::kRow) return false;
  details.ActiveCount = SQLite::IntBinder<std::uint16_t>::Column(statement, 0);
  details.Line = SQLite::IntBinder<std::uint16_t>::Column(statement, 1);
  details.Script = Text(statement, 2);
  details.ScriptType = Text(statement, 3);
  details.UserName = Text(statement, 4);
  details.Response = static_cast<ActionUserResponse>(SQLite::column_int(statement, 5));
  return true;
}

std::optional<ActionHistoryRun> ActionHistoryIO::ReadLatestRun(std::uint64_t actionID) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kLatestRun);
  BindID(statement, 1, actionID);
  SQLite::Stepper stepper(statement);
  if (stepper.step() != SQLite::kRow) return std::nullopt;
  ActionHistoryRun run;
  run.totalActiveCount = SQLite::IntBinder<std::uint16_t>::Column(statement, 0);
  run.activeCount = SQLite::IntBinder<std::uint16_t>::Column(statement, 1);
  return run;
}

void ActionHistoryIO::PurgeActionHistoryItems(Instant cutoff) {
  // Immediate: the write lock is taken, waiting if need be, before anything is read, so that
  // the other connection can never hold a read lock this transaction must wait out.
  SQLite::Transaction transaction(m_database, SQLite::Transaction::Immediate);
  for (char const* sql : kPurge) {
    SQLite::AutoStmt statement = SQLite::prepare(m_database, sql);
    SQLite::bind_int64(statement, 1, Seconds(cutoff));
    Run(statement);
  }
  transaction.Commit();
}

void ActionHistoryIO::DeleteOffer(std::uint64_t offerID) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kDeleteOffer);
  BindID(statement, 1, offerID);
  Run(statement);
}

void ActionHistoryIO::UpdateOffer(std::uint64_t offerID, UStringRef<UTF8> const& userName, bool hidden) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kReplaceOffer);
  BindID(statement, 1, offerID);
  BindText(statement, 2, userName);
  BindFlag(statement, 3, hidden);
  Run(statement);
}

NullOr<bool> ActionHistoryIO::OfferIsHidden(std::uint64_t offerID, UStringRef<UTF8> const& userName) {
  SQLite::AutoStmt statement = SQLite::prepare(m_database, kOfferHidden);
  BindID(statement, 1, offerID);
  BindText(statement, 2, userName);
  SQLite::Stepper stepper(statement);
  if (stepper.step() != SQLite::kRow) return {};
  return SQLite::column_int64(statement, 0) != 0;
}

void ActionHistoryIO::ForgetConsistencyCheck() { *InitialConsistencyCheck().Acquire() = false; }
