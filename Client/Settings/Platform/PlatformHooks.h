#pragma once
// The platform's hooks in the agent's start-up sequence: where the storage lies, whether
// another agent runs, the start-up step that turns a masthead delivered through the
// preferences into the masthead file, and the settings flush of the service loop. Main thread.

#include <string>

#include "Files/FileLocation.h"

// Sets the storage and library locations from the options facade; nothing when the storage
// location is empty.
void PlatformStoragePathSetup();

// True when this is the only agent: it holds the instance lock, a file under the data folder
// locked for as long as the process runs or until ReleaseOnlyInstance. Where the lock file
// cannot be made, it falls back to counting the processes named "ZLNAgent".
bool IsOnlyInstance();
bool ReleaseOnlyInstance();
void ReleaseSingleInstanceLock();
// The process-table form of the check: fewer than two processes whose short command name is
// "ZLNAgent" in the process folder ("/proc" under the system root).
bool IsOnlyInstanceByProcessName();

bool HasMinimumSystemRequirements();
void SelectDownloadModule();
void AdjustFileOwnershipAndSecurity(FileLocation const& location);
void FlushWorkingSet();

// The start-up step: a masthead in "ActionMasthead" of "GlobalOptions" becomes the action-site
// masthead file when none exists, and a "ProfileDriven" marker of "true" is taken once one
// does. True when the agent must stop and start again under the new configuration.
bool InitializeMacintosh();

// Removes the setting from "GlobalOptions" and writes the stores; two attempts, each failure
// logged, never thrown.
void RemoveGlobalOptionSetting(std::string const& name);
