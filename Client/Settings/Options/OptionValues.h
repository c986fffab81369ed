#pragma once
// The option table as the rest of the agent reads it: each call makes sure the table exists
// (OptionCache::The) and then asks it.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Settings/Options/OptionCache.h"

namespace MacintoshPlatform {

std::uint32_t GetOptionValueNumeric(NumericOptionId id);
bool GetOptionValueBoolean(BooleanOptionId id);
bool SetOptionValueBoolean(BooleanOptionId id, bool value);
std::string GetOptionValueString(StringOptionId id);
std::string GetOptionValueString(StringOptionId id, bool& found);
bool SetOptionValueString(StringOptionId id, std::string const& value);
FileLocation GetOptionValueFileLocation(FileLocationOptionId id);
FileLocation GetOptionValueFileLocation(FileLocationOptionId id, bool& found);
bool SetOptionValueFileLocation(FileLocationOptionId id, FileLocation const& location);
char const* GetOptionValueNumericName(NumericOptionId id);
char const* GetOptionValueBooleanName(BooleanOptionId id);
char const* GetOptionValueStringName(StringOptionId id);
bool SetOptionChanged(std::string_view name);
bool IsValidOptionValue(std::string_view name, std::string_view value, bool& known);

}  // namespace MacintoshPlatform
