// The platform's default folders behind the facade's locations.
#include <exception>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Facade/OptionsManagerState.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/ExaminedPath.h"
#include "Files/FileUtilities.h"

namespace MacintoshPlatform {

using options_detail::TheState;

void DoNotCreateNotExistingCacheFolder() { TheState().doNotCreateCacheFolder = true; }

::FileLocation GetDefaultStorageLocation() {
  auto& s = TheState();
  if (!s.defaultStorageLocation) {
    // The agent runs as root and keeps its storage machine-wide, never in a user's home.
    s.defaultStorageLocation = s.doNotCreateCacheFolder ? FindCacheFolder() : FindCreateCacheFolder(false);
  }
  return *s.defaultStorageLocation;
}

::FileLocation GetDefaultLibLocation() {
  auto& s = TheState();
  if (!s.defaultLibLocation) s.defaultLibLocation = StoragePath::GetExecutableLocation().Parent();
  return *s.defaultLibLocation;
}

::FileLocation ActionMasthead() { return GetDefaultStorageLocation().Child(::FileName(UTF8Ref("actionsite.avkm"))); }

::FileLocation ActionMastheadBackup() {
  return GetDefaultStorageLocation().Child(::FileName(UTF8Ref("actionsite.avkm.bak1024")));
}

bool SetActionMasthead(::FileLocation const& masthead) {
  // The same file only when the paths agree byte for byte (letter case tells files apart here),
  // or when another spelling of the path (a linked folder, "..", a case-blind mount) leads to the
  // masthead itself: the copy removes its destination first, which would remove the source too.
  ::FileLocation const destination = ActionMasthead();
  if (masthead.Path() == destination.Path()) return true;
  MacFileStats const from = FilePathChecks::Examine(masthead);
  MacFileStats const to = FilePathChecks::Examine(destination);
  if (FilePathChecks::Leads(from) && to.state == MacFileStats::Exists && from.followed.st_dev == to.link.st_dev &&
      from.followed.st_ino == to.link.st_ino)
    return true;
  try {
    ForceCopyFileWithRetry(masthead, destination, FileRetryLog());
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

// Nothing older than the facade's own lock state exists on this platform.
void TransferOldActionLock() {}

}  // namespace MacintoshPlatform
