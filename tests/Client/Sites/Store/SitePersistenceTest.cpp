/*
 * Checks how sites are saved to and loaded from the SQLite store, and which failures remove a
 * site, keep it or leave it unsaved. A typical test makes a site with files on disk, saves it,
 * deletes the object, alters rows or files, and loads it again by name. Fakes supply the notations
 * and the masthead, and the rows are read back with plain SQL. The store connection, the hooks and
 * the list of sites are static, so the fixture has to set them up and take them down in order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteDataRow.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Core/Overflow.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/Store/SiteContentDoubles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace site_persistence_test {

namespace {

using zln_test::BitwiseCrc32Bzip2;
using zln_test::FakeFile;
using zln_test::LittleEndian;

URL Url(std::string const& text) { return URL(UTF8Ref(text)); }
// Instant counts microseconds, and SecondsOf divides back to whole seconds, the precision these
// tests compare.
Instant AtSecond(std::int64_t seconds) { return Instant(seconds * 1'000'000); }
std::int64_t SecondsOf(Instant instant) { return instant.Microseconds() / 1'000'000; }

class SiteRows : public zln_test::SiteStoreFolder {
 protected:
  // The shared connection is closed first, so that one left from an earlier test is not used on
  // this test's folder.
  void SetUp() override {
    Site::CloseSiteDataDb();
    SiteStoreFolder::SetUp();
    Site::SetContentStore(&m_content);
    Site::SetMastheadLoader(&m_masthead);
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_root + "/debug.log")));
  }
  // The budget goes first, because a test's budget may already be gone while the connections could
  // still call on it. The sites are destroyed while the content store is still plugged in, and the
  // connection is closed before the base class takes the folder down.
  void TearDown() override {
    Site::SetCpuBudget(nullptr);
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    Site::SetContentStore(nullptr);
    Site::SetMastheadLoader(nullptr);
    EMsg::Configure(0, 0, FileLocation());
    SiteStoreFolder::TearDown();
  }

  std::string DbPath() const { return std::string(AsStringView(StoragePath::GetSiteDataDbLocation().Path())); }
  // Reads the whole log written so far; a log that does not exist yet gives an empty string.
  std::string Log() const {
    std::ifstream in(m_root + "/debug.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string FolderOf(Site const& site) { return std::string(AsStringView(site.SiteFolder().Path())); }
  static bool PathExists(std::string const& path) { return ::access(path.c_str(), F_OK) == 0; }

  // The URL has the form LoadWithMasthead uses by default, so a site made here matches its
  // masthead unless a test passes another URL.
  Site* Make(std::string const& name, SiteType const& type = SiteType()) {
    Site* const site = Site::CreateSite(type, Url("http://relay.example/cgi-bin/" + name), name, "");
    EXPECT_NE(site, nullptr);
    return site;
  }
  // The bytes are written to disk because a save takes the size of the file from there. Building
  // the fake with the site is what puts it in the site's list, so the pointer returned is for
  // looking, not for deleting.
  FakeFile* AddFile(Site& site, std::string const& name, std::string const& bytes) {
    std::string const path = FolderOf(site) + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return new FakeFile(site, FileLocation(UTF8Ref(path)));
  }
  // Saved, then forgotten as a new process would have it; the site map entry stays.
  void SaveAndForget(Site* site) {
    site->Save(42);
    // This form of Save does not throw on failure but leaves the site marked changed, so the flag
    // is what tells whether the rows were written.
    ASSERT_FALSE(site->Changed());
    delete site;
  }
  // Sets what the fake masthead will report and then loads without a parent. By default the URL
  // agrees with the one given by Make.
  Site* LoadWithMasthead(std::string const& name, bool relevant = true, std::string const& url = "") {
    m_masthead.facts.relevant = relevant;
    m_masthead.facts.url = Url(url.empty() ? "http://relay.example/cgi-bin/" + name : url);
    m_masthead.facts.mastheadType = 2;
    return Site::Load(name, nullptr, 42);
  }
  // A statement run on a connection of its own, as another program would change the store.
  void Outside(std::string const& sql) const {
    Site::GetSiteDataDb();  // the schema
    SQLite::AutoDatabase database = SQLite::open_db(DbPath().c_str());
    SQLite::exec(database, sql.c_str());
  }
  // A query without a row gives -1, which cannot be mistaken for a count of 0.
  std::int64_t Count(std::string const& sql) const {
    SQLite::AutoStmt statement = SQLite::prepare(Site::GetSiteDataDb(), sql.c_str());
    SQLite::Stepper stepper(statement);
    return stepper.step() == SQLite::kRow ? SQLite::column_int64(statement, 0) : -1;
  }
  std::string Pragma(sqlite3* database, std::string const& name) const {
    SQLite::AutoStmt statement = SQLite::prepare(database, ("pragma " + name).c_str());
    SQLite::Stepper stepper(statement);
    EXPECT_EQ(stepper.step(), SQLite::kRow);
    unsigned char const* const text = SQLite::column_text(statement, 0);
    return text == nullptr ? "" : reinterpret_cast<char const*>(text);
  }

  zln_test::FakeContent m_content;
  zln_test::FakeMasthead m_masthead;
};

TEST_F(SiteRows, EveryConnectionRunsTheStorePragmas) {
  // A fresh connection is asked, because apart from the journal mode these settings belong to a
  // connection and are not stored in the database file.
  SQLite::AutoDatabase database = Site::OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  EXPECT_EQ(Pragma(database, "journal_mode"), "wal");
  EXPECT_EQ(Pragma(database, "journal_size_limit"), "0");
  EXPECT_EQ(Pragma(database, "synchronous"), "1");
  EXPECT_EQ(Pragma(database, "cache_size"), "5000");
  // The schema is there for the statements.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 0);
  EXPECT_EQ(GenerateCacheSizePragma(1000), "pragma cache_size=1000");
  // A save leaves the shared connection at the idle size.
  Site* const site = Make("alpha");
  site->Save(42);
  // The shared connection is asked here, not the one opened above, since that is the one a save
  // works on.
  EXPECT_EQ(Pragma(Site::GetSiteDataDb(), "cache_size"), std::to_string(site->IdleCacheSize()));
}

TEST_F(SiteRows, ASavedSiteLoadsBackWithItsFilesAndValues) {
  Site* const site = Make("alpha");
  // The values differ from one another, so a column read into the wrong field shows up.
  site->SetUserRepeat(3600);
  site->SetPublisherRepeat(7200);
  site->SetScheduleOption(kScheduleCustom);
  site->Statistics().lastDate = AtSecond(1'700'000'000);
  site->Statistics().lastScheduled = AtSecond(1'700'000'500);
  site->Statistics().startDate = AtSecond(1'600'000'000);
  site->Statistics().totalEvaluationTime = 123'456'789'012;
  site->Statistics().numberOfEvaluations = 3;
  site->Statistics().lastStatus = false;
  site->Statistics().failuresCount = 2;
  site->Statistics().skipGatheringCount = 1;
  site->SetVersionInfo(12, ManyVersion{1, 2, 3});
  FakeFile* const side = AddFile(*site, "side.fxf", "sb");
  // The length is left at 0 in both states. The 9 expected after loading is the size of
  // "content!!" on disk, which shows that the row does not take this field.
  side->state = {0, AtSecond(1'650'000'000), false, true, false};
  side->fingerprints = {SiteFingerprint{1, 2, 3}, SiteFingerprint{9}};
  FakeFile* const busy = AddFile(*site, "busy.fxf", "content!!");
  busy->state = {0, AtSecond(1'650'000'123), true, false, true};
  busy->notationCount = 3;
  SaveAndForget(site);
  EXPECT_EQ(m_content.flushes, 1);
  EXPECT_EQ(m_content.contained, 2);
  // The bits add up: 5 is 1 + 4 for a file both unprocessed and refresh-pending, and 2 stands for
  // side-lined alone.
  EXPECT_EQ(Count("SELECT File_Bits FROM MESSAGEFILE_INFO WHERE File_Name = 'busy.fxf'"), 5);
  EXPECT_EQ(Count("SELECT File_Bits FROM MESSAGEFILE_INFO WHERE File_Name = 'side.fxf'"), 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SIDELINED_STATE"), 2);
  // The two fingerprints are numbered from 0, so their sequence numbers sum to 1. The order
  // matters when they are read back as a list.
  EXPECT_EQ(Count("SELECT SUM(Sequence_Number) FROM SIDELINED_STATE WHERE Sequence_Number IN (0, 1)"), 1);

  Site* const loaded = LoadWithMasthead("alpha");
  ASSERT_NE(loaded, nullptr);
  // A freshly loaded site counts as changed even though it was just read from its rows.
  EXPECT_TRUE(loaded->Changed());
  EXPECT_EQ(AsStringView(loaded->GetURL().UText()), "http://relay.example/cgi-bin/alpha");
  EXPECT_EQ(loaded->UserRepeat(), 3600u);
  EXPECT_EQ(loaded->PublisherRepeat(), 7200u);
  EXPECT_EQ(loaded->GetScheduleOption(), kScheduleCustom);
  EXPECT_EQ(SecondsOf(loaded->Statistics().lastDate), 1'700'000'000);
  EXPECT_EQ(SecondsOf(loaded->Statistics().lastScheduled), 1'700'000'500);
  EXPECT_EQ(SecondsOf(loaded->Statistics().startDate), 1'600'000'000);
  EXPECT_EQ(loaded->Statistics().totalEvaluationTime, 123'456'789'012);
  EXPECT_EQ(loaded->Statistics().numberOfEvaluations, 3u);
  EXPECT_FALSE(loaded->Statistics().lastStatus);
  EXPECT_EQ(loaded->Statistics().failuresCount, 2u);
  EXPECT_EQ(loaded->Statistics().skipGatheringCount, 1u);
  EXPECT_EQ(loaded->Version(), 12u);
  EXPECT_TRUE(ConstManyVersionRef(loaded->GetManyVersion()) == ConstManyVersionRef(ManyVersion{1, 2, 3}));
  EXPECT_EQ(loaded->GetMastheadType(), 2u);
  ASSERT_EQ(m_masthead.locations.size(), 1u);
  EXPECT_EQ(m_masthead.locations[0], m_masthead.alternates[0]);
  // Searching backwards from position 0 can match just at the start, so this tests that the
  // masthead lies under the site's data folder.
  EXPECT_EQ(m_masthead.locations[0].rfind(std::string(AsStringView(loaded->DataFolder().Path())), 0), 0u);

  // File_Bits 5: unprocessed and refresh-pending with its notations restored; 2: side-lined
  // and missing, with no notations restored.
  ASSERT_EQ(m_content.restored.size(), 2u);
  FakeFile const* restoredBusy = nullptr;
  FakeFile const* restoredSide = nullptr;
  // The files are told apart by their state, so the checks do not depend on the order in which
  // they were restored.
  for (SiteMessageFile* file = loaded->FirstMessageFile(); file != nullptr; file = file->NextFile()) {
    auto const* fake = static_cast<FakeFile const*>(file);
    (fake->state.sideLined ? restoredSide : restoredBusy) = fake;
  }
  ASSERT_NE(restoredBusy, nullptr);
  ASSERT_NE(restoredSide, nullptr);
  EXPECT_TRUE(restoredBusy->state.unprocessed);
  EXPECT_TRUE(restoredBusy->state.refreshPending);
  EXPECT_EQ(restoredBusy->state.length, 9u);
  EXPECT_EQ(SecondsOf(restoredBusy->state.modificationTime), 1'650'000'123);
  EXPECT_FALSE(restoredBusy->Missing());
  // The three notations saved for this file come back, while the side-lined file brings back its
  // fingerprints instead.
  EXPECT_EQ(restoredBusy->restoredRows, 3u);
  EXPECT_TRUE(restoredSide->Missing());
  EXPECT_FALSE(restoredSide->state.unprocessed);
  EXPECT_FALSE(restoredSide->state.refreshPending);
  EXPECT_EQ(restoredSide->restoredRows, 0u);
  EXPECT_EQ(restoredSide->fingerprints, (std::vector<SiteFingerprint>{SiteFingerprint{1, 2, 3}, SiteFingerprint{9}}));
  EXPECT_NE(Log().find("Loading file to side line."), std::string::npos);
}

// Changing a column behind the agent's back: a covered one removes the site at the next load.
TEST_F(SiteRows, AChangedCoveredColumnFailsTheCheckAndRemovesTheSite) {
  // The first four changes touch columns that go into the check value, the last three touch
  // columns that do not. Adding 1 to a date is enough to make the check fail.
  struct Case {
    char const* change;
    bool removes;
  } const cases[] = {
      {"Stats_LastDate = Stats_LastDate + 1", true},
      {"SiteReplyTo = 'x'", true},
      {"Protect = 1", true},
      {"Stats_SkipGatheringCount = 7", true},
      {"Position = Position + 5", false},
      {"SiteFlagsTag = 9", false},
      {"XForm115Faults = 3", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.change);
    Site* const site = Make("beta");
    AddFile(*site, "one.fxf", "x");
    std::string const folder = FolderOf(*site);
    SaveAndForget(site);
    Outside(std::string("UPDATE SITEDATA_INFO SET ") + c.change);
    if (c.removes) {
      EXPECT_THROW(LoadWithMasthead("beta"), InvalidCRC);
      // Removal is complete: the rows in three tables, the folder, the site map entry and the site
      // in memory all go, so the name can be used again by the next case.
      EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 0);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGEFILE_INFO"), 0);
      EXPECT_EQ(Count("SELECT COUNT(*) FROM NOTATION_FILE"), 0);
      EXPECT_FALSE(PathExists(folder));
      EXPECT_EQ(SiteMapHolder::SearchForSiteName("beta"), nullptr);
      EXPECT_EQ(Site::FindSiteWithName("beta"), nullptr);
    } else {
      Site* const loaded = LoadWithMasthead("beta");
      ASSERT_NE(loaded, nullptr);
      // A site that loaded has to be deleted by hand, or the next case would find "beta" still
      // there.
      Site::DeleteSite(loaded);
    }
  }
}

// A row written by hand with a check value from the test's own CRC loads. The file named in its
// message-file row is not in the site's folder (one name is not there, the other lies outside
// it), so only its row values count.
TEST_F(SiteRows, RowsWithAnIndependentlyComputedCheckLoad) {
  std::string const version = ">Version 1.1.8", type = ">Corvane Remote Site", url = "http://relay.example/hand";
  // The texts enter the check back to back, without lengths or terminators. After them come the
  // numbers in a fixed order as little-endian bytes, so a change of order or width in the check
  // breaks this test.
  std::string siteBytes = version + type + url + "reply";
  for (std::uint32_t value : {1'600'000'000u, 1'700'000'000u, 0u, 1u, 3600u, 7200u, 17u}) siteBytes += LittleEndian(value, 4);
  // The check covers the version numbers spread out to 512 bytes: 4, 0 and 6 take 12 bytes and
  // zeros fill the other 500. The blob in the row is shorter, a leading 03 followed by the same
  // three numbers.
  std::string const many = LittleEndian(4, 4) + LittleEndian(0, 4) + LittleEndian(6, 4);
  siteBytes += many + std::string(512 - many.size(), '\0');
  // Widths differ here: 99 takes eight bytes, the 1 and the 0 after the 5 take a single byte each,
  // and the rest take four.
  siteBytes += LittleEndian(99, 8) + LittleEndian(5, 4) + LittleEndian(1, 1) + LittleEndian(0, 1) + LittleEndian(2, 4) +
               LittleEndian(3, 4);
  // Beside the site folders, so a name that climbs out of the site's folder finds it.
  std::ofstream(Data("escape.fxf")) << "outside";
  for (std::string const name : {"gone.fxf", "../escape.fxf"}) {
    for (bool const right : {true, false}) {
      SCOPED_TRACE(name + (right ? " right" : " wrong"));
      // The file row has a check value of its own, made from its name and then 4, 10, 1000 and 0
      // in column order. The site name is not part of it.
      std::uint32_t const fileValue = BitwiseCrc32Bzip2(name + LittleEndian(4, 4) + LittleEndian(10, 4) +
                                                        LittleEndian(1000, 4) + LittleEndian(0, 4));
      // The file's value is appended as eight bytes although it has 32 bits. Adding 1 gives a
      // wrong value in any case, since an overflow merely wraps around to 0.
      std::uint32_t const check = BitwiseCrc32Bzip2(siteBytes + LittleEndian(fileValue, 8)) + (right ? 0 : 1);
      // The Position of 3, the client version and the zeros behind it are not in siteBytes, since
      // the check does not cover them.
      Outside(
          "INSERT INTO SITEDATA_INFO VALUES ('hand', '>Version 1.1.8', '>Corvane Remote Site', "
          "'http://relay.example/hand', 3, 'reply', 1600000000, 1700000000, 0, 1, 3600, 7200, 17, "
          "x'03040000000000000006000000', 99, 5, 1, 0, 2, 3, '9.1.2.3', 0, 0, 0, " +
          std::to_string(check) + ")");
      Outside("INSERT INTO MESSAGEFILE_INFO VALUES ('hand', '" + name + "', 4, 10, 1000, 0)");
      if (right) {
        Site* const site = LoadWithMasthead("hand", true, url);
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->Version(), 17u);
        EXPECT_EQ(site->GetManyVersion()[2], 6u);
        EXPECT_EQ(site->ReplyTo(), "reply");
        EXPECT_EQ(site->OriginatingClientVersion().AsString(), "9.1.2.3");
        // Neither file becomes part of the site, not even the one that exists on disk, because its
        // name leads out of the site's folder.
        EXPECT_EQ(site->MessageFileCount(), 0u);
        EXPECT_TRUE(m_content.restored.empty());
        // Both branches end with the rows of "hand" gone, so the next pass can insert them again.
        Site::DeleteSite(site);
      } else {
        EXPECT_THROW(LoadWithMasthead("hand", true, url), InvalidCRC);
      }
    }
  }
}

// A notation row without any file row means the two tables disagree. That counts as a mismatch for
// a remote site, while master action and mailbox sites load in spite of it.
TEST_F(SiteRows, NotationRowsWithoutFileRowsFailOnlyForSitesWithMessageFiles) {
  struct Case {
    char const* type;
    bool fails;
  } const cases[] = {{">Corvane Remote Site", true}, {">Master Action Site", false}, {">Mailbox Site", false}};
  Site* const parent = Make("parent");
  parent->SetMastheadType(2);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.type);
    Site* const site = Make("gamma", SiteType(std::string_view(c.type)));
    SaveAndForget(site);
    // The site was saved without files, so this single row gives the 0 messages against 1 notation
    // that the log reports.
    Outside("INSERT INTO NOTATION_FILE VALUES ('gamma', 3, 0, x'00')");
    m_masthead.facts = {true, Url("http://relay.example/cgi-bin/gamma"), 2};
    if (c.fails) {
      EXPECT_THROW(Site::Load("gamma", parent, 42), SiteDataDBMismatch);
      EXPECT_NE(Log().find("ERROR - SiteData.db mismatch loading site gamma"), std::string::npos);
      EXPECT_NE(Log().find("messageCount = 0"), std::string::npos);
      EXPECT_NE(Log().find("notationCount = 1"), std::string::npos);
      // The mismatch clears the stray row too, so it cannot upset the next load of the site.
      EXPECT_EQ(Count("SELECT COUNT(*) FROM NOTATION_FILE"), 0);
    } else {
      Site* const loaded = Site::Load("gamma", parent, 42);
      ASSERT_NE(loaded, nullptr);
      Site::DeleteSite(loaded);
    }
  }
}

// A file whose notations were saved counts them in the check: when it is gone the site is
// fetched anew. A side-lined file saved none, so its going changes nothing.
TEST_F(SiteRows, AVanishedFileWithNotationsFailsTheCheck) {
  for (bool const sideLined : {false, true}) {
    SCOPED_TRACE(sideLined);
    Site* const site = Make("lambda");
    FakeFile* const file = AddFile(*site, "a.fxf", "a");
    file->state.sideLined = sideLined;
    // The path is copied now, because the file object is destroyed together with the site in
    // SaveAndForget.
    std::string const path(AsStringView(file->location.Path()));
    SaveAndForget(site);
    // The file has to vanish after the save, so that its row is already stored with the file's
    // values.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    if (sideLined) {
      Site* const loaded = LoadWithMasthead("lambda");
      ASSERT_NE(loaded, nullptr);
      // The load succeeds, but the file that is gone is not brought back.
      EXPECT_EQ(loaded->MessageFileCount(), 0u);
      Site::DeleteSite(loaded);
    } else {
      EXPECT_THROW(LoadWithMasthead("lambda"), InvalidCRC);
    }
  }
}

// Rows left by files that are no longer the site's, in any table keyed by file number, keep
// their numbers from new files; another site's rows do not count.
TEST_F(SiteRows, NewFilesAreNumberedAfterTheHighestStoredNumber) {
  struct Case {
    char const* site;
    char const* rows;
  } const cases[] = {
      {"delta", "INSERT INTO NOTATION_FILE VALUES ('delta', 3, 0, x'00'), ('delta', 7, 0, x'00'), "
                "('other', 20, 0, x'00')"},
      {"delta2", "INSERT INTO SIDELINED_STATE VALUES ('delta2', 7, 0, x'00'), ('other', 20, 0, x'00')"},
      {"delta3", "INSERT INTO MESSAGEFILE_INFO VALUES ('delta3', 'gone.fxf', 7, 1, 0, 0), "
                 "('other', 'gone.fxf', 20, 1, 0, 0)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.rows);
    Outside(c.rows);
    Site* const site = Make(c.site);
    AddFile(*site, "a.fxf", "a");
    AddFile(*site, "b.fxf", "b");
    site->Save(42);
    // The file added last is listed first, and numbers are given in list order. With 7 as the
    // highest stored number, b.fxf gets 8 and a.fxf gets 9; the 20 belongs to another site.
    SiteMessageFile const* const first = site->FirstMessageFile();
    EXPECT_EQ(first->FileNumber(), 8u);
    EXPECT_EQ(first->NextFile()->FileNumber(), 9u);
    std::string const ofSite = " FROM MESSAGEFILE_INFO WHERE Site_Name = '" + std::string(c.site) + "'";
    EXPECT_EQ(Count("SELECT File_Id" + ofSite + " AND File_Name = 'b.fxf'"), 8);
    // Numbered files keep their numbers at the next save.
    site->Save(42);
    EXPECT_EQ(site->FirstMessageFile()->FileNumber(), 8u);
    EXPECT_EQ(Count("SELECT MAX(File_Id)" + ofSite), 9);
  }
}

// The file number is 32 bits: a new file still fits under a stored row one below the top, and
// under a row at the top the save fails rather than wrap the new file's number to 0.
TEST_F(SiteRows, ANewFileBeyondTheHighestNumberFailsTheSave) {
  struct Case {
    char const* site;
    char const* rows;
    bool fits;
  } const cases[] = {
      {"top1", "INSERT INTO NOTATION_FILE VALUES ('top1', 4294967294, 0, x'00')", true},
      {"top2", "INSERT INTO NOTATION_FILE VALUES ('top2', 4294967295, 0, x'00')", false},
      {"top3", "INSERT INTO SIDELINED_STATE VALUES ('top3', 4294967295, 0, x'00')", false},
      {"top4", "INSERT INTO MESSAGEFILE_INFO VALUES ('top4', 'gone.fxf', 4294967295, 1, 0, 0)", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.rows);
    Outside(c.rows);
    Site* const site = Make(c.site);
    AddFile(*site, "a.fxf", "a");
    std::string const ofFile =
        " FROM MESSAGEFILE_INFO WHERE Site_Name = '" + std::string(c.site) + "' AND File_Name = 'a.fxf'";
    if (c.fits) {
      // This form of Save lets the exception through, where the form with one argument logs the
      // failure and returns.
      site->Save(0, 42);
      // The stored 4294967294 leaves room for exactly one more number, 4294967295, the largest
      // that 32 bits hold.
      EXPECT_EQ(site->FirstMessageFile()->FileNumber(), 4'294'967'295u);
      EXPECT_EQ(Count("SELECT File_Id" + ofFile), 4'294'967'295);
    } else {
      EXPECT_THROW(site->Save(0, 42), RequiredValueWouldOverflow);
      // The file is still without a number after the failed save, and no row was written for it.
      EXPECT_EQ(site->FirstMessageFile()->FileNumber(), 0u);
      EXPECT_EQ(Count("SELECT COUNT(*)" + ofFile), 0);
    }
  }
}

// A file that stored no notations (none yet, or side-lined) has no notation rows, yet its
// number is taken: a file gathered later gets another one, each file loads back with its own
// notations, and deleting the first file leaves the later one's rows and the site intact.
TEST_F(SiteRows, AFileWithoutNotationRowsKeepsItsNumberFromLaterFiles) {
  struct Case {
    bool sideLined;
    bool reloadBeforeGather;
  } const cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.sideLined ? "side-lined" : "no notations") + (c.reloadBeforeGather ? ", reloaded" : ""));
    // A restored double writes back the notations it read, as the content store keeps them.
    auto const loadKeepingNotations = [this]() {
      Site* const loaded = LoadWithMasthead("mu");
      // The load can give null, in which case there is no list to walk and the caller's assertion
      // reports it.
      if (loaded != nullptr)
        for (SiteMessageFile* file = loaded->FirstMessageFile(); file != nullptr; file = file->NextFile())
          static_cast<FakeFile*>(file)->notationCount = static_cast<FakeFile*>(file)->restoredRows;
      return loaded;
    };
    Site* site = Make("mu");
    // Added first, so it is listed after "a.fxf" and gets the highest number.
    FakeFile* const b = AddFile(*site, "b.fxf", "b");
    // The file saves no notations in any of the four cases. When it is side-lined, it has a
    // fingerprint to store instead.
    b->notationCount = 0;
    b->state.sideLined = c.sideLined;
    b->fingerprints = {SiteFingerprint{5}};
    AddFile(*site, "a.fxf", "a")->notationCount = 2;
    if (c.reloadBeforeGather) {
      SaveAndForget(site);
      site = loadKeepingNotations();
      ASSERT_NE(site, nullptr);
    } else {
      site->Save(42);
    }
    // The rest of the test needs b.fxf to hold the highest number. Otherwise the notation rows of
    // a.fxf would already keep that number from being given again.
    ASSERT_GT(Count("SELECT File_Id FROM MESSAGEFILE_INFO WHERE File_Name = 'b.fxf'"),
              Count("SELECT File_Id FROM MESSAGEFILE_INFO WHERE File_Name = 'a.fxf'"));
    // If the notation rows alone were searched for the highest number, the result would be that of
    // a.fxf, and this file would be given the number of b.fxf.
    AddFile(*site, "c.fxf", "c")->notationCount = 3;
    SaveAndForget(site);

    // Maps the last part of the path to the fake, so that files can be looked up whatever their
    // order in the list.
    auto const byName = [](Site const& loaded) {
      std::map<std::string, FakeFile*> files;
      for (SiteMessageFile* file = loaded.FirstMessageFile(); file != nullptr; file = file->NextFile()) {
        auto* const fake = static_cast<FakeFile*>(file);
        std::string const path(AsStringView(fake->location.Path()));
        files[path.substr(path.rfind('/') + 1)] = fake;
      }
      return files;
    };
    Site* loaded = nullptr;
    // The variable is declared outside the macro, because anything declared in the statement would
    // end with the block the macro puts around it.
    ASSERT_NO_THROW(loaded = loadKeepingNotations());
    ASSERT_NE(loaded, nullptr);
    std::map<std::string, FakeFile*> files = byName(*loaded);
    ASSERT_EQ(files.size(), 3u);
    // A set drops duplicates, so a size of 3 means that no two files share a number.
    EXPECT_EQ(std::set<std::uint32_t>({files["a.fxf"]->number, files["b.fxf"]->number, files["c.fxf"]->number}).size(),
              3u);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT File_Id) FROM MESSAGEFILE_INFO WHERE Site_Name = 'mu'"), 3);
    EXPECT_EQ(files["a.fxf"]->restoredRows, 2u);
    EXPECT_EQ(files["b.fxf"]->restoredRows, 0u);
    EXPECT_EQ(files["c.fxf"]->restoredRows, 3u);
    EXPECT_EQ(files["b.fxf"]->state.sideLined, c.sideLined);

    // Deleting by number would take the rows of c.fxf along if it shared the number of b.fxf. The
    // counts of 2 and 3 after the next load show that it does not.
    loaded->DeleteMessageFile(files["b.fxf"]);
    SaveAndForget(loaded);
    Site* reloaded = nullptr;
    ASSERT_NO_THROW(reloaded = loadKeepingNotations());
    ASSERT_NE(reloaded, nullptr);
    // The map is built anew, because its pointers led to files that were destroyed with the
    // previous site.
    files = byName(*reloaded);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files["a.fxf"]->restoredRows, 2u);
    EXPECT_EQ(files["c.fxf"]->restoredRows, 3u);
    // The same name serves all four cases, so the rows must go before the next one starts.
    Site::DeleteSite(reloaded);
  }
}

TEST_F(SiteRows, ASaveDropsTheRowsOfDeletedFiles) {
  Site* const site = Make("eps");
  AddFile(*site, "a.fxf", "a");
  FakeFile* const b = AddFile(*site, "b.fxf", "b");
  b->state.sideLined = true;
  b->fingerprints = {SiteFingerprint{4}};
  site->Save(42);
  // The number is read now, because DeleteMessageFile destroys the object that b points to.
  std::uint32_t const gone = b->FileNumber();
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SIDELINED_STATE WHERE File_Id = " + std::to_string(gone)), 1);
  // The first file in the list is b.fxf, since it was added last.
  site->DeleteMessageFile(site->FirstMessageFile());
  // The number waits in this list until a save has dropped its rows.
  EXPECT_EQ(site->DeletedFileNumbers().size(), 1u);
  site->Save(42);
  EXPECT_TRUE(site->DeletedFileNumbers().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SIDELINED_STATE WHERE File_Id = " + std::to_string(gone)), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGEFILE_INFO"), 1);
  // The two notation rows left are those of a.fxf, which the save must not touch.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NOTATION_FILE WHERE File_Id != " + std::to_string(gone)), 2);
}

// A save that fails after the deleted files' rows went is rolled back with them: the next save
// still knows those numbers and drops the rows, rather than leave them behind for good.
TEST_F(SiteRows, AFailedSaveKeepsTheDeletedFilesForTheNextSave) {
  Site* const site = Make("zeta");
  FakeFile* const a = AddFile(*site, "a.fxf", "a");
  a->notationCount = 2;
  FakeFile* const b = AddFile(*site, "b.fxf", "b");
  b->state.sideLined = true;
  b->fingerprints = {SiteFingerprint{4}};
  site->Save(42);
  // Both conditions are built while the files still exist, for use after they have been deleted.
  std::string const ofA = " WHERE Site_Name = 'zeta' AND File_Id = " + std::to_string(a->FileNumber());
  std::string const ofB = " WHERE Site_Name = 'zeta' AND File_Id = " + std::to_string(b->FileNumber());
  ASSERT_EQ(Count("SELECT COUNT(*) FROM NOTATION_FILE" + ofA), 2);
  ASSERT_EQ(Count("SELECT COUNT(*) FROM SIDELINED_STATE" + ofB), 1);
  site->DeleteMessageFile(a);
  site->DeleteMessageFile(b);
  ASSERT_EQ(site->DeletedFileNumbers().size(), 2u);

  // The site row is the last write of the transaction.
  Outside(
      "CREATE TRIGGER refuse_row BEFORE INSERT ON SITEDATA_INFO BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // No exception comes out. The failure shows in the changed flag, in the two numbers still
  // waiting and in the two notation rows that the rollback brought back.
  site->Save(42);
  EXPECT_TRUE(site->Changed());
  EXPECT_EQ(site->DeletedFileNumbers().size(), 2u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NOTATION_FILE" + ofA), 2);

  Outside("DROP TRIGGER refuse_row");
  // With the trigger gone, the same two numbers are used again and their rows disappear for good.
  site->Save(42);
  EXPECT_FALSE(site->Changed());
  EXPECT_TRUE(site->DeletedFileNumbers().empty());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM NOTATION_FILE" + ofA), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SIDELINED_STATE" + ofB), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGEFILE_INFO WHERE Site_Name = 'zeta'"), 0);
}

TEST_F(SiteRows, AMissingRowOrAnotherMastheadURLDeletesTheSite) {
  // No row at all: an empty row is converted, whose empty URL matches no masthead.
  Site* const ghost = LoadWithMasthead("ghost");
  EXPECT_EQ(ghost, nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 0);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("ghost"), nullptr);

  Site* const site = Make("zeta");
  std::string const folder = FolderOf(*site);
  SaveAndForget(site);
  // The row passes its check but the URLs differ. The outcome is a null result, not an exception,
  // and the site is removed from disk and store.
  EXPECT_EQ(LoadWithMasthead("zeta", true, "http://elsewhere.example/zeta"), nullptr);
  EXPECT_EQ(Site::FindSiteWithName("zeta"), nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 0);
  EXPECT_FALSE(PathExists(folder));
}

// Unlike a failed check, a masthead that is not relevant costs nothing on disk. The load throws
// and forgets the site in memory and in the site map, while its rows and its folder stay.
TEST_F(SiteRows, AMastheadNotRelevantKeepsRowsAndFiles) {
  Site* const site = Make("eta");
  AddFile(*site, "a.fxf", "a");
  std::string const folder = FolderOf(*site);
  SaveAndForget(site);
  EXPECT_THROW(LoadWithMasthead("eta", false), MastheadNotRelevant);
  EXPECT_EQ(Site::FindSiteWithName("eta"), nullptr);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("eta"), nullptr);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM MESSAGEFILE_INFO"), 1);
  EXPECT_TRUE(PathExists(folder + "/a.fxf"));
}

// The rows themselves are in order here; the load fails on what comes after them. The site is
// still removed as thoroughly as after a failed check.
TEST_F(SiteRows, FailuresBeyondTheRowsRemoveTheSite) {
  struct Case {
    char const* name;
    SiteType type;
    bool emptyMastheadURL;
  } const cases[] = {
      {"opsite", SiteType(true, 5, "op", "", false), false},  // an operator site needs its parent
      {"content", SiteType(), true},                         // a masthead without URL
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Site* const site = Make(c.name, c.type);
    std::string const folder = FolderOf(*site);
    SaveAndForget(site);
    // The fields are relevance, URL and masthead type. The operator site gets a matching URL, so
    // the parent it lacks is what makes it fail.
    m_masthead.facts = {true, c.emptyMastheadURL ? URL() : Url("http://relay.example/cgi-bin/" + std::string(c.name)), 1};
    EXPECT_THROW(Site::Load(c.name, nullptr, 42), FormatError);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 0);
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(SiteMapHolder::SearchForSiteName(c.name), nullptr);
  }
}

// A file of 4 GiB does not fit the row's 32-bit size; one byte less does.
TEST_F(SiteRows, AFileTooLongForItsRowFailsTheSave) {
  Site* const site = Make("theta");
  FakeFile* const file = AddFile(*site, "huge.fxf", "");
  std::string const path(AsStringView(file->location.Path()));
  // Extending the file with truncate sets its size without writing any data, so the test does not
  // have to produce 4 GiB of content.
  ASSERT_EQ(::truncate(path.c_str(), 4'294'967'295), 0);
  site->Save(42);
  EXPECT_FALSE(site->Changed());
  EXPECT_EQ(Count("SELECT File_Size FROM MESSAGEFILE_INFO"), 4'294'967'295);

  ASSERT_EQ(::truncate(path.c_str(), 4'294'967'296), 0);
  // The successful save cleared the flag. It is set again so that finding it still set below shows
  // that this save failed.
  site->SetChanged(true);
  site->Save(42);
  EXPECT_TRUE(site->Changed());
  EXPECT_NE(Log().find("ERROR saving the site theta"), std::string::npos);
  // The failed transaction left the rows of the previous save.
  EXPECT_EQ(Count("SELECT File_Size FROM MESSAGEFILE_INFO"), 4'294'967'295);
  // The form with two arguments shows the cause, which the other form turns into the log line
  // found above.
  EXPECT_THROW(site->Save(0, 42), RequiredValueWouldOverflow);
}

TEST_F(SiteRows, FixingGatherDatesSavesThroughTheStoreSaver) {
  SiteStoreSaver saver;
  // The saver is a local object, so it is unplugged again right after the call that uses it.
  Site::SetSaver(&saver);
  Site* const site = Make("kappa");
  site->Statistics().lastScheduled = AtSecond(1'700'000'000);
  site->FixInvalidGatherDates(42);
  Site::SetSaver(nullptr);
  EXPECT_FALSE(site->Changed());
  // The 0 in the row shows that the schedule was reset before the store was written, and not just
  // in memory.
  EXPECT_EQ(Count("SELECT Stats_LastScheduled FROM SITEDATA_INFO WHERE SiteName = 'kappa'"), 0);
}

TEST_F(SiteRows, ASiteWithoutEntryIsNotSaved) {
  Site* const site = Make("iota");
  // The site object lives on, but its site map entry is gone. Saving then writes no row and leaves
  // the site marked changed, without throwing.
  SiteMapHolder::SiteDeleted("iota");
  site->Save(42);
  EXPECT_TRUE(site->Changed());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 0);
}

// The budget paces every connection: it may stop a long statement, and a connection that waits
// for another gives up when the budget does.
class Budget : public CpuBudget {
 public:
  void Balance() override {
    // The call is counted before the limit is checked, so with 3 allowed the fourth call throws
    // and the count stands at 4.
    ++calls;
    if (calls > allowed) throw std::runtime_error("over budget");
  }
  int calls = 0;
  int allowed = 1'000'000'000;
};

TEST_F(SiteRows, TheBudgetPacesAndStopsStatementsAndWaits) {
  // The statement counts up to 200000 inside SQLite. It needs no table and runs long enough for
  // the budget to be called many times.
  constexpr char kLong[] = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) SELECT SUM(i) FROM n";
  SQLite::AutoDatabase database = Site::OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  Budget budget;
  Site::SetCpuBudget(&budget);
  SQLite::exec(database, kLong);
  EXPECT_GT(budget.calls, 100);
  // The limit lies five calls beyond those already made, while a full run takes more than 100, so
  // the second run is stopped early.
  budget.allowed = budget.calls + 5;
  // The budget's runtime_error does not come out as such; the caller sees the statement fail with
  // an SQLite error.
  EXPECT_THROW(SQLite::exec(database, kLong), SQLite::Error);

  budget.calls = 0;
  budget.allowed = 3;
  SQLite::AutoDatabase other = Site::OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  // Opening a connection runs statements that may call the budget, so the count starts again at 0
  // to cover the wait alone.
  budget.calls = 0;
  // This takes the write lock, so the other connection has to wait for it. Each try asks the
  // budget, and the fourth call makes it give up, hence the count of 4.
  SQLite::exec(other, "BEGIN IMMEDIATE");
  EXPECT_THROW(SQLite::exec(database, "BEGIN IMMEDIATE"), SQLite::Error);
  EXPECT_EQ(budget.calls, 4);
  SQLite::exec(other, "COMMIT");
  // The first connection was declared before the budget and so outlives it; the hook must be
  // cleared before the budget is destroyed.
  Site::SetCpuBudget(nullptr);
}

// A value of 0 is not bad, whereas 1 up to 883007999 is. The limit itself, 883008000, is already
// accepted.
TEST_F(SiteRows, DatesBeforeTheFirstAgentAreBad) {
  struct Case {
    std::uint64_t seconds;
    bool bad;
  } const cases[] = {{0, false}, {1, true}, {883'007'999, true}, {883'008'000, false}, {1'700'000'000, false}};
  for (Case const& c : cases) EXPECT_EQ(Site::IsBadDate(c.seconds), c.bad) << c.seconds;
}

}  // namespace

}  // namespace site_persistence_test
