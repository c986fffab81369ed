#include "Client/Settings/Preferences/SettingStoreSnapshot.h"

#include <string>
#include <utility>
#include <vector>

#include "Platform/CFValues.h"

namespace MacintoshPlatform {
namespace {

std::string Bytes(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

Setting ToSetting(std::string const& name, CFPreferenceSetting const& stored) {
  return Setting{CopiedUString<UTF8>(UTF8Ref(stored.value)), stored.date, CopiedUString<UTF8>(UTF8Ref(name)),
                 stored.deleted};
}

CFPreferenceSettingStore::Sections Read(char const* key, CFStringRef domain) {
  return CFPreferenceSettingStore::ReadStored(MakeCFString(UTF8Ref(key)).get(), domain, PreferencesAnyUser(),
                                              PreferencesAnyHost());
}

}  // namespace

SettingIterator SettingStoreSnapshot::IteratorForSection(UStringRef<UTF8> const& section) {
  auto const found = m_sections.find(Bytes(section));
  if (found == m_sections.end()) return SettingIterator();
  std::vector<Setting> settings;
  for (auto const& [name, stored] : found->second) settings.push_back(ToSetting(name, stored));
  return SettingIterator(std::move(settings));
}

SettingIterator SettingStoreSnapshot::IteratorForSingleItem(UStringRef<UTF8> const& section,
                                                            UStringRef<UTF8> const& name) {
  auto const found = m_sections.find(Bytes(section));
  if (found == m_sections.end()) return SettingIterator();
  auto const setting = found->second.find(Bytes(name));
  if (setting == found->second.end()) return SettingIterator();
  return SettingIterator({ToSetting(setting->first, setting->second)});
}

bool SettingStoreSnapshot::Set(UStringRef<UTF8> const&, UStringRef<UTF8> const&, UStringRef<UTF8> const&,
                               Instant, bool* refused) {
  if (refused) *refused = false;
  return false;
}
bool SettingStoreSnapshot::SetValueOnly(UStringRef<UTF8> const&, UStringRef<UTF8> const&,
                                        UStringRef<UTF8> const&) {
  return false;
}
bool SettingStoreSnapshot::SetDateOnly(UStringRef<UTF8> const&, UStringRef<UTF8> const&, Instant) {
  return false;
}
bool SettingStoreSnapshot::Clear(UStringRef<UTF8> const&, UStringRef<UTF8> const&, Instant, bool* refused) {
  if (refused) *refused = false;
  return false;
}
bool SettingStoreSnapshot::Flush(UStringRef<UTF8> const&, UStringRef<UTF8> const&) { return false; }
bool SettingStoreSnapshot::Flush(UStringRef<UTF8> const&) { return false; }
bool SettingStoreSnapshot::Flush() { return false; }
bool SettingStoreSnapshot::ResetDates(UStringRef<UTF8> const&) { return false; }
bool SettingStoreSnapshot::ResetDates() { return false; }
bool SettingStoreSnapshot::RemoveSetting(UStringRef<UTF8> const&, UStringRef<UTF8> const&) { return false; }
bool SettingStoreSnapshot::RemoveSettingsWithPrefix(UStringRef<UTF8> const&, UStringRef<UTF8> const&) {
  return false;
}
bool SettingStoreSnapshot::RemoveSettings(UStringRef<UTF8> const&) { return false; }
bool SettingStoreSnapshot::RemoveSettings() { return false; }
void SettingStoreSnapshot::RenameSection(UStringRef<UTF8> const&, UStringRef<UTF8> const&) {}
bool SettingStoreSnapshot::ResetDate(UStringRef<UTF8> const&, UStringRef<UTF8> const&) { return false; }

AgentSettingSnapshots::AgentSettingSnapshots(CFStringRef domain)
    : m_settings(Read("Settings", domain)), m_sites(Read("Sites", domain)), m_options(Read("Options", domain)) {
  InstallZLNSettingStore(&m_settings);
  InstallZLNSitesStore(&m_sites);
  InstallZLNOptionStore(&m_options);
}

AgentSettingSnapshots::~AgentSettingSnapshots() {
  InstallZLNSettingStore(nullptr);
  InstallZLNSitesStore(nullptr);
  InstallZLNOptionStore(nullptr);
}

}  // namespace MacintoshPlatform
