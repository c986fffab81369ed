/*
 * Checks how the agent names, lays out, creates and deletes what lies in its storage folder. The
 * naming rules run as tables against an in-memory site map, while tests that set roots or touch
 * the disk use a fixture with a temporary folder of its own. Roots and computed locations are
 * shared by the whole process, so the fixture clears them around each test. Within a test the root
 * has to be set before the first location is asked for, because a computed location stays as it
 * is.
 */
#include "Client/Settings/Storage/StoragePath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "Client/Settings/Storage/InspectorStoragePath.h"
#include "Client/Settings/Storage/SiteMapSearch.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"
#include "tests/CaseText.h"

namespace storage_path_test {

namespace {

namespace fs = std::filesystem;

std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }
FileLocation Loc(std::string const& path) { return FileLocation(UTF8Ref(path)); }
FileName Name(std::string const& name) { return FileName(UTF8Ref(name)); }

// Changes ASCII letters only and does not depend on the locale; bytes of multi-byte characters
// pass through untouched.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The two lookups are independent: an entry in byUrl does not make its folder name taken, so a
// test that wants both has to fill both.
class FakeSiteMap : public SiteMapSearch {
 public:
  std::map<std::string, std::string> byUrl;
  std::set<std::string> names;  // lower case
  // Makes every candidate collide, which drives the numbering to its end without listing the
  // names.
  bool everyNameTaken = false;

  // The URL has to match exactly, including case; no value means the site is not known yet.
  std::optional<std::string> SearchForSiteLocator(std::string_view url) const override {
    auto const found = byUrl.find(std::string(url));
    if (found == byUrl.end()) return std::nullopt;
    return found->second;
  }
  // Only the name asked for is lowered, so an entry of names with a capital letter would never
  // match.
  bool SearchForSiteName(std::string_view name) const override {
    return everyNameTaken || names.count(Lower(std::string(name))) != 0;
  }
};

// Takes the place of the wait between file retries, so that operations which are meant to fail do
// not slow the tests down.
int NoPause(std::uint32_t) { return 0; }

// A fresh storage folder per test, with every root and cached location forgotten before and after.
class StorageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // UnsetRootsThrow relies on this: a root left over from an earlier test in the same process
    // would keep the getters from throwing.
    StoragePath::StoragePathMemManager();
    std::string templ = (fs::temp_directory_path() / "StoragePathTest.XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it is given the string's own
    // buffer, and templ is the finished path only after the call.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    m_folder = templ;
    // SetSleep hands back the function it replaces, which TearDown puts in again.
    m_pause = FileRetry::SetSleep(&NoPause);
  }
  void TearDown() override {
    FileRetry::SetSleep(m_pause);
    StoragePath::StoragePathMemManager();
    // The support folder is shared by the process too. A test may have pointed it into the
    // temporary folder, which is about to go.
    SetApplicationSupportFolder(FileLocation());
    // With an error code, remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }
  std::string Path(std::string const& name) const { return m_folder + "/" + name; }
  // lstat reports on a link itself and not on its target. The mask drops the file type and keeps
  // the permission bits along with set-user, set-group and sticky. If the lookup fails, the
  // failure is recorded and the zeroed struct gives mode 0.
  unsigned Mode(std::string const& name) const {
    struct stat info {};
    EXPECT_EQ(::lstat(Path(name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  }

  std::string m_folder;
  FileRetry::SleepFunction m_pause = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Site folder names.

struct SiteNameCase {
  char const* label;
  char const* siteName;
  char const* url;
  std::set<std::string> taken;  // lower case
  char const* expected;
};

// gtest finds this through the struct's namespace and prints the label where it would otherwise
// dump the raw bytes of the case.
void PrintTo(SiteNameCase const& c, std::ostream* out) { *out << c.label; }

class SiteFolderName : public ::testing::TestWithParam<SiteNameCase> {};

TEST_P(SiteFolderName, FollowsTheNamingRule) {
  SiteNameCase const& c = GetParam();
  FakeSiteMap map;
  map.names = c.taken;
  EXPECT_EQ(StoragePath::CreateSiteNameFromMasthead(c.url, c.siteName, map), c.expected);
}

// A taken name gets the first free number, counted from 0: with "mysite" and "mysite.0" taken,
// "MySite" becomes "MySite.1". Reserved names and those of the agent's own sites are changed even
// when nobody has them: "__Global" is cut back to one underscore and "opsite3" gains one.
// Numbering comes after that, so with "_opsite3" taken the result is "_opsite3.0".
INSTANTIATE_TEST_SUITE_P(
    Table, SiteFolderName,
    ::testing::Values(
        SiteNameCase{"VersionCutAtDot", "Updates for Mac 10.15", "http://r/a", {}, "Updates for Mac 10"},
        SiteNameCase{"LeadingDotAndStar", " .My*Site ", "http://r/a", {}, "MySite"},
        SiteNameCase{"FirstCollision", " .My*Site ", "http://r/a", {"mysite"}, "MySite.0"},
        SiteNameCase{"SecondCollision", "MySite", "http://r/a", {"mysite", "mysite.0"}, "MySite.1"},
        SiteNameCase{"NothingValid", "***", "http://r/a", {}, "Unnamed"},
        SiteNameCase{"SecondUnnamed", "***", "http://r/a", {"unnamed"}, "Unnamed.0"},
        SiteNameCase{"FromTheUrl", "", "http://relay:52311/cgi-bin/zngather/mysite", {}, "mysite"},
        SiteNameCase{"LastPathComponent", "a/b.c", "http://r/a", {}, "b"},
        SiteNameCase{"BackslashComponent", "a\\b c", "http://r/a", {}, "b c"},
        SiteNameCase{"NonAsciiDropped", "Caf\xC3\xA9", "http://r/a", {}, "Caf"},
        SiteNameCase{"InnerInvalidDropped", "a<b>c:d", "http://r/a", {}, "abcd"},
        SiteNameCase{"EmptyNameAndUrl", "", "", {}, "Unnamed"},
        SiteNameCase{"ReservedNameIsNotTaken", "__Global", "http://r/a", {}, "_Global"},
        SiteNameCase{"ReservedInAnyCase", "___LOCAL.x", "http://r/a", {}, "_LOCAL"},
        SiteNameCase{"ExceptionPrefixKept", "__okSite", "http://r/a", {}, "__okSite"},
        // The names of the agent's own sites are left to them, whichever site comes first.
        SiteNameCase{"MailboxSiteName", "MailboxSite", "http://r/a", {}, "_MailboxSite"},
        SiteNameCase{"OperatorSiteName", "opsite3", "http://r/a", {}, "_opsite3"},
        SiteNameCase{"CustomSiteName", "CUSTOMSITE_Finance.x", "http://r/a", {}, "_CUSTOMSITE_Finance"},
        SiteNameCase{"OperatorSiteFromUrl", "", "http://r/cgi-bin/zngather/OpSite12", {}, "_OpSite12"},
        SiteNameCase{"AgentNameCollision", "opsite3", "http://r/a", {"_opsite3"}, "_opsite3.0"},
        SiteNameCase{"AgentNameAfterReserved", "__opsite3", "http://r/a", {}, "_opsite3"},
        SiteNameCase{"AgentPrefixInsideKept", "My opsite", "http://r/a", {}, "My opsite"}));

TEST(SiteFolderNameLookup, AKnownUrlKeepsItsFolderWhateverTheNewSiteName) {
  FakeSiteMap map;
  map.byUrl["http://r/cgi-bin/zngather/x"] = "Old Name";
  // The site's own folder counts as taken here. If the known URL did not settle the matter first,
  // the collision rule would add a number to the name.
  map.names = {"old name"};
  EXPECT_EQ(StoragePath::CreateSiteNameFromMasthead("http://r/cgi-bin/zngather/x", "New Name", map), "Old Name");
}

TEST(SiteFolderNameLookup, AllThousandAndOneCandidatesTakenGivesNoName) {
  FakeSiteMap map;
  // With no candidate free the result is an empty string, which callers have to tell apart from a
  // folder name.
  map.everyNameTaken = true;
  EXPECT_EQ(StoragePath::CreateSiteNameFromMasthead("http://r/a", "Site", map), "");
  map.everyNameTaken = false;
  map.names = {"site"};
  // Together with "site" this takes the suffixes 0 to 999, so the first free candidate is
  // "Site.1000".
  for (int n = 0; n < 1000; ++n) map.names.insert("site." + std::to_string(n));
  EXPECT_EQ(StoragePath::CreateSiteNameFromMasthead("http://r/a", "Site", map), "Site.1000");
}

// ---------------------------------------------------------------------------------------------
// Names.

struct ReservedCase {
  char const* name;
  bool reserved;
  // Narrower than reserved: "__metadata" in any case is reserved but not supporting, while
  // "__metadata2" is both. The exception therefore covers that whole name, not everything
  // beginning with it.
  bool supporting;
};

void PrintTo(ReservedCase const& c, std::ostream* out) { *out << zln_test::CaseText(c.name); }

class ReservedName : public ::testing::TestWithParam<ReservedCase> {};

TEST_P(ReservedName, IsToldByItsPrefix) {
  ReservedCase const& c = GetParam();
  // The parent folder's name starts with two underscores as well, so the rows expecting false also
  // show that only the last component is judged.
  FileLocation const location = Loc(std::string("/s/__ZLNData/") + c.name);
  EXPECT_EQ(StoragePath::IsReservedFileLocation(location), c.reserved);
  EXPECT_EQ(StoragePath::IsSupportingReservedFile(location), c.supporting);
}

INSTANTIATE_TEST_SUITE_P(Table, ReservedName,
                         ::testing::Values(ReservedCase{"__Global", true, true}, ReservedCase{"__OK", false, false},
                                           ReservedCase{"__okSite", false, false},
                                           ReservedCase{"__METADATA", true, false},
                                           ReservedCase{"__metadata", true, false},
                                           ReservedCase{"__metadata2", true, true},
                                           ReservedCase{"_single", false, false},
                                           ReservedCase{"Site__", false, false}));

TEST(StorageNames, SiteIconsIgnoreCase) {
  EXPECT_TRUE(StoragePath::IsSiteIconFile(Loc("/a/SITEICON.BMP")));
  EXPECT_TRUE(StoragePath::IsSiteIconFile(Loc("/a/siteicol.bmp")));
  EXPECT_TRUE(StoragePath::IsSiteIconFile(Loc("/a/SiteIcos.bmp")));
  // The whole file name has to match; a known icon name with something after it does not count.
  EXPECT_FALSE(StoragePath::IsSiteIconFile(Loc("/a/siteicon.bmp.old")));
}

TEST(StorageNames, LogBaseNamesArePaddedDates) {
  EXPECT_EQ(StoragePath::GetLogFileBaseName(2024, 1, 31), "20240131");
  // Padding sets a least width and cuts nothing off: a five-digit year gives nine characters,
  // where the usual name has eight.
  EXPECT_EQ(StoragePath::GetLogFileBaseName(12345, 1, 31), "123450131");
  EXPECT_EQ(StoragePath::GetLogFileBaseName(7, 3, 4), "00070304");
  EXPECT_EQ(StoragePath::GetTechSupportSiteName(), "Zelnor");
}

struct DateCase {
  char const* name;
  bool ok;
  unsigned year, month, day;
};

void PrintTo(DateCase const& c, std::ostream* out) { *out << zln_test::CaseText(c.name); }

class LogFileDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(LogFileDate, IsReadFromTheStem) {
  DateCase const& c = GetParam();
  // Starting from 1 and not 0 makes the "131.x" row meaningful: its year of 0 can only be there
  // because the call wrote it.
  unsigned year = 1, month = 1, day = 1;
  EXPECT_EQ(StoragePath::GetDateFromNameInFileLocation(Loc(std::string("/l/") + c.name), year, month, day), c.ok);
  // After a refusal the three values are left unchecked, so callers should not count on them.
  if (c.ok) {
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(day, c.day);
  }
}

// The digits are split from the right: two for the day, two for the month, the rest for the year,
// so "131" is day 31, month 1, year 0. No calendar check follows, and "20241399" passes as month
// 13, day 99. Fourteen nines are refused: the year would be 9999999999, more than a 32-bit
// unsigned holds.
INSTANTIATE_TEST_SUITE_P(Table, LogFileDate,
                         ::testing::Values(DateCase{"20240131.log", true, 2024, 1, 31},
                                           DateCase{"20241399.log", true, 2024, 13, 99},
                                           DateCase{"20240131.bkg", true, 2024, 1, 31},
                                           DateCase{"20240131", true, 2024, 1, 31}, DateCase{"131.x", true, 0, 1, 31},
                                           DateCase{"2024a131.log", false, 0, 0, 0},
                                           DateCase{".log", false, 0, 0, 0},
                                           DateCase{"99999999999999999999999.log", false, 0, 0, 0},
                                           DateCase{"99999999999999.log", false, 0, 0, 0}));

TEST(StorageNames, ConditionNameComponentKeepsWhatFollowsTheFirstSeparator) {
  EXPECT_EQ(StoragePath::ConditionNameComponent("a/b/c"), "b/c");
  EXPECT_EQ(StoragePath::ConditionNameComponent("a\\b"), "b");
  EXPECT_EQ(StoragePath::ConditionNameComponent("abc"), "abc");
  // The length is passed explicitly because a view made from the bare literal would end at the
  // zero byte. One final zero is dropped, and only one: of the two in the next check, one stays.
  EXPECT_EQ(StoragePath::ConditionNameComponent(std::string_view("x/y\0", 4)), "y");
  EXPECT_EQ(StoragePath::ConditionNameComponent(std::string_view("y\0\0", 3)), std::string("y\0", 2));
}

// ---------------------------------------------------------------------------------------------
// Locations.

TEST_F(StorageFolder, UnsetRootsThrow) {
  EXPECT_THROW(StoragePath::GetStorageLocation(), UnsetStorageLocation);
  EXPECT_THROW(StoragePath::GetDataLocation(), UnsetStorageLocation);
  EXPECT_THROW(StoragePath::GetLibLocation(), UnsetLibLocation);
  EXPECT_THROW(StoragePath::GetUIReferenceLocation(), UnsetLibLocation);
  // The executable's location is the milder case: reading it unset gives an empty location, and
  // only building a path from it throws.
  EXPECT_TRUE(StoragePath::GetExecutableLocation().empty());
  EXPECT_THROW(StoragePath::GetUITriggerAppLocation(), EmptyFileLocationError);
  // Create reports a missing root as false and does not let the exception out.
  EXPECT_FALSE(StoragePath::Create());
  EXPECT_STREQ(UnsetStorageLocation().what(), "UnsetStorageLocation");
}

TEST_F(StorageFolder, LayoutBelowTheRoots) {
  StoragePath::SetStorageLocation(Loc("/s"));
  StoragePath::SetLibLocation(Loc("/lib"));
  // Programs beside the agent are found by replacing the last component, so "/app/bin/ZLNAgent"
  // leads to "/app/bin/Wakerly".
  StoragePath::SetExecutableLocation(Loc("/app/bin/ZLNAgent"));
  struct Row {
    FileLocation location;
    char const* path;
  };
  // The getters run while this array is being built, so all three roots have to be set above; a
  // missing one would throw here and not show up as a failed row. In the notation rows only the
  // last extension is replaced: "abc.def.vkf" becomes "abc.def.dat", and "plain", which has none,
  // becomes "plain.dat".
  Row const rows[] = {
      {StoragePath::GetDataLocation(), "/s/__ZLNData"},
      {StoragePath::GetTemporaryLocation(), "/s/__ZLNData"},
      {StoragePath::GetRelayChainLocation(), "/s/__ZLNData/__Global/RelayChain"},
      {StoragePath::GetPowerHistoryLocation(), "/s/__ZLNData/__Global/PowerHistory.db"},
      {StoragePath::GetActionHistoryLocation(), "/s/__ZLNData/__Global/ActionHistory.db"},
      {StoragePath::GetUserSettingsLocation(), "/s/__ZLNData/__Global/UserSettings.db"},
      {StoragePath::GetGlobalOptionsFileLocation(), "/s/__ZLNData/__Global/Options"},
      {StoragePath::GetTemporaryBitmapFileLocation(), "/s/__ZLNData/__Global/addsite.bmp"},
      {StoragePath::GetUISupportLocation(), "/s/__ZLNData/__UISupport"},
      {StoragePath::GetUICacheLocation(), "/s/__ZLNData/__UICache"},
      {StoragePath::DeprecatedGetUISessionLocation(), "/s/__ZLNData/__UISession"},
      {StoragePath::GetUIReferenceLocation(), "/lib/Reference"},
      {StoragePath::GetUIAppLocation(), "/app/bin/ZLNClientUI.app/Contents/MacOS/ZLNClientUI"},
      {StoragePath::GetUITriggerAppLocation(), "/app/bin/Wakerly"},
      {StoragePath::GetSiteDataDbLocation(), "/s/__ZLNData/SiteData.db"},
      {StoragePath::GetSiteMastheadLocation(Name("Site")), "/s/__ZLNData/Site/__Local/Masthead"},
      {StoragePath::GetSiteDataFileLocation(Name("Site")), "/s/__ZLNData/Site/__Local/SiteData"},
      {StoragePath::GetSiteDataTempFileLocation(Name("Site")), "/s/__ZLNData/Site/__Local/SiteTemp"},
      {StoragePath::GetSiteDeletedStoreLocation(Name("Site")), "/s/__ZLNData/Site/__Local/Deleted"},
      {StoragePath::SiteProfileLocationOfSite(Name("Site")), "/s/__ZLNData/Site/__Local/SiteVars"},
      {StoragePath::SiteProfileFileLocationOfSite(Name("Site")), "/s/__ZLNData/Site/Profile.htm"},
      {StoragePath::SiteGatherLocation(Loc("/f/__Local")), "/f/__Local/Get"},
      {StoragePath::SiteNotationLocation(Loc("/f/__Local")), "/f/__Local/Tmp"},
      {StoragePath::SiteDownloadLocation(Loc("/f")), "/f/__Download"},
      {StoragePath::SiteComplianceDoc(Loc("/f"), Name("d")), "/f/__Compliance/d"},
      {StoragePath::GetUIImageLocation(Name("Site")), "/s/__ZLNData/Site/_clientui.icns"},
      {StoragePath::GetNotationFileLocation(Loc("/t"), Name("abc.def.vkf")), "/t/abc.def.dat"},
      {StoragePath::GetTempNotationFileLocation(Loc("/t"), Name("abc.def.vkf")), "/t/abc.def.tmp"},
      {StoragePath::GetNotationFileLocation(Loc("/t"), Name("plain")), "/t/plain.dat"},
      {StoragePath::MakeTempFileLocation(Loc("/t"), Name("x")), "/t/__x"},
      {StoragePath::GetLogFileLocation(2024, 1, 31), "/s/__ZLNData/__Global/Logs/20240131.log"},
      {StoragePath::GetBackupLogFileLocation(2024, 1, 31), "/s/__ZLNData/__Global/Logs/20240131.bkg"},
  };
  for (Row const& row : rows) EXPECT_EQ(Str(row.location.Path()), row.path);
}

// The inspector library's own child maker, marked so that the test sees it was the one applied.
FileLocation MarkedChild(FileLocation const& parent, UStringRef<UTF8> const& name) {
  // Brackets mark each name that went through this function: "/f" and "__Local" give
  // "/f/[__Local]".
  return FileLocation(parent, UTF8Ref("[" + Str(name) + "]"));
}

TEST_F(StorageFolder, InspectorLocationsApplyTheLibrarysChildMakerOnce) {
  StoragePath::SetStorageLocation(Loc("/s"));
  // Each result must hold exactly one bracketed part, the last one. Folders above it, such as
  // "Site/__Local" before "[SiteVars]", are joined without the library's maker.
  EXPECT_EQ(Str(InspectorStoragePath::InspectorSiteAdviceLocation(&MarkedChild, UTF8Ref("Site")).Path()),
            "/s/__ZLNData/[Site]");
  EXPECT_EQ(Str(InspectorStoragePath::InspectorSiteDataLocation(&MarkedChild, Loc("/f")).Path()), "/f/[__Local]");
  EXPECT_EQ(Str(InspectorStoragePath::InspectorProfileLocation(&MarkedChild, Name("Site")).Path()),
            "/s/__ZLNData/Site/__Local/[SiteVars]");
  EXPECT_EQ(Str(InspectorStoragePath::InspectorProfileFileLocation(&MarkedChild, Name("Site")).Path()),
            "/s/__ZLNData/Site/[Profile.htm]");
}

TEST_F(StorageFolder, ALocationOnceComputedStaysWhenTheRootMoves) {
  StoragePath::SetStorageLocation(Loc("/first"));
  // Asking for the global folder also fixes the data folder it is built on, which is why that one
  // still lies under "/first" below, although it is first asked for after the move.
  EXPECT_EQ(Str(StoragePath::GetGlobalLocation().Path()), "/first/__ZLNData/__Global");
  // The root itself does change, so from here on root and folders disagree. Code that sets the
  // root has to do so before anything asks for a location.
  StoragePath::SetStorageLocation(Loc("/second"));
  EXPECT_EQ(Str(StoragePath::GetStorageLocation().Path()), "/second");
  EXPECT_EQ(Str(StoragePath::GetDataLocation().Path()), "/first/__ZLNData");
  // A location not yet asked for follows the folders already fixed.
  EXPECT_EQ(Str(StoragePath::GetLogLocation().Path()), "/first/__ZLNData/__Global/Logs");
}

TEST_F(StorageFolder, CreateMakesTheFoldersClosedToOthers) {
  StoragePath::SetStorageLocation(Loc(m_folder));
  ASSERT_TRUE(StoragePath::Create());
  for (char const* folder : {"__ZLNData", "__ZLNData/__Global", "__ZLNData/__Global/Logs",
                             "__ZLNData/__Global/RelayChain"}) {
    EXPECT_TRUE(fs::is_directory(Path(folder))) << folder;
    // 022 covers the write bits of group and others; reading may still be allowed.
    EXPECT_EQ(Mode(folder) & 022u, 0u) << folder;
  }
  // Logs are held to a stricter rule: 077 covers every permission of group and others, so only the
  // owner gets in.
  EXPECT_EQ(Mode("__ZLNData/__Global/Logs") & 077u, 0u);
  EXPECT_TRUE(StoragePath::Create());  // all there already
}

// What someone else prepared at "__ZLNData" before the agent's first start, and the storage
// folder's standing.
struct PlantedCase {
  // Also used as the test's name by the generator at the end of the table, so it has to be unique
  // and contain only characters gtest accepts there.
  char const* name;
  unsigned storageMode;
  bool storageForeign;  // the storage folder belongs to another user
  bool link;            // a link to "outside", else a folder
  bool plantedForeign;  // the link or folder belongs to another user
  bool created;         // Create succeeds
  // Separate from created: when a link is replaced by a real folder, Create succeeds and "outside"
  // stays empty.
  bool followed;        // the data folder ends up in "outside"
};

void PrintTo(PlantedCase const& c, std::ostream* out) { *out << c.name; }

// Serves as both user and group id. It only has to differ from root, since the rows that use it
// are skipped for anyone else.
constexpr uid_t kOtherUser = 65534;

class PlantedDataFolder : public StorageFolder, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedDataFolder, IsReplacedOrRefusedWhereOthersCanWrite) {
  PlantedCase const& c = GetParam();
  // Giving a file to another user takes root. The rows without a foreign owner still run for
  // everybody.
  if (::geteuid() != 0 && (c.storageForeign || c.plantedForeign)) GTEST_SKIP() << "needs to give files away";
  fs::create_directories(Path("storage"));
  fs::create_directories(Path("outside"));
  // Sets the exact mode, which creating the folder could not do because the umask takes bits away.
  ASSERT_EQ(::chmod(Path("storage").c_str(), c.storageMode), 0);
  if (c.link) {
    fs::create_symlink(Path("outside"), Path("storage/__ZLNData"));
  } else {
    fs::create_directories(Path("storage/__ZLNData"));
  }
  if (c.plantedForeign) {
    // lchown changes the owner of the link itself; chown would follow it and give "outside" away
    // instead.
    ASSERT_EQ(::lchown(Path("storage/__ZLNData").c_str(), kOtherUser, kOtherUser), 0);
  }
  if (c.storageForeign) {
    ASSERT_EQ(::chown(Path("storage").c_str(), kOtherUser, kOtherUser), 0);
  }
  StoragePath::SetStorageLocation(Loc(Path("storage")));
  EXPECT_EQ(StoragePath::Create(), c.created);
  // The log folder turning up here is the proof that Create worked through the link.
  EXPECT_EQ(fs::exists(Path("outside/__Global/Logs")), c.followed);
  if (c.created && !c.followed) {
    EXPECT_FALSE(fs::is_symlink(Path("storage/__ZLNData")));
    EXPECT_TRUE(fs::is_directory(Path("storage/__ZLNData/__Global/Logs")));
  }
  // A refusal has to come before anything is made inside the planted entry.
  if (!c.created) {
    EXPECT_FALSE(fs::exists(Path("storage/__ZLNData/__Global")));
  }
}

// What counts is whether somebody else could have put the entry there. Mode 0775 lets the group
// write, so a link in such a folder is replaced by a real folder: created, not followed. Another
// user's folder is never replaced: in a 0777 folder it makes Create fail, in a 0755 folder it is
// used as it stands.
INSTANTIATE_TEST_SUITE_P(
    Table, PlantedDataFolder,
    ::testing::Values(
        // An administrator's own link in a folder only the agent writes is taken.
        PlantedCase{"LinkInPrivateFolder", 0755, false, true, false, true, true},
        PlantedCase{"LinkInWorldWritableFolder", 0777, false, true, false, true, false},
        PlantedCase{"LinkInGroupWritableFolder", 0775, false, true, false, true, false},
        PlantedCase{"LinkInAnotherUsersFolder", 0755, true, true, true, true, false},
        // In a sticky folder only a link's owner can replace it: the agent's own link stays.
        PlantedCase{"OwnLinkInStickyFolder", 01777, false, true, false, true, true},
        PlantedCase{"OthersLinkInStickyFolder", 01777, false, true, true, true, false},
        PlantedCase{"OthersFolderInWorldWritableFolder", 0777, false, false, true, false, false},
        PlantedCase{"OthersFolderInPrivateFolder", 0755, false, false, true, true, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(StorageFolder, CreateFailsWhereAFileStandsInTheWay) {
  StoragePath::SetStorageLocation(Loc(m_folder));
  fs::create_directories(Path("__ZLNData"));
  // The temporary stream closes at the end of the statement, so the file is complete before Create
  // meets it where a folder should go.
  std::ofstream(Path("__ZLNData/__Global")) << "x";
  EXPECT_FALSE(StoragePath::Create());
  EXPECT_FALSE(fs::exists(Path("__ZLNData/__Global/Logs")));
}

TEST_F(StorageFolder, DeletionStaysInsideTheDataFolder) {
  StoragePath::SetStorageLocation(Loc(m_folder + "/storage"));
  fs::create_directories(Path("storage/__ZLNData/Site/__Local"));
  std::ofstream(Path("storage/__ZLNData/Site/__Local/FileList")) << "x";
  fs::create_directories(Path("outside/keep"));
  std::ofstream(Path("outside/keep/file")) << "x";
  std::ofstream(Path("storage/file")) << "x";
  // Gives a path that lies in the data folder by its text but leads out of it on disk.
  fs::create_symlink(Path("outside"), Path("storage/__ZLNData/Escape"));

  // The storage folder, ".." out of the data folder and a path through a link: nothing goes.
  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc(Path("storage")));
  // The text begins with the data folder's path, yet it names a file beside that folder. Comparing
  // prefixes alone would delete it.
  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc(Path("storage/__ZLNData/../file")));
  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc(Path("storage/__ZLNData/Site/../..")));
  // The path contains no "..", so only resolving the link shows that "keep" lies elsewhere.
  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc(Path("storage/__ZLNData/Escape/keep")));
  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc("relative/__ZLNData"));
  EXPECT_TRUE(fs::exists(Path("storage/file")));
  EXPECT_TRUE(fs::exists(Path("outside/keep/file")));
  EXPECT_TRUE(fs::exists(Path("storage/__ZLNData/Site/__Local/FileList")));

  // The link itself lies in the data folder: it goes, and what it leads to stays.
  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc(Path("storage/__ZLNData/Escape")));
  // symlink_status asks about the link itself. Following the path would also report nothing for a
  // link that is still there but has lost its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("storage/__ZLNData/Escape"))));
  EXPECT_TRUE(fs::exists(Path("outside/keep/file")));

  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc(Path("storage/__ZLNData/Site")));
  EXPECT_FALSE(fs::exists(Path("storage/__ZLNData/Site")));
  // The data folder itself is within bounds, whereas the storage folder one level up was left
  // alone.
  StoragePath::DeleteIfEqualToOrBelowDataLocation(Loc(Path("storage/__ZLNData")));
  EXPECT_FALSE(fs::exists(Path("storage/__ZLNData")));
  EXPECT_TRUE(fs::exists(Path("storage/file")));
}

// ---------------------------------------------------------------------------------------------
// The default storage folder.

TEST_F(StorageFolder, DefaultFolderLiesInVarLibUnderTheSystemRoot) {
  // The fixture does not reset the system root, so the test keeps the old value and puts it back
  // itself.
  std::string const saved = SystemRoot::Path();
  SystemRoot::Reset(m_folder);
  EXPECT_EQ(Str(FindCacheFolder().Path()), m_folder + "/var/lib/Zelnor/ZLN Agent");
  // Finding the folder only works out its path; creating it is left to the next call.
  EXPECT_FALSE(fs::exists(Path("var/lib")));
  FileLocation const made = FindCreateCacheFolder(false);
  SystemRoot::Reset(saved);
  EXPECT_EQ(Str(made.Path()), m_folder + "/var/lib/Zelnor/ZLN Agent");
  EXPECT_TRUE(fs::is_directory(Path("var/lib/Zelnor/ZLN Agent")));
  EXPECT_EQ(Mode("var/lib/Zelnor/ZLN Agent") & 022u, 0u);
  // Nothing of this name may remain in the parent folder once the storage folder has been made.
  EXPECT_FALSE(fs::exists(Path("var/lib/.Zelnor Writability Test")));
}

TEST_F(StorageFolder, AnUnwritableSupportFolderFallsBackToTheUsersWhenAllowed) {
  // A file in the folder's place stops root as well, which a folder without write permission would
  // not.
  std::ofstream(Path("blocked")) << "x";  // a file where the support folder should be
  SetApplicationSupportFolder(Loc(Path("blocked")));
  std::string const saved = SystemRoot::Path();
  SystemRoot::Reset(m_folder);
  // Asked for while the system root points into the temporary folder, so the user's folder lies in
  // there too and the real home is not touched.
  FileLocation const user = UserApplicationSupportFolder();
  // Outcomes are only noted here and checked once the system root is back in place.
  bool threw = false;
  try {
    (void)FindCreateCacheFolder(false);
  } catch (MacintoshPlatform::CannotCreateSpecialFolder const&) {
    threw = true;
  }
  FileLocation made;
  // The argument allows the fallback: with false the same blocked folder made the call throw.
  if (!user.empty()) made = FindCreateCacheFolder(true);
  SystemRoot::Reset(saved);
  EXPECT_TRUE(threw);
  // Skipping leaves the test body at once, so it comes after the root is restored and after the
  // check on the refusal, which holds for any user.
  if (user.empty()) GTEST_SKIP() << "the running user has no home in the password database";
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the path begins with the temporary folder.
  EXPECT_EQ(Str(user.Path()).rfind(m_folder + "/", 0), 0u);
  EXPECT_EQ(Str(made.Path()), Str(user.Path()) + "/Zelnor/ZLN Agent");
  EXPECT_TRUE(fs::is_directory(Str(made.Path())));
}

}  // namespace

}  // namespace storage_path_test
