#include "Client/Settings/Sections/ClientSettingValues.h"

#include "Core/Calendar.h"
#include "Core/Parsing/TimeText.h"
#include "Platform/Settings/SettingStoreNotInstalled.h"

namespace MacintoshPlatform {
namespace {

constexpr char kClient[] = "Client";

std::string Bytes(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

}  // namespace

bool GetSettingValueString(std::string const& name, std::string& text, bool& found, SubsectionStore& client) {
  CopiedUString<UTF8> const value = client.GetString(UTF8Ref(name), found);
  if (found) text = Bytes(value.Ref());
  return found;
}

bool SetSettingValueString(std::string const& name, std::string const& value, SubsectionStore& client) {
  return client.SetString(UTF8Ref(name), UTF8Ref(value));
}

bool GetSettingValueNumeric(std::string const& name, std::uint32_t& value, std::uint32_t min,
                            std::uint32_t max, std::uint32_t fallback, SubsectionStore& client) {
  std::string text;
  bool found = false;
  if (!GetSettingValueString(name, text, found, client)) {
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
  try {
    return client.SetStringValueOnly(UTF8Ref(name), UTF8Ref(std::to_string(value)));
  } catch (MacintoshPlatform::SettingStoreNotInstalled const&) {
    // A reader of the agent's settings (the query tool) uses the repaired value and leaves the
    // stored text for the agent to repair.
    return true;
  }
}

bool SetSettingValueNumeric(std::string const& name, std::uint32_t value, SubsectionStore& client) {
  return SetSettingValueString(name, std::to_string(value), client);
}

bool GetSettingValueBoolean(std::string const& name, bool& value, bool fallback, SubsectionStore& client) {
  std::uint32_t number = 0;
  if (GetSettingValueNumeric(name, number, 0, 1, fallback ? 1 : 0, client)) {
    value = number != 0;
    return true;
  }
  value = fallback;
  return false;
}

bool SetSettingValueBoolean(std::string const& name, bool value, SubsectionStore& client) {
  return SetSettingValueNumeric(name, value ? 1 : 0, client);
}

bool GetSettingValueFileLocation(std::string const& name, FileLocation& location,
                                 FileLocation const& fallback, SubsectionStore& client) {
  bool found = false;
  FileLocation stored = client.GetFileLocation(UTF8Ref(name), found);
  location = found ? std::move(stored) : fallback;
  return found;
}

bool SetSettingValueFileLocation(std::string const& name, FileLocation const& location,
                                 SubsectionStore& client) {
  return client.SetFileLocation(UTF8Ref(name), location);
}

bool GetSettingDateString(std::string const& name, std::string& text, bool& exists, SettingStore& settings) {
  SettingIterator const entry = settings.IteratorForSingleItem(UTF8Ref(kClient), UTF8Ref(name));
  exists = !entry.Done();
  if (!exists || entry->date.IsNever()) return false;
  try {
    auto const textOfDate = TimeToText(entry->date, TimeZone());
    ConstData const written = textOfDate;
    text.assign(reinterpret_cast<char const*>(written.begin()), written.size());
    return true;
  } catch (DebuggableException const&) {
    return false;
  }
}

bool SetSettingDateString(std::string const& name, std::string const& text, SettingStore& settings) {
  Instant const date(TextToTime(UTF8Ref(text)));
  if (settings.IteratorForSingleItem(UTF8Ref(kClient), UTF8Ref(name)).Done()) return false;
  return settings.SetDateOnly(UTF8Ref(kClient), UTF8Ref(name), date);
}

}  // namespace MacintoshPlatform
