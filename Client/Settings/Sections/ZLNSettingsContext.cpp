#include "Client/Settings/Sections/ZLNSettingsContext.h"

#include "Platform/Settings/SettingStore.h"

namespace MacintoshPlatform {

SettingStoreReader& ZLNSettingsContext::GetInspectorSettingStore() const { return ZLNSettingReader(); }

SettingStoreReader& ZLNSettingsContext::GetInspectorSitesStore() const { return ZLNSitesReader(); }

SettingStore& ZLNSettingsContext::Settings() const { return ZLNSettingStore(); }

}  // namespace MacintoshPlatform
