#pragma once
// The restarts actions asked for ("action requires restart", optionally with a name), kept until
// the computer has really rebooted. A restart is pending while the boot mark matches the current
// boot (Client/Actions/Records/BootMark.h); the named ones are kept in order in memory and in the
// XML file "__PendingRestartList" of the global folder (root "PendingRestartList", one "Name"
// element each), which the first use in each process reads, or deletes when no restart is
// pending any more: that is how a reboot clears the names.
//
// Names are unique ignoring ASCII case. The list is guarded by its own lock, so the action
// manager, the script commands and the inspectors may ask from any thread. The file is replaced
// as a whole (written under a new name beside it, synced and renamed over it), so a crash leaves
// the old list or the new one; a write that fails keeps the old file, and the name stays in
// memory for this process.

#include <cstddef>

#include "Core/StringFamily/UString.h"

// Each loads the list first, when this process has not yet done so.
bool IsAnyRestartPending();
void SetGlobalRestartPending();
// Does not load the list.
bool GetGlobalRestartPending();
// Records a named restart and sets the boot mark. A name already listed while a restart is
// pending changes nothing.
void SetRestartPending(UStringRef<UTF8> const& name);
// False whatever the list holds while no restart is pending.
bool IsRestartPending(UStringRef<UTF8> const& name);
// The listed name at the index; std::out_of_range at or past the list's end.
CopiedUString<UTF8> GetPendingRestartName(std::size_t index);

// Loads the list once per process: empty and the file deleted when no restart is pending, else
// the "Name" children of the file's root in order. A missing, unreadable or malformed file
// gives an empty list and is not reported.
void InitRestartPending();
// Forgets the loaded list, so that the next call loads the file again as a new process would.
// For tests.
void ForgetPendingRestartList();
