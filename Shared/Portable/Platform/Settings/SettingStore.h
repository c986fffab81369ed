#pragma once
// The agent's settings stores as the rest of the system sees them: named settings in named
// sections, each with a value text, a date and a deleted mark. Start-up makes the real stores
// and installs them here; code below the settings subsystem (the configuration keys of the
// platform layer) and the inspectors reach them through the accessors at the end.
//
// The operations that carry a value or a date write the whole store at once and report a
// failure by returning false, never by raising. A store that checks dates refuses a change
// dated before the stored one and says so through `refused`, which is not a failure.

#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Platform/Settings/SettingIterator.h"
#include "Platform/Settings/SettingStoreNotInstalled.h"
#include "Platform/Settings/SettingStoreReader.h"

namespace MacintoshPlatform {

class SettingStore : public SettingStoreReader {
 public:
  SettingStore() = default;
  ~SettingStore() override;

  virtual bool Set(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                   UStringRef<UTF8> const& value, Instant date, bool* refused = nullptr) = 0;
  // Keeps the date and the deleted mark; a setting created here stays a tombstone.
  virtual bool SetValueOnly(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                            UStringRef<UTF8> const& value) = 0;
  virtual bool SetDateOnly(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name, Instant date) = 0;
  // Whether the deletion was applied; a missing setting leaves a tombstone.
  virtual bool Clear(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name, Instant date,
                     bool* refused = nullptr) = 0;

  // The whole store is written whatever part is named.
  virtual bool Flush(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) = 0;
  virtual bool Flush(UStringRef<UTF8> const& section) = 0;
  virtual bool Flush() = 0;

  // These change only the memory; the next flush writes them.
  virtual bool ResetDates(UStringRef<UTF8> const& section) = 0;
  virtual bool ResetDates() = 0;
  virtual bool RemoveSetting(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) = 0;
  // Case counts in the prefix. Flushes.
  virtual bool RemoveSettingsWithPrefix(UStringRef<UTF8> const& section, UStringRef<UTF8> const& prefix) = 0;
  // The section stays, empty.
  virtual bool RemoveSettings(UStringRef<UTF8> const& section) = 0;
  virtual bool RemoveSettings() = 0;

  // Copies the old section's settings over the new one's and removes the old; nothing happens
  // when the old section is absent. Flushes.
  virtual void RenameSection(UStringRef<UTF8> const& oldSection, UStringRef<UTF8> const& newSection) = 0;
  // One setting loses its date; for the iterators. Written at the next flush.
  virtual bool ResetDate(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) = 0;

  // Between these, changes stay in memory and the last release writes them together: a few
  // settings that belong together cost one write of the store instead of one each. A store
  // that writes nothing by itself ignores them.
  virtual void HoldWrites() {}
  virtual bool ReleaseWrites() { return true; }
};

// The four stores of the agent: "Settings", "Sites", "Options" and "EnterpriseServer". Each
// throws SettingStoreNotInstalled until start-up has installed it.
SettingStore& ZLNSettingStore();
SettingStore& ZLNSitesStore();
SettingStore& ZLNOptionStore();
SettingStore& ZLNServerStore();

// Makes `store` the process-wide Settings store (null removes it). The caller keeps it alive
// while it is installed.
void InstallZLNSettingStore(SettingStore* store);
void InstallZLNSitesStore(SettingStore* store);
void InstallZLNOptionStore(SettingStore* store);
void InstallZLNServerStore(SettingStore* store);

}  // namespace MacintoshPlatform
