#pragma once
// The settings part of the agent's evaluation context: the installed process-wide stores.

#include "Inspectors/Portable/Contexts/InspectorSettingsContext.h"

namespace MacintoshPlatform {

class ZLNSettingsContext : public InspectorSettingsContext {
 public:
  SettingStoreReader& GetInspectorSettingStore() const override;
  SettingStoreReader& GetInspectorSitesStore() const override;
  SettingStore& Settings() const override;
  std::string PlainSettingValue(std::string_view name, std::string const& stored) const override;
};

}  // namespace MacintoshPlatform
