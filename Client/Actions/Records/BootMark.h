#pragma once
// The machine-wide mark that a restart is pending: the global option "BootTime" holds the boot
// time of the computer when the restart was asked for, as the 24 characters of the C library's
// ctime_r in the local zone ("Wed Jun 30 21:49:08 1993"). A restart is pending while that text
// equals the current boot's, so a reboot ends it without anything being cleared (and so does a
// change of the local zone, which changes the text).
//
// The boot time is "btime" of /proc/stat under the system root; where it cannot be read no
// restart is ever pending, and setting the mark stores an empty text.

#include <optional>
#include <string>

#include "Core/StringFamily/UStringRef.h"

namespace MacintoshPlatform {

// The current boot's 24 characters; nothing when the boot time is missing, 0, or beyond what
// the C library can write.
std::optional<std::string> BootTimeText();

bool IsAnyRestartPending();
// Stores the current boot's text (or the empty text) as the mark.
void SetGlobalRestartPending();
// The same test as IsAnyRestartPending.
bool GetGlobalRestartPending();
// Nothing to do on this platform after a name was added, or when the list is discarded.
void SetRestartPending(UStringRef<UTF8> const& name);
void RemovePendingRestartRemnants();

}  // namespace MacintoshPlatform
