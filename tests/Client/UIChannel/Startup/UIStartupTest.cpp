/*
 * Runs the UI start-up on a scratch folder tree and checks the folders it prepares, the settings
 * it reads and the arguments it passes to the IO manager. Fixture tests first store settings and
 * lay out source files, then call Start() or a single step such as PrepareUIFolder or
 * CopyBrandIcon, and finally inspect the disk or m_tap. The support and reference folders feed one
 * merged cache, while the UI folder is a separate place derived from a setting. The plain tests at
 * the end check text-to-mode conversion and the file name rule on their own.
 */
#include "Client/UIChannel/Startup/UIStartup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/UIChannel/Offers/OZKModes.h"
#include "tests/AsOtherUser.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"
#include "tests/Client/UIChannel/Dashboard/DashboardTestSupport.h"
#include "tests/Client/UIChannel/UIQueueTap.h"

namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so a comparison with expected text fails instead of
// throwing.
std::string Read(fs::path const& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(fs::path const& file, std::string const& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is written out before
  // the start-up under test looks for it.
  std::ofstream(file, std::ios::binary) << text;
}

// Uses lstat so that a link reports on itself and not on its target. The mask keeps the permission
// bits together with setuid, setgid and sticky, which is what lets tests compare with 01777.
unsigned Mode(fs::path const& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class UIStartup : public zln_test::LocalServicesFolder<zln_test::PageContextTest> {
 protected:
  // Both bases are set up explicitly, and TearDown takes them down in the opposite order. The
  // storage locations are set before the three paths are read back, so that those paths match what
  // the start-up will use.
  void SetUp() override {
    LocalServicesFolder::SetUp();
    PageContextTest::SetUp();
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/app/ZLNAgent")));
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(m_root + "/storage")));
    StoragePath::SetLibLocation(FileLocation(UTF8Ref(m_root + "/lib")));
    m_cache = Path(StoragePath::GetUICacheLocation());
    m_support = Path(StoragePath::GetUISupportLocation());
    m_reference = Path(StoragePath::GetUIReferenceLocation());
    fs::create_directories(m_support);
    fs::create_directories(m_reference);
    // The default for each test; those that need another UI folder store over it.
    Store("_ZLNClient_ActionManager_UISessionDirectory", "/srv/x");
  }
  void TearDown() override {
    PageContextTest::TearDown();
    LocalServicesFolder::TearDown();
  }
  static fs::path Path(FileLocation const& location) { return fs::path(std::string(AsStringView(location.Path()))); }
  // Maps an absolute path, as a setting holds it, to its place in the scratch tree:
  // "/srv/x/ClientUI" becomes m_root + "/srv/x/ClientUI".
  fs::path Rooted(std::string const& path) const { return fs::path(m_root + path); }
  // The second and third arguments arrive at the IO manager as startFlag and openActionHistory,
  // the fourth as busyTracker, here null.
  void Start() { UIInit(nullptr, true, true, nullptr, m_actions); }

  fs::path m_cache;
  fs::path m_support;
  fs::path m_reference;
  ActionManager m_actions;
  zln_test::UIQueueTap m_tap;
};

TEST_F(UIStartup, TheUIFolderIsTheSettingsChildAndStartsEmpty) {
  fs::path const folder = Rooted("/srv/x/ClientUI");
  // A leftover from an earlier session, nested so that the clearing has to remove a folder with
  // content.
  Write(folder / "old-session" / "file", "left over");
  Start();
  ASSERT_TRUE(m_tap.arguments.has_value());
  EXPECT_EQ(m_tap.arguments->uiFolder, folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  // 01777 lets everyone create entries, while the sticky bit keeps users from removing each
  // other's.
  EXPECT_EQ(Mode(folder), 01777u);
}

TEST_F(UIStartup, ATrailingSeparatorNamesTheSameFolder) {
  Store("_ZLNClient_ActionManager_UISessionDirectory", "/srv/y/");
  EXPECT_EQ(std::string(AsStringView(UIFolderLocation().Path())), Rooted("/srv/y/ClientUI").string());
}

TEST_F(UIStartup, WithoutTheSettingTheUIFolderIsTheDefault) {
  // An empty value counts like a missing one and selects the default path.
  Store("_ZLNClient_ActionManager_UISessionDirectory", "");
  Start();
  EXPECT_EQ(m_tap.arguments->uiFolder, Rooted("/var/tmp/ZLN/ClientUI").string());
  EXPECT_TRUE(fs::is_directory(Rooted("/var/tmp/ZLN/ClientUI")));
}

TEST_F(UIStartup, ALinkAtTheUIFolderIsRemovedAndNeverEntered) {
  // This file and the folder's mode tell whether the link was followed: clearing through it would
  // delete the file, and setting the mode through it would make /elsewhere 01777.
  Write(Rooted("/elsewhere/precious"), "keep");
  fs::create_directories(Rooted("/srv/x"));
  fs::create_directory_symlink(Rooted("/elsewhere"), Rooted("/srv/x/ClientUI"));
  Start();
  EXPECT_EQ(Read(Rooted("/elsewhere/precious")), "keep");
  EXPECT_FALSE(fs::is_symlink(Rooted("/srv/x/ClientUI")));
  EXPECT_TRUE(fs::is_directory(Rooted("/srv/x/ClientUI")));
  EXPECT_NE(Mode(Rooted("/elsewhere")), 01777u);
}

// A parent that exists keeps its mode, here 01777 on /shared. One that had to be created gets
// 0755, so only the ClientUI folder below it is open to everyone.
TEST_F(UIStartup, TheParentsModeChangesOnlyWhenThisStartMadeIt) {
  fs::create_directories(Rooted("/shared"));
  ::chmod(Rooted("/shared").c_str(), 01777);
  Store("_ZLNClient_ActionManager_UISessionDirectory", "/shared");
  Start();
  EXPECT_EQ(Mode(Rooted("/shared")), 01777u);
  EXPECT_TRUE(fs::is_directory(Rooted("/shared/ClientUI")));

  Store("_ZLNClient_ActionManager_UISessionDirectory", "/new/place");
  PrepareUIFolder(UIFolderLocation());
  EXPECT_EQ(Mode(Rooted("/new/place")), 0755u);
  EXPECT_EQ(Mode(Rooted("/new/place/ClientUI")), 01777u);
}

// What another user plants in the temporary folder (open to everyone) at each level of the
// default UI folder: the agent neither follows it nor gives up its folder, and names it in the log.
TEST_F(UIStartup, NothingAnotherUserPlantsOnTheWayToTheUIFolderIsFollowed) {
  if (!zln_test::CanActAsOtherUser()) GTEST_SKIP() << "planting as another user needs root";
  Store("_ZLNClient_ActionManager_UISessionDirectory", "");
  ::chmod(m_root.c_str(), 0755);
  fs::create_directories(Rooted("/Logs"));
  zln_test::FakeEnvironment log(Rooted("/Logs"));
  Log::SetEnvironment(&log);
  // Declared after log and therefore destroyed before it, so Log loses its pointer while the
  // object still exists, even when a failed ASSERT leaves the test early.
  struct Unset {
    ~Unset() { Log::SetEnvironment(nullptr); }
  } const unset;
  // The log grows over all four cases, so each case compares the count from before its start with
  // the count after it.
  auto logged = [&](std::string const& text) {
    int count = 0;
    for (std::string const& entry : log.debug) count += entry.find(text) != std::string::npos;
    return count;
  };
  // Each case plants either a link or a foreign folder, at the parent level or at the UI folder
  // itself.
  struct Case {
    char const* level;
    bool link;
  } const cases[] = {{"/var/tmp/ZLN", true}, {"/var/tmp/ZLN", false}, {"/var/tmp/ZLN/ClientUI", true},
                     {"/var/tmp/ZLN/ClientUI", false}};
  for (Case const& planted : cases) {
    SCOPED_TRACE(std::string(planted.level) + (planted.link ? " link" : " folder"));
    // Each case starts from a fresh /var/tmp, so nothing planted by the one before remains.
    fs::remove_all(Rooted("/var"));
    fs::create_directories(Rooted("/var/tmp"));
    ::chmod(Rooted("/var/tmp").c_str(), 01777);
    // The level above the planted one is open to everyone too, as a planted "ZLN" would be.
    if (std::string(planted.level) == "/var/tmp/ZLN/ClientUI") {
      fs::create_directory(Rooted("/var/tmp/ZLN"));
      ::chmod(Rooted("/var/tmp/ZLN").c_str(), 01777);
    }
    // The target has a ClientUI folder of its own, so a link planted at ZLN would lead to a folder
    // that looks right and whose content would be lost if the link were followed.
    Write(Rooted("/elsewhere/ClientUI/precious"), "keep");
    ::chmod(Rooted("/elsewhere").c_str(), 0755);
    std::string const at = Rooted(planted.level).string();
    std::string const elsewhere = Rooted("/elsewhere").string();
    ASSERT_TRUE(zln_test::AsOtherUser([&] {
      if (planted.link) return ::symlink(elsewhere.c_str(), at.c_str()) == 0;
      // The planted folder has a ClientUI child with a file in it, so it cannot be removed by a
      // plain rmdir, and the emptiness check below shows that this content is gone. The stream's
      // state becomes part of the result, so a failed write stops the test.
      return ::mkdir(at.c_str(), 0777) == 0 && ::mkdir((at + "/ClientUI").c_str(), 0777) == 0 &&
             bool(std::ofstream(at + "/ClientUI/.0") << "blocks");
    }));
    int const before = logged("Refused " + at);
    PrepareUIFolder(UIFolderLocation());
    EXPECT_EQ(Read(Rooted("/elsewhere/ClientUI/precious")), "keep");
    EXPECT_NE(Mode(Rooted("/elsewhere/ClientUI")), 01777u);
    fs::path const ui = Rooted("/var/tmp/ZLN/ClientUI");
    EXPECT_FALSE(fs::is_symlink(Rooted("/var/tmp/ZLN")));
    EXPECT_FALSE(fs::is_symlink(ui));
    ASSERT_TRUE(fs::is_directory(ui));
    EXPECT_TRUE(fs::is_empty(ui));
    EXPECT_EQ(Mode(ui), 01777u);
    struct stat info {};
    ASSERT_EQ(::lstat(ui.c_str(), &info), 0);
    // Ownership shows that the folder was made anew; merely emptying the planted one and changing
    // its mode would leave the other user as owner.
    EXPECT_EQ(info.st_uid, ::geteuid());
    // Exactly one refusal for the planted path: none would hide the event, and two would mean it
    // was reported twice.
    EXPECT_EQ(logged("Refused " + at), before + 1);
    fs::remove_all(Rooted("/elsewhere"));
  }
}

// Where both sources have a name, the support file wins; readme.txt exists only in the reference
// folder and comes from there.
TEST_F(UIStartup, TheCacheMergesSupportOverReferenceFiles) {
  Write(m_support / "_noselection.html", "support");
  Write(m_reference / "_noselection.html", "reference");
  Write(m_reference / "readme.txt", "read me");
  // None of these names passes the cache rule: the first two are not among the accepted names, the
  // last two differ from the accepted "_brand" only in case.
  for (char const* name : {"_Offer3.html", "_brand.txt", "_Brand_de.xlat", "_BRAND.xlat"}) Write(m_support / name, "no");
  Write(m_support / "_brand_de.xlat", "brand");
  Write(m_support / "_CLIENTUI.ICO", "icon");
  // Its absence after the start shows that the cache is emptied and not merely added to.
  Write(m_cache / "stale.html", "from the last start");
  Start();
  EXPECT_EQ(Read(m_cache / "_noselection.html"), "support");
  EXPECT_EQ(Read(m_cache / "readme.txt"), "read me");
  EXPECT_EQ(Read(m_cache / "_brand_de.xlat"), "brand");
  EXPECT_EQ(Read(m_cache / "_CLIENTUI.ICO"), "icon");
  for (char const* name : {"_Offer3.html", "_brand.txt", "_Brand_de.xlat", "_BRAND.xlat", "stale.html"})
    EXPECT_FALSE(fs::exists(m_cache / name)) << name;
}

TEST_F(UIStartup, SubfoldersGetTheirDashboardProcessedAndGoNoDeeper) {
  // The relevance expression is evaluated while the page is processed, so 20+1 ends up as the text
  // 21 in _currentDashboard.html.
  Write(m_support / "Reports" / "_dashboard.html", "<?relevance 20+1?>");
  Write(m_support / "Reports" / "_offer9.html", "no");
  Write(m_support / "Reports" / "deeper" / "page.html", "too deep");
  Write(m_support / "_dashboard.html", "top <?relevance 2?>");
  Write(m_support / "_technician.html", "tech <?relevance 3?>");
  Start();
  EXPECT_EQ(Read(m_cache / "Reports" / "_currentDashboard.html"), "21");
  EXPECT_EQ(Read(m_cache / "_currentDashboard.html"), "top 2");
  EXPECT_EQ(Read(m_cache / "_currentTechnician.html"), "tech 3");
  // The file name rule holds inside subfolders too, and a folder within a subfolder is left out
  // altogether.
  EXPECT_FALSE(fs::exists(m_cache / "Reports" / "_offer9.html"));
  EXPECT_FALSE(fs::exists(m_cache / "Reports" / "deeper"));
  EXPECT_EQ(Mode(m_cache / "Reports"), 0755u);
}

TEST_F(UIStartup, FilesAboveSixtyFourMebibytesStayOutOfTheCache) {
  // 64 << 20 is 67108864 bytes. The bound itself is still copied, and one byte more keeps the file
  // out.
  constexpr std::uintmax_t kBound = 64u << 20;
  fs::create_directories(m_support);
  std::ofstream(m_support / "big.bin", std::ios::binary).put('x');
  std::ofstream(m_support / "bound.bin", std::ios::binary).put('x');
  // Resizing extends the one-byte file without this test having to write 64 MiB itself.
  fs::resize_file(m_support / "big.bin", kBound + 1);
  fs::resize_file(m_support / "bound.bin", kBound);
  CopyFilesIntoMergedCache(StoragePath::GetUISupportLocation(), StoragePath::GetUICacheLocation());
  EXPECT_FALSE(fs::exists(m_cache / "big.bin"));
  EXPECT_EQ(fs::file_size(m_cache / "bound.bin"), kBound);
}

TEST_F(UIStartup, TheActionSitesIconReplacesTheCachesUnlessItIsALink) {
  fs::create_directories(m_cache);
  Write(m_cache / "_clientui.ico", "reference icon");
  Write(Rooted("/site/_clientui.ico"), "site icon");
  FileLocation const site(UTF8Ref(Rooted("/site").string()));
  // Three sources in turn: a regular file replaces the cached icon, while a link and then a
  // missing file leave it alone.
  CopyBrandIcon(site, StoragePath::GetUICacheLocation());
  EXPECT_EQ(Read(m_cache / "_clientui.ico"), "site icon");

  // Puts the first icon back, since otherwise the earlier copy would still be there and the link
  // case could not be told apart from it.
  Write(m_cache / "_clientui.ico", "reference icon");
  Write(Rooted("/secret"), "root only");
  fs::remove(Rooted("/site/_clientui.ico"));
  fs::create_symlink(Rooted("/secret"), Rooted("/site/_clientui.ico"));
  CopyBrandIcon(site, StoragePath::GetUICacheLocation());
  EXPECT_EQ(Read(m_cache / "_clientui.ico"), "reference icon");
  fs::remove(Rooted("/site/_clientui.ico"));
  CopyBrandIcon(site, StoragePath::GetUICacheLocation());
  EXPECT_EQ(Read(m_cache / "_clientui.ico"), "reference icon");
}

TEST_F(UIStartup, LinksInTheSourcesAreNotCopied) {
  Write(Rooted("/secret"), "root only");
  fs::create_symlink(Rooted("/secret"), m_support / "page.html");
  // This link leads to the scratch root, which also contains the cache, so following it would copy
  // the tree into itself.
  fs::create_directory_symlink(Rooted("/"), m_support / "everything");
  Start();
  EXPECT_FALSE(fs::exists(m_cache / "page.html"));
  EXPECT_FALSE(fs::exists(m_cache / "everything"));
}

TEST_F(UIStartup, TheSettingsAsStored) {
  Store("_ZLNClient_ActionManager_HistoryModeUser", "nontrivial");
  // An unknown word falls back to mode 1, whereas "nontrivial" above gives 2.
  Store("_ZLNClient_ActionManager_HistoryModeTech", "sometimes");
  Store("_ZLNClient_ActionManager_InitialUITab", "");
  // This many days is about 3.7e20 microseconds, far beyond a signed 64-bit count, so the age is
  // capped at INT64_MAX instead of wrapping round.
  Store("_ZLNClient_ActionManager_HistoryDisplayDaysTech", "4294967295");
  Store("_ZLNClient_ActionManager_OZKv2Mode", "ozkv2uiall");
  InitialUISettings const settings = ReadInitialUISettings();
  EXPECT_EQ(settings.historyMode, 2u);
  EXPECT_EQ(settings.techHistoryMode, 1u);
  EXPECT_TRUE(settings.remindTime.IsNull());
  ASSERT_FALSE(settings.maxHistoryAge.IsNull());
  // The user's number of days is not stored yet at this point, so the default of 30 days applies.
  EXPECT_EQ(settings.maxHistoryAge->Microseconds(), 30 * 86'400'000'000LL);
  ASSERT_FALSE(settings.maxTechHistoryAge.IsNull());
  EXPECT_EQ(settings.maxTechHistoryAge->Microseconds(), INT64_MAX);
  Store("_ZLNClient_ActionManager_HistoryDisplayDaysUser", "106751991");
  // The longest whole number of days that fits is kept as it is.
  EXPECT_EQ(ReadInitialUISettings().maxHistoryAge->Microseconds(), 106751991 * 86'400'000'000LL);
  // 106751991 days are 9223372022400000000 microseconds, just under the maximum of
  // 9223372036854775807; one day more passes it and is capped.
  Store("_ZLNClient_ActionManager_HistoryDisplayDaysUser", "106751992");
  EXPECT_EQ(ReadInitialUISettings().maxHistoryAge->Microseconds(), INT64_MAX);
  // A stored empty tab is a present but empty string. The next test stores none and gets null, so
  // the two cases must stay distinct.
  ASSERT_FALSE(settings.initialTabID.IsNull());
  EXPECT_TRUE(AsStringView(settings.initialTabID->Ref()).empty());
  EXPECT_TRUE(settings.selfServiceApp.IsNull());
  // From here to the minimum sizes the test stored nothing, so these are the defaults: 1800 s, 600
  // s and so on.
  EXPECT_EQ(settings.remindInterval.Microseconds(), 1800'000'000LL);
  EXPECT_EQ(settings.idleThreshold.Microseconds(), 600'000'000LL);
  EXPECT_EQ(settings.trayMode, 2u);
  EXPECT_EQ(settings.balloonMode, 1u);
  EXPECT_TRUE(settings.hasMainDialog);
  EXPECT_EQ(settings.mainDialogMinWidth, 800u);
  EXPECT_EQ(settings.mainDialogMinHeight, 600u);
  EXPECT_EQ(settings.ozkV2Mode, 1u);
}

TEST_F(UIStartup, AStoredRemindTimeIsItsInstantInUTC) {
  // The instant counts microseconds, hence the seconds times 1'000'000.
  Instant const when = Instant(1'700'000'000LL * 1'000'000);
  MacintoshPlatform::OptionsManager::SetPostponedActionRemindTime(when);
  Store("_ZLNClient_ActionManager_SelfServiceApp", "/Applications/Self Service.app");
  InitialUISettings const settings = ReadInitialUISettings();
  ASSERT_FALSE(settings.remindTime.IsNull());
  // Compared as a TimeObject with zone offset 0, so a result in local time would not pass as
  // equal.
  EXPECT_EQ(*settings.remindTime, TimeObject(when, TimeZone(0)));
  ASSERT_FALSE(settings.selfServiceApp.IsNull());
  EXPECT_EQ(AsStringView(settings.selfServiceApp->Ref()), "/Applications/Self Service.app");
  EXPECT_TRUE(ReadInitialUISettings().initialTabID.IsNull());
}

TEST_F(UIStartup, OffersNeedASelfServiceProgramOrTheMainDialog) {
  // Until the start-up says otherwise, the action manager may show offers.
  EXPECT_TRUE(m_actions.CanDisplayOffers());
  Store("_ZLNClient_ActionManager_HasMainDialog", "0");
  Start();
  EXPECT_FALSE(m_actions.CanDisplayOffers());
  // Ends the first UI so that the second Start() initialises a new one; initialising while a
  // manager exists would keep the old one.
  TerminateUI();
  // The main dialog is still switched off here, so the program alone is enough to allow offers.
  Store("_ZLNClient_ActionManager_SelfServiceApp", "/Applications/Self Service.app");
  Start();
  EXPECT_TRUE(m_actions.CanDisplayOffers());
}

TEST_F(UIStartup, TheIOManagerGetsTheFoldersFlagsAndTexts) {
  Store("_ZLNClient_ActionManager_UIArg", "-debug");
  ClientBusyTracker busy;
  // Called directly and not through Start(), to pass a false start flag and a real busy tracker,
  // both of which are checked below.
  UIInit(nullptr, false, true, &busy, m_actions);
  ASSERT_TRUE(m_tap.arguments.has_value());
  UIMainArguments const& arguments = *m_tap.arguments;
  EXPECT_EQ(arguments.uiCacheFolder, m_cache.string());
  EXPECT_EQ(arguments.uiArgument, "-debug");
  // The test stores neither this mode nor the next one, so both values are defaults.
  EXPECT_EQ(arguments.uiEnableMode, "All");
  EXPECT_EQ(arguments.uiMissingHoldMode, "failed");
  EXPECT_FALSE(arguments.bypassOfferHTMLTranscoding);
  EXPECT_FALSE(arguments.startFlag);
  EXPECT_TRUE(arguments.openActionHistory);
  EXPECT_EQ(arguments.busyTracker, &busy);
  EXPECT_EQ(arguments.userSettingsLocation, Path(StoragePath::GetUserSettingsLocation()).string());
  EXPECT_EQ(arguments.actionHistoryLocation, Path(StoragePath::GetActionHistoryLocation()).string());
  EXPECT_FALSE(arguments.uiApplication.empty());
}

TEST(UIStartupTexts, HistoryModes) {
  struct Row {
    char const* text;
    std::uint32_t mode;
  };
  // The whole text is compared without regard to case. Anything else, such as an empty text, the
  // shortened "Al" or a trailing blank, gives 1, the same as "ui".
  for (Row const row : {Row{"None", 0}, Row{"ui", 1}, Row{"NONTRIVIAL", 2}, Row{"all", 3}, Row{"", 1}, Row{"Al", 1},
                        Row{"Nontrivial ", 1}})
    EXPECT_EQ(StringToHistoryMode(row.text), row.mode) << row.text;
}

TEST(UIStartupTexts, OZKv2Modes) {
  struct Row {
    char const* text;
    std::uint32_t mode;
  };
  // Case is ignored here as well, but the fallback is 0, so "Dashboard" without its prefix or a
  // trailing blank selects the same mode as OZKV2UINone.
  for (Row const row : {Row{"ozkv2uiall", 1}, Row{"OZKV2UIDASHBOARD", 2}, Row{"OZKV2UINone", 0}, Row{"", 0},
                        Row{"Dashboard", 0}, Row{"OZKV2UIAll ", 0}})
    EXPECT_EQ(GetOZKv2ModeFromString(row.text), row.mode) << row.text;
}

// A name without a leading underscore is placed. With one, only certain names pass: the icon and
// the page names in either case, but "_brand" and ".xlat" only in lower case. "_brandxlat" fails
// because the dot is part of the ending.
TEST(UIStartupTexts, CacheFileRule) {
  struct Row {
    char const* name;
    bool placed;
  };
  for (Row const row : {Row{"readme.txt", true}, Row{"_clientui.ico", true}, Row{"_NoSelection.HTML", true},
                        Row{"_dashboard.html", true}, Row{"_Technician.html", true}, Row{"_brand.xlat", true},
                        Row{"_brand_fr.xlat", true}, Row{"_Brand_de.xlat", false}, Row{"_BRAND.xlat", false},
                        Row{"_brand.XLAT", false}, Row{"_brand.txt", false}, Row{"_Offer3.html", false},
                        Row{"_", false}, Row{"_brandxlat", false}})
    EXPECT_EQ(ShouldPlaceFileInCache(FileLocation(UTF8Ref(std::string("/c/") + row.name))), row.placed) << row.name;
}

}  // namespace
