#pragma once
// The agent's four settings stores in its preferences domain, made and installed at start-up
// and written once more when start-up's owner lets them go at exit. While they live, the
// preferences layer's notices (a damaged file set aside) go to the client log, and the
// temporary files of a writer killed before its rename are removed before the first read.

#include <memory>

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"

namespace MacintoshPlatform {

// The domain that holds the stores: one property-list file under the system root,
// "/Library/Preferences/com.zelnor.ZLNAgent.plist".
CFStringRef ZLNAgentPreferencesDomain();

class AgentSettingStores {
 public:
  // Reads the four stores and installs them as the process-wide ones; "Options" takes any date.
  explicit AgentSettingStores(CFStringRef domain = ZLNAgentPreferencesDomain());
  AgentSettingStores(AgentSettingStores const&) = delete;
  AgentSettingStores& operator=(AgentSettingStores const&) = delete;
  // Uninstalls the stores, then writes each whole once more.
  ~AgentSettingStores();

  CFPreferenceSettingStore& Settings() { return *m_settings; }
  CFPreferenceSettingStore& Sites() { return *m_sites; }
  CFPreferenceSettingStore& Options() { return *m_options; }
  CFPreferenceSettingStore& Server() { return *m_server; }

 private:
  // Made first: the leftovers are gone and the notice is set before any store reads.
  bool m_prepared;
  std::unique_ptr<CFPreferenceSettingStore> m_settings;
  std::unique_ptr<CFPreferenceSettingStore> m_sites;
  std::unique_ptr<CFPreferenceSettingStore> m_options;
  std::unique_ptr<CFPreferenceSettingStore> m_server;
};

}  // namespace MacintoshPlatform
