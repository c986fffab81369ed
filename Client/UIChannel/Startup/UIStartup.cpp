#include "Client/UIChannel/Startup/UIStartup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Dashboard/DashboardPreprocessing.h"
#include "Client/UIChannel/Offers/OZKModes.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Core/Ascii/Ascii.h"
#include "Files/FileErrors.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Files/OwnedFolders.h"
#include "Files/SystemRoot.h"
#include "Files/TemporaryLocations.h"

namespace MP = MacintoshPlatform;

namespace {

constexpr std::int64_t kMicrosecondsPerDay = 86'400'000'000;
// The UI folder: every user's UI makes its base folder in it, and none may remove another's.
constexpr mode_t kUIFolderMode = 01777;
constexpr mode_t kUIFolderParentMode = 0755;
// Subfolders of the cache are the agent's: the UIs read them, nobody else writes them.
constexpr unsigned kCacheSubfolderMode = 0755;

std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

FileLocation Location(std::string const& path) { return FileLocation(UTF8Ref(path)); }

FileLocation Child(FileLocation const& folder, std::string_view name) {
  return folder.Child(FileName(UTF8Ref(name)));
}

// What stands at the path, without following a link there.
bool Examine(std::string const& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

// One folder level: the names of its regular files and of its folders; links and every other
// kind of item are left out.
struct FolderEntries {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

FolderEntries ListFolder(FileLocation const& folder) {
  FolderEntries entries;
  for (auto const& entry : std::filesystem::directory_iterator(PathOf(folder))) {
    std::filesystem::file_status const status = entry.symlink_status();
    std::string name = entry.path().filename().string();
    if (std::filesystem::is_regular_file(status))
      entries.files.push_back(std::move(name));
    else if (std::filesystem::is_directory(status))
      entries.folders.push_back(std::move(name));
  }
  return entries;
}

// Copies the file when it belongs in the cache and the cache has nothing of that name.
void CopyIntoCache(FileLocation const& from, FileLocation const& to) {
  if (!ShouldPlaceFileInCache(from)) return;
  struct stat info {};
  if (Examine(PathOf(to), info)) return;
  if (!Examine(PathOf(from), info) || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > kMaxCacheFileBytes)
    return;
  ForceCopyFileWithRetry(from, to, ClientFileRetryLog::The());
}

TimeInterval Seconds(std::int64_t seconds) { return TimeInterval::FromSeconds(seconds); }

// Whole days, held at the longest interval there is: a day count of the setting's range would
// overflow the microseconds otherwise and turn the age negative.
TimeInterval Days(std::uint32_t days) {
  constexpr std::int64_t kMaxDays = INT64_MAX / kMicrosecondsPerDay;
  return TimeInterval(std::int64_t(days) > kMaxDays ? INT64_MAX : std::int64_t(days) * kMicrosecondsPerDay);
}

UIText Text(std::string const& text) { return UIText(UTF8Ref(text)); }

std::string String(StringOptionId id) { return MP::GetOptionValueString(id); }

bool Boolean(BooleanOptionId id) { return MP::GetOptionValueBoolean(id); }

std::uint32_t Numeric(NumericOptionId id) { return MP::GetOptionValueNumeric(id); }

void PreprocessDashboards(FileLocation const& cache) {
  TimingInspectorInterrupterPortSetTimer const limit(DashboardEvaluationLimit());
  std::vector<std::string> folders;
  try {
    folders = ListFolder(cache).folders;
  } catch (...) {
  }
  // A folder without "_dashboard.html" gets nothing: a missing page leaves no processed page.
  for (std::string const& name : folders) {
    FileLocation const folder = Child(cache, name);
    PreprocessRelevance(Child(folder, "_dashboard.html"), Child(folder, "_currentDashboard.html"));
  }
  PreprocessRelevance(Child(cache, "_dashboard.html"), Child(cache, "_currentDashboard.html"));
  PreprocessRelevance(Child(cache, "_technician.html"), Child(cache, "_currentTechnician.html"));
}

}  // namespace

std::uint32_t StringToHistoryMode(std::string_view text) {
  constexpr std::string_view kNames[] = {"None", "UI", "NonTrivial", "All"};
  for (std::uint32_t mode = 0; mode < 4; ++mode)
    if (EqualIgnoringCase(text, kNames[mode])) return mode;
  return 1;
}

bool ShouldPlaceFileInCache(FileLocation const& file) {
  std::string const name(AsStringView(file.Name().Ref()));
  if (name.empty() || name.front() != '_') return true;
  for (std::string_view const kept : {"_clientui.ico", "_noselection.html", "_dashboard.html", "_technician.html"})
    if (EqualIgnoringCase(name, kept)) return true;
  constexpr std::string_view kBrand = "_brand";
  constexpr std::string_view kTranslation = ".xlat";
  return name.size() >= kBrand.size() + kTranslation.size() && name.compare(0, kBrand.size(), kBrand) == 0 &&
         name.compare(name.size() - kTranslation.size(), kTranslation.size(), kTranslation) == 0;
}

void CopyBrandIcon(FileLocation const& siteFolder, FileLocation const& cache) {
  try {
    FileLocation const icon = Child(siteFolder, "_clientui.ico");
    struct stat info {};
    if (Examine(PathOf(icon), info) && S_ISREG(info.st_mode))
      ForceCopyFileWithRetry(icon, Child(cache, "_clientui.ico"), ClientFileRetryLog::The());
  } catch (...) {
  }
}

void CopyFilesIntoMergedCache(FileLocation const& source, FileLocation const& cache) {
  try {
    FolderEntries const entries = ListFolder(source);
    for (std::string const& name : entries.files) CopyIntoCache(Child(source, name), Child(cache, name));
    for (std::string const& name : entries.folders) {
      FileLocation const from = Child(source, name);
      FileLocation const to = Child(cache, name);
      ForceDirectoryExistence(to, DirectoryCreatingInfo(kCacheSubfolderMode));
      // Deeper folders stay out: only the files of this level are copied.
      for (std::string const& file : ListFolder(from).files) CopyIntoCache(Child(from, file), Child(to, file));
    }
  } catch (...) {
  }
}

FileLocation UIFolderLocation() {
  FileLocation const named(
      MP::GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_ActionManager_UISessionDirectory));
  std::string path = PathOf(named);
  if (path.empty()) return UISessionDefaultDirectory(UTF8Ref(""));
  if (path.front() == '/') path = SystemRoot::Resolve(path);
  // "/srv/x/" and "/srv/x" name one folder; "/" leaves the root's child.
  while (!path.empty() && path.back() == '/') path.pop_back();
  return Location(path + "/ClientUI");
}

void PrepareUIFolder(FileLocation const& folder) {
  std::string const path = PathOf(folder);
  std::size_t const slash = path.rfind('/');
  if (path.empty() || slash == std::string::npos || slash + 1 == path.size()) return;
  // The walk starts at the system root, which is the agent's; every folder below it is opened
  // from the one above without following a link another user could have made.
  std::string const& root = SystemRoot::Path();
  bool const belowRoot = !root.empty() && path.compare(0, root.size() + 1, root + "/") == 0;
  std::string const base = belowRoot ? root : std::string();
  std::string_view const relative = std::string_view(path).substr(base.size(), slash - base.size());
  std::string const parentPath = path.substr(0, slash == 0 ? 1 : slash);
  std::vector<OwnedFolders::Refusal> refusals;
  int parent = OwnedFolders::OpenPath(base, relative, false, 0, refusals);
  if (parent < 0 && errno == ENOENT) parent = OwnedFolders::OpenPath(base, relative, true, kUIFolderParentMode, refusals);
  int const ui = parent >= 0 ? OwnedFolders::OpenChild(parent, parentPath, path.substr(slash + 1), kUIFolderMode, true, refusals) : -1;
  if (parent >= 0) ::close(parent);
  // The sessions' folders of the last run go, their links unfollowed.
  bool const emptied = ui >= 0 && OwnedFolders::EmptyFolder(ui);
  if (ui >= 0) ::close(ui);
  for (OwnedFolders::Refusal const& refusal : refusals) Log::MakeEntry(UTF8Ref("User interface folder: " + OwnedFolders::Describe(refusal)));
  if (ui < 0)
    Log::MakeEntry(UTF8Ref("User interface folder " + path + " could not be made the agent's own folder."));
  else if (!emptied)
    Log::MakeEntry(UTF8Ref("User interface folder " + path + " could not be emptied of the last run's sessions."));
}

InitialUISettings ReadInitialUISettings() {
  InitialUISettings settings;
  settings.remindInterval = Seconds(std::int32_t(MP::OptionsManager::GetPostponedActionRemindIntervalSeconds()));
  Instant remindTime;
  if (MP::OptionsManager::GetPostponedActionRemindTime(remindTime)) settings.remindTime = TimeObject(remindTime, TimeZone(0));
  settings.historyMode = StringToHistoryMode(String(StringOptionId::ZLNClient_ActionManager_HistoryModeUser));
  settings.maxHistoryAge = Days(Numeric(NumericOptionId::ZLNClient_ActionManager_HistoryDisplayDaysUser));
  settings.techHistoryMode = StringToHistoryMode(String(StringOptionId::ZLNClient_ActionManager_HistoryModeTech));
  settings.maxTechHistoryAge = Days(Numeric(NumericOptionId::ZLNClient_ActionManager_HistoryDisplayDaysTech));
  settings.balloonMode = GetBalloonModeFromString(String(StringOptionId::ZLNClient_ActionManager_BalloonMode));
  settings.trayMode = GetTrayModeFromString(String(StringOptionId::ZLNClient_ActionManager_TrayMode));
  settings.hasMainDialog = Boolean(BooleanOptionId::ZLNClient_ActionManager_HasMainDialog);
  settings.allowSnooze = Boolean(BooleanOptionId::ZLNClient_ActionManager_UIAllowSnooze);
  settings.alwaysTopmost = Boolean(BooleanOptionId::ZLNClient_ActionManager_UIAlwaysTopmost);
  settings.displaySingleActionSummary = Boolean(BooleanOptionId::ZLNClient_ActionManager_DisplaySingleActionSummary);
  settings.useLocale = MP::OptionsManager::GetActionLocaleEnable();
  settings.persistRunningMessage = Boolean(BooleanOptionId::ZLNClient_ActionManager_PersistRunningMessage);
  settings.topmostRunningMessage = Boolean(BooleanOptionId::ZLNClient_ActionManager_UIActionRunningTopmost);
  settings.idleThreshold =
      Seconds(MP::ZLNClientSettingStore().GetInt64WithDefault(UTF8Ref("_ZLNClient_PowerHistory_IdleThresholdSeconds"), 600));
  settings.useActivityTracking = Boolean(BooleanOptionId::ZLNClient_PowerHistory_EnablePowerHistory);
  settings.actionRunningTray = Boolean(BooleanOptionId::ZLNClient_ActionManager_ActionRunningTray);
  try {
    bool found = false;
    std::string const tab = MP::GetOptionValueString(StringOptionId::ZLNClient_ActionManager_InitialUITab, found);
    if (found) settings.initialTabID = Text(tab);
  } catch (...) {
  }
  settings.hideProgressTab = Boolean(BooleanOptionId::ZLNClient_ActionManager_HideProgressTab);
  settings.mainDialogMinWidth = Numeric(NumericOptionId::ZLNClient_ActionManager_InitialMainDialogWidth);
  settings.mainDialogMinHeight = Numeric(NumericOptionId::ZLNClient_ActionManager_InitialMainDialogHeight);
  std::string const selfService = String(StringOptionId::ZLNClient_ActionManager_SelfServiceApp);
  if (!selfService.empty()) settings.selfServiceApp = Text(selfService);
  settings.ozkV2Mode = GetOZKv2ModeFromString(String(StringOptionId::ZLNClient_ActionManager_OZKv2Mode));
  settings.ozkV3Enable = Boolean(BooleanOptionId::ZLNClient_ActionManager_OZKv3Enable);
  return settings;
}

void UIInit(Site const* actionSite, bool startFlag, bool openHistory, ClientBusyTracker* busyTracker) {
  UIInit(actionSite, startFlag, openHistory, busyTracker, ActionManager::The());
}

void UIInit(Site const* actionSite, bool startFlag, bool openHistory, ClientBusyTracker* busyTracker,
            ActionManager& actions) {
  FileLocation const reference = StoragePath::GetUIReferenceLocation();
  FileLocation const support = StoragePath::GetUISupportLocation();
  FileLocation const cache = StoragePath::GetUICacheLocation();

  PrepareUIFolder(UIFolderLocation());
  FileLocation const uiFolder = UIFolderLocation();

  StoragePath::DeleteIfEqualToOrBelowDataLocation(cache);
  ForceDirectoryExistenceWithRetry(cache, ClientFileRetryLog::The());
  StoragePath::DeleteIfEqualToOrBelowDataLocation(StoragePath::DeprecatedGetUISessionLocation());
  CopyFilesIntoMergedCache(support, cache);
  CopyFilesIntoMergedCache(reference, cache);

  PreprocessDashboards(cache);
  if (actionSite != nullptr) CopyBrandIcon(actionSite->SiteFolder(), cache);

  std::string const selfService = String(StringOptionId::ZLNClient_ActionManager_SelfServiceApp);
  actions.SetCanDisplayOffers(!selfService.empty() || Boolean(BooleanOptionId::ZLNClient_ActionManager_HasMainDialog));

  UIMainArguments arguments;
  arguments.initialSettings = ReadInitialUISettings();
  arguments.uiArgument = String(StringOptionId::ZLNClient_ActionManager_UIArg);
  arguments.uiEnableMode = String(StringOptionId::ZLNClient_ActionManager_UIEnableMode);
  MP::SubsectionStore& client = MP::ZLNClientSettingStore();
  arguments.uiMissingHoldMode = std::string(
      AsStringView(client.GetStringWithDefault(UTF8Ref("_ZLNClient_ActionManager_UIMissingHoldMode"), UTF8Ref("failed")).Ref()));
  arguments.bypassOfferHTMLTranscoding = client.GetBoolWithDefault(UTF8Ref("_ZLNClient_Bypass_OfferHTML_Transcoding"), false);
  arguments.uiApplication = PathOf(StoragePath::GetUIAppLocation());
  arguments.uiCacheFolder = PathOf(cache);
  arguments.uiFolder = PathOf(uiFolder);
  arguments.actionHistoryLocation = PathOf(StoragePath::GetActionHistoryLocation());
  arguments.userSettingsLocation = PathOf(StoragePath::GetUserSettingsLocation());
  arguments.startFlag = startFlag;
  arguments.openActionHistory = openHistory;
  arguments.busyTracker = busyTracker;
  UIMainInitialize(arguments);
}
