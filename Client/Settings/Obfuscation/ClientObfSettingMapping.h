#pragma once
// The settings whose values hold credentials and are therefore kept obfuscated at rest, each
// with the key name its obfuscation goes by.

#include <map>
#include <string>
#include <string_view>

class ClientObfSettingMapping {
 public:
  static ClientObfSettingMapping const& The();

  // Names compare exactly, case counts.
  bool DoesRequireObfuscation(std::string_view settingName) const;
  // Empty when the setting is not obfuscated.
  std::string GetObfKeyName(std::string_view settingName) const;

 private:
  ClientObfSettingMapping();
  std::map<std::string, std::string, std::less<>> m_keyNames;
};
