#include "Client/Settings/Sections/ZLNSettingsContext.h"

#include "Client/Settings/Obfuscation/ClientObfSettingMapping.h"
#include "Client/Settings/Obfuscation/TextObfuscator.h"
#include "Platform/Settings/SettingStore.h"

namespace MacintoshPlatform {

SettingStoreReader& ZLNSettingsContext::GetInspectorSettingStore() const { return ZLNSettingReader(); }

SettingStoreReader& ZLNSettingsContext::GetInspectorSitesStore() const { return ZLNSitesReader(); }

SettingStore& ZLNSettingsContext::Settings() const { return ZLNSettingStore(); }

std::string ZLNSettingsContext::PlainSettingValue(std::string_view name, std::string const& stored) const {
  if (!ClientObfSettingMapping::The().DoesRequireObfuscation(name)) return stored;
  return textobfuscator::Unobfuscate(stored);
}

}  // namespace MacintoshPlatform
