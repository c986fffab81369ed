/*
 * Holds the process-wide slots for the four settings stores, with a second slot beside each for a
 * reader that can stand in front of it. Readers prefer the reader slot and fall back to the store,
 * while writers go to the store slot alone. An iterator's changes are also forwarded here to the
 * store it came from. The slots own nothing; they only pass on the pointer that was installed.
 */
#include "Platform/Settings/SettingStore.h"

#include <atomic>

namespace MacintoshPlatform {

namespace {

std::atomic<SettingStore*> g_settings{nullptr};
std::atomic<SettingStore*> g_sites{nullptr};
std::atomic<SettingStore*> g_options{nullptr};
std::atomic<SettingStore*> g_server{nullptr};

std::atomic<SettingStoreReader*> g_settingsReader{nullptr};
std::atomic<SettingStoreReader*> g_sitesReader{nullptr};
std::atomic<SettingStoreReader*> g_optionsReader{nullptr};
std::atomic<SettingStoreReader*> g_serverReader{nullptr};

// The acquire load pairs with the release in the Install functions, so a thread that sees the
// pointer also sees the store as it was built before installation.
SettingStore& Installed(std::atomic<SettingStore*> const& slot, char const* name) {
  SettingStore* const store = slot.load(std::memory_order_acquire);
  if (store == nullptr) throw SettingStoreNotInstalled(name);
  return *store;
}

SettingStoreReader& Reader(std::atomic<SettingStoreReader*> const& readerSlot,
                           std::atomic<SettingStore*> const& storeSlot, char const* name) {
  SettingStoreReader* const reader = readerSlot.load(std::memory_order_acquire);
  if (reader != nullptr) return *reader;
  return Installed(storeSlot, name);
}

}  // namespace

// Defined out of line, which under the Itanium C++ ABI also places the class's virtual table in
// this object file.
SettingStoreReader::~SettingStoreReader() = default;
SettingStore::~SettingStore() = default;

bool FindStoredValue(SettingStoreReader& store, UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                     CopiedUString<UTF8>& value) {
  SettingIterator const settings = store.IteratorForSingleItem(section, name);
  // Done comes first because dereferencing does not check the bounds and an absent setting gives
  // an empty iterator. The deleted test keeps a tombstone's empty value from passing for a stored
  // one.
  if (settings.Done() || settings->deleted) return false;
  value = settings->value;
  return true;
}

SettingStoreReader& ZLNSettingReader() { return Reader(g_settingsReader, g_settings, "Settings"); }
SettingStoreReader& ZLNSitesReader() { return Reader(g_sitesReader, g_sites, "Sites"); }
SettingStoreReader& ZLNOptionReader() { return Reader(g_optionsReader, g_options, "Options"); }
SettingStoreReader& ZLNServerReader() { return Reader(g_serverReader, g_server, "EnterpriseServer"); }

void InstallZLNSettingReader(SettingStoreReader* reader) {
  g_settingsReader.store(reader, std::memory_order_release);
}
void InstallZLNSitesReader(SettingStoreReader* reader) { g_sitesReader.store(reader, std::memory_order_release); }
void InstallZLNOptionReader(SettingStoreReader* reader) {
  g_optionsReader.store(reader, std::memory_order_release);
}
void InstallZLNServerReader(SettingStoreReader* reader) {
  g_serverReader.store(reader, std::memory_order_release);
}

SettingStore& ZLNSettingStore() { return Installed(g_settings, "Settings"); }
SettingStore& ZLNSitesStore() { return Installed(g_sites, "Sites"); }
SettingStore& ZLNOptionStore() { return Installed(g_options, "Options"); }
SettingStore& ZLNServerStore() { return Installed(g_server, "EnterpriseServer"); }

void InstallZLNSettingStore(SettingStore* store) { g_settings.store(store, std::memory_order_release); }
void InstallZLNSitesStore(SettingStore* store) { g_sites.store(store, std::memory_order_release); }
void InstallZLNOptionStore(SettingStore* store) { g_options.store(store, std::memory_order_release); }
void InstallZLNServerStore(SettingStore* store) { g_server.store(store, std::memory_order_release); }

bool SettingIterator::ResetDate() {
  // Done guards the index below it: past the last setting there is no name to pass on.
  if (m_store == nullptr || Done()) return false;
  return m_store->ResetDate(m_section, m_settings[m_next].name);
}

// Only the store changes. The iterator's own copy and position stay as they were, so the caller
// still advances with ++ and skips nothing.
bool SettingIterator::Remove() {
  if (m_store == nullptr || Done()) return false;
  return m_store->RemoveSetting(m_section, m_settings[m_next].name);
}

}  // namespace MacintoshPlatform
