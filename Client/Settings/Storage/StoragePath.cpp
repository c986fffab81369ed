#include "Client/Settings/Storage/StoragePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "Client/Settings/Storage/SiteMapSearch.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileUtilities.h"
#include "Files/ReservedNames.h"
#include "Files/SystemRoot.h"
#include "Processes/UNIXPasswdDB.h"
#include "Strings/StringOperations.h"

namespace {

struct Roots {
  std::optional<FileLocation> executable;
  std::optional<FileLocation> storage;
  std::optional<FileLocation> lib;
};

// The derived locations, each fixed by its first use.
struct Cache {
  std::optional<FileLocation> data, global, log, relayChain, actionHistory, powerHistory, userSettings,
      globalOptions, temporaryBitmap, uiSupport, uiCache, uiSession, uiReference, uiApp, uiTriggerApp;
};

Roots& TheRoots() {
  static Roots roots;
  return roots;
}

Cache& TheCache() {
  static Cache cache;
  return cache;
}

template <typename Make>
FileLocation const& Cached(std::optional<FileLocation>& slot, Make const& make) {
  if (!slot) slot.emplace(make());
  return *slot;
}

FileLocation ChildOf(FileLocation const& parent, UStringRef<UTF8> const& name) { return parent.Child(FileName(name)); }

bool IsValidNameCharacter(unsigned char c) {
  if (c < 0x20 || c > 0x7E) return false;
  switch (c) {
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return false;
    default:
      return true;
  }
}

// The text after the last "/" or "\".
std::string_view LastComponent(std::string_view text) {
  std::string_view::size_type const slash = text.find_last_of("/\\");
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Whether the name begins as the names the agent gives its own sites do ("mailboxsite", "opsite"
// and a number, a custom site's tag), ASCII letter case ignored as site names are compared.
bool BeginsAsAgentSiteName(std::string_view name) {
  for (char const* prefix : {"mailboxsite", "opsite", "customsite_"}) {
    if (StartsWithIgnoringCase(UTF8Ref(name), UTF8Ref(prefix))) return true;
  }
  return false;
}

// The folder name that the site's name or URL gives before it is made unique.
std::string SiteNameBase(std::string_view source) {
  std::string_view part = LastComponent(source);
  std::size_t begin = 0;
  while (begin < part.size()) {
    unsigned char const c = static_cast<unsigned char>(part[begin]);
    if (c != ' ' && c != '.' && IsValidNameCharacter(c)) break;
    ++begin;
  }
  part = part.substr(begin);
  // The extension goes ("Updates for Mac 10.15" names the folder "Updates for Mac 10").
  part = part.substr(0, part.find('.'));
  std::size_t end = part.size();
  while (end > 0) {
    unsigned char const c = static_cast<unsigned char>(part[end - 1]);
    if (c != ' ' && IsValidNameCharacter(c)) break;
    --end;
  }
  std::string name;
  for (char const c : part.substr(0, end))
    if (IsValidNameCharacter(static_cast<unsigned char>(c))) name.push_back(c);
  return name;
}

// Makes sure that what stands at one of the agent's folders is the agent's own before it is
// used. Where users other than the agent can write the folder holding it (a storage folder an
// administrator placed in a shared folder), a symbolic link planted there would steer every file
// of the agent, logs included, to a place of the planter's choosing: it is removed, never
// followed, and a real folder is made in its place. A folder another user made there is refused,
// since its owner could plant links inside it at any time. Once made, the check is repeated with
// `made`, so that a link planted between the removal and the making is refused.
void ClaimFolder(FileLocation const& location, bool made) {
  std::string const path(AsStringView(location.Path()));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;  // missing: made by the caller
  if (FinalLinkMayBeFollowed(path.c_str())) return;
  if (S_ISLNK(info.st_mode)) {
    if (made) throw SymbolicLinkRefused(location, SymbolicLinkRefused::kLinkInSharedFolder);
    // A link that cannot be removed is refused by the check after the making.
    ::unlink(path.c_str());
    return;
  }
  if (info.st_uid != ::geteuid() && info.st_uid != 0) throw FilePermissionError(location, EPERM);
}

std::string RealPath(std::string const& path) {
  std::unique_ptr<char, decltype(&std::free)> const resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// The location with ".." and every symbolic link among its parents resolved; the last component
// stays as it is, so a link there is itself what a deletion removes. Empty when the parent
// cannot be resolved (it does not exist, so neither does the location).
std::string ResolveParents(std::string const& path) {
  std::string::size_type const slash = path.rfind('/');
  std::string_view const name = std::string_view(path).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return RealPath(path);
  std::string const parent = RealPath(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (parent.empty()) return std::string();
  return parent == "/" ? parent + std::string(name) : parent + "/" + std::string(name);
}

// Whether a folder, or a link to one, stands at the location; false when nothing does.
bool IsFolder(FileLocation const& location) {
  struct stat info {};
  return ::stat(location.LocalPath().Get(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Each missing folder of the path made with the mode, the top-most first.
void CreateFolderTree(FileLocation const& folder, std::uint16_t mode) {
  if (IsFolder(folder)) return;
  if (!folder.IsRoot()) CreateFolderTree(folder.Parent(), mode);
  ForceDirectoryExistence(folder, DirectoryCreatingInfo(mode));
}

// Whether the process can make entries in the folder: a trial folder is made and removed again.
bool CanCreateInside(FileLocation const& folder) {
  try {
    FileLocation const probe = ChildOf(folder, UTF8Ref(".Zelnor Writability Test"));
    ForceNonexistence(probe);
    CreateDirectory(probe, DirectoryCreatingInfo(0700));
    DeleteDirectory(probe);
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

std::optional<FileLocation>& ApplicationSupportOverride() {
  static std::optional<FileLocation> folder;
  return folder;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Roots.

void StoragePath::SetExecutableLocation(FileLocation const& location) { TheRoots().executable = location; }
void StoragePath::SetStorageLocation(FileLocation const& location) { TheRoots().storage = location; }
void StoragePath::SetLibLocation(FileLocation const& location) { TheRoots().lib = location; }

FileLocation StoragePath::GetExecutableLocation() {
  return TheRoots().executable ? *TheRoots().executable : FileLocation();
}

FileLocation const& StoragePath::GetStorageLocation() {
  if (!TheRoots().storage || TheRoots().storage->empty()) throw UnsetStorageLocation();
  return *TheRoots().storage;
}

FileLocation const& StoragePath::GetLibLocation() {
  if (!TheRoots().lib || TheRoots().lib->empty()) throw UnsetLibLocation();
  return *TheRoots().lib;
}

void StoragePath::StoragePathMemManager() {
  TheRoots() = Roots();
  TheCache() = Cache();
}

// ---------------------------------------------------------------------------------------------
// Cached locations.

FileLocation const& StoragePath::GetDataLocation() {
  return Cached(TheCache().data, [] { return ChildOf(GetStorageLocation(), cRESERVED_DIRECTORY_DATA); });
}

FileLocation const& StoragePath::GetTemporaryLocation() { return GetDataLocation(); }

FileLocation const& StoragePath::GetGlobalLocation() {
  return Cached(TheCache().global, [] { return ChildOf(GetDataLocation(), cRESERVED_DIRECTORY_GLOBAL); });
}

FileLocation const& StoragePath::GetLogLocation() {
  return Cached(TheCache().log, [] { return ChildOf(GetGlobalLocation(), cRESERVED_DIRECTORY_LOGGING); });
}

FileLocation const& StoragePath::GetRelayChainLocation() {
  return Cached(TheCache().relayChain,
                [] { return ChildOf(GetGlobalLocation(), cRESERVED_DIRECTORY_RELAYCHAIN); });
}

FileLocation const& StoragePath::GetActionHistoryLocation() {
  return Cached(TheCache().actionHistory,
                [] { return ChildOf(GetGlobalLocation(), cRESERVED_DIRECTORY_ACTIONHISTORY); });
}

FileLocation const& StoragePath::GetPowerHistoryLocation() {
  return Cached(TheCache().powerHistory,
                [] { return ChildOf(GetGlobalLocation(), cRESERVED_DIRECTORY_POWERHISTORY); });
}

FileLocation const& StoragePath::GetUserSettingsLocation() {
  return Cached(TheCache().userSettings,
                [] { return ChildOf(GetGlobalLocation(), cRESERVED_DIRECTORY_USERSETTINGS); });
}

FileLocation const& StoragePath::GetGlobalOptionsFileLocation() {
  return Cached(TheCache().globalOptions,
                [] { return ChildOf(GetGlobalLocation(), cRESERVED_FILENAME_GLOBAL_OPTIONS); });
}

FileLocation const& StoragePath::GetTemporaryBitmapFileLocation() {
  return Cached(TheCache().temporaryBitmap,
                [] { return ChildOf(GetGlobalLocation(), cRESERVED_FILENAME_TEMPORARY_BITMAP); });
}

FileLocation const& StoragePath::GetUISupportLocation() {
  return Cached(TheCache().uiSupport, [] { return ChildOf(GetDataLocation(), cRESERVED_DIRECTORY_UISUPPORT); });
}

FileLocation const& StoragePath::GetUICacheLocation() {
  return Cached(TheCache().uiCache, [] { return ChildOf(GetDataLocation(), cRESERVED_DIRECTORY_UICACHE); });
}

FileLocation const& StoragePath::DeprecatedGetUISessionLocation() {
  return Cached(TheCache().uiSession, [] { return ChildOf(GetDataLocation(), cRESERVED_DIRECTORY_UISESSION); });
}

FileLocation const& StoragePath::GetUIReferenceLocation() {
  return Cached(TheCache().uiReference,
                [] { return ChildOf(GetLibLocation(), cRESERVED_DIRECTORY_UIREFERENCE); });
}

FileLocation const& StoragePath::GetUIAppLocation() {
  return Cached(TheCache().uiApp, [] {
    std::string bundle(AsStringView(cRESERVED_FILENAME_UIAPP));
    bundle += AsStringView(cRESERVED_FILE_EXTENSION_APP_PACKAGE);
    FileLocation const app = ChildOf(GetExecutableLocation().Parent(), UTF8Ref(bundle));
    return ChildOf(ChildOf(ChildOf(app, cRESERVED_FILE_NAME_CONTENTS), cRESERVED_FILE_NAME_MACOS),
                   cRESERVED_FILENAME_UIAPP);
  });
}

FileLocation const& StoragePath::GetUITriggerAppLocation() {
  return Cached(TheCache().uiTriggerApp,
                [] { return GetExecutableLocation().Sibling(FileName(cRESERVED_FILENAME_UITRIGGERAPP)); });
}

// ---------------------------------------------------------------------------------------------
// Locations computed on every call.

FileLocation StoragePath::GetSiteDataDbLocation() { return ChildOf(GetDataLocation(), cRESERVED_SITE_SITEDATA_DB); }

FileLocation StoragePath::SiteAdviceLocation(FileName const& siteName) { return GetDataLocation().Child(siteName); }

FileLocation StoragePath::SiteDataLocation(FileLocation const& siteFolder) {
  return ChildOf(siteFolder, cRESERVED_DIRECTORY_LOCAL);
}

FileLocation StoragePath::GetSiteDataFileLocation(FileName const& siteName) {
  return ChildOf(SiteDataLocation(SiteAdviceLocation(siteName)), cRESERVED_SITE_SITEDATA);
}

FileLocation StoragePath::GetSiteDataTempFileLocation(FileName const& siteName) {
  return ChildOf(SiteDataLocation(SiteAdviceLocation(siteName)), cRESERVED_SITE_SITEDATATEMP);
}

FileLocation StoragePath::GetSiteMastheadLocation(FileName const& siteName) {
  return ChildOf(SiteDataLocation(SiteAdviceLocation(siteName)), cRESERVED_SITE_MASTHEAD);
}

FileLocation StoragePath::GetSiteDeletedStoreLocation(FileName const& siteName) {
  return ChildOf(SiteDataLocation(SiteAdviceLocation(siteName)), cRESERVED_SITE_DELETED_STORE);
}

FileLocation StoragePath::SiteNotationLocation(FileLocation const& localFolder) {
  return ChildOf(localFolder, cRESERVED_DIRECTORY_NOTATIONS);
}

FileLocation StoragePath::SiteGatherLocation(FileLocation const& localFolder) {
  return ChildOf(localFolder, cRESERVED_DIRECTORY_GATHERING);
}

FileLocation StoragePath::SiteDownloadLocation(FileLocation const& siteFolder) {
  return ChildOf(siteFolder, cRESERVED_DIRECTORY_DOWNLOAD);
}

FileLocation StoragePath::SiteMastheadLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_SITE_MASTHEAD);
}

FileLocation StoragePath::SiteAlternateMastheadLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_SITE_ALTERNATE_MASTHEAD);
}

FileLocation StoragePath::SiteFileList(FileLocation const& folder) { return ChildOf(folder, cRESERVED_SITE_FILELIST); }

FileLocation StoragePath::SiteFileListNew(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_SITE_FILELIST_NEW);
}

FileLocation StoragePath::SiteProfileLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_SITE_PROFILE);
}

FileLocation StoragePath::SiteProfileLocationOfSite(FileName const& siteName) {
  return SiteProfileLocation(SiteDataLocation(SiteAdviceLocation(siteName)));
}

FileLocation StoragePath::SiteProfileFileLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_PROFILE_FILENAME);
}

FileLocation StoragePath::SiteProfileFileLocationOfSite(FileName const& siteName) {
  return SiteProfileFileLocation(SiteAdviceLocation(siteName));
}

FileLocation StoragePath::TempProfileFileLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_PROFILE_TEMPNAME);
}

FileLocation StoragePath::SiteComplianceDoc(FileLocation const& folder, FileName const& name) {
  return ChildOf(folder, cRESERVED_DIRECTORY_COMPLIANCE_DOCS).Child(name);
}

FileLocation StoragePath::SiteIconLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_SITE_ICONFILENAME);
}

FileLocation StoragePath::SiteSmallIconLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_SITE_ICONFILENAME_SMALL);
}

FileLocation StoragePath::SiteLargeIconLocation(FileLocation const& folder) {
  return ChildOf(folder, cRESERVED_SITE_ICONFILENAME_LARGE);
}

FileLocation StoragePath::LocalSiteFile(FileLocation const& folder, FileName const& fileName) {
  return folder.Child(fileName);
}

FileLocation StoragePath::StageLocation(FileLocation const& folder, FileName const& fileName) {
  return folder.Child(fileName);
}

FileLocation StoragePath::GetUIImageLocation(FileName const& name) {
  return ChildOf(GetDataLocation().Child(name), cRESERVED_UIIMAGE_FILENAME);
}

FileLocation StoragePath::GetNotationFileLocation(FileLocation const& folder, FileName const& messageFile) {
  std::string name(AsStringView(messageFile.BaseNameString()));
  name += AsStringView(cRESERVED_FILE_EXTENSION_NOTATION);
  return ChildOf(folder, UTF8Ref(name));
}

FileLocation StoragePath::GetTempNotationFileLocation(FileLocation const& folder, FileName const& messageFile) {
  std::string name(AsStringView(messageFile.BaseNameString()));
  name += AsStringView(cRESERVED_FILE_EXTENSION_NOTATION_TEMP);
  return ChildOf(folder, UTF8Ref(name));
}

FileLocation StoragePath::MakeTempFileLocation(FileLocation const& folder, FileName const& name) {
  std::string text(AsStringView(cRESERVED_MARKER));
  text += AsStringView(name.Ref());
  return ChildOf(folder, UTF8Ref(text));
}

FileLocation StoragePath::GetLogFileLocation(unsigned year, unsigned month, unsigned day) {
  return ChildOf(GetLogLocation(),
                 UTF8Ref(GetLogFileBaseName(year, month, day) +
                         std::string(AsStringView(cRESERVED_FILE_EXTENSION_SITE_LOG_FILE))));
}

FileLocation StoragePath::GetBackupLogFileLocation(unsigned year, unsigned month, unsigned day) {
  return ChildOf(GetLogLocation(),
                 UTF8Ref(GetLogFileBaseName(year, month, day) +
                         std::string(AsStringView(cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE))));
}

// ---------------------------------------------------------------------------------------------
// Creating and deleting.

bool StoragePath::Create() {
  // The agent runs as root: its folders are never opened to other users' writes. The logs and
  // the relay records say what the machine did, so only their owner reads them.
  struct Folder {
    FileLocation const& (*location)();
    std::uint16_t mode;
  };
  static constexpr Folder kFolders[] = {{&GetDataLocation, 0755},
                                        {&GetGlobalLocation, 0755},
                                        {&GetLogLocation, 0700},
                                        {&GetRelayChainLocation, 0700}};
  try {
    FileRetryLog const log;
    for (Folder const& folder : kFolders) {
      FileLocation const& location = folder.location();
      ClaimFolder(location, false);
      if (!IsFolder(location)) CreateDirectoryWithRetry(location, DirectoryCreatingInfo(folder.mode), log);
      ClaimFolder(location, true);
    }
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

void StoragePath::DeleteIfEqualToOrBelowDataLocation(FileLocation const& location) {
  if (location.empty() || AsStringView(location.Path()).front() != '/') return;
  std::string const data = RealPath(std::string(AsStringView(GetDataLocation().Path())));
  if (data.empty()) return;  // no data folder, nothing of it to delete
  std::string const target = ResolveParents(std::string(AsStringView(location.Path())));
  if (target.empty()) return;
  FileLocation const resolved{UTF8Ref(target)};
  if (!EqualOrDescendant(FileLocation(UTF8Ref(data)), resolved)) return;
  // The walk goes by folder descriptors and removes a link rather than what it leads to.
  ForceDeleteRecursive(resolved);
}

// ---------------------------------------------------------------------------------------------
// Names.

bool StoragePath::IsReservedFileName(std::string_view name) {
  UStringRef<UTF8> const text = UTF8Ref(name);
  return StartsWithIgnoringCase(text, cRESERVED_MARKER) && !StartsWithIgnoringCase(text, cRESERVED_EXCEPTION_PREFIX);
}

bool StoragePath::IsReservedFileLocation(FileLocation const& location) {
  return IsReservedFileName(AsStringView(location.Name().Ref()));
}

bool StoragePath::IsSupportingReservedFile(FileLocation const& location) {
  FileName const name = location.Name();
  return IsReservedFileName(AsStringView(name.Ref())) &&
         !EqualIgnoringCase(name.Ref(), cRESERVED_FILENAME_SITE_METADATA);
}

bool StoragePath::IsSiteIconFile(FileLocation const& location) {
  FileName const name = location.Name();
  return EqualIgnoringCase(name.Ref(), cRESERVED_SITE_ICONFILENAME) ||
         EqualIgnoringCase(name.Ref(), cRESERVED_SITE_ICONFILENAME_LARGE) ||
         EqualIgnoringCase(name.Ref(), cRESERVED_SITE_ICONFILENAME_SMALL);
}

std::string StoragePath::GetLogFileBaseName(unsigned year, unsigned month, unsigned day) {
  char text[48];
  int const n = std::snprintf(text, sizeof text, "%04u%02u%02u", year, month, day);
  std::string name(text, n > 0 ? std::size_t(n) : 0);
  if (name.size() > 100) name.resize(100);
  return name;
}

bool StoragePath::GetDateFromNameInFileLocation(FileLocation const& location, unsigned& year, unsigned& month,
                                               unsigned& day) {
  FileName const name = location.Name();
  std::string_view const stem = AsStringView(name.BaseNameString());
  if (stem.empty()) return false;
  unsigned long long value = 0;
  for (char const c : stem) {
    if (c < '0' || c > '9') return false;
    unsigned const digit = unsigned(c - '0');
    // A numeral too long for any date is no date.
    if (value > (ULLONG_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (value / 10000 > UINT_MAX) return false;
  year = unsigned(value / 10000);
  month = unsigned((value % 10000) / 100);
  day = unsigned(value % 100);
  return true;
}

std::string StoragePath::ConditionNameComponent(std::string_view text) {
  if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  std::string_view::size_type const slash = text.find_first_of("/\\");
  return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

std::string StoragePath::CreateSiteNameFromMasthead(std::string_view url, std::string_view siteName,
                                                    SiteMapSearch const& siteMap) {
  if (std::optional<std::string> existing = siteMap.SearchForSiteLocator(url)) return *existing;
  std::string name = SiteNameBase(siteName.empty() ? url : siteName);
  // The name comes from the masthead: one that reads as the agent's own ("__Global") would make
  // the site's folder one of the agent's folders, and deleting the site would delete that.
  while (IsReservedFileName(name)) name.erase(0, 1);
  // Nor may it take a name the agent keeps for its own sites: a site named so first would stop
  // that site from ever being made. None of those names begins with "_".
  if (BeginsAsAgentSiteName(name)) name.insert(0, "_");
  if (name.empty()) name = "Unnamed";
  if (!siteMap.SearchForSiteName(name)) return name;
  for (unsigned n = 0; n <= 1000; ++n) {
    std::string candidate = name + "." + std::to_string(n);
    if (!siteMap.SearchForSiteName(candidate)) return candidate;
  }
  return std::string();
}

std::string StoragePath::GetTechSupportSiteName() { return std::string(AsStringView(cRESERVED_TECH_SUPPRT_SITE_NAME)); }

// ---------------------------------------------------------------------------------------------
// The default storage folder.

FileLocation ApplicationSupportFolder() {
  if (ApplicationSupportOverride()) return *ApplicationSupportOverride();
  return FileLocation(UTF8Ref(SystemRoot::Resolve("/var/lib")));
}

void SetApplicationSupportFolder(FileLocation const& folder) {
  if (folder.empty())
    ApplicationSupportOverride().reset();
  else
    ApplicationSupportOverride() = folder;
}

FileLocation UserApplicationSupportFolder() {
  passwd* entry = nullptr;
  if (UNIXPasswdDB::lookupPW(static_cast<unsigned>(::geteuid()), &entry) != 0 || entry == nullptr)
    return FileLocation();
  std::unique_ptr<passwd, decltype(&std::free)> const owner(entry, &std::free);
  std::string const home = entry->pw_dir != nullptr ? entry->pw_dir : "";
  if (home.empty() || home.front() != '/') return FileLocation();
  return FileLocation(UTF8Ref(SystemRoot::Resolve(home + "/.local/share")));
}

FileLocation FindCacheFolder() {
  FileLocation const support = ApplicationSupportFolder();
  if (support.empty()) throw MacintoshPlatform::CannotFindSpecialFolder(0);
  return ChildOf(ChildOf(support, cRESERVED_COMPANY_NAME), cRESERVED_AGENT_NAME);
}

FileLocation FindCreateCacheFolder(bool userFolderAllowed) {
  FileLocation folder = ApplicationSupportFolder();
  bool writable = false;
  try {
    CreateFolderTree(folder, 0755);
    writable = CanCreateInside(folder);
  } catch (std::exception const&) {
    writable = false;
  }
  if (!writable && userFolderAllowed) {
    folder = UserApplicationSupportFolder();
    if (!folder.empty()) {
      try {
        // A user's own data stays private to that user.
        CreateFolderTree(folder, 0700);
        writable = CanCreateInside(folder);
      } catch (std::exception const&) {
        writable = false;
      }
    }
  }
  if (!writable) {
    if (folder.empty()) throw MacintoshPlatform::CannotCreateSpecialFolder();
    throw MacintoshPlatform::CannotCreateSpecialFolder(folder, EACCES);
  }
  FileLocation const storage = ChildOf(ChildOf(folder, cRESERVED_COMPANY_NAME), cRESERVED_AGENT_NAME);
  CreateFolderTree(storage, 0755);
  return storage;
}
