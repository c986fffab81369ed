// The peer statistics database on a real SQLite file: its schema, the upgrade of an older file,
// rows written and read back, the report lines, the clean-up by age against an injected clock, a
// writer killed in mid-transaction, and the gathering's records.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraGatherStatistics.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/StringFamily/UString.h"
#include "Formats/SQLite/SQLite.h"
#include "Network/Address/IPAddressText.h"
#include "tests/TestRoot.h"

namespace kintra_statistics_test {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 86400;

class KintraDatabase : public testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-kintradb-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
    path = folder + "/KintraDB.db";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  FileLocation Location() const { return FileLocation(UTF8Ref(path)); }
  KintraInfoCollectorManager Open() {
    return KintraInfoCollectorManager(Location(), [this] { return now; });
  }
  // The rows of one query on a connection of the test's own, as "a|b|c" texts.
  std::vector<std::string> Rows(char const* sql) const {
    SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
    std::vector<std::string> rows;
    SQLite::AutoStmt const statement = SQLite::prepare(db, sql);
    SQLite::Stepper stepper(statement);
    while (stepper.step() == SQLite::kRow) {
      std::string row;
      for (int i = 0; i < SQLite::column_count(statement); ++i) {
        unsigned char const* text = SQLite::column_text(statement, i);
        row += (i != 0 ? "|" : "") + std::string(text == nullptr ? "NULL" : reinterpret_cast<char const*>(text));
      }
      rows.push_back(row);
    }
    return rows;
  }
  void Exec(char const* sql) const {
    SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
    SQLite::exec(db, sql);
  }

  std::string folder;
  std::string path;
  std::int64_t now = kNow;
};

TEST_F(KintraDatabase, ANewFileHasExactlyTheThreeTables) {
  { KintraInfoCollectorManager const manager(Location()); }
  EXPECT_EQ(Rows("select sql from sqlite_master where type = 'table' order by name"),
            (std::vector<std::string>{
                "CREATE TABLE DBINFO (    Version            INTEGER PRIMARY KEY )",
                "CREATE TABLE KINTRA_GATHER_INFO (    SITE_NAME              VARCHAR(255) NOT NULL,     SITE_VERSION "
                "          INTEGER NOT NULL,     FILE                   VARCHAR(80) NOT NULL,     FILE_SIZE            "
                "  INTEGER NOT NULL,     FILE_SOURCE            VARCHAR(80),     FILE_SOURCE_ID         INTEGER,     "
                "MY_RELAY               VARCHAR(80),     SUBNET                 VARCHAR(80),     LAST_UPDATE_TIME      "
                " INTEGER NOT NULL,     PRIMARY KEY (SITE_NAME,SITE_VERSION,FILE) )",
                "CREATE TABLE KINTRA_PREFETCH_INFO (    ACTIONID               INTEGER NOT NULL,     FILE_HASH         "
                "     VARCHAR(80) NOT NULL,     FILE_SIZE              INTEGER NOT NULL,     FILE_SOURCE            "
                "VARCHAR(80),     FILE_SOURCE_ID         INTEGER,     MY_RELAY               VARCHAR(80),     SUBNET   "
                "              VARCHAR(80),     LAST_UPDATE_TIME       INTEGER NOT NULL,     PRIMARY KEY "
                "(ACTIONID,FILE_HASH,FILE_SOURCE) )"}));
  EXPECT_EQ(Rows("select Version from DBINFO"), (std::vector<std::string>{"2"}));
}

TEST_F(KintraDatabase, AnOlderFileLosesItsOldTableAndGetsVersionTwo) {
  Exec("create table KINTRA_INFO (X INTEGER); create table DBINFO (Version INTEGER PRIMARY KEY)");
  { KintraInfoCollectorManager const manager(Location()); }
  EXPECT_EQ(Rows("select Version from DBINFO"), (std::vector<std::string>{"2"}));
  EXPECT_TRUE(Rows("select name from sqlite_master where name = 'KINTRA_INFO'").empty());
  // At version 2 a table of that name is someone else's and stays.
  Exec("create table KINTRA_INFO (X INTEGER)");
  { KintraInfoCollectorManager const manager(Location()); }
  EXPECT_EQ(Rows("select name from sqlite_master where name = 'KINTRA_INFO'").size(), 1u);
  Exec("update DBINFO set Version = 1");
  { KintraInfoCollectorManager const manager(Location()); }
  EXPECT_TRUE(Rows("select name from sqlite_master where name = 'KINTRA_INFO'").empty());
  EXPECT_EQ(Rows("select Version from DBINFO order by Version"), (std::vector<std::string>{"1", "2"}));
}

TEST_F(KintraDatabase, RowsReadBackAsWrittenAndOneKeyKeepsOneRow) {
  KintraInfoCollectorManager manager = Open();
  manager.AddKintraPrefetchInfo(5, "ab", 3, "relay.example", 0, "relay.example", "10.77.0.0/24");
  manager.AddKintraPrefetchInfo(5, "cd", 18446744073709551615ull, "10.77.0.9", 31, "relay.example", "");
  now += 10;
  manager.AddKintraPrefetchInfo(5, "ab", 4, "relay.example", 0, "relay.example", "10.77.0.0/24");
  manager.AddKintraPrefetchInfo(6, "ab", 3, "it's; drop table x", 0, "", "");
  EXPECT_EQ(Rows("select ACTIONID, FILE_HASH, FILE_SIZE, LAST_UPDATE_TIME from KINTRA_PREFETCH_INFO where ACTIONID = "
                 "5 and FILE_HASH = 'ab'"),
            (std::vector<std::string>{"5|ab|4|1800000010"}));
  std::vector<KintraDownloadInfo> const rows = manager.GetPrefetchDownloadInfo(5);
  ASSERT_EQ(rows.size(), 2u);
  std::string const lines = KintraInfoCollectorManager::ParsePrefetchDownloadInfo(rows);
  EXPECT_NE(lines.find("KT: ;id=5;hash=ab;size=4;src=relay.example;sb=10.77.0.0/24\r\n"), std::string::npos);
  EXPECT_NE(lines.find("KT: ;id=5;hash=cd;size=18446744073709551615;src=10.77.0.9;srcid=31;relay=relay.example;sb="
                       "\r\n"),
            std::string::npos);
  EXPECT_EQ(manager.GetPrefetchDownloadInfo(6)[0].source, "it's; drop table x");
  EXPECT_TRUE(manager.GetPrefetchDownloadInfo(0).empty());
  EXPECT_TRUE(manager.GetPrefetchDownloadInfo(7).empty());
  manager.RemoveKintraAction(5);
  EXPECT_TRUE(manager.GetPrefetchDownloadInfo(5).empty());
  EXPECT_EQ(manager.GetPrefetchDownloadInfo(6).size(), 1u);
}

TEST_F(KintraDatabase, TheReportLinesOfRelayAndPeerSources) {
  std::vector<KintraDownloadInfo> const records{
      CreatePrefetchDownloadInfo(5, "r", 0, "r", "10.77.0.0/24", "ab", 3),
      CreatePrefetchDownloadInfo(5, "10.77.0.9", 31, "r", "10.77.0.0/24", "cd", 7),
      CreatePrefetchDownloadInfo(6, "", 0, "", "", "ef", 0)};
  EXPECT_EQ(KintraInfoCollectorManager::ParsePrefetchDownloadInfo(records),
            "KT: ;id=5;hash=ab;size=3;src=r;sb=10.77.0.0/24\r\n"
            "KT: ;id=5;hash=cd;size=7;src=10.77.0.9;srcid=31;relay=r;sb=10.77.0.0/24\r\n"
            "KT: ;id=6;hash=ef;size=0;src=;sb=\r\n");
  EXPECT_EQ(KintraInfoCollectorManager::ParsePrefetchDownloadInfo({}), "");
}

TEST_F(KintraDatabase, TheCleanUpDeletesRowsOlderThanTheAge) {
  KintraInfoCollectorManager manager = Open();
  std::int64_t const cleanup = kNow + 7 * kDay + 1;
  for (std::int64_t const written : {cleanup - 7 * kDay - 1, cleanup - 7 * kDay, cleanup - 6 * kDay}) {
    now = written;
    manager.AddKintraPrefetchInfo(5, "h" + std::to_string(written), 1, "r", 0, "r", "");
    manager.AddKintraGatherInfo("site", 3, "f" + std::to_string(written), 1, "r", 0, "r", "");
  }
  now = cleanup;
  manager.CleanupKintraInfoDB(TimeInterval::FromSeconds(7 * kDay));
  EXPECT_EQ(Rows("select LAST_UPDATE_TIME from KINTRA_PREFETCH_INFO order by 1"),
            (std::vector<std::string>{std::to_string(cleanup - 7 * kDay), std::to_string(cleanup - 6 * kDay)}));
  EXPECT_EQ(Rows("select LAST_UPDATE_TIME from KINTRA_GATHER_INFO order by 1"),
            (std::vector<std::string>{std::to_string(cleanup - 7 * kDay), std::to_string(cleanup - 6 * kDay)}));
}

TEST_F(KintraDatabase, AFailedCleanUpThrowsAndDeletesNothing) {
  KintraInfoCollectorManager manager = Open();
  manager.AddKintraPrefetchInfo(5, "ab", 1, "r", 0, "r", "");
  Exec("drop table KINTRA_GATHER_INFO");
  now += 30 * kDay;
  EXPECT_THROW(manager.CleanupKintraInfoDB(TimeInterval::FromSeconds(kDay)), SQLite::Error);
  EXPECT_EQ(Rows("select count(*) from KINTRA_PREFETCH_INFO"), (std::vector<std::string>{"1"}));
  EXPECT_TRUE(manager.GetGatherDownloadInfo("site").empty()) << "a failed query reads as no rows";
}

TEST_F(KintraDatabase, GatherRowsBySiteAndTheirRemoval) {
  KintraInfoCollectorManager manager = Open();
  manager.AddKintraGatherInfo("one", 3, "a", 10, "10.77.0.9", 31, "r", "10.77.0.0/24");
  manager.AddKintraGatherInfo("one", 3, "a", 11, "10.77.0.9", 31, "r", "10.77.0.0/24");
  manager.AddKintraGatherInfo("two", -1, "b", 0, "", 0, "", "");
  std::vector<KintraDownloadInfo> const one = manager.GetGatherDownloadInfo("one");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].siteName, "one");
  EXPECT_EQ(one[0].siteVersion, 3);
  EXPECT_EQ(one[0].file, "a");
  EXPECT_EQ(one[0].size, 11u);
  EXPECT_EQ(one[0].source, "10.77.0.9");
  EXPECT_EQ(one[0].sourceId, 31u);
  EXPECT_EQ(one[0].relay, "r");
  EXPECT_EQ(one[0].subnet, "10.77.0.0/24");
  EXPECT_EQ(manager.GetGatherDownloadInfo("two")[0].siteVersion, -1);
  EXPECT_TRUE(manager.GetGatherDownloadInfo("").empty());
  manager.RemoveKintraSites({"one", "three"});
  EXPECT_TRUE(manager.GetGatherDownloadInfo("one").empty());
  EXPECT_EQ(manager.GetGatherDownloadInfo("two").size(), 1u);
}

TEST_F(KintraDatabase, AWriterKilledInMidTransactionLeavesTheCommittedRows) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t const child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(ready[0]);
    try {
      KintraInfoCollectorManager manager(Location(), [] { return kNow; });
      manager.AddKintraPrefetchInfo(5, "committed", 1, "r", 0, "r", "");
      SQLite::AutoDatabase db = SQLite::open_db(path.c_str());
      SQLite::exec(db, "begin immediate transaction");
      SQLite::exec(db, "insert into KINTRA_PREFETCH_INFO values (5, 'lost', 1, 'r', 0, 'r', '', 1)");
      SQLite::exec(db, "delete from KINTRA_PREFETCH_INFO where FILE_HASH = 'committed'");
      char const byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      ::pause();
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  bool const reached = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reached) << "the writer did not reach its transaction";
  KintraInfoCollectorManager manager = Open();
  std::vector<KintraDownloadInfo> const rows = manager.GetPrefetchDownloadInfo(5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, "committed");
}

TEST_F(KintraDatabase, TheProcessManagerLivesInTheDataFolder) {
  StoragePath::SetStorageLocation(FileLocation(UTF8Ref(folder)));
  ASSERT_TRUE(StoragePath::Create());
  KintraInfoCollectorManager& first = KintraInfoCollectorManager::The();
  EXPECT_EQ(&KintraInfoCollectorManager::The(), &first);
  first.AddKintraPrefetchInfo(5, "ab", 1, "r", 0, "r", "");
  path = std::string(AsStringView(StoragePath::GetDataLocation().Path())) + "/KintraDB.db";
  EXPECT_EQ(Rows("select FILE_HASH from KINTRA_PREFETCH_INFO"), (std::vector<std::string>{"ab"}));
  first.RemoveKintraAction(5);
}

TEST_F(KintraDatabase, TheGatheringWritesItsRowsThroughThePeerRecords) {
  KintraInfoCollectorManager manager = Open();
  KintraConfiguration configuration;
  configuration.enabled = true;
  configuration.gatherEnabled = true;
  configuration.statisticsEnabled = false;
  configuration.relayHost = "relay.example";
  KintraGatherStatistics records(configuration, &manager);
  KintraSettings const settings = records.Configuration();
  EXPECT_TRUE(settings.enabled);
  EXPECT_TRUE(settings.gatherEnabled);
  EXPECT_FALSE(settings.statisticsEnabled);
  EXPECT_EQ(settings.relayHostName, "relay.example");
  EXPECT_EQ(settings.subnet, "");
  configuration.interfaceSubnet = IPSubnetUnified(TextToIPAddress(ConstData(std::string_view("10.77.0.0"))), 24);
  EXPECT_EQ(records.Configuration().subnet, "10.77.0.0/24");
  KintraGatherRecord record;
  record.siteName = "one";
  record.siteVersion = 4000000000u;
  record.file = "a";
  record.fileSize = 9;
  record.fileSource = "10.77.0.9";
  record.fileSourceId = 31;
  record.myRelay = "relay.example";
  record.subnet = "10.77.0.0/24";
  records.AddKintraGatherInfo(record);
  record.siteVersion = 12;
  records.AddKintraGatherInfo(record);
  std::vector<KintraDownloadInfo> const rows = manager.GetGatherDownloadInfo("one");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Rows("select SITE_VERSION, FILE_SIZE, FILE_SOURCE_ID, MY_RELAY from KINTRA_GATHER_INFO order by 1"),
            (std::vector<std::string>{"12|9|31|relay.example", "2147483647|9|31|relay.example"}));
}

}  // namespace kintra_statistics_test
