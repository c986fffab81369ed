#pragma once
// A settings store read once and never written: what a tool that only reads the agent's
// settings installs, so that nothing it does can change them. It has no writers at all, and it
// is installed as the stores' reader only: the writable stores stay uninstalled, so shared code
// that would write one fails with SettingStoreNotInstalled instead of changing the file.

#include <vector>

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"

namespace MacintoshPlatform {

class SettingStoreSnapshot final : public SettingStoreReader {
 public:
  explicit SettingStoreSnapshot(CFPreferenceSettingStore::Sections sections)
      : m_sections(std::move(sections)) {}

  // Every setting of the section in name order, tombstones included; the iterators are
  // detached, so removing through them does nothing.
  SettingIterator IteratorForSection(UStringRef<UTF8> const& section) override;
  SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& section,
                                        UStringRef<UTF8> const& name) override;

 private:
  CFPreferenceSettingStore::Sections m_sections;
};

// The agent's "Settings", "Sites" and "Options" stores read from its preferences domain as
// snapshots and installed as the process-wide readers while this lives.
class AgentSettingSnapshots {
 public:
  explicit AgentSettingSnapshots(CFStringRef domain);
  AgentSettingSnapshots(AgentSettingSnapshots const&) = delete;
  AgentSettingSnapshots& operator=(AgentSettingSnapshots const&) = delete;
  ~AgentSettingSnapshots();

  SettingStoreReader& Settings() { return m_settings; }
  SettingStoreReader& Sites() { return m_sites; }
  SettingStoreReader& Options() { return m_options; }

 private:
  explicit AgentSettingSnapshots(std::vector<CFPreferenceSettingStore::Sections> stores);

  SettingStoreSnapshot m_settings;
  SettingStoreSnapshot m_sites;
  SettingStoreSnapshot m_options;
};

}  // namespace MacintoshPlatform
