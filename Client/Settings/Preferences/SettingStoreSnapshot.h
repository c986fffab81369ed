#pragma once
// A settings store read once and never written: what a tool that only reads the agent's
// settings installs, so that nothing it does can change them. Every change is refused.

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"

namespace MacintoshPlatform {

class SettingStoreSnapshot : public SettingStore {
 public:
  explicit SettingStoreSnapshot(CFPreferenceSettingStore::Sections sections)
      : m_sections(std::move(sections)) {}

  // Every setting of the section in name order, tombstones included; the iterators are
  // detached, so removing through them does nothing.
  SettingIterator IteratorForSection(UStringRef<UTF8> const& section) override;
  SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& section,
                                        UStringRef<UTF8> const& name) override;

  // Each refuses: false, and nothing changes.
  bool Set(UStringRef<UTF8> const&, UStringRef<UTF8> const&, UStringRef<UTF8> const&, Instant,
           bool* refused = nullptr) override;
  bool SetValueOnly(UStringRef<UTF8> const&, UStringRef<UTF8> const&, UStringRef<UTF8> const&) override;
  bool SetDateOnly(UStringRef<UTF8> const&, UStringRef<UTF8> const&, Instant) override;
  bool Clear(UStringRef<UTF8> const&, UStringRef<UTF8> const&, Instant, bool* refused = nullptr) override;
  bool Flush(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override;
  bool Flush(UStringRef<UTF8> const&) override;
  bool Flush() override;
  bool ResetDates(UStringRef<UTF8> const&) override;
  bool ResetDates() override;
  bool RemoveSetting(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override;
  bool RemoveSettingsWithPrefix(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override;
  bool RemoveSettings(UStringRef<UTF8> const&) override;
  bool RemoveSettings() override;
  void RenameSection(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override;
  bool ResetDate(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override;

 private:
  CFPreferenceSettingStore::Sections m_sections;
};

// The agent's "Settings", "Sites" and "Options" stores read from its preferences domain as
// snapshots and installed as the process-wide ones while this lives.
class AgentSettingSnapshots {
 public:
  explicit AgentSettingSnapshots(CFStringRef domain);
  AgentSettingSnapshots(AgentSettingSnapshots const&) = delete;
  AgentSettingSnapshots& operator=(AgentSettingSnapshots const&) = delete;
  ~AgentSettingSnapshots();

 private:
  SettingStoreSnapshot m_settings;
  SettingStoreSnapshot m_sites;
  SettingStoreSnapshot m_options;
};

}  // namespace MacintoshPlatform
