#include "Client/Settings/SettingStore.h"

#include <atomic>

namespace MacintoshPlatform {

namespace {

std::atomic<SettingStore*> g_store{nullptr};

}  // namespace

SettingStore::~SettingStore() = default;

SettingStore& ZLNSettingStore() {
  SettingStore* const store = g_store.load(std::memory_order_acquire);
  if (store == nullptr) throw SettingStoreNotInstalled();
  return *store;
}

void InstallZLNSettingStore(SettingStore* store) { g_store.store(store, std::memory_order_release); }

}  // namespace MacintoshPlatform
