#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"

#include <sqlite3.h>

#include <limits>
#include <mutex>
#include <optional>

#include "Client/Settings/Storage/StoragePath.h"
#include "Core/StringFamily/UString.h"
#include "Formats/SQLite/SQLite.h"

namespace {

constexpr char kCreateInfo[] = "create table if not exists DBINFO (    Version            INTEGER PRIMARY KEY )";
constexpr char kCreatePrefetch[] =
    "create table if not exists KINTRA_PREFETCH_INFO (    ACTIONID               INTEGER NOT NULL,     FILE_HASH    "
    "          VARCHAR(80) NOT NULL,     FILE_SIZE              INTEGER NOT NULL,     FILE_SOURCE            "
    "VARCHAR(80),     FILE_SOURCE_ID         INTEGER,     MY_RELAY               VARCHAR(80),     SUBNET          "
    "       VARCHAR(80),     LAST_UPDATE_TIME       INTEGER NOT NULL,     PRIMARY KEY (ACTIONID,FILE_HASH,FILE_SOURCE) "
    ")";
constexpr char kCreateGather[] =
    "create table if not exists KINTRA_GATHER_INFO (    SITE_NAME              VARCHAR(255) NOT NULL,     SITE_VERSION "
    "          INTEGER NOT NULL,     FILE                   VARCHAR(80) NOT NULL,     FILE_SIZE              INTEGER "
    "NOT NULL,     FILE_SOURCE            VARCHAR(80),     FILE_SOURCE_ID         INTEGER,     MY_RELAY              "
    " VARCHAR(80),     SUBNET                 VARCHAR(80),     LAST_UPDATE_TIME       INTEGER NOT NULL,     PRIMARY "
    "KEY (SITE_NAME,SITE_VERSION,FILE) )";
constexpr std::int64_t kSchemaVersion = 2;

void BindText(sqlite3_stmt* statement, int index, std::string const& text) {
  SQLite::bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLite::TransientDestructor());
}

// Sizes and ids are stored as the 64-bit integers the library keeps; they read back the same.
void BindUnsigned(sqlite3_stmt* statement, int index, std::uint64_t value) {
  SQLite::bind_int64(statement, index, static_cast<std::int64_t>(value));
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
  unsigned char const* const text = SQLite::column_text(statement, index);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<char const*>(text));
}

std::uint64_t ColumnUnsigned64(sqlite3_stmt* statement, int index) {
  return static_cast<std::uint64_t>(SQLite::column_int64(statement, index));
}

void RunDone(sqlite3_stmt* statement) {
  SQLite::Stepper stepper(statement);
  stepper.step();
}

}  // namespace

KintraDownloadInfo CreatePrefetchDownloadInfo(std::uint64_t actionId, std::string source, std::uint64_t sourceId,
                                              std::string relay, std::string subnet, std::string hash,
                                              std::uint64_t size) {
  KintraDownloadInfo info;
  info.actionId = actionId;
  info.source = std::move(source);
  info.sourceId = sourceId;
  info.relay = std::move(relay);
  info.subnet = std::move(subnet);
  info.file = std::move(hash);
  info.size = size;
  return info;
}

KintraDownloadInfo CreateGatherDownloadInfo(std::string siteName, std::int32_t siteVersion, std::string source,
                                            std::uint64_t sourceId, std::string relay, std::string subnet,
                                            std::string file, std::uint64_t size) {
  KintraDownloadInfo info = CreatePrefetchDownloadInfo(0, std::move(source), sourceId, std::move(relay),
                                                       std::move(subnet), std::move(file), size);
  info.siteName = std::move(siteName);
  info.siteVersion = siteVersion;
  return info;
}

KintraInfoCollectorManager::KintraInfoCollectorManager(FileLocation const& database, Clock clock)
    : m_clock(std::move(clock)) {
  std::string const path(AsStringView(database.Path()));
  SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
  SQLite::busy_timeout(db, kKintraDatabaseBusyMilliseconds);
  SQLite::exec(db, kCreateInfo);
  std::optional<std::int64_t> version;
  {
    SQLite::AutoStmt const select = SQLite::prepare(db, "select Version from DBINFO");
    SQLite::Stepper stepper(select);
    if (stepper.step() == SQLite::kRow) version = SQLite::column_int64(select, 0);
  }
  if (!version || *version < kSchemaVersion) {
    SQLite::exec(db, "DROP TABLE IF EXISTS KINTRA_INFO");
    SQLite::AutoStmt const replace =
        SQLite::prepare(db, "replace into DBINFO ( VERSION ) values              (       ? ) ");
    SQLite::bind_int64(replace, 1, kSchemaVersion);
    RunDone(replace);
  }
  SQLite::exec(db, kCreatePrefetch);
  SQLite::exec(db, kCreateGather);
  m_db = db.Release();
}

KintraInfoCollectorManager::~KintraInfoCollectorManager() { SQLite::AutoDatabase::Dispose(m_db); }

KintraInfoCollectorManager& KintraInfoCollectorManager::The() {
  static std::mutex lock;
  static std::unique_ptr<KintraInfoCollectorManager> manager;
  std::lock_guard const guard(lock);
  if (!manager) {
    manager = std::make_unique<KintraInfoCollectorManager>(
        FileLocation(StoragePath::GetDataLocation(), UTF8Ref("KintraDB.db")));
  }
  return *manager;
}

std::int64_t KintraInfoCollectorManager::NowSeconds() const {
  if (m_clock) return m_clock();
  return Instant::Now().Microseconds() / 1'000'000;
}

void KintraInfoCollectorManager::AddKintraPrefetchInfo(std::uint64_t actionId, std::string const& hash,
                                                       std::uint64_t size, std::string const& source,
                                                       std::uint64_t sourceId, std::string const& relay,
                                                       std::string const& subnet) {
  SQLite::AutoStmt const insert = SQLite::prepare(
      m_db,
      "insert or replace into KINTRA_PREFETCH_INFO ( ACTIONID, FILE_HASH, FILE_SIZE, FILE_SOURCE, FILE_SOURCE_ID, "
      "MY_RELAY, SUBNET, LAST_UPDATE_TIME ) values (?,?,?,?,?,?,?,?) ");
  BindUnsigned(insert, 1, actionId);
  BindText(insert, 2, hash);
  BindUnsigned(insert, 3, size);
  BindText(insert, 4, source);
  BindUnsigned(insert, 5, sourceId);
  BindText(insert, 6, relay);
  BindText(insert, 7, subnet);
  SQLite::bind_int64(insert, 8, NowSeconds());
  RunDone(insert);
}

std::vector<KintraDownloadInfo> KintraInfoCollectorManager::GetPrefetchDownloadInfo(std::uint64_t actionId) {
  std::vector<KintraDownloadInfo> records;
  if (actionId == 0) return records;
  try {
    SQLite::AutoStmt const select = SQLite::prepare(
        m_db,
        "select FILE_SOURCE, FILE_SOURCE_ID, MY_RELAY, SUBNET, FILE_HASH, FILE_SIZE from KINTRA_PREFETCH_INFO where "
        "ACTIONID = ? ");
    BindUnsigned(select, 1, actionId);
    SQLite::Stepper stepper(select);
    while (stepper.step() == SQLite::kRow) {
      records.push_back(CreatePrefetchDownloadInfo(actionId, ColumnText(select, 0), ColumnUnsigned64(select, 1),
                                                   ColumnText(select, 2), ColumnText(select, 3), ColumnText(select, 4),
                                                   ColumnUnsigned64(select, 5)));
    }
  } catch (...) {
    // A failed query reads as no records.
    records.clear();
  }
  return records;
}

void KintraInfoCollectorManager::RemoveKintraAction(std::uint64_t actionId) {
  SQLite::AutoStmt const remove = SQLite::prepare(m_db, "delete from KINTRA_PREFETCH_INFO WHERE ACTIONID = ?");
  BindUnsigned(remove, 1, actionId);
  RunDone(remove);
}

void KintraInfoCollectorManager::AddKintraGatherInfo(std::string const& siteName, std::int32_t siteVersion,
                                                     std::string const& file, std::uint64_t size,
                                                     std::string const& source, std::uint64_t sourceId,
                                                     std::string const& relay, std::string const& subnet) {
  SQLite::AutoStmt const insert = SQLite::prepare(
      m_db,
      "insert or replace into KINTRA_GATHER_INFO ( SITE_NAME, SITE_VERSION, FILE, FILE_SIZE, FILE_SOURCE, "
      "FILE_SOURCE_ID, MY_RELAY, SUBNET, LAST_UPDATE_TIME ) values (?,?,?,?,?,?,?,?,?) ");
  BindText(insert, 1, siteName);
  SQLite::bind_int64(insert, 2, siteVersion);
  BindText(insert, 3, file);
  BindUnsigned(insert, 4, size);
  BindText(insert, 5, source);
  BindUnsigned(insert, 6, sourceId);
  BindText(insert, 7, relay);
  BindText(insert, 8, subnet);
  SQLite::bind_int64(insert, 9, NowSeconds());
  RunDone(insert);
}

std::vector<KintraDownloadInfo> KintraInfoCollectorManager::GetGatherDownloadInfo(std::string const& siteName) {
  std::vector<KintraDownloadInfo> records;
  if (siteName.empty()) return records;
  try {
    SQLite::AutoStmt const select = SQLite::prepare(
        m_db,
        "select SITE_VERSION, FILE_SOURCE, FILE_SOURCE_ID, MY_RELAY, SUBNET, FILE, FILE_SIZE from KINTRA_GATHER_INFO "
        "where SITE_NAME = ? ");
    BindText(select, 1, siteName);
    SQLite::Stepper stepper(select);
    while (stepper.step() == SQLite::kRow) {
      std::int64_t const version = SQLite::column_int64(select, 0);
      records.push_back(CreateGatherDownloadInfo(
          siteName,
          version < std::numeric_limits<std::int32_t>::min() || version > std::numeric_limits<std::int32_t>::max()
              ? -1
              : static_cast<std::int32_t>(version),
          ColumnText(select, 1), ColumnUnsigned64(select, 2), ColumnText(select, 3), ColumnText(select, 4),
          ColumnText(select, 5), ColumnUnsigned64(select, 6)));
    }
  } catch (...) {
    records.clear();
  }
  return records;
}

void KintraInfoCollectorManager::RemoveKintraSites(std::vector<std::string> const& siteNames) {
  SQLite::AutoStmt const remove = SQLite::prepare(m_db, "delete from KINTRA_GATHER_INFO where SITE_NAME = ?");
  for (std::string const& name : siteNames) {
    BindText(remove, 1, name);
    RunDone(remove);
  }
}

void KintraInfoCollectorManager::CleanupKintraInfoDB(TimeInterval age) {
  std::int64_t const cutoff = NowSeconds() - age.Microseconds() / 1'000'000;
  {
    SQLite::Transaction transaction(m_db, SQLite::Transaction::Deferred);
    for (char const* sql : {"delete from KINTRA_PREFETCH_INFO where LAST_UPDATE_TIME < ?",
                            "delete from KINTRA_GATHER_INFO where LAST_UPDATE_TIME < ?"}) {
      SQLite::AutoStmt const remove = SQLite::prepare(m_db, sql);
      SQLite::bind_int64(remove, 1, cutoff);
      RunDone(remove);
    }
    transaction.Commit();
  }
  SQLite::exec(m_db, "VACUUM");
}

std::string KintraInfoCollectorManager::ParsePrefetchDownloadInfo(std::vector<KintraDownloadInfo> const& records) {
  std::string text;
  for (KintraDownloadInfo const& record : records) {
    text += "KT: ;id=" + std::to_string(record.actionId) + ";hash=" + record.file +
            ";size=" + std::to_string(record.size) + ";src=" + record.source;
    if (record.source != record.relay) {
      text += ";srcid=" + std::to_string(record.sourceId) + ";relay=" + record.relay;
    }
    text += ";sb=" + record.subnet + "\r\n";
  }
  return text;
}
