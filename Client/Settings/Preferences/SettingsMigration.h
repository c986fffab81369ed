#pragma once
// Moving the agent's own records out of the client settings into the option store, once, and
// giving the administrators' section its current name. Start-up runs both before the client
// starts; an exception out of either ends the process.

#include "Platform/Settings/SettingStore.h"

namespace MacintoshPlatform {

// Each moved record keeps its date in "GlobalOptions" and leaves a tombstone dated `now` in
// "Client"; "5.1_Options_Updated" marks the work done.
void UpdateOptions(SettingStore& settings, SettingStore& options, Instant now);
// The installed stores, now.
void UpdateOptions();
void UpdateAdministartors(SettingStore& settings);
void UpdateAdministartors();

}  // namespace MacintoshPlatform
