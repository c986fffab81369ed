#include "Platform/Settings/SettingStore.h"

#include <atomic>

namespace MacintoshPlatform {

namespace {

std::atomic<SettingStore*> g_settings{nullptr};
std::atomic<SettingStore*> g_sites{nullptr};
std::atomic<SettingStore*> g_options{nullptr};
std::atomic<SettingStore*> g_server{nullptr};

SettingStore& Installed(std::atomic<SettingStore*> const& slot, char const* name) {
  SettingStore* const store = slot.load(std::memory_order_acquire);
  if (store == nullptr) throw SettingStoreNotInstalled(name);
  return *store;
}

}  // namespace

SettingStore::~SettingStore() = default;

SettingStore& ZLNSettingStore() { return Installed(g_settings, "Settings"); }
SettingStore& ZLNSitesStore() { return Installed(g_sites, "Sites"); }
SettingStore& ZLNOptionStore() { return Installed(g_options, "Options"); }
SettingStore& ZLNServerStore() { return Installed(g_server, "EnterpriseServer"); }

void InstallZLNSettingStore(SettingStore* store) { g_settings.store(store, std::memory_order_release); }
void InstallZLNSitesStore(SettingStore* store) { g_sites.store(store, std::memory_order_release); }
void InstallZLNOptionStore(SettingStore* store) { g_options.store(store, std::memory_order_release); }
void InstallZLNServerStore(SettingStore* store) { g_server.store(store, std::memory_order_release); }

bool SettingIterator::ResetDate() {
  if (m_store == nullptr || Done()) return false;
  return m_store->ResetDate(m_section, m_settings[m_next].name);
}

bool SettingIterator::Remove() {
  if (m_store == nullptr || Done()) return false;
  return m_store->RemoveSetting(m_section, m_settings[m_next].name);
}

}  // namespace MacintoshPlatform
