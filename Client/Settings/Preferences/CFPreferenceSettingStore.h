#pragma once
// A settings store kept as one top-level key of a preferences domain: a dictionary of sections,
// each a dictionary of settings, each a dictionary with "Value" and "Date". The store is read
// once, changed in memory and written back whole after every dated change.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Settings/Preferences/CFPreferenceSetting.h"
#include "Platform/CFOwners.h"
#include "Platform/Preferences.h"
#include "Platform/Settings/SettingStore.h"

namespace MacintoshPlatform {

class CFPreferenceSettingStore : public SettingStore {
 public:
  using Section = std::map<std::string, CFPreferenceSetting, std::less<>>;
  using Sections = std::map<std::string, Section, std::less<>>;

  CFPreferenceSettingStore(CFStringRef storeKey, CFStringRef domain, CFStringRef user, CFStringRef host,
                           bool checkDates);
  // Writes the whole store once more, unless this process wrote it and changed nothing since; a
  // failure then is dropped.
  ~CFPreferenceSettingStore() override;

  // The settings as stored, read without keeping a store that would write them back: for
  // readers that must never change them. Empty when the store is absent or unreadable.
  static Sections ReadStored(CFStringRef storeKey, CFStringRef domain, CFStringRef user, CFStringRef host);
  // The stores of several keys of one domain, in the keys' order, each file of the domain read
  // once for all of them; each store is what ReadStored gives for its key alone.
  static std::vector<Sections> ReadStores(std::initializer_list<CFStringRef> storeKeys, CFStringRef domain,
                                          CFStringRef user, CFStringRef host);

  // Every setting of the section in name order, tombstones included.
  SettingIterator IteratorForSection(UStringRef<UTF8> const& section) override;
  SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& section,
                                        UStringRef<UTF8> const& name) override;

  bool Set(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name, UStringRef<UTF8> const& value,
           Instant date, bool* refused = nullptr) override;
  bool SetValueOnly(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                    UStringRef<UTF8> const& value) override;
  bool SetDateOnly(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name, Instant date) override;
  // Whether the deletion was applied; a missing setting leaves a tombstone.
  bool Clear(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name, Instant date,
             bool* refused = nullptr) override;

  // The whole store is written whatever part is named.
  bool Flush(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) override;
  bool Flush(UStringRef<UTF8> const& section) override;
  bool Flush() override;
  void HoldWrites() override { ++m_held; }
  bool ReleaseWrites() override;

  // These change only the memory; the next flush writes them.
  bool ResetDates(UStringRef<UTF8> const& section) override;
  bool ResetDates() override;
  bool ResetDate(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) override;
  bool RemoveSetting(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) override;
  bool RemoveSettings(UStringRef<UTF8> const& section) override;
  bool RemoveSettings() override;

  // Case counts in the prefix. Flushes.
  bool RemoveSettingsWithPrefix(UStringRef<UTF8> const& section, UStringRef<UTF8> const& prefix) override;
  // Copies the old section's settings over the new one's and removes the old. Flushes.
  void RenameSection(UStringRef<UTF8> const& oldSection, UStringRef<UTF8> const& newSection) override;

  // The one setting, tombstones included; null when absent.
  CFPreferenceSetting const* Find(std::string_view section, std::string_view name) const;
  bool Changed() const { return m_changed; }
  Sections const& AllSections() const { return m_sections; }

 private:
  void Read();
  // Raises on failure.
  void Write();
  bool Accepts(CFPreferenceSetting const& setting, Instant date) const;
  CFPreferenceSetting& FindOrCreate(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name);
  Section& FindOrCreate(UStringRef<UTF8> const& section);

  GeneralCFPreferenceSet m_preferences;
  AutoCFString m_storeKey;
  Sections m_sections;
  bool m_changed = false;
  // Holds of the writes; while any is held a flush leaves the changes in memory.
  int m_held = 0;
  bool m_written = false;
  bool const m_checkDates;
  // What was stored but could not be read, kept until it has been put aside so that the first
  // write does not silently destroy every setting.
  AutoCFPropertyList m_unreadable;
};

}  // namespace MacintoshPlatform
