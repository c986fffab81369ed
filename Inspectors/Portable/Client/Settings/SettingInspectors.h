#pragma once
// The agent's named settings as content reads them: "setting" of the client (section "Client"
// of the "Settings" store) and of a site (the site's section of the "Sites" store), their
// names, values, digests, dates and the "enabled" shorthand, the date of a custom-site
// subscription, and the local administrators ("administrator", "administrative rights").
//
// A setting is a copy of the stored entry taken when it was found; a setting an action removed
// is still found by name, as a tombstone without value.

#include <string>
#include <string_view>

#include "Core/Time.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Platform/Settings/SettingIterator.h"

namespace MacintoshPlatform {
class SettingStoreReader;
}

class setting {
 public:
  explicit setting(MacintoshPlatform::Setting const& stored);

  std::string const& Name() const { return m_name; }
  // Empty for a deleted setting.
  std::string const& Value() const { return m_value; }
  // Instant::Never() when the setting was never dated.
  Instant Date() const { return m_date; }
  bool Deleted() const { return m_deleted; }

  // "setting".
  static char const* TypeName();

 private:
  std::string m_name;
  std::string m_value;
  Instant m_date;
  bool m_deleted;
};

// The client's right to administer the agent locally: an object without data.
class administrative_rights {
 public:
  // "administrative rights".
  static char const* TypeName();
};

// The two stores of the current context; NoInspectorContext without the settings interface.
MacintoshPlatform::SettingStoreReader& GetSettingStore();
MacintoshPlatform::SettingStoreReader& GetSitesStore();

// The named setting of a section of the "Settings" store, deleted or not. NoSuchObject for an
// empty name, a missing setting and any failure of the store.
setting setting_of_section(std::string_view section, std::string_view name);
setting setting_of_client(inspector_string const& name);
// NoSuchObject for a deleted setting.
inspector_string value_of(setting const& value);
inspector_string sha256_of(setting const& value);
bool enabled_of(setting const& value);
// NoSuchObject unless the setting of section "Administrators" exists, is not deleted and says
// "allow" in any case.
setting administrator_of_client(inspector_string const& name);
