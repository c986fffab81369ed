#pragma once
// Reads and writes of the client section that the option table caches: a numeric setting whose
// stored text is not a number, or out of its bounds, is repaired in place.

#include <cstdint>
#include <string>

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"

namespace MacintoshPlatform {

// False when the setting is missing or deleted.
bool GetSettingValueString(CFPreferenceSettingStore& settings, std::string const& name, std::string& text);
bool SetSettingValueString(CFPreferenceSettingStore& settings, std::string const& name,
                           std::string const& value, Instant now);
// Leading spaces are skipped; digits beyond `max` give `max`; any other byte gives the default
// (raised to `min`); a number below `min` gives `min`. A repaired value is written back with
// its date kept, and the result is then whether that write succeeded.
bool GetSettingValueNumeric(CFPreferenceSettingStore& settings, std::string const& name, std::uint32_t& value,
                            std::uint32_t min, std::uint32_t max, std::uint32_t fallback);
bool GetSettingValueBoolean(CFPreferenceSettingStore& settings, std::string const& name, bool& value,
                            bool fallback);

}  // namespace MacintoshPlatform
