#include "Client/Sites/Store/SiteDataSchema.h"

#include <string>

#include "Formats/SQLite/SQLite.h"

namespace {

constexpr char const* kTables[] = {
    "CREATE TABLE IF NOT EXISTS SITEDATA_INFO (SiteName TEXT PRIMARY KEY, SiteVersion TEXT, SiteType TEXT, "
    "SiteURL TEXT, Position INTEGER, SiteReplyTo TEXT, Stats_StartDate INTEGER, Stats_LastDate INTEGER, "
    "Stats_LastScheduled INTEGER, ScheduleOption INTEGER, ScheduleUserRepeat INTEGER, "
    "SchedulePublisherRepeat INTEGER, CurrentVersion INTEGER, CurrentManyVersion BLOB, "
    "Stats_TotalEvaluationTime INTEGER, Stats_NumberOfEvaluations INTEGER, Stats_LastStatus INTEGER, "
    "Protect INTEGER, Stats_FailuresCount INTEGER, Stats_SkipGatheringCount INTEGER, "
    "OriginatingClientVersion TEXT, XForm115Faults INTEGER, LastCountedTag INTEGER, SiteFlagsTag INTEGER, "
    "CheckValue INTEGER)",
    "CREATE TABLE IF NOT EXISTS MESSAGEFILE_INFO (Site_Name TEXT, File_Name TEXT COLLATE NOCASE, File_Id INTEGER, "
    "File_Size INTEGER, File_Date INTEGER, File_Bits INTEGER, UNIQUE(Site_Name,File_Name))",
    "CREATE TABLE IF NOT EXISTS SIDELINED_STATE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, "
    "Inspection_Fingerprint BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number))",
    "CREATE TABLE IF NOT EXISTS NOTATION_FILE (Site_Name TEXT, File_Id INTEGER, Sequence_Number INTEGER, "
    "NotationBuffer BLOB, UNIQUE(Site_Name,File_Id,Sequence_Number))",
};

}  // namespace

void CreateSiteDataSchema(sqlite3* database) {
  std::string const schema(AsStringView(SQLite::DatabaseSchema(database).Ref()));
  if (schema.empty()) {
    SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
    for (char const* sql : kTables) SQLite::exec(database, sql);
    transaction.CommitWithRetry();
  }
  // Stores made before the allow-list existed gain its table when next opened.
  if (schema.find("ALLOWED_SITES") == std::string::npos)
    SQLite::exec(database, "CREATE TABLE IF NOT EXISTS ALLOWED_SITES (SiteURL TEXT PRIMARY KEY)");
}
