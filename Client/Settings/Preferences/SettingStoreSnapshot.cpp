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

// The three stores in one pass over the domain's files.
std::vector<CFPreferenceSettingStore::Sections> ReadAgentStores(CFStringRef domain) {
  AutoCFString const settings = MakeCFString(UTF8Ref("Settings"));
  AutoCFString const sites = MakeCFString(UTF8Ref("Sites"));
  AutoCFString const options = MakeCFString(UTF8Ref("Options"));
  return CFPreferenceSettingStore::ReadStores({settings.get(), sites.get(), options.get()}, domain,
                                              PreferencesAnyUser(), PreferencesAnyHost());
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

AgentSettingSnapshots::AgentSettingSnapshots(CFStringRef domain)
    : AgentSettingSnapshots(ReadAgentStores(domain)) {}

AgentSettingSnapshots::AgentSettingSnapshots(std::vector<CFPreferenceSettingStore::Sections> stores)
    : m_settings(std::move(stores.at(0))),
      m_sites(std::move(stores.at(1))),
      m_options(std::move(stores.at(2))) {
  InstallZLNSettingReader(&m_settings);
  InstallZLNSitesReader(&m_sites);
  InstallZLNOptionReader(&m_options);
}

AgentSettingSnapshots::~AgentSettingSnapshots() {
  InstallZLNSettingReader(nullptr);
  InstallZLNSitesReader(nullptr);
  InstallZLNOptionReader(nullptr);
}

}  // namespace MacintoshPlatform
