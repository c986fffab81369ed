#pragma once
// StoragePath: where every folder and file of the agent lies. Three roots are set at start-up
// (the executable, the storage folder, the library folder); the data folder "__ZLNData" and the
// global folder "__Global" below the storage folder, and the fixed places inside them, are
// computed from the roots on first use and then kept until the process ends, so that a root set
// again later does not move a folder that code already works in.
//
// The cached locations are computed without a lock: each must be asked for once on the main
// thread before a thread that reads it starts.

#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"

class SiteMapSearch;

// The storage root was asked for before start-up set it.
class UnsetStorageLocation : public DebuggableException {};
// The library root was asked for before start-up set it.
class UnsetLibLocation : public DebuggableException {};

class StoragePath {
 public:
  StoragePath() = delete;

  // Roots. Each setter replaces the root as a whole.
  static void SetExecutableLocation(FileLocation const& location);
  static void SetStorageLocation(FileLocation const& location);
  static void SetLibLocation(FileLocation const& location);
  // The empty location when it was never set.
  static FileLocation GetExecutableLocation();
  // Throw UnsetStorageLocation and UnsetLibLocation while unset.
  static FileLocation const& GetStorageLocation();
  static FileLocation const& GetLibLocation();

  // Computed on first use and kept.
  static FileLocation const& GetDataLocation();
  static FileLocation const& GetTemporaryLocation();
  static FileLocation const& GetGlobalLocation();
  static FileLocation const& GetLogLocation();
  static FileLocation const& GetRelayChainLocation();
  static FileLocation const& GetActionHistoryLocation();
  static FileLocation const& GetPowerHistoryLocation();
  static FileLocation const& GetUserSettingsLocation();
  static FileLocation const& GetGlobalOptionsFileLocation();
  static FileLocation const& GetTemporaryBitmapFileLocation();
  static FileLocation const& GetUISupportLocation();
  static FileLocation const& GetUICacheLocation();
  static FileLocation const& DeprecatedGetUISessionLocation();
  static FileLocation const& GetUIReferenceLocation();
  // Both need the executable location: EmptyFileLocationError when it was never set.
  static FileLocation const& GetUIAppLocation();
  static FileLocation const& GetUITriggerAppLocation();

  // Computed on every call.
  static FileLocation GetSiteDataDbLocation();
  static FileLocation SiteAdviceLocation(FileName const& siteName);
  static FileLocation SiteDataLocation(FileLocation const& siteFolder);
  static FileLocation GetSiteDataFileLocation(FileName const& siteName);
  static FileLocation GetSiteDataTempFileLocation(FileName const& siteName);
  static FileLocation GetSiteMastheadLocation(FileName const& siteName);
  static FileLocation GetSiteDeletedStoreLocation(FileName const& siteName);
  static FileLocation SiteNotationLocation(FileLocation const& localFolder);
  static FileLocation SiteGatherLocation(FileLocation const& localFolder);
  static FileLocation SiteDownloadLocation(FileLocation const& siteFolder);
  static FileLocation SiteMastheadLocation(FileLocation const& folder);
  static FileLocation SiteAlternateMastheadLocation(FileLocation const& folder);
  static FileLocation SiteFileList(FileLocation const& folder);
  static FileLocation SiteFileListNew(FileLocation const& folder);
  static FileLocation SiteProfileLocation(FileLocation const& folder);
  // The site's profile folder and file reached by the site's folder name.
  static FileLocation SiteProfileLocationOfSite(FileName const& siteName);
  static FileLocation SiteProfileFileLocation(FileLocation const& folder);
  static FileLocation SiteProfileFileLocationOfSite(FileName const& siteName);
  static FileLocation TempProfileFileLocation(FileLocation const& folder);
  static FileLocation SiteComplianceDoc(FileLocation const& folder, FileName const& name);
  static FileLocation SiteIconLocation(FileLocation const& folder);
  static FileLocation SiteSmallIconLocation(FileLocation const& folder);
  static FileLocation SiteLargeIconLocation(FileLocation const& folder);
  static FileLocation LocalSiteFile(FileLocation const& folder, FileName const& fileName);
  static FileLocation StageLocation(FileLocation const& folder, FileName const& fileName);
  static FileLocation GetUIImageLocation(FileName const& name);
  // The message file's name without its last extension, then ".dat" or ".tmp".
  static FileLocation GetNotationFileLocation(FileLocation const& folder, FileName const& messageFile);
  static FileLocation GetTempNotationFileLocation(FileLocation const& folder, FileName const& messageFile);
  static FileLocation MakeTempFileLocation(FileLocation const& folder, FileName const& name);
  // The day's log file and its backup in the log folder.
  static FileLocation GetLogFileLocation(unsigned year, unsigned month, unsigned day);
  static FileLocation GetBackupLogFileLocation(unsigned year, unsigned month, unsigned day);

  // Makes sure the data folder, the global folder, the log folder and the relay-chain folder
  // exist, in that order. False as soon as anything fails.
  static bool Create();

  // Deletes the location with everything in it when it is the data folder or lies below it, and
  // does nothing otherwise. ".." and symbolic links on the way are resolved before the test, and
  // the deletion never follows a link, so no location given here reaches outside the data folder.
  static void DeleteIfEqualToOrBelowDataLocation(FileLocation const& location);

  // A name that begins with "__", but not with "__ok" (letter case ignored), belongs to the agent.
  static bool IsReservedFileLocation(FileLocation const& location);
  static bool IsReservedFileName(std::string_view name);
  // Reserved, and not "__metadata".
  static bool IsSupportingReservedFile(FileLocation const& location);
  // "siteicon.bmp", "siteicol.bmp" or "siteicos.bmp", letter case ignored.
  static bool IsSiteIconFile(FileLocation const& location);

  // "YYYYMMDD", each part padded with zeros; the whole cut at 100 characters.
  static std::string GetLogFileBaseName(unsigned year, unsigned month, unsigned day);
  // The date of a log file's name (the name without its last extension read as a decimal
  // numeral, YYYYMMDD); false when it is not one. Ranges are not checked.
  static bool GetDateFromNameInFileLocation(FileLocation const& location, unsigned& year, unsigned& month,
                                            unsigned& day);

  // The part after the first "\" or "/" of the text, or the whole text without either; one NUL
  // byte at the end is dropped first.
  static std::string ConditionNameComponent(std::string_view text);

  // The folder name of a new site from its masthead's gather URL and site name: the folder of a
  // subscribed site with the same URL when there is one, else a name made of the site name (or
  // the URL) that no subscribed site has, that is not reserved and that does not begin like the
  // names of the agent's own sites ("_" is put before such a name). Empty when every candidate is
  // taken.
  static std::string CreateSiteNameFromMasthead(std::string_view url, std::string_view siteName,
                                                SiteMapSearch const& siteMap);

  // "Zelnor".
  static std::string GetTechSupportSiteName();

  // Forgets every root and every computed location, as the end of the process does.
  static void StoragePathMemManager();
};

// The default storage folder: "Zelnor/ZLN Agent" inside the application-support folder. Nothing
// is created; CannotFindSpecialFolder when the application-support folder is unknown.
FileLocation FindCacheFolder();
// The same, created when missing. When the application-support folder cannot be written and
// `userFolderAllowed` is set, the user's own ("{home}/.local/share", home from the password
// database) is taken instead. CannotCreateSpecialFolder when no folder can be written.
FileLocation FindCreateCacheFolder(bool userFolderAllowed);

// The machine-wide application-support folder: "/var/lib" under the system root unless
// replaced. The replacement is process-wide; an empty location restores the default.
FileLocation ApplicationSupportFolder();
void SetApplicationSupportFolder(FileLocation const& folder);
// The effective user's application-support folder: "{home}/.local/share" under the system root,
// the home from the password database; the empty location when the user has none.
FileLocation UserApplicationSupportFolder();
