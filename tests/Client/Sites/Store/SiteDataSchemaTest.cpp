/*
 * Pins down the store's table layout and the stored form of a many-component version. Each test
 * opens its own database file in the fixture's folder, lets CreateSiteDataSchema fill it and reads
 * the outcome back through plain SQL. The expected texts are the contract with existing stores: a
 * renamed, added or reordered column makes the comparison fail. Creation may be repeated, and a
 * database that already has tables is only given the allow-list.
 */
#include "Client/Sites/Store/SiteDataSchema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/FileLocation.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersionBinder.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace site_data_schema_test {

namespace {

class Schema : public zln_test::SiteStoreFolder {
 protected:
  SQLite::AutoDatabase Open() {
    return OpenSQLiteDatabase(FileLocation(UTF8Ref(Data("SiteData.db"))), TimeInterval(INT64_MIN),
                              ReadWriteConnection);
  }
  // Collects the first column of the result as text, with NULL turned into an empty string. The
  // text is copied before the next step, since SQLite's pointer does not outlive it.
  static std::vector<std::string> Column(sqlite3* db, char const* sql) {
    std::vector<std::string> out;
    SQLite::AutoStmt statement = SQLite::prepare(db, sql);
    SQLite::Stepper stepper(statement);
    while (stepper.step() == SQLite::kRow) {
      unsigned char const* text = SQLite::column_text(statement, 0);
      out.emplace_back(text == nullptr ? "" : reinterpret_cast<char const*>(text));
    }
    return out;
  }
  // SQLite keeps the CREATE statement as it was typed. Dropping blanks and line breaks lets the
  // layout of the SQL change without failing the test, while names, types and order still count.
  // Tabs are not dropped.
  static std::string Squeeze(std::string text) {
    std::string out;
    for (char c : text)
      if (c != ' ' && c != '\n') out += c;
    return out;
  }
};

TEST_F(Schema, CreatesTheFiveTablesWithTheirColumnsInOrder) {
  SQLite::AutoDatabase db = Open();
  CreateSiteDataSchema(db);
  std::vector<std::string> const sql =
      Column(db, "SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  // Ordering by rowid lists the tables as they were created, so the indexes 0 to 4 below also fix
  // the order of creation.
  ASSERT_EQ(sql.size(), 5u);
  EXPECT_EQ(Squeeze(sql[0]),
            "CREATETABLESITEDATA_INFO(SiteNameTEXTPRIMARYKEY,SiteVersionTEXT,SiteTypeTEXT,SiteURLTEXT,"
            "PositionINTEGER,SiteReplyToTEXT,Stats_StartDateINTEGER,Stats_LastDateINTEGER,"
            "Stats_LastScheduledINTEGER,ScheduleOptionINTEGER,ScheduleUserRepeatINTEGER,"
            "SchedulePublisherRepeatINTEGER,CurrentVersionINTEGER,CurrentManyVersionBLOB,"
            "Stats_TotalEvaluationTimeINTEGER,Stats_NumberOfEvaluationsINTEGER,Stats_LastStatusINTEGER,"
            "ProtectINTEGER,Stats_FailuresCountINTEGER,Stats_SkipGatheringCountINTEGER,"
            "OriginatingClientVersionTEXT,XForm115FaultsINTEGER,LastCountedTagINTEGER,SiteFlagsTagINTEGER,"
            "CheckValueINTEGER)");
  // NOCASE on the file name also governs the UNIQUE constraint: within one site, "A.fxf" and
  // "a.fxf" are the same entry and cannot both be stored.
  EXPECT_EQ(Squeeze(sql[1]),
            "CREATETABLEMESSAGEFILE_INFO(Site_NameTEXT,File_NameTEXTCOLLATENOCASE,File_IdINTEGER,"
            "File_SizeINTEGER,File_DateINTEGER,File_BitsINTEGER,UNIQUE(Site_Name,File_Name))");
  EXPECT_EQ(Squeeze(sql[2]),
            "CREATETABLESIDELINED_STATE(Site_NameTEXT,File_IdINTEGER,Sequence_NumberINTEGER,"
            "Inspection_FingerprintBLOB,UNIQUE(Site_Name,File_Id,Sequence_Number))");
  EXPECT_EQ(Squeeze(sql[3]),
            "CREATETABLENOTATION_FILE(Site_NameTEXT,File_IdINTEGER,Sequence_NumberINTEGER,NotationBufferBLOB,"
            "UNIQUE(Site_Name,File_Id,Sequence_Number))");
  EXPECT_EQ(Squeeze(sql[4]), "CREATETABLEALLOWED_SITES(SiteURLTEXTPRIMARYKEY)");
  // Only the indexes of the constraints.
  EXPECT_EQ(Column(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").size(), 0u);
}

TEST_F(Schema, ADatabaseWithASchemaOnlyGainsTheAllowList) {
  SQLite::AutoDatabase db = Open();
  // One table of any name is enough for the database to count as having a schema, so the other
  // four tables are not added.
  SQLite::exec(db, "CREATE TABLE other (a INTEGER)");
  CreateSiteDataSchema(db);
  EXPECT_EQ(Column(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            (std::vector<std::string>{"other", "ALLOWED_SITES"}));
  // The row inserted here must outlive a second call, which shows that an existing allow-list is
  // neither dropped nor emptied.
  SQLite::exec(db, "INSERT INTO ALLOWED_SITES VALUES ('http://a.example/')");
  CreateSiteDataSchema(db);
  EXPECT_EQ(Column(db, "SELECT SiteURL FROM ALLOWED_SITES"), std::vector<std::string>{"http://a.example/"});
  // Twice on an empty file is the same as once.
  SQLite::AutoDatabase second = OpenSQLiteDatabase(FileLocation(UTF8Ref(Data("second.db"))),
                                                   TimeInterval(INT64_MIN), ReadWriteConnection);
  CreateSiteDataSchema(second);
  CreateSiteDataSchema(second);
  EXPECT_EQ(Column(second, "SELECT name FROM sqlite_master WHERE type = 'table'").size(), 5u);
}

TEST_F(Schema, StoresTheManyVersionAsACountAndLittleEndianComponents) {
  SQLite::AutoDatabase db = Open();
  CreateSiteDataSchema(db);
  {
    SQLite::AutoStmt insert =
        SQLite::prepare(db, "INSERT INTO SITEDATA_INFO (SiteName, CurrentManyVersion) VALUES ('a', ?)");
    // The version has four components, two of them trailing zeros that are not stored. The blob is
    // one count byte, 02, then 1 and 2 as four bytes each with the low byte first, nine bytes in
    // all.
    SQLite::Binder<ManyVersion>::Bind(insert, 1, ManyVersion{1, 2, 0, 0});
    SQLite::Stepper(insert).step();
  }
  std::vector<std::string> const hex = Column(db, "SELECT hex(CurrentManyVersion) FROM SITEDATA_INFO");
  EXPECT_EQ(hex, std::vector<std::string>{"020100000002000000"});

  // A count above 128 is refused and leaves the version all zero.
  SQLite::exec(db, "UPDATE SITEDATA_INFO SET CurrentManyVersion = x'81' || zeroblob(516)");
  SQLite::AutoStmt select = SQLite::prepare(db, "SELECT CurrentManyVersion FROM SITEDATA_INFO");
  SQLite::Stepper stepper(select);
  ASSERT_EQ(stepper.step(), SQLite::kRow);
  // Starts with a component that is not zero; otherwise the last check could not tell a cleared
  // version from an untouched one.
  ManyVersion version{7};
  EXPECT_THROW(SQLite::Binder<ManyVersion>::Column(select, 0, version), RequiredValueWouldOverflow);
  EXPECT_EQ(version[0], 0u);
}

}  // namespace

}  // namespace site_data_schema_test
