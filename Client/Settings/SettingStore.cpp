#include "Client/Settings/SettingStore.h"

#include <atomic>

namespace MacintoshPlatform {

namespace {

std::atomic<SettingStore*> g_store{nullptr};

}  // namespace

SettingStore::~SettingStore() = default;

SettingStoreNotInstalled::SettingStoreNotInstalled()
    : ExceptionPL(UTF8Ref("The agent's settings store is not installed: settings cannot be read or written "
                          "before start-up installs it")) {}

SettingStore& ZLNSettingStore() {
  SettingStore* const store = g_store.load(std::memory_order_acquire);
  if (store == nullptr) throw SettingStoreNotInstalled();
  return *store;
}

void InstallZLNSettingStore(SettingStore* store) { g_store.store(store, std::memory_order_release); }

}  // namespace MacintoshPlatform
