#include "Client/Daemon/Startup/StartupAllowedSites.h"

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/AllowedSites/AllowedSitesFile.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/SiteMapHolder.h"

std::string AllowedSitesFilePath() {
  FileLocation const folder = StoragePath::GetExecutableLocation().Parent();
  return std::string(folder.LocalPath().Get()) + "/" + kAllowedSitesFileName;
}

bool ApplyAllowedSites(std::string const& path, ControlManager& control, AllowedSitesOptionsPort& options) {
  AllowedSitesRead read;
  try {
    read = ReadAllowedSitesFile(path);
  } catch (AllowedSitesFileError const& error) {
    Log::MakeEntry(UTF8Ref(std::string("Error parsing the Allowed Sites file: ") + error.what() + "."));
    control.SetStopRequest(StopReason::AllowedSitesReadFailed);
    return false;
  }
  if (read.present) options.SetLockAvailableSites(read.sites);
  options.SetOldLockAvailableSites(SiteMapHolder::RefreshAllowedSites(read.sites));
  return true;
}
