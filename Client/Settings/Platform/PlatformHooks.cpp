#include "Client/Settings/Platform/PlatformHooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Ascii/Ascii.h"
#include "Files/ExaminedPath.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Platform/Sessions/ProcessList.h"
#include "Platform/Settings/SettingStore.h"
#include "Processes/FileDescriptor.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

constexpr char kAgentProcessName[] = "ZLNAgent";
constexpr char kInstanceLockName[] = "__InstanceLock";
// Read by anyone on the machine, written by the agent only.
constexpr std::uint32_t kMastheadMode = 0644;

// Holds the instance lock while it is open.
FileDescriptor& InstanceLock() {
  static FileDescriptor lock;
  return lock;
}

void Entry(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

bool TakeInstanceLock(bool& held) {
  FileLocation const folder = StoragePath::GetDataLocation();
  // The agent runs as root: no folder it makes is open to other users' writes.
  CreateDirectoryTree(folder, DirectoryCreatingInfo(0755));
  FileLocation const lock = folder.Child(FileName(UTF8Ref(kInstanceLockName)));
  // Whoever else can write the folder must not make us open or lock something else.
  FileDescriptor descriptor(::open(lock.LocalPath().Get(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!descriptor.IsOpen()) return false;
  if (::flock(descriptor.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return false;
    held = false;
    return true;
  }
  InstanceLock() = std::move(descriptor);
  held = true;
  return true;
}

}  // namespace

void PlatformStoragePathSetup() {
  FileLocation const storage = MacintoshPlatform::OptionsManager::StorageLocation();
  if (storage.empty()) return;
  StoragePath::SetStorageLocation(storage);
  FileLocation const library = MacintoshPlatform::OptionsManager::LibLocation();
  // The special library folder the platform asks for here has no counterpart on this system.
  if (!library.empty()) StoragePath::SetLibLocation(library);
}

bool IsOnlyInstanceByProcessName() {
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::Names) != 0) return true;
  auto const named = [](ProcessRecord const& process) { return process.name == kAgentProcessName; };
  return std::count_if(processes.begin(), processes.end(), named) < 2;
}

bool IsOnlyInstance() {
  if (InstanceLock().IsOpen()) return true;
  try {
    bool held = false;
    if (TakeInstanceLock(held)) return held;
  } catch (...) {
    // No data folder to lock in: the process table is all there is to go by.
  }
  return IsOnlyInstanceByProcessName();
}

bool ReleaseOnlyInstance() {
  InstanceLock().Reset();
  return true;
}

void ReleaseSingleInstanceLock() {}

bool HasMinimumSystemRequirements() { return true; }

void SelectDownloadModule() {}

void AdjustFileOwnershipAndSecurity(FileLocation const&) {}


void FlushWorkingSet() {
  MacintoshPlatform::ZLNSettingStore().Flush();
  MacintoshPlatform::ZLNOptionStore().Flush();
}

void RemoveGlobalOptionSetting(std::string const& name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Entry("Removing " + name + " from GlobalOptions.");
    try {
      MacintoshPlatform::ZLNOptionStore().RemoveSetting(UTF8Ref("GlobalOptions"), UTF8Ref(name));
      MacintoshPlatform::ZLNSettingStore().Flush();
      MacintoshPlatform::ZLNOptionStore().Flush();
      return;
    } catch (...) {
      Entry("Error removing " + name + " from GlobalOptions. Retry Count: " + std::to_string(attempt));
    }
  }
  Entry("Retry limit reached. Unable to remove " + name + " from GlobalOptions.");
}

bool InitializeMacintosh() {
  MacintoshPlatform::OptionsManager::The();
  FileLocation const masthead = MacintoshPlatform::ActionMasthead();
  MacintoshPlatform::SubsectionStore& globalOptions = MacintoshPlatform::ZLNGlobalOptionStore();
  bool found = false;
  if (!FilePathChecks::Exists(FilePathChecks::Examine(masthead))) {
    CopiedUString<UTF8> const encoded = globalOptions.GetString(UTF8Ref("ActionMasthead"), found);
    if (!found) return false;
    Entry("Found masthead data in the preferences plist. Writing to file.");
    try {
      AutoUString<UTF8> const decoded = PercentDecodeUTF8(encoded.Ref());
      // The preferences copy is removed below, and a masthead file that exists is never written
      // again: a crash must leave either no file or the whole, durable one, never a part of it.
      int const error = ReplaceFileContents(std::string(AsStringView(masthead.Path())),
                                            AsStringView(decoded.Ref()), kMastheadMode);
      if (error != 0) MacintoshPlatform::FileWriter::ThrowError(error, &masthead);
    } catch (...) {
      Entry("Error writing to masthead to file from plist data.");
      try {
        ForceNonexistenceWithRetry(masthead, ClientFileRetryLog::The());
      } catch (...) {
        // The write's own failure is the one start-up needs to see.
      }
      throw;
    }
    RemoveGlobalOptionSetting("ActionMasthead");
    return true;
  }
  bool stop = false;
  CopiedUString<UTF8> const profileDriven = globalOptions.GetString(UTF8Ref("ProfileDriven"), found);
  if (found && Ascii::EqualIgnoringCase(ConstData(AsStringView(profileDriven.Ref())),
                                        ConstData(std::string_view("true")))) {
    Entry("Found ProfileDriven in the preferences plist, stopping.");
    RemoveGlobalOptionSetting("ProfileDriven");
    stop = true;
  }
  globalOptions.GetString(UTF8Ref("ActionMasthead"), found);
  // An existing masthead file is never replaced from the preferences.
  if (found) RemoveGlobalOptionSetting("ActionMasthead");
  return stop;
}
