#pragma once
// The agent's settings store as the lower layers see it: named settings in named sections,
// each with a value text and a date. The agent makes the real store at start-up and installs
// it here; code below the settings subsystem (the configuration keys of the platform layer)
// reaches it through `ZLNSettingStore`.

#include "Client/Settings/SettingIterator.h"
#include "Client/Settings/SettingStoreNotInstalled.h"
#include "Core/Time.h"
#include "Strings/Family/UString.h"

namespace MacintoshPlatform {

class SettingStore {
 public:
  SettingStore() = default;
  SettingStore(SettingStore const&) = delete;
  SettingStore& operator=(SettingStore const&) = delete;
  virtual ~SettingStore();

  // The settings of that name in that section; none when the section or the name is absent.
  virtual SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& section,
                                                UStringRef<UTF8> const& name) = 0;

  // Creates or changes the setting. A store that enforces dates keeps a stored value whose
  // date is later than `date` and then sets `*refused` when it is given. A failure is reported
  // by returning false, not raised.
  virtual bool Set(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                   UStringRef<UTF8> const& value, Instant date, bool* refused = nullptr) = 0;
};

// The process-wide store of the agent; SettingStoreNotInstalled when none is installed.
SettingStore& ZLNSettingStore();

// Makes `store` the process-wide store (null removes it). The caller keeps it alive while it is
// installed.
void InstallZLNSettingStore(SettingStore* store);

}  // namespace MacintoshPlatform
