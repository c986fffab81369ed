#pragma once
// The reading half of a settings store: what a program that only looks at the agent's settings
// holds, so that no change to them can be written from it. SettingStore adds the writers.

#include "Core/StringFamily/UString.h"
#include "Platform/Settings/SettingIterator.h"

namespace MacintoshPlatform {

class SettingStoreReader {
 public:
  SettingStoreReader() = default;
  SettingStoreReader(SettingStoreReader const&) = delete;
  SettingStoreReader& operator=(SettingStoreReader const&) = delete;
  virtual ~SettingStoreReader();

  // Every setting of the section in name order, tombstones included; empty and not valid
  // when the section is absent.
  virtual SettingIterator IteratorForSection(UStringRef<UTF8> const& section) = 0;
  // The one setting of that name, tombstones included; empty when absent.
  virtual SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& section,
                                                UStringRef<UTF8> const& name) = 0;
};

// The value of a setting that is stored and not deleted; false (and `value` unchanged) otherwise.
bool FindStoredValue(SettingStoreReader& store, UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                     CopiedUString<UTF8>& value);

// The agent's stores as seen by readers: the reader installed for the store, else the store
// itself. Each throws SettingStoreNotInstalled when neither is installed.
SettingStoreReader& ZLNSettingReader();
SettingStoreReader& ZLNSitesReader();
SettingStoreReader& ZLNOptionReader();
SettingStoreReader& ZLNServerReader();

// Makes `reader` what the readers of a store see (null removes it), without making it writable:
// the store's own accessor still throws until a store is installed. The caller keeps it alive
// while it is installed.
void InstallZLNSettingReader(SettingStoreReader* reader);
void InstallZLNSitesReader(SettingStoreReader* reader);
void InstallZLNOptionReader(SettingStoreReader* reader);
void InstallZLNServerReader(SettingStoreReader* reader);

}  // namespace MacintoshPlatform
