/*
 * Exercises the in-memory list of sites and the start-up pass that fills it from the site folders,
 * the SQLite store and old site data files. Tests lay out folders and rows through the Holder
 * fixture, call FindAll and then look at the list, the recorded reports and what is left on disk.
 * The list and its change counter are static state, so counter checks compare with a value taken
 * earlier in the same test. FindAll answers false when a site could not be read; dropping a
 * duplicate does not count as such. The last test covers the stored allow-list.
 */
#include "Client/Sites/Store/SiteMapHolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Client/Sites/Store/SiteDataSchema.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersionBinder.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace site_map_holder_test {

namespace {

URL Url(std::string const& text) { return URL(UTF8Ref(text)); }

std::string Le32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}
// The length counts the closing zero, so "reply" is written with length 6.
std::string Text(std::string const& text) { return "[" + Le32(static_cast<std::uint32_t>(text.size() + 1)) + "]" + text + '\0'; }

struct Legacy {
  std::string version = ">Version 1.1.6";
  std::string type = ">Corvane Remote Site";
  std::string url = "http://relay.example/legacy";
  std::uint32_t position = 3;
  std::uint32_t start = 1000, last = 2000, scheduled = 3000;
  std::uint32_t option = 1, user = 60, publisher = 120, current = 9;
  std::string many = "1,2";

  // Writes the leading fields and then goes straight to ">LastCountedtag", with no statistics or
  // message files between. That is enough here, because the start-up pass takes only the fields up
  // to the versions.
  std::string Bytes() const {
    std::string bytes = Text(">ZaravozureDazuza Site Data File") + Text(version) + Text(type) + Text(url) +
                        Le32(position) + Text("reply") + Le32(start) + Le32(last) + Le32(scheduled) + Le32(option) +
                        Le32(user) + Le32(publisher) + Le32(current);
    // Versions are compared as text, which works while each part is a single digit. From 1.1.0 on,
    // the many-component version is part of the file.
    if (version >= ">Version 1.1.0") bytes += Text(many);
    return bytes + Text(">LastCountedtag") + Le32(0);
  }
};

// Defaults describe a row that reads well, so a test names only the fields it cares about. Columns
// that Insert does not list, CheckValue among them, stay NULL, and the start-up pass accepts such
// a row.
struct Row {
  std::string name;
  std::string version = ">Version 1.1.8";
  std::string type = ">Corvane Remote Site";
  std::string url;
  std::int64_t position = 0;
  std::int64_t start = 100, last = 200;
  std::int64_t option = 2, user = 600, publisher = 1200, current = 4;
  ManyVersion many;
};

class Holder : public zln_test::SiteStoreFolder {
 protected:
  // Creates the store with its tables when it is not there yet. Insert and Count both come through
  // here, so a test about a missing store has to look at the file with Exists and not use them.
  SQLite::AutoDatabase OpenDb() {
    SQLite::AutoDatabase db = OpenSQLiteDatabase(FileLocation(UTF8Ref(Data("SiteData.db"))), TimeInterval(INT64_MIN),
                                                 ReadWriteConnection);
    CreateSiteDataSchema(db);
    return db;
  }
  void Insert(Row const& row) {
    SQLite::AutoDatabase db = OpenDb();
    SQLite::AutoStmt insert = SQLite::prepare(
        db,
        "INSERT INTO SITEDATA_INFO (SiteName, SiteVersion, SiteType, SiteURL, Position, Stats_StartDate, "
        "Stats_LastDate, ScheduleOption, ScheduleUserRepeat, SchedulePublisherRepeat, CurrentVersion, "
        "CurrentManyVersion) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Parameters count from 1 and the index runs on through both loops: four texts take 1 to 4,
    // seven numbers take 5 to 11, and the many-component version is left with 12.
    int i = 1;
    for (std::string const* text : {&row.name, &row.version, &row.type, &row.url})
      SQLite::bind_text(insert, i++, text->data(), static_cast<int>(text->size()), SQLite::TransientDestructor());
    for (std::int64_t value : {row.position, row.start, row.last, row.option, row.user, row.publisher, row.current})
      SQLite::bind_int64(insert, i++, value);
    SQLite::Binder<ManyVersion>::Bind(insert, i, row.many);
    SQLite::Stepper(insert).step();
  }
  std::int64_t Count(char const* sql) {
    SQLite::AutoDatabase db = OpenDb();
    SQLite::AutoStmt statement = SQLite::prepare(db, sql);
    SQLite::Stepper stepper(statement);
    EXPECT_EQ(stepper.step(), SQLite::kRow);
    return SQLite::column_int64(statement, 0);
  }
  // A site folder with its row.
  void SiteWithRow(Row row) {
    MakeFolder(row.name);
    if (row.url.empty()) row.url = "http://relay.example/" + row.name;
    Insert(row);
  }
  // Walks the list in its own order, so comparing the result also checks the sorting.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (SiteMap* entry = SiteMapHolder::List(); entry != nullptr; entry = entry->next) names.push_back(entry->name);
    return names;
  }
  // Cleanup is on unless a test says otherwise, so by default the pass deletes folders and rows it
  // has no use for.
  bool FindAll(bool cleanup = true) { return SiteMapHolder::FindAll(cleanup, nullptr, Recorder()); }
};

// ---------------------------------------------------------------------------------------------
// The list.

TEST_F(Holder, KeepsEntriesByPositionThenName) {
  // The counter is static and may already have moved, so only the difference counts: three
  // additions, three steps.
  std::uint32_t const before = SiteMapHolder::GetInstance();
  for (auto const& [position, name] : std::vector<std::pair<std::uint32_t, std::string>>{{2, "b"}, {1, "c"}, {1, "a"}})
    SiteMapHolder::SiteAdded(FileLocation(), name, Url("http://x/" + name), SiteType(), position, Instant(), Instant(),
                             kSchedulePublisher, 0, ManyVersion(), 0, 0);
  std::vector<std::pair<std::uint32_t, std::string>> order;
  for (SiteMap* entry = SiteMapHolder::List(); entry != nullptr; entry = entry->next)
    order.emplace_back(entry->position, entry->name);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint32_t, std::string>>{{1, "a"}, {1, "c"}, {2, "b"}}));
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 3);
}

// The name is matched without regard to case. When URL and type agree as well, the call hands back
// the old entry untouched: position stays 5 although 1 is passed, version stays 0, and the counter
// does not move.
TEST_F(Holder, AKnownNameWithTheSameURLAndTypeKeepsItsEntry) {
  SiteMap* const first = SiteMapHolder::SiteAdded(FileLocation(), "Site", Url("http://x/s"), SiteType(), 5, Instant(),
                                                   Instant(), kSchedulePublisher, 0, ManyVersion(), 0, 0);
  std::uint32_t const before = SiteMapHolder::GetInstance();
  SiteMap* const again = SiteMapHolder::SiteAdded(FileLocation(), "site", Url("http://x/s"), SiteType(), 1, Instant(),
                                                  Instant(9), kSchedulePublisher, 3, ManyVersion(), 0, 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->position, 5u);
  EXPECT_EQ(again->version, 0u);
  EXPECT_EQ(SiteMapHolder::GetInstance(), before);

  // Another type replaces it: one removal and one addition.
  SiteMapHolder::SetCurrentSite(first);
  SiteMap* const replaced = SiteMapHolder::SiteAdded(FileLocation(), "site", Url("http://x/s"),
                                                     SiteType(std::string_view(">Master Action Site")), 1, Instant(),
                                                     Instant(), kSchedulePublisher, 3, ManyVersion(), 0, 0);
  EXPECT_EQ(replaced->position, 1u);
  EXPECT_EQ(replaced->name, "site");
  EXPECT_EQ(Names(), std::vector<std::string>{"site"});
  // A replacement moves the counter by two, one for the removal and one for the addition. The new
  // entry also takes the new spelling of the name.
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 2);
  EXPECT_EQ(SiteMapHolder::GetCurrentSite(), nullptr);
  // So does another URL.
  EXPECT_NE(SiteMapHolder::SiteAdded(FileLocation(), "SITE", Url("http://x/t"), replaced->type, 1, Instant(),
                                     Instant(), kSchedulePublisher, 3, ManyVersion(), 0, 0),
            replaced);
  EXPECT_EQ(Names(), std::vector<std::string>{"SITE"});
}

TEST_F(Holder, RemovalsCountAndNamedSettersReachTheEntry) {
  SiteMapHolder::SiteAdded(FileLocation(), "a", Url("http://x/a"), SiteType(), 0, Instant(), Instant(),
                           kSchedulePublisher, 0, ManyVersion(), 0, 0);
  // The setters find the entry by name whatever the case: "A" reaches the entry added as "a".
  SiteMapHolder::SetGatherState("A", Instant(7), 3, ManyVersion{1, 2});
  SiteMapHolder::SetStartDate("A", Instant(5));
  // The entry is found by its old URL and given the new one. The new URL is stored as written,
  // with %41, and only SiteLocatorDecoded turns that into "A"; the search below works on the
  // stored form.
  SiteMapHolder::SetSiteLocator(Url("http://x/a"), Url("http://x/%41"));
  SiteMap const* entry = SiteMapHolder::SearchForSiteName("a");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->lastGatherTime, Instant(7));
  EXPECT_EQ(entry->version, 3u);
  EXPECT_EQ(entry->manyVersion[1], 2u);
  EXPECT_EQ(entry->subscribeTime, Instant(5));
  EXPECT_EQ(entry->SiteLocatorDecoded(), "http://x/A");
  EXPECT_EQ(SiteMapHolder::Search().SearchForSiteLocator("http://x/%41"), std::optional<std::string>("a"));
  EXPECT_TRUE(SiteMapHolder::Search().SearchForSiteName("A"));
  // Every letter, "A" to "Z", matches across case; nothing else does.
  SiteMapHolder::SiteAdded(FileLocation(), "az_AZ", Url("http://x/z"), SiteType(), 0, Instant(), Instant(),
                           kSchedulePublisher, 0, ManyVersion(), 0, 0);
  EXPECT_NE(SiteMapHolder::SearchForSiteName("AZ_az"), nullptr);
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("az-AZ"), nullptr);
  SiteMapHolder::SiteDeleted("az_az");
  std::uint32_t const before = SiteMapHolder::GetInstance();
  // Removing a name that is not in the list leaves the counter alone, so the counter moves only
  // when the list changes.
  SiteMapHolder::SiteDeleted("unknown");
  EXPECT_EQ(SiteMapHolder::GetInstance(), before);
  SiteMapHolder::SiteDeleted("A");
  EXPECT_EQ(SiteMapHolder::GetInstance(), before + 1);
  EXPECT_EQ(SiteMapHolder::List(), nullptr);
  EXPECT_FALSE(SiteMapHolder::Search().SearchForSiteName("a"));
}

// ---------------------------------------------------------------------------------------------
// The start-up pass.

TEST_F(Holder, AnEmptyDataFolderGivesAnEmptyListAndNoDatabase) {
  // With no folders there is nothing to fail, so the answer is true. The pass must not create a
  // store just by looking for one.
  EXPECT_TRUE(FindAll());
  EXPECT_EQ(SiteMapHolder::List(), nullptr);
  EXPECT_FALSE(Exists("SiteData.db"));
}

TEST_F(Holder, ADatabaseThatChecksOkPassesOnce) {
  SiteWithRow({.name = "s"});
  EXPECT_TRUE(FindAll());
  EXPECT_TRUE(Reported("SiteDataDb", "File check OK.", 1000));
  EXPECT_EQ(Names(), std::vector<std::string>{"s"});
  // Forgets the first pass's reports, so the line after the second pass shows that a check that
  // passed is not run again.
  m_reports.clear();
  EXPECT_TRUE(FindAll());
  EXPECT_FALSE(Reported("SiteDataDb", "File check OK.", 1000));
}

TEST_F(Holder, AFileThatIsNoDatabaseIsMovedAside) {
  // 4096 bytes of 'g' have no SQLite header. The file is moved to the .bak name, taking the place
  // of the older copy, and with no site folder to fail on the pass still answers true.
  Write("SiteData.db", std::string(4096, 'g'));
  Write("SiteData.db.bak", "older copy");
  EXPECT_TRUE(FindAll());
  EXPECT_TRUE(ReportedStart("SiteDataDb", "Error while accessing the SQLite DB: ", 2));
  EXPECT_FALSE(Exists("SiteData.db"));
  EXPECT_EQ(Read("SiteData.db.bak"), std::string(4096, 'g'));
}

TEST_F(Holder, ADamagedDatabaseIsMovedAsideWithTheCheckResult) {
  {
    SQLite::AutoDatabase db = OpenDb();
    SQLite::exec(db, "CREATE TABLE filler (b TEXT)");
    for (int i = 0; i < 200; ++i)
      SQLite::exec(db, "INSERT INTO filler VALUES ('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx')");
  }
  std::string bytes = Read("SiteData.db");
  std::size_t const page = 4096;
  bool damaged = false;
  // Starts at the second page because the first one begins with the file header, not with the page
  // type. The loop stops after one damaged page.
  for (std::size_t at = page; at + page <= bytes.size() && !damaged; at += page) {
    if (bytes[at] == 13) {  // a table leaf: its fragmented byte count no longer adds up
      bytes[at + 7] = 50;
      damaged = true;
    }
  }
  // Guards the test itself: if no leaf page was found, the store is still intact and the checks
  // below would mean nothing.
  ASSERT_TRUE(damaged);
  Write("SiteData.db", bytes);
  EXPECT_TRUE(FindAll());
  EXPECT_TRUE(Reported("SiteDataDb", "File corrupted: reset it.", 2));
  EXPECT_TRUE(ReportedStart("SiteDataDb", "quick_check result: *** in database main ***", 1000));
  EXPECT_FALSE(Exists("SiteData.db"));
  // The copy moved aside must equal the damaged file byte for byte; the check does not repair or
  // change it.
  EXPECT_EQ(Read("SiteData.db.bak"), bytes);
}

TEST_F(Holder, ReadsSiteFoldersButNotReservedOnes) {
  SiteWithRow({.name = "__ok1", .position = 2, .option = 3, .user = 7, .publisher = 8, .current = 11,
               .many = ManyVersion{4, 5}});
  // This folder has a good row but a reserved name. It is left out of the list without counting as
  // a failure, and cleanup leaves it on disk. "__ok1" begins with the same two underscores and is
  // still read.
  SiteWithRow({.name = "__x"});
  Write("plainfile", "not a folder");
  std::vector<std::pair<std::string, std::string>> located;
  EXPECT_TRUE(SiteMapHolder::FindAll(true, [&](URL const& url, std::string const& name) {
    located.emplace_back(std::string(AsStringView(url.UText())), name);
  }, Recorder()));
  EXPECT_EQ(Names(), std::vector<std::string>{"__ok1"});
  EXPECT_EQ(located, (std::vector<std::pair<std::string, std::string>>{{"http://relay.example/__ok1", "__ok1"}}));
  SiteMap const* entry = SiteMapHolder::List();
  EXPECT_EQ(entry->position, 2u);
  // Rows hold whole seconds and Instant takes microseconds, so the row's 100 becomes 100'000'000.
  EXPECT_EQ(entry->subscribeTime, Instant(100'000'000));
  EXPECT_EQ(entry->lastGatherTime, Instant(200'000'000));
  EXPECT_EQ(entry->scheduleOption, kScheduleDisabled);
  EXPECT_EQ(entry->userRepeat, 7u);
  EXPECT_EQ(entry->publisherRepeat, 8u);
  EXPECT_EQ(entry->version, 11u);
  EXPECT_EQ(entry->manyVersion[0], 4u);
  EXPECT_EQ(entry->manyVersion[1], 5u);
  EXPECT_TRUE(Exists("__x"));
}

TEST_F(Holder, AnImportedRowReadsLikeACurrentOne) {
  // A 1.1.7 row can be read in place, without a transform first. The cases further down show that
  // a 1.1.6 row cannot.
  SiteWithRow({.name = "imported", .version = ">Version 1.1.7", .type = ">Custom Site:t"});
  EXPECT_TRUE(FindAll());
  ASSERT_EQ(Names(), std::vector<std::string>{"imported"});
  EXPECT_TRUE(SiteMapHolder::List()->type == SiteType(std::string_view(">Custom Site:t")));
}

// The folder "bad" gets a row only when hasRow is set and a site data file only when legacy has
// content. With neither, it is a bare folder.
struct UnreadableCase {
  char const* label;
  Row row;
  bool hasRow;
  std::string legacy;
};

// GoogleTest finds this by its name and argument type and prints the label. Without it, a failing
// case would be shown as raw bytes.
void PrintTo(UnreadableCase const& c, std::ostream* out) { *out << c.label; }

class Unreadable : public Holder, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(Unreadable, DropsTheSiteAndDeletesItsFolderWithCleanup) {
  UnreadableCase const& c = GetParam();
  SiteWithRow({.name = "good"});
  MakeFolder("bad/__Local");
  if (c.hasRow) Insert(c.row);
  if (!c.legacy.empty()) Write("bad/__Local/SiteData", c.legacy);
  // The pass without cleanup has to come first, since the second one deletes the folder. It
  // already answers false, but it neither reports the site nor touches the disk.
  EXPECT_FALSE(FindAll(false));
  EXPECT_TRUE(Exists("bad"));
  EXPECT_FALSE(Reported("MessageLoadSiteFailed", "bad", 2));
  EXPECT_FALSE(FindAll(true));
  EXPECT_EQ(Names(), std::vector<std::string>{"good"});
  EXPECT_TRUE(Reported("MessageLoadSiteFailed", "bad", 2));
  EXPECT_FALSE(Exists("bad"));
  EXPECT_TRUE(Exists("good"));
}

Legacy LegacyWith(std::string version) {
  Legacy legacy;
  legacy.version = std::move(version);
  return legacy;
}

INSTANTIATE_TEST_SUITE_P(
    Sites, Unreadable,
    ::testing::Values(
        UnreadableCase{"NoRowNoFile", {}, false, ""},
        UnreadableCase{"OlderRowBesideALegacyFile", {.name = "bad", .version = ">Version 1.1.6"}, true,
                       Legacy().Bytes()},
        UnreadableCase{"UnknownRowVersion", {.name = "bad", .version = ">Version 1.1.9"}, true, ""},
        UnreadableCase{"PositionOutOfRange", {.name = "bad", .url = "http://x/bad", .position = 1ll << 32}, true, ""},
        UnreadableCase{"RepeatOutOfRange", {.name = "bad", .url = "http://x/bad", .user = -1}, true, ""},
        // Dates are whole seconds of 32 bits, as every writer stores them.
        UnreadableCase{
            "StartDateOutOfRange", {.name = "bad", .url = "http://x/bad", .start = 1ll << 62}, true, ""},
        UnreadableCase{"LastDateNegative", {.name = "bad", .url = "http://x/bad", .last = -1}, true, ""},
        UnreadableCase{"LegacyTooOld", {}, false, LegacyWith(">Version 1.0.4").Bytes()},
        UnreadableCase{"LegacyWrongTag", {}, false, Text(">Other File") + Text(">Version 1.1.6")},
        UnreadableCase{"LegacyCutShort", {}, false, Legacy().Bytes().substr(0, 100)},
        UnreadableCase{"LegacyTextTooLong", {}, false,
                       Text(">ZaravozureDazuza Site Data File") + Text(">Version 1.1.6") + Text(std::string(1100, 't'))},
        // 1023 bytes and the closing zero: one byte past the limit.
        UnreadableCase{"LegacyTextPastTheLimit", {}, false,
                       Text(">ZaravozureDazuza Site Data File") + Text(">Version 1.1.6") + Text(std::string(1023, 't'))},
        UnreadableCase{"LegacyNoOpeningBracket", {}, false, Legacy().Bytes().substr(1)},
        UnreadableCase{"LegacyNoClosingBracket", {}, false, "[" + Le32(3) + "x" + Legacy().Bytes().substr(6)}));

TEST_F(Holder, ALegacyTextJustBelowTheLimitIsRead) {
  Legacy legacy;
  // The fixed part of the URL is 21 characters, so the whole is 1022 and takes 1023 bytes with its
  // closing zero. One more character makes 1024, which the case LegacyTextPastTheLimit shows to be
  // refused.
  legacy.url = "http://relay.example/" + std::string(1022 - 21, 'u');
  MakeFolder("long/__Local");
  Write("long/__Local/SiteData", legacy.Bytes());
  EXPECT_TRUE(FindAll());
  ASSERT_EQ(Names(), std::vector<std::string>{"long"});
  EXPECT_EQ(SiteMapHolder::List()->url.Bytes().size(), 1022u);
}

TEST_F(Holder, WithoutADatabaseUnreadableFoldersStillGo) {
  // A store that does not exist differs from one that cannot be opened. Here the folder has
  // neither row nor file for certain, so cleanup may delete it, and no opening error is reported.
  MakeFolder("bad");
  EXPECT_FALSE(FindAll());
  EXPECT_FALSE(Exists("bad"));
  EXPECT_TRUE(Reported("MessageLoadSiteFailed", "bad", 2));
  EXPECT_FALSE(ReportedStart("SiteDataDb", "Cannot open", 2));
  EXPECT_FALSE(Exists("SiteData.db"));
}

TEST_F(Holder, ReadsTheLocatorOfALegacyFile) {
  MakeFolder("old/__Local");
  Write("old/__Local/SiteData", Legacy().Bytes());
  Legacy early = LegacyWith(">Version 1.0.5");
  early.url = "http://relay.example/early";
  early.type = ">Mailbox Site";
  MakeFolder("early/__Local");
  Write("early/__Local/SiteData", early.Bytes());
  EXPECT_TRUE(FindAll());
  // Both files have position 3, so the name decides the order.
  ASSERT_EQ(Names(), (std::vector<std::string>{"early", "old"}));
  SiteMap const* old = SiteMapHolder::SearchForSiteName("old");
  EXPECT_EQ(old->url, Url("http://relay.example/legacy"));
  EXPECT_EQ(old->position, 3u);
  EXPECT_EQ(old->subscribeTime, Instant(1000'000'000));
  EXPECT_EQ(old->lastGatherTime, Instant(2000'000'000));
  EXPECT_EQ(old->scheduleOption, kScheduleCustom);
  EXPECT_EQ(old->userRepeat, 60u);
  EXPECT_EQ(old->publisherRepeat, 120u);
  EXPECT_EQ(old->version, 9u);
  EXPECT_EQ(old->manyVersion[0], 1u);
  EXPECT_EQ(old->manyVersion[1], 2u);
  SiteMap const* first = SiteMapHolder::SearchForSiteName("early");
  EXPECT_TRUE(first->type.IsMailbox());
  // Version 1.0.5 has no many-component version in the file, and the entry's version is left at
  // zero.
  EXPECT_EQ(first->manyVersion[0], 0u);
  // A row, when there is one, is read instead of the file.
  SiteMapHolder::ReleaseAll();
  Insert({.name = "old", .url = "http://relay.example/row"});
  EXPECT_TRUE(FindAll());
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("old")->url, Url("http://relay.example/row"));
}

TEST_F(Holder, ALegacyFileMayEndOnItsLastNumber) {
  // A file of a version without many-component versions, cut right after the current version:
  // the last four bytes are the number, and nothing follows.
  Legacy early = LegacyWith(">Version 1.0.5");
  std::string const bytes = early.Bytes();
  // Takes off the closing text, 22 bytes, and its four-byte number, 26 in all, so the file ends
  // with the current version.
  std::string const cut = bytes.substr(0, bytes.size() - Text(">LastCountedtag").size() - 4);
  ASSERT_EQ(cut.substr(cut.size() - 4), Le32(9));
  MakeFolder("cut/__Local");
  Write("cut/__Local/SiteData", cut);
  EXPECT_TRUE(FindAll());
  ASSERT_EQ(Names(), std::vector<std::string>{"cut"});
  EXPECT_EQ(SiteMapHolder::SearchForSiteName("cut")->version, 9u);
}

TEST_F(Holder, OfTwoFoldersWithOneURLTheLaterGatherWins) {
  // The latest gather, 200, is neither first nor last by name. The winner therefore has to
  // displace an earlier entry and hold against a later one, which taking simply the first or the
  // last folder would not do.
  SiteWithRow({.name = "a", .url = "http://relay.example/same", .last = 100});
  SiteWithRow({.name = "b", .url = "http://relay.example/same", .last = 200});
  SiteWithRow({.name = "c", .url = "http://relay.example/same", .last = 150});
  EXPECT_TRUE(FindAll());
  EXPECT_EQ(Names(), std::vector<std::string>{"b"});
  EXPECT_FALSE(Exists("a"));
  EXPECT_FALSE(Exists("c"));
  EXPECT_TRUE(Exists("b"));
}

TEST_F(Holder, AURLThatIsNotASCIIIsComparedByItsBytes) {
  // The two folders share a URL with a two-byte UTF-8 character and have the same default dates,
  // so "a" is kept as the first listed. Folder "b" has its own URL and must survive.
  SiteWithRow({.name = "a", .url = "http://relay.example/\xc3\xa9"});
  SiteWithRow({.name = "b", .url = "http://relay.example/b"});
  SiteWithRow({.name = "c", .url = "http://relay.example/\xc3\xa9"});
  EXPECT_TRUE(FindAll());
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SiteMapHolder::SearchForSiteLocator(Url("http://relay.example/x")), nullptr);
  EXPECT_EQ(SiteMapHolder::Search().SearchForSiteLocator("http://relay.example/\xc3\xa9"),
            std::optional<std::string>("a"));
}

TEST_F(Holder, OfTwoFoldersWithOneURLAndOneDateTheFirstListedWins) {
  SiteWithRow({.name = "x1", .url = "http://relay.example/same", .last = 100});
  SiteWithRow({.name = "x2", .url = "http://relay.example/same", .last = 100});
  // Without cleanup the loser is missing from the list but its folder stays. The next pass decides
  // the same way and then deletes it.
  EXPECT_TRUE(FindAll(false));
  EXPECT_EQ(Names(), std::vector<std::string>{"x1"});
  EXPECT_TRUE(Exists("x2"));
  EXPECT_TRUE(FindAll(true));
  EXPECT_EQ(Names(), std::vector<std::string>{"x1"});
  EXPECT_FALSE(Exists("x2"));
}

TEST_F(Holder, CleanupRemovesTheRowsOfVanishedSitesAndCompacts) {
  SiteWithRow({.name = "kept"});
  Insert({.name = "gone", .url = "http://relay.example/gone"});
  {
    SQLite::AutoDatabase db = OpenDb();
    for (char const* table : {"MESSAGEFILE_INFO", "NOTATION_FILE", "SIDELINED_STATE"}) {
      for (char const* site : {"kept", "gone"}) {
        std::string const sql = std::string("INSERT INTO ") + table + " (Site_Name, File_Id) VALUES ('" + site + "', 1)";
        SQLite::exec(db, sql.c_str());
      }
    }
    // Filling a table and emptying it again leaves free pages in the file, which the later check
    // on freelist_count needs in order to see that the file was compacted.
    SQLite::exec(db, "CREATE TABLE filler (b BLOB)");
    SQLite::exec(db, "INSERT INTO filler VALUES (zeroblob(200000))");
    SQLite::exec(db, "DELETE FROM filler");
  }
  EXPECT_GT(Count("PRAGMA freelist_count"), 0);
  // Without cleanup the row of the vanished site is left alone, so both rows are still counted.
  EXPECT_TRUE(FindAll(false));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO"), 2);
  EXPECT_TRUE(FindAll(true));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteName = 'gone'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteName = 'kept'"), 1);
  // The other three tables name the site in Site_Name, not SiteName, and need their own deletes.
  // Counting the rows of "kept" as well shows that the deletes are limited to the vanished site.
  for (char const* table : {"MESSAGEFILE_INFO", "NOTATION_FILE", "SIDELINED_STATE"}) {
    EXPECT_EQ(Count((std::string("SELECT COUNT(*) FROM ") + table + " WHERE Site_Name = 'gone'").c_str()), 0) << table;
    EXPECT_EQ(Count((std::string("SELECT COUNT(*) FROM ") + table + " WHERE Site_Name = 'kept'").c_str()), 1) << table;
  }
  EXPECT_EQ(Count("PRAGMA freelist_count"), 0);
}

TEST_F(Holder, AStoreThatCannotBeOpenedDeletesNoFolderUntilItCanBe) {
  SiteWithRow({.name = "s1"});
  MakeFolder("s2");
  SiteWithRow({.name = "d1", .url = "http://relay.example/same", .last = 1});
  SiteWithRow({.name = "d2", .url = "http://relay.example/same", .last = 2});
  // This pass also gets the file check done, which later passes do not repeat, so the next failure
  // comes from opening the store.
  EXPECT_FALSE(FindAll());  // the check passes; s2 has no row and no file
  EXPECT_FALSE(Exists("s2"));
  EXPECT_FALSE(Exists("d1"));
  MakeFolder("s3");
  SiteWithRow({.name = "d3", .url = "http://relay.example/same", .last = 3});

  // The store is there but cannot be opened for reading and writing.
  std::filesystem::rename(Data("SiteData.db"), Data("saved.db"));
  // A folder under the store's name exists but cannot be opened as a database, which tells this
  // case apart from a store that is simply missing.
  MakeFolder("SiteData.db");
  m_reports.clear();
  EXPECT_FALSE(FindAll());
  EXPECT_TRUE(ReportedStart("SiteDataDb", "Cannot open SiteData.db for reading and writing (", 2));
  // While the store cannot be read, a folder without a row looks the same as one whose row is out
  // of reach. So nothing is deleted, not even s3, which has no row, or d2, which has lost to d3.
  for (char const* folder : {"s1", "s3", "d2", "d3"}) EXPECT_TRUE(Exists(folder)) << folder;

  // The next start finds it again.
  std::filesystem::remove(Data("SiteData.db"));
  std::filesystem::rename(Data("saved.db"), Data("SiteData.db"));
  // With the store back, the held-over decisions are made: s3 has neither row nor file and makes
  // the answer false, and d2 gives way to d3, gathered at 3 against 2.
  EXPECT_FALSE(FindAll());
  EXPECT_EQ(Names(), (std::vector<std::string>{"d3", "s1"}));
  EXPECT_FALSE(Exists("s3"));
  EXPECT_FALSE(Exists("d2"));
}

// ---------------------------------------------------------------------------------------------
// The administrator's allow-list.

TEST_F(Holder, RefreshingTheAllowListReplacesTheStoredSetAndAnswersThePreviousOne) {
  using Set = std::set<std::string>;
  EXPECT_EQ(SiteMapHolder::RefreshAllowedSites({"http://a.example/", "http://b.example/"}), Set{});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ALLOWED_SITES"), 2);
  // The answer is the set stored before the call, so each call checks what the one before it
  // wrote. "NONE" is stored as an ordinary entry.
  EXPECT_EQ(SiteMapHolder::RefreshAllowedSites({"NONE"}), (Set{"http://a.example/", "http://b.example/"}));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ALLOWED_SITES WHERE SiteURL = 'NONE'"), 1);
  EXPECT_EQ(SiteMapHolder::RefreshAllowedSites({}), Set{"NONE"});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ALLOWED_SITES"), 0);
  // The set is stored in the file, not only in the connection.
  Site::CloseSiteDataDb();
  // Closing the connection first forces the set to be read from the file again, so an uncommitted
  // change would be missed here.
  EXPECT_EQ(SiteMapHolder::RefreshAllowedSites({"http://c.example/"}), Set{});
  Site::CloseSiteDataDb();
  EXPECT_EQ(SiteMapHolder::RefreshAllowedSites({}), Set{"http://c.example/"});
}

}  // namespace

}  // namespace site_map_holder_test
