#include "Client/Daemon/Startup/SettingNameUpgrade.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Platform/Settings/SettingIterator.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

using MacintoshPlatform::Setting;
using MacintoshPlatform::SettingIterator;
using MacintoshPlatform::SettingStore;

namespace {

// A section can hold no more renames than it has settings, and each rename shortens the name;
// the bound only guards against a store that keeps handing back the old name.
constexpr int kMaxRenamesPerSection = 100000;

bool HasHighByte(std::string_view name) {
  for (char const c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// The decoded name, or empty when it does not decode.
bool DecodeName(std::string_view name, std::string& decoded) {
  try {
    AutoUString<UTF8> const text = PercentDecodeToUTF8WithEncoding(
        UTF8Ref(name), GetLocalEncoding(), CharacterSet::StopOnInvalidCharacter);
    decoded.assign(AsStringView(text.Ref()));
    return true;
  } catch (...) {
    return false;
  }
}

// Renames the first setting that needs it; false when none does.
bool RenameOne(SettingStore& store, UStringRef<UTF8> const& section) {
  SettingIterator iterator = store.IteratorForSection(section);
  for (; !iterator.Done(); ++iterator) {
    std::string const name(AsStringView(iterator->name.Ref()));
    if (HasHighByte(name)) continue;
    std::string decoded;
    if (!DecodeName(name, decoded) || decoded == name) continue;

    EMsg::DebugMessage("Upgrading setting name from '" + name + "' to '" + decoded + "'");
    Setting const setting = *iterator;
    Instant const date = setting.date.Microseconds() < 0 ? Instant::Never() : setting.date;
    if (!iterator.Remove()) throw std::runtime_error("setting could not be removed");
    store.Set(section, UTF8Ref(decoded), setting.value, date);
    if (setting.deleted) store.Clear(section, UTF8Ref(decoded), date);
    return true;
  }
  return false;
}

bool IsTrue(SettingStore& store, std::string_view section, std::string_view name) {
  SettingIterator const item = store.IteratorForSingleItem(UTF8Ref(section), UTF8Ref(name));
  if (!item.Valid() || item.Done() || item->deleted) return false;
  std::string value(AsStringView(item->value.Ref()));
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return value == "true" || value == "1";
}

}  // namespace

void UpgradeSettingSection(SettingStore& store, UStringRef<UTF8> const& section) {
  try {
    int renamed = 0;
    while (renamed < kMaxRenamesPerSection && RenameOne(store, section)) ++renamed;
    if (renamed > 0)
      Log::MakeEntry(UTF8Ref("Setting Names upgraded in section '" + std::string(AsStringView(section)) + "'"));
  } catch (...) {
  }
}

bool UpgradeSettingNamesOnce(SettingStore& store) {
  if (IsTrue(store, "Client", kUpgradeUTF8SettingsName)) return false;
  for (char const* section : {"Client", "Administrators", "CustomSites", "UserOrMachine"})
    UpgradeSettingSection(store, UTF8Ref(section));
  store.Set(UTF8Ref("Client"), UTF8Ref(kUpgradeUTF8SettingsName), UTF8Ref("true"), Instant::Now());
  store.Flush();
  return true;
}
