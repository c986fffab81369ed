/*
 * Checks how old site data files are brought forward, first through the converter alone on bytes
 * built in memory, then through Site::Load and the row transform on real folders and a SQLite
 * store. LegacyFile builds the input, Convert runs it, and the output is compared with bytes
 * assembled separately through Bytes. SiteDataFiles registers a fake content store and masthead
 * loader as shared static state, so they must be set before a load and cleared afterwards. The
 * fake's conversions list shows which stages ran, in which order and with which notation layout.
 */
#include "Client/Sites/Store/SiteDataMigration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteDataRow.h"
#include "Client/Sites/Store/SiteSchedule.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileName.h"
#include "tests/Client/Sites/Store/SiteContentDoubles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace site_data_migration_test {

namespace {

using zln_test::BitwiseCrc32Bzip2;
using zln_test::LittleEndian;

constexpr char kUrl[] = "http://relay.example/cgi-bin/old";

// The file format's items, built by the test itself.
struct Bytes {
  std::string s;
  // A text is '[', a four-byte length, ']', the characters and a closing zero, and the length
  // counts that zero: "a.fxf" is stored with length 6.
  Bytes& Text(std::string const& text) {
    s += "[" + LittleEndian(text.size() + 1, 4) + "]" + text + std::string(1, '\0');
    return *this;
  }
  Bytes& U32(std::uint32_t value) { return Raw(LittleEndian(value, 4)); }
  Bytes& U16(std::uint16_t value) { return Raw(LittleEndian(value, 2)); }
  Bytes& U8(std::uint8_t value) { return Raw(LittleEndian(value, 1)); }
  Bytes& U64(std::uint64_t value) { return Raw(LittleEndian(value, 8)); }
  // A bracketed name has no closing zero and its length counts the characters alone, so "a.fxf"
  // has length 5 here against 6 in Text. Writing one form where the other is read puts the reader
  // out of step for the rest of the file.
  Bytes& Bracketed(std::string const& name) { return Raw("[" + LittleEndian(name.size(), 4) + "]" + name); }
  Bytes& Raw(std::string const& bytes) {
    s += bytes;
    return *this;
  }
};

std::string Notations(std::uint32_t count) {
  std::string stream = LittleEndian(count, 4);
  for (std::uint32_t i = 0; i < count; ++i) stream += zln_test::Record(40, i);
  return stream;
}

// Fingerprints are written without a length in front, so this must stay 16 bytes or the fields
// after it no longer line up.
std::string const kFingerprint(16, '\x5a');

// The flags only steer what LegacyFile writes. Nothing ties them to the version text, so a test
// has to pair them the way the converter reads that version.
struct Layout {
  char const* version;
  bool hasMany;
  bool hasOrigin;
  bool bracketed;
};

// A file of the layout with two message files: "a.fxf" with one notation, dated `date`, and
// "b.fxf" side-lined with one fingerprint.
std::string LegacyFile(Layout const& layout, std::uint32_t date = 1'650'000'000) {
  Bytes b;
  b.Text(">ZaravozureDazuza Site Data File").Text(layout.version).Text(">Corvane Remote Site").Text(kUrl).U32(3).Text("");
  // Start, last and last scheduled date, then the schedule's option and two repeat intervals, then
  // the current version, 5. Some tests search for these values in the output, so changing one here
  // means changing it there.
  b.U32(1'600'000'000).U32(1'700'000'000).U32(0).U32(0).U32(86'400).U32(86'400).U32(5);
  if (layout.hasMany) b.Text("1,0,2");
  b.U64(10).U32(2).U8(1).U8(0).U32(0).U32(0);
  b.U32(2);
  layout.bracketed ? b.Bracketed("a.fxf") : b.Text("a.fxf");
  // Size 3 agrees with the three bytes "abc" that PlaceLegacyFile writes as a.fxf.
  b.U32(3).U32(date).U32(0).Raw(Notations(1));
  layout.bracketed ? b.Bracketed("b.fxf") : b.Text("b.fxf");
  // After the size and the date come the bits, 2, and the number of fingerprints, 1. The refusal
  // test searches for exactly this pair followed by the fingerprint in order to patch the count.
  b.U32(1).U32(0).U32(2).U32(1).Raw(kFingerprint);
  // The origin's components take 16 bits each here and 32 bits in the converted file. 65'535 is
  // the largest that fits, so a sign extension on the way would show. The last byte holds the
  // faults already stored.
  if (layout.hasOrigin) b.U16(1).U16(2).U16(3).U16(65'535).U32(4).U8(0x10);
  // The closing check is left at zero and the conversions are still expected to succeed, so a test
  // can patch these bytes without computing a new check.
  b.Text(">LastCountedtag").U32(77).Text(">SiteFlagsTag").U32(88).Text(">End").U32(0);
  return b.s;
}

// When the conversion throws, the partly filled output is lost with this frame. A caller then has
// only the exception and what the fake recorded.
std::string Convert(std::string const& input, zln_test::FakeContent& content) {
  ConstDataReader reader(ConstData(reinterpret_cast<unsigned char const*>(input.data()), input.size()));
  std::string output;
  StringReceiver receiver(output);
  ConvertLegacySiteData(reader, receiver, &content);
  return output;
}

TEST(LegacySiteData, TheOldestLayoutBecomesTheFileFormatWithItsCheck) {
  zln_test::FakeContent content;
  // The date 883'007'999 is one second below 883'008'000, the first one accepted, so the file must
  // come out with the bad date fault.
  std::string const output = Convert(LegacyFile({">Version 1.0.5", false, false, true}, 883'007'999), content);
  Bytes expected;
  expected.Text(">ZaravozureDazuza Site Data File").Text(">Version 1.1.6").Text(">Corvane Remote Site").Text(kUrl);
  expected.U32(3).Text("").U32(1'600'000'000).U32(1'700'000'000).U32(0).U32(0).U32(86'400).U32(86'400).U32(5);
  expected.Text("").U64(10).U32(2).U8(1).U8(0).U32(0).U32(0);
  // The names were bracketed in the input and come out as texts with a closing zero. The notations
  // are the same bytes on both sides here.
  expected.U32(2).Text("a.fxf").U32(3).U32(883'007'999).U32(0).Raw(Notations(1));
  expected.Text("b.fxf").U32(1).U32(0).U32(2).U32(1).Raw(kFingerprint);
  // 0.0.0.0 with four components; the bad date is fault bit 0.
  expected.U32(0).U32(0).U32(0).U32(0).U32(4).U8(1);
  expected.Text(">LastCountedtag").U32(77).Text(">SiteFlagsTag").U32(88).Text(">End");
  // The check covers all bytes before it, brackets and lengths included. The argument is computed
  // before U32 appends to the same string, so the check does not cover itself.
  expected.U32(BitwiseCrc32Bzip2(expected.s));
  EXPECT_EQ(output, expected.s);
  ASSERT_EQ(content.conversions.size(), 1u);
  EXPECT_EQ(content.conversions[0].layout, 0u);
  EXPECT_TRUE(content.conversions[0].clearType);
}

TEST(LegacySiteData, EachVersionReadsItsOwnLayout) {
  // Within this table the notation layout is 0 up to version 1.0.7, climbs from 1 to 4 between
  // 1.0.8 and 1.1.2, and is 6 from 1.1.3 on. Only 1.0.6 asks for the type to be cleared, as 1.0.5
  // does in the test above.
  struct Case {
    Layout layout;
    std::uint32_t notationLayout;
    bool clearType;
  } const cases[] = {
      {{">Version 1.0.6", false, false, true}, 0, true},  {{">Version 1.0.7", false, false, true}, 0, false},
      {{">Version 1.0.8", false, false, true}, 1, false}, {{">Version 1.0.9", false, false, true}, 2, false},
      {{">Version 1.1.0", true, false, true}, 2, false},  {{">Version 1.1.1", true, false, true}, 3, false},
      {{">Version 1.1.2", true, false, true}, 4, false},  {{">Version 1.1.3", true, false, false}, 6, false},
      {{">Version 1.1.4", true, false, false}, 6, false}, {{">Version 1.1.5", true, true, false}, 6, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.layout.version);
    zln_test::FakeContent content;
    // Makes the fake bring up the action state fault during conversion, so that bit 2, value 4, is
    // expected in each case below.
    content.setActionState = true;
    std::string const output = Convert(LegacyFile(c.layout), content);
    ASSERT_EQ(content.conversions.size(), 1u);
    EXPECT_EQ(content.conversions[0].layout, c.notationLayout);
    EXPECT_EQ(content.conversions[0].clearType, c.clearType);
    // The many-component version's text, then the origin and the faults (action state is bit 2).
    std::string const many = Bytes().Text(c.layout.hasMany ? "1,0,2" : "").s;
    // The neighbours, current version 5 before and the 64-bit 10 after, pin the text to its place.
    // Finding the text alone would not show that it stands between them.
    EXPECT_NE(output.find(Bytes().U32(5).s + many + Bytes().U64(10).s), std::string::npos);
    // Faults from the file are kept and the new one is added: 0x10 | 0x04 = 0x14. A layout without
    // an origin starts from no faults and gives 4.
    std::string const origin = c.layout.hasOrigin ? Bytes().U32(1).U32(2).U32(3).U32(65'535).U32(4).U8(0x14).s
                                                  : Bytes().U32(0).U32(0).U32(0).U32(0).U32(4).U8(4).s;
    EXPECT_NE(output.find(origin + Bytes().Text(">LastCountedtag").s), std::string::npos);
  }
}

TEST(LegacySiteData, UnknownVersionsAndForeignFilesAreRefused) {
  // 1.1.6 is the version the converter itself writes, so it is not accepted as legacy input. 1.0.4
  // and 1.1.7 lie just outside the two ends of the known range.
  for (char const* version : {">Version 1.0.4", ">Version 1.1.7", ">Version 1.1.6", ""}) {
    SCOPED_TRACE(version);
    zln_test::FakeContent content;
    EXPECT_THROW(Convert(LegacyFile({version, false, false, true}), content), FormatError);
  }
  zln_test::FakeContent content;
  std::string foreign = LegacyFile({">Version 1.0.5", false, false, true});
  // Index 5 is the closing bracket of the first text: '[' and four length bytes stand before it.
  foreign[5] = 'X';
  EXPECT_THROW(Convert(foreign, content), FormatError);
  // A side-lined file with more fingerprints than a file can keep.
  std::string tooMany = LegacyFile({">Version 1.1.3", true, false, false});
  std::string const entry = Bytes().U32(2).U32(1).Raw(kFingerprint).s;
  std::size_t const at = tooMany.find(entry);
  ASSERT_NE(at, std::string::npos);
  // The eight bytes are the bits and the count. The count goes from 1 to 4 while one fingerprint
  // stays in place, and the refusal must be a FormatError.
  tooMany.replace(at, 8, Bytes().U32(2).U32(4).s);
  EXPECT_THROW(Convert(tooMany, content), FormatError);
  // Names of message files that are not one component of a path.
  for (std::string const bad : {"../a.fxf", "a/b", ".", ""}) {
    SCOPED_TRACE(bad);
    std::string text = LegacyFile({">Version 1.1.3", true, false, false});
    std::string const good = Bytes().Text("a.fxf").s;
    // The whole item is replaced, length included, so the file stays well formed and the name is
    // the only thing to object to. Each bad name is tried in both encodings, since they are read
    // differently.
    text.replace(text.find(good), good.size(), Bytes().Text(bad).s);
    EXPECT_THROW(Convert(text, content), FormatError);
    std::string bracketed = LegacyFile({">Version 1.0.9", false, false, true});
    std::string const goodBracketed = Bytes().Bracketed("a.fxf").s;
    bracketed.replace(bracketed.find(goodBracketed), goodBracketed.size(), Bytes().Bracketed(bad).s);
    EXPECT_THROW(Convert(bracketed, content), FormatError);
  }
  // Cut short anywhere.
  std::string const whole = LegacyFile({">Version 1.1.5", true, true, false});
  // The part from ">LastCountedtag" to the end is 26 + 24 + 15 = 65 bytes, so dropping 60 leaves
  // five of them: the opening bracket and the length of that text. The cuts may end in different
  // exceptions, and any is accepted.
  for (std::size_t length : {std::size_t{10}, whole.size() / 2, whole.size() - 60}) {
    zln_test::FakeContent c;
    EXPECT_ANY_THROW(Convert(whole.substr(0, length), c)) << length;
  }
}

TEST(LegacySiteData, BracketedNamesHoldAtMost1024Bytes) {
  // 1024 bytes is the last length accepted. In the two malformed cases only one bracket is wrong
  // and the length is right, so each bracket is shown to be checked by itself.
  struct Case {
    std::string bytes;
    bool accepted;
  } const cases[] = {
      {Bytes().Bracketed(std::string(1024, 'n')).s, true},
      {Bytes().Bracketed(std::string(1025, 'n')).s, false},
      {Bytes().Bracketed("").s, true},
      {"(" + LittleEndian(1, 4) + "]x", false},
      {"[" + LittleEndian(1, 4) + ")x", false},
  };
  for (Case const& c : cases) {
    ConstDataReader reader(ConstData(reinterpret_cast<unsigned char const*>(c.bytes.data()), c.bytes.size()));
    // The result is compared from offset 6 on, past '[', four length bytes and ']'.
    if (c.accepted)
      EXPECT_EQ(ReadBracketedName(reader), c.bytes.substr(6));
    else
      EXPECT_THROW(ReadBracketedName(reader), FormatError);
  }
}

TEST(SiteScheduleTable, IntervalsByIndexSecondsAndDescription) {
  EXPECT_EQ(SiteSchedule::GetRepeatSelectionCount(), 11u);
  // Seconds are matched upwards: 900 is index 0, so 1000 goes on to index 1, and 3600 hits index 2
  // exactly. Anything above the longest interval stays at the last index, 10.
  EXPECT_EQ(SiteSchedule::GetRepeatIndexFromSeconds(1000), 1u);
  EXPECT_EQ(SiteSchedule::GetRepeatIndexFromSeconds(3600), 2u);
  EXPECT_EQ(SiteSchedule::GetRepeatIndexFromSeconds(0), 0u);
  EXPECT_EQ(SiteSchedule::GetRepeatIndexFromSeconds(4'838'400), 10u);
  EXPECT_EQ(SiteSchedule::GetRepeatIndexFromSeconds(4'838'401), 10u);
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromDescription("Hour or so"), 3600u);
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromDescription("Half Day"), 43'200u);
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromDescription("Two Weeks"), 1'209'600u);
  // A description that is not in the table falls back to one day, 86'400 seconds.
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromDescription("Fortnight"), 86'400u);
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromDescription(""), 86'400u);
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromIndex(0), 900u);
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromIndex(10), 4'838'400u);
  // The table has indexes 0 to 10. Index 11 is past its end and gives the same one-day default,
  // both as seconds and as description.
  EXPECT_EQ(SiteSchedule::GetRepeatSecondsFromIndex(11), 86'400u);
  EXPECT_STREQ(SiteSchedule::GetRepeatDescriptionFromIndex(7), "Week");
  EXPECT_STREQ(SiteSchedule::GetRepeatDescriptionFromIndex(11), "Day");

  SiteSchedule schedule;
  schedule.option = kScheduleManual;
  schedule.userRepeat = 900;
  // Four different bytes, so a swapped byte order or an exchange with the other fields would show
  // in the comparison.
  schedule.publisherRepeat = 0x01020304;
  std::string bytes;
  StringReceiver receiver(bytes);
  schedule.Write(receiver);
  EXPECT_EQ(bytes, Bytes().U32(2).U32(900).U32(0x01020304).s);
  ConstDataReader reader(ConstData(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size()));
  SiteSchedule read;
  read.Read(reader);
  EXPECT_EQ(read.option, kScheduleManual);
  EXPECT_EQ(read.userRepeat, 900u);
  EXPECT_EQ(read.publisherRepeat, 0x01020304u);
}

class SiteDataFiles : public zln_test::SiteStoreFolder {
 protected:
  // The store connection is closed before the base class sets up its folder, so that the next use
  // opens the store there and not one left from before. The masthead's facts carry the same URL
  // that LegacyFile writes.
  void SetUp() override {
    Site::CloseSiteDataDb();
    SiteStoreFolder::SetUp();
    Site::SetContentStore(&m_content);
    Site::SetMastheadLoader(&m_masthead);
    m_masthead.facts = {true, URL(UTF8Ref(kUrl)), 1};
  }
  // Sites go first, then the connection, while the folder still exists. The static pointers are
  // reset because the fakes are members of this fixture and die with it.
  void TearDown() override {
    Site::DestroyAll();
    Site::CloseSiteDataDb();
    Site::SetContentStore(nullptr);
    Site::SetMastheadLoader(nullptr);
    SiteStoreFolder::TearDown();
  }
  static std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }
  std::string SiteDataFile(std::string const& name) const {
    return PathOf(StoragePath::GetSiteDataFileLocation(FileName(UTF8Ref(name))));
  }
  // The legacy file in the site's data folder and the message file it names beside the site.
  void PlaceLegacyFile(std::string const& name, std::string const& bytes) const {
    std::string const file = SiteDataFile(name);
    // An output stream creates no folders, so the parent path is made first.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    std::ofstream(PathOf(StoragePath::SiteAdviceLocation(FileName(UTF8Ref(name)))) + "/a.fxf") << "abc";
  }
  // Gives the first column of the first row, or -1 when there is no row. A COUNT query has a row
  // in any case, so there -1 cannot be mistaken for an empty table.
  std::int64_t Query(std::string const& sql) const {
    SQLite::AutoStmt statement = SQLite::prepare(Site::GetSiteDataDb(), sql.c_str());
    SQLite::Stepper stepper(statement);
    return stepper.step() == SQLite::kRow ? SQLite::column_int64(statement, 0) : -1;
  }

  zln_test::FakeContent m_content;
  zln_test::FakeMasthead m_masthead;
};

TEST_F(SiteDataFiles, OneLoadRunsTheThreeStagesAndKeepsTheFileAsBackup) {
  PlaceLegacyFile("old", LegacyFile({">Version 1.0.5", false, false, true}));
  Site* const site = Site::Load("old", nullptr, 42);
  ASSERT_NE(site, nullptr);
  // The stages hand over in this order: the 1.0.5 file becomes a 1.1.6 file, the file becomes
  // rows, and the rows are rewritten as 1.1.8. Notation layout 5 in the last stage shows that the
  // file stage leaves rows of the 1.1.7 kind.
  ASSERT_EQ(m_content.conversions.size(), 3u);
  EXPECT_EQ(m_content.conversions[0].kind, "legacy");
  EXPECT_EQ(m_content.conversions[1].kind, "file");
  EXPECT_EQ(m_content.conversions[2].kind, "rows");
  EXPECT_EQ(m_content.conversions[2].layout, 5u);
  EXPECT_FALSE(std::filesystem::exists(SiteDataFile("old")));
  EXPECT_TRUE(std::filesystem::exists(SiteDataFile("old") + ".bak"));
  EXPECT_EQ(std::filesystem::path(SiteDataFile("old") + ".bak").filename(), "SiteData.bak");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteVersion = '>Version 1.1.8'"), 1);
  // Entries are numbered in file order; the side-lined one kept its fingerprint.
  EXPECT_EQ(Query("SELECT File_Id FROM MESSAGEFILE_INFO WHERE File_Name = 'b.fxf'"), 2);
  // File ids count from 1 but sequence numbers from 0, so the only fingerprint of b.fxf, file 2,
  // is number 0.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SIDELINED_STATE WHERE File_Id = 2 AND Sequence_Number = 0"), 1);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM NOTATION_FILE WHERE File_Id = 1"), 1);
  // Files and rows hold whole seconds while the loaded site counts microseconds, hence the factor
  // of 1'000'000.
  EXPECT_EQ(site->Statistics().lastDate.Microseconds(), std::int64_t{1'700'000'000} * 1'000'000);
  EXPECT_EQ(site->LastCountedTime().Microseconds(), std::int64_t{77} * 1'000'000);
  EXPECT_EQ(site->SiteFlagsTag(), 88u);
  EXPECT_EQ(site->OriginatingClientVersion().AsString(), "0.0.0.0");
  EXPECT_EQ(site->Version(), 5u);
  EXPECT_EQ(site->XForm115Faults(), 0);
  ASSERT_EQ(m_content.restored.size(), 1u);
  EXPECT_EQ(m_content.restored[0].number, 1u);
}

TEST_F(SiteDataFiles, TheOriginatingVersionOfALaterLayoutReachesTheRow) {
  PlaceLegacyFile("later", LegacyFile({">Version 1.1.5", true, true, false}));
  Site* const site = Site::Load("later", nullptr, 42);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->OriginatingClientVersion().AsString(), "1.2.3.65535");
}

TEST_F(SiteDataFiles, AMessageFileDatedBeforeTheFirstAgentSetsTheBadDateFault) {
  // The fault begins exactly below 883'008'000. Zero is exempt, and has to be: b.fxf is dated 0 in
  // every file LegacyFile builds, which would otherwise set the fault in the other cases too.
  struct Case {
    std::uint32_t date;
    std::uint8_t faults;
  } const cases[] = {{883'007'999, 1}, {0, 0}, {883'008'000, 0}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.date);
    PlaceLegacyFile("dated", LegacyFile({">Version 1.1.4", true, false, false}, c.date));
    Site* const site = Site::Load("dated", nullptr, 42);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->XForm115Faults(), c.faults);
    // Removes the site so that the next round can place and load a file under the same name.
    Site::DeleteSite(site);
  }
}

TEST_F(SiteDataFiles, ABrokenFileRemovesTheSiteAndAFailedFirstStageLeavesTheFile) {
  std::string const bytes = LegacyFile({">Version 1.0.4", false, false, true});
  PlaceLegacyFile("broken", bytes);
  std::string const file = SiteDataFile("broken");
  // The first stage is run alone before the load, because the load removes the site on failure and
  // would leave no file to compare.
  EXPECT_THROW(TransformLegacySiteData("broken", &m_content), FormatError);
  // This stream is still open when the load below removes the file, which POSIX allows.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_THROW(Site::Load("broken", nullptr, 42), FormatError);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SITEDATA_INFO"), 0);
}

// Older rows of the store are rewritten in the current form with a check the load accepts;
// the notation rows of the row layout 1.1.7 were written in layout 5, all others in layout 6.
TEST_F(SiteDataFiles, RowsOfAnOlderVersionAreRewritten) {
  struct Case {
    char const* version;
    std::uint32_t layout;
  } const cases[] = {{">Version 1.1.7", 5}, {">Version 1.1.6", 6}, {"", 6}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.version);
    Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(kUrl)), "rows", "");
    std::string const file = PathOf(site->SiteFolder()) + "/a.fxf";
    std::ofstream(file) << "a";
    new zln_test::FakeFile(*site, FileLocation(UTF8Ref(file)));
    site->Save(42);
    // Only the object goes away here. The row stays in the store, so the load below has to read
    // it, unlike after DeleteSite at the end of the round.
    delete site;
    // The statement has no WHERE and changes whichever rows there are. CheckValue stays as Save
    // wrote it, and the load is still expected to accept a row of these versions.
    SQLite::exec(Site::GetSiteDataDb(),
                 ("UPDATE SITEDATA_INFO SET SiteVersion = '" + std::string(c.version) +
                  "', Stats_LastDate = 5, XForm115Faults = 2, OriginatingClientVersion = '1.2'")
                     .c_str());
    // Drops what the fake recorded earlier, so the count below covers the load alone.
    m_content.conversions.clear();
    Site* const loaded = Site::Load("rows", nullptr, 42);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(m_content.conversions.size(), 1u);
    EXPECT_EQ(m_content.conversions[0].kind, "rows");
    EXPECT_EQ(m_content.conversions[0].layout, c.layout);
    // The stored fault is kept and the bad date bit is added: 2 | 1 = 3.
    EXPECT_EQ(loaded->XForm115Faults(), 3);
    EXPECT_EQ(loaded->Statistics().lastDate.Microseconds(), 5'000'000);
    EXPECT_EQ(loaded->OriginatingClientVersion().AsString(), "1.2");
    EXPECT_EQ(loaded->MessageFileCount(), 1u);
    Site::DeleteSite(loaded);
  }
}

// A site without a row gets the empty row in the current form, checked like any other.
TEST_F(SiteDataFiles, AMissingRowIsWrittenEmpty) {
  // The row stage is called directly, without a load, so no folder or file is made for this name.
  TransformSiteData(Site::GetSiteDataDb(), "none", &m_content);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteName = 'none' AND SiteVersion = '>Version 1.1.8' AND "
                  "SiteType = '>Corvane Remote Site' AND SiteURL = '' AND XForm115Faults = 0 AND Position = 0"),
            1);
  // The check runs over the bare texts, without brackets, lengths or closing zeros, followed by
  // 552 + 2 + 16 = 570 zero bytes. The 512 among them equal 128 components of four bytes. The
  // site's name is not covered.
  std::string const covered = std::string(">Version 1.1.8") + ">Corvane Remote Site" + std::string(7 * 4 + 512 + 8 + 4, '\0') +
                              std::string(2, '\0') + std::string(8 + 8, '\0');
  EXPECT_EQ(Query("SELECT CheckValue FROM SITEDATA_INFO WHERE SiteName = 'none'"), BitwiseCrc32Bzip2(covered));
}

}  // namespace

}  // namespace site_data_migration_test
