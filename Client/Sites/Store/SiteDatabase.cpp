// The site store's connections and the statements prepared once on the shared one.

#include <unistd.h>

#include <limits>

#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteDataRow.h"
#include "Client/Sites/Store/SiteDataSchema.h"
#include "Client/Sites/Store/SiteNotationStatements.h"
#include "Files/FileIO.h"
#include "Formats/SQLite/SQLite.h"

namespace {

// A statement runs this many virtual-machine instructions between two looks at the budget.
constexpr int kProgressInstructions = 100;

enum StatementIndex {
  kSiteNotationCount,
  kSiteMessageCount,
  kSelectNotationsCount,
  kSelectNotationsOrdered,
  kSelectNotationsBySequence,
  kSelectNotationBufferAndSequence,
  kSelectSideLined,
  kSelectMessageFileInfo,
  kInsertNotations,
  kInsertMessageFileInfo,
  kInsertSideLined,
  kDeleteNotations,
  kDeleteSideLined,
  kDeleteMessageFileInfo,
  kMaxFileId,
  kStatementCount
};

constexpr char const* kStatementTexts[kStatementCount] = {
    "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ?",
    "SELECT COUNT(*) FROM MESSAGEFILE_INFO WHERE Site_Name = ?",
    SiteNotationStatements::kSelectNotationsCount,
    SiteNotationStatements::kSelectNotationsOrdered,
    SiteNotationStatements::kSelectNotationsBySequence,
    SiteNotationStatements::kSelectNotationBufferAndSequence,
    "SELECT Inspection_Fingerprint FROM SIDELINED_STATE where Site_Name = ? AND File_Id = ?",
    "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM MESSAGEFILE_INFO WHERE Site_Name = ? ORDER BY "
    "File_Id",
    SiteNotationStatements::kInsertNotations,
    "INSERT INTO MESSAGEFILE_INFO ( Site_Name, File_Name, File_Id, File_Size, File_Date, File_Bits ) values          "
    "             (         ?,         ?,       ?,         ?,         ?,         ? )",
    "INSERT INTO SIDELINED_STATE ( Site_Name, File_id, Sequence_Number, Inspection_Fingerprint ) values              "
    "        (         ?,       ?,               ?,                      ? )",
    SiteNotationStatements::kDeleteNotations,
    "DELETE FROM SIDELINED_STATE WHERE Site_Name = ? AND File_Id = ?",
    "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?",
    // Every table that keys rows by file number: a new number must not pick up rows that are
    // still another file's, such as those of a file without notations or a side-lined one.
    "SELECT MAX(File_Id) FROM (SELECT File_Id FROM MESSAGEFILE_INFO WHERE Site_Name = ?1 UNION ALL "
    "SELECT File_Id FROM SIDELINED_STATE WHERE Site_Name = ?1 UNION ALL "
    "SELECT File_Id FROM NOTATION_FILE WHERE Site_Name = ?1)",
};

// The statements are declared after the connection, so they are finalized before it closes.
struct SharedConnection {
  SQLite::AutoDatabase database;
  SQLite::AutoStmt statements[kStatementCount];
  bool prepared = false;

  void Close() {
    for (SQLite::AutoStmt& statement : statements) statement = SQLite::AutoStmt();
    prepared = false;
    database = SQLite::AutoDatabase();
  }
  ~SharedConnection() { Close(); }
};

SharedConnection& Shared() {
  static SharedConnection shared;
  return shared;
}

// A pause between two attempts when no budget paces them, so that waiting does not spin.
constexpr useconds_t kUnpacedBusyPause = 1000;

// Another connection holds the store: wait while the budget lets the process wait.
int BusyHandler(void*, int) {
  try {
    if (CpuBudget* const budget = Site::GetCpuBudget())
      budget->Balance();
    else
      ::usleep(kUnpacedBusyPause);
    return 1;
  } catch (...) {
    return 0;
  }
}

// A long statement gives way to the budget; a budget that gives up interrupts it.
int ProgressHandler(void*) {
  try {
    if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
    return 0;
  } catch (...) {
    return 1;
  }
}

sqlite3_stmt* Statement(StatementIndex index) {
  Site::BuildPreparedStmts();
  return Shared().statements[index];
}

class SharedStatements : public SiteNotationStatements {
 public:
  sqlite3* Database() override { return Site::GetSiteDataDb(); }
  sqlite3_stmt* GetSelectNotationsCountStmt() override { return Site::GetSelectNotationsCountStmt(); }
  sqlite3_stmt* GetSelectNotationsOrderedStmt() override { return Site::GetSelectNotationsOrderedStmt(); }
  sqlite3_stmt* GetSelectNotationsBySequenceStmt() override { return Site::GetSelectNotationsBySequenceStmt(); }
  sqlite3_stmt* GetSelectNotationBufferAndSequenceStmt() override {
    return Site::GetSelectNotationBufferAndSequenceStmt();
  }
  sqlite3_stmt* GetDeleteNotationsStmt() override { return Site::GetDeleteNotationsStmt(); }
  sqlite3_stmt* GetInsertNotationsStmt() override { return Site::GetInsertNotationsStmt(); }
};

}  // namespace

SQLite::AutoDatabase Site::OpenSiteDataDb(FileLocation const& location) {
  auto const cacheSize =
      MacintoshPlatform::OptionCache::The().GetValueNumeric(NumericOptionId::ZLNClient_SiteDB_MaxCacheSize);
  SQLite::AutoDatabase database =
      OpenSQLiteDatabase(location, TimeInterval(std::numeric_limits<std::int64_t>::min()), 0);
  SQLite::busy_handler(database, &BusyHandler, nullptr);
  SQLite::progress_handler(database, kProgressInstructions, &ProgressHandler, nullptr);
  CreateSiteDataSchema(database);
  SQLite::exec(database, "pragma journal_mode=WAL");
  SQLite::exec(database, "pragma journal_size_limit=0");
  SQLite::exec(database, "pragma synchronous=NORMAL");
  SQLite::exec(database, GenerateCacheSizePragma(cacheSize).c_str());
  return database;
}

sqlite3* Site::GetSiteDataDb() {
  SharedConnection& shared = Shared();
  if (shared.database.Get() == nullptr) {
    shared.Close();
    shared.database = OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  }
  return shared.database;
}

void Site::CloseSiteDataDb() { Shared().Close(); }

void Site::BuildPreparedStmts() {
  GetSiteDataDb();
  SharedConnection& shared = Shared();
  if (shared.prepared) return;
  for (int index = 0; index < kStatementCount; ++index)
    shared.statements[index] = SQLite::prepare(shared.database, kStatementTexts[index]);
  shared.prepared = true;
}

void Site::ForceCheckpoint() { SQLite::exec(GetSiteDataDb(), "pragma wal_checkpoint(TRUNCATE)"); }

sqlite3_stmt* Site::GetSiteNotationCountStmt() { return Statement(kSiteNotationCount); }
sqlite3_stmt* Site::GetSiteMessageCountStmt() { return Statement(kSiteMessageCount); }
sqlite3_stmt* Site::GetSelectNotationsCountStmt() { return Statement(kSelectNotationsCount); }
sqlite3_stmt* Site::GetSelectNotationsOrderedStmt() { return Statement(kSelectNotationsOrdered); }
sqlite3_stmt* Site::GetSelectNotationsBySequenceStmt() { return Statement(kSelectNotationsBySequence); }
sqlite3_stmt* Site::GetSelectNotationBufferAndSequenceStmt() { return Statement(kSelectNotationBufferAndSequence); }
sqlite3_stmt* Site::GetSelectSideLinedStmt() { return Statement(kSelectSideLined); }
sqlite3_stmt* Site::GetSelectMessageFileInfoStmt() { return Statement(kSelectMessageFileInfo); }
sqlite3_stmt* Site::GetInsertNotationsStmt() { return Statement(kInsertNotations); }
sqlite3_stmt* Site::GetInsertMessageFileInfoStmt() { return Statement(kInsertMessageFileInfo); }
sqlite3_stmt* Site::GetInsertSideLinedStmt() { return Statement(kInsertSideLined); }
sqlite3_stmt* Site::GetDeleteNotationsStmt() { return Statement(kDeleteNotations); }
sqlite3_stmt* Site::GetDeleteSideLinedStmt() { return Statement(kDeleteSideLined); }
sqlite3_stmt* Site::GetDeleteMessageFileInfoStmt() { return Statement(kDeleteMessageFileInfo); }
sqlite3_stmt* Site::GetMaxFileIdStmt() { return Statement(kMaxFileId); }

SiteNotationStatements& Site::NotationStatements() {
  static SharedStatements statements;
  return statements;
}
