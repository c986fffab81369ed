#pragma once
// Moving the agent's own records out of the client settings into the option store, once, and
// giving the administrators' section its current name.

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"

namespace MacintoshPlatform {

// Each moved record keeps its date in "GlobalOptions" and leaves a tombstone dated `now` in
// "Client"; "5.1_Options_Updated" marks the work done.
void UpdateOptions(CFPreferenceSettingStore& settings, CFPreferenceSettingStore& options, Instant now);
void UpdateAdministartors(CFPreferenceSettingStore& settings);

}  // namespace MacintoshPlatform
