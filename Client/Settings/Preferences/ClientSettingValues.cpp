#include "ClientSettingValues.h"

namespace MacintoshPlatform {
namespace {
constexpr char kClient[] = "Client";
}

bool GetSettingValueString(CFPreferenceSettingStore& settings, std::string const& name, std::string& text) {
  CFPreferenceSetting const* setting = settings.Find(kClient, name);
  if (setting == nullptr || setting->deleted) return false;
  text = setting->value;
  return true;
}

bool SetSettingValueString(CFPreferenceSettingStore& settings, std::string const& name,
                           std::string const& value, Instant now) {
  return settings.Set(UTF8Ref(kClient), UTF8Ref(name), UTF8Ref(value), now);
}

bool GetSettingValueNumeric(CFPreferenceSettingStore& settings, std::string const& name, std::uint32_t& value,
                            std::uint32_t min, std::uint32_t max, std::uint32_t fallback) {
  std::string text;
  if (!GetSettingValueString(settings, name, text)) {
    value = fallback;
    return false;
  }
  std::uint64_t number = 0;
  bool digits = false;
  bool repaired = false;
  for (char const c : text) {
    if (c == '\0') break;
    if (c == ' ' && !digits) continue;
    if (c >= '0' && c <= '9') {
      digits = true;
      number = number * 10 + std::uint64_t(c - '0');
      if (number > max) {
        number = max < min ? min : max;
        repaired = true;
        break;
      }
      continue;
    }
    number = fallback < min ? min : fallback;
    repaired = true;
    break;
  }
  if (!repaired && !digits) {
    value = fallback;
    return true;
  }
  if (!repaired && number < min) {
    number = min;
    repaired = true;
  }
  value = std::uint32_t(number);
  if (!repaired) return true;
  return settings.SetValueOnly(UTF8Ref(kClient), UTF8Ref(name), UTF8Ref(std::to_string(value)));
}

bool GetSettingValueBoolean(CFPreferenceSettingStore& settings, std::string const& name, bool& value,
                            bool fallback) {
  std::uint32_t number = 0;
  if (GetSettingValueNumeric(settings, name, number, 0, 1, fallback ? 1 : 0)) {
    value = number != 0;
    return true;
  }
  value = fallback;
  return false;
}

}  // namespace MacintoshPlatform
