// The platform's default folders behind the facade's locations.
#include <exception>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Facade/OptionsManagerState.h"
#include "Client/Storage/StoragePath.h"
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
  // The same file only when the paths agree byte for byte: letter case tells files apart here.
  if (masthead.Path() == ActionMasthead().Path()) return true;
  try {
    ForceCopyFileWithRetry(masthead, ActionMasthead(), FileRetryLog());
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

// Nothing older than the facade's own lock state exists on this platform.
void TransferOldActionLock() {}

}  // namespace MacintoshPlatform
