#pragma once
// Reads and writes of the client section that the option table caches: a numeric setting whose
// stored text is not a number, or out of its bounds, is repaired in place. Each takes the
// section last, the process-wide "Client" section unless told otherwise.

#include <cstdint>
#include <string>

#include "Client/Settings/Sections/ZLNSubsectionSettings.h"

namespace MacintoshPlatform {

// False, with `text` untouched, when the setting is missing or deleted.
bool GetSettingValueString(std::string const& name, std::string& text, bool& found,
                           SubsectionStore& client = ZLNClientSettingStore());
bool SetSettingValueString(std::string const& name, std::string const& value,
                           SubsectionStore& client = ZLNClientSettingStore());
// Leading spaces are skipped; digits beyond `max` give `max`; any other byte gives the default
// (raised to `min`); a number below `min` gives `min`. A repaired value is written back with
// its date kept, and the result is then whether that write succeeded. False with the default
// when the setting is missing or deleted.
bool GetSettingValueNumeric(std::string const& name, std::uint32_t& value, std::uint32_t min,
                            std::uint32_t max, std::uint32_t fallback,
                            SubsectionStore& client = ZLNClientSettingStore());
bool SetSettingValueNumeric(std::string const& name, std::uint32_t value,
                            SubsectionStore& client = ZLNClientSettingStore());
bool GetSettingValueBoolean(std::string const& name, bool& value, bool fallback,
                            SubsectionStore& client = ZLNClientSettingStore());
bool SetSettingValueBoolean(std::string const& name, bool value,
                            SubsectionStore& client = ZLNClientSettingStore());
// The default when not found; returns whether it was.
bool GetSettingValueFileLocation(std::string const& name, FileLocation& location,
                                 FileLocation const& fallback,
                                 SubsectionStore& client = ZLNClientSettingStore());
bool SetSettingValueFileLocation(std::string const& name, FileLocation const& location,
                                 SubsectionStore& client = ZLNClientSettingStore());

// The date of the "Client" setting (tombstones count) as text in the zero-offset zone; false
// when there is no entry or it has no date. `exists` tells whether there is an entry.
bool GetSettingDateString(std::string const& name, std::string& text, bool& exists,
                          SettingStore& settings = ZLNSettingStore());
// Dates an existing entry (tombstones count) with the time the text names; creates nothing.
// A text that names no time raises the time reader's exception.
bool SetSettingDateString(std::string const& name, std::string const& text,
                          SettingStore& settings = ZLNSettingStore());

}  // namespace MacintoshPlatform
