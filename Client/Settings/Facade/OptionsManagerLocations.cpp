// The folders the facade derives from the configuration, the full-report marker and the
// action-site masthead file.
#include <exception>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Facade/OptionsManagerState.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"

namespace MacintoshPlatform {

using options_detail::TheState;

namespace {

::FileLocation Child(::FileLocation const& folder, char const* name) { return folder.Child(::FileName(UTF8Ref(name))); }

::FileLocation FullReportMarker() { return Child(StoragePath::GetGlobalLocation(), "__fullReportNeeded"); }
::FileLocation ReportOwedMarker() { return Child(StoragePath::GetGlobalLocation(), "__reportPending"); }

// A marker file of the global folder present exactly when `present`; failures are swallowed.
void SetMarker(::FileLocation const& marker, bool present) {
  try {
    if (present) {
      // A new file only: whatever stands there already, a link included, is left alone.
      ::FileWritingPath const made(marker, ::FileWritingPath::OpenNewFile(), FinalLink::Refuse);
    } else {
      ForceNonexistenceWithRetry(marker, FileRetryLog());
    }
  } catch (std::exception const&) {
  }
}

::FileLocation StoredLocation(char const* key) {
  bool found = false;
  return ::FileLocation(ZLNGlobalOptionStore().GetFileLocation(UTF8Ref(key), found));
}

bool Exists(::FileLocation const& location) {
  try {
    ::FileItem const item(location);
    return true;
  } catch (std::exception const&) {
    return false;
  }
}

}  // namespace

bool OptionsManager::GetFullReportNeeded() {
  try {
    return Exists(FullReportMarker());
  } catch (std::exception const&) {
    return false;
  }
}

void OptionsManager::SetFullReportNeeded(bool needed) {
  // The marker only asks for the next report to be full: failing to set or clear it costs a
  // report's size at most, never a failure of the caller.
  SetMarker(FullReportMarker(), needed);
}

bool OptionsManager::GetReportOwed() {
  try {
    return Exists(ReportOwedMarker());
  } catch (std::exception const&) {
    return false;
  }
}

// Failing to set the marker costs the report only when a stop follows before the post; failing
// to clear it costs one report with nothing new at the next start.
void OptionsManager::SetReportOwed(bool owed) { SetMarker(ReportOwedMarker(), owed); }

::FileLocation OptionsManager::StorageLocation() {
  auto& s = TheState();
  if (!s.storageLocation) {
    bool found = false;
    ::FileLocation const stored(ZLNGlobalOptionStore().GetFileLocation(UTF8Ref("StoragePath"), found));
    s.storageLocation = found && !stored.empty() ? stored : GetDefaultStorageLocation();
  }
  return *s.storageLocation;
}

::FileLocation OptionsManager::KeyStorageLocation() { return Child(StorageLocation(), "KeyStorage"); }

::FileLocation OptionsManager::ScannerLocation() { return Child(Child(StorageLocation(), "tools"), "scanner"); }

::FileLocation OptionsManager::LibLocation() {
  auto& s = TheState();
  if (!s.libLocation) {
    bool found = false;
    ::FileLocation const stored(ZLNGlobalOptionStore().GetFileLocation(UTF8Ref("LibPath"), found));
    s.libLocation = found && !stored.empty() ? stored : GetDefaultLibLocation();
  }
  return *s.libLocation;
}

::FileLocation OptionsManager::GetRevocationLocation() {
  return Child(StoragePath::GetGlobalLocation(), "__revocations");
}

::FileLocation OptionsManager::GetCarbonCopyLocation() { return StoredLocation("CarbonCopyPath"); }
::FileLocation OptionsManager::GetEncryptedCarbonCopyPath() { return StoredLocation("EncryptedCarbonCopyPath"); }
::FileLocation OptionsManager::GetRemoteQueryCarbonCopyLocation() {
  return StoredLocation("RemoteQueryCarbonCopyPath");
}

bool OptionsManager::SetActionMasthead(::FileLocation const& masthead) {
  try {
    std::uint64_t const length = ::FileItem(masthead).Length();
    if (length == 0 || length > 0xFFFFFFFFu) return false;
    ForceCopyFileWithRetry(masthead, ActionMasthead(), FileRetryLog());
    return Exists(ActionMasthead());
  } catch (std::exception const&) {
    return false;
  }
}

}  // namespace MacintoshPlatform
