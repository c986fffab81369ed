#include "Client/Settings/Options/OptionValues.h"

namespace MacintoshPlatform {

std::uint32_t GetOptionValueNumeric(NumericOptionId id) { return OptionCache::The().GetValueNumeric(id); }

bool GetOptionValueBoolean(BooleanOptionId id) { return OptionCache::The().GetValueBoolean(id); }

bool SetOptionValueBoolean(BooleanOptionId id, bool value) {
  return OptionCache::The().SetValueBoolean(id, value);
}

std::string GetOptionValueString(StringOptionId id) {
  bool found = false;
  return OptionCache::The().GetValueString(id, found);
}

std::string GetOptionValueString(StringOptionId id, bool& found) {
  return OptionCache::The().GetValueString(id, found);
}

bool SetOptionValueString(StringOptionId id, std::string const& value) {
  return OptionCache::The().SetValueString(id, value);
}

FileLocation GetOptionValueFileLocation(FileLocationOptionId id) {
  bool found = false;
  return OptionCache::The().GetValueFileLocation(id, found);
}

FileLocation GetOptionValueFileLocation(FileLocationOptionId id, bool& found) {
  return OptionCache::The().GetValueFileLocation(id, found);
}

bool SetOptionValueFileLocation(FileLocationOptionId id, FileLocation const& location) {
  return OptionCache::The().SetValueFileLocation(id, location);
}

char const* GetOptionValueNumericName(NumericOptionId id) {
  return OptionCache::The().GetValueNumericName(id);
}

char const* GetOptionValueBooleanName(BooleanOptionId id) {
  return OptionCache::The().GetValueBooleanName(id);
}

char const* GetOptionValueStringName(StringOptionId id) { return OptionCache::The().GetValueStringName(id); }

bool SetOptionChanged(std::string_view name) { return OptionCache::The().SetChanged(name); }

bool IsValidOptionValue(std::string_view name, std::string_view value, bool& known) {
  return OptionCache::The().IsValidValue(name, value, known);
}

}  // namespace MacintoshPlatform
