#pragma once
// What the setting inspectors need of the evaluating context: the agent's settings stores. The
// agent's context offers it by deriving from it as a further base.

#include <string>
#include <string_view>

namespace MacintoshPlatform {
class SettingStore;
class SettingStoreReader;
}

class InspectorSettingsContext {
 public:
  InspectorSettingsContext() = default;
  InspectorSettingsContext(InspectorSettingsContext const&) = default;
  InspectorSettingsContext& operator=(InspectorSettingsContext const&) = default;
  virtual ~InspectorSettingsContext() = default;

  // The "Settings" store.
  virtual MacintoshPlatform::SettingStoreReader& GetInspectorSettingStore() const = 0;
  // The "Sites" store.
  virtual MacintoshPlatform::SettingStoreReader& GetInspectorSitesStore() const = 0;
  // The "Settings" store again, under the name the lock inspectors use.
  virtual MacintoshPlatform::SettingStore& Settings() const = 0;
  // The value of the named setting as it was set: credentials are kept obfuscated at rest, and
  // content compares digests of what was set.
  virtual std::string PlainSettingValue(std::string_view name, std::string const& stored) const = 0;
};
