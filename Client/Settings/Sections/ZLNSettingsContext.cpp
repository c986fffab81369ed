#include "Client/Settings/Sections/ZLNSettingsContext.h"

#include "Platform/Settings/SettingStore.h"

namespace MacintoshPlatform {

SettingStore& ZLNSettingsContext::GetInspectorSettingStore() const { return ZLNSettingStore(); }

SettingStore& ZLNSettingsContext::GetInspectorSitesStore() const { return ZLNSitesStore(); }

SettingStore& ZLNSettingsContext::Settings() const { return ZLNSettingStore(); }

}  // namespace MacintoshPlatform
