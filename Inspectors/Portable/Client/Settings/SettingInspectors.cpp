#include "Inspectors/Portable/Client/Settings/SettingInspectors.h"

#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Client/Settings/AgentObjects.h"
#include "Inspectors/Portable/Contexts/CryptoInspectorContext.h"
#include "Inspectors/Portable/Contexts/InspectorSettingsContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/CaseMapping.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

char const* setting::TypeName() { return "setting"; }
char const* administrative_rights::TypeName() { return "administrative rights"; }

setting::setting(MacintoshPlatform::Setting const& stored)
    : m_name(AsStringView(stored.name.Ref())),
      m_value(AsStringView(stored.value.Ref())),
      m_date(stored.date),
      m_deleted(stored.deleted) {}

namespace {

constexpr std::string_view kSettingClientSection = "Client";
constexpr std::string_view kAdministratorsSection = "Administrators";
constexpr std::string_view kCustomSitesSection = "CustomSites";

inspector_string SettingText(std::string_view text) { return inspector_string(UTF8Ref(text)); }
std::string_view SettingView(inspector_string const& text) { return text.Bytes().AsStringView(); }

setting findSetting(MacintoshPlatform::SettingStoreReader& store, std::string_view section, std::string_view name) {
  if (name.empty()) throw NoSuchObject();
  MacintoshPlatform::SettingIterator found;
  try {
    found = store.IteratorForSingleItem(UTF8Ref(section), UTF8Ref(name));
  } catch (...) {
    // A store that cannot answer has nothing to give: the phrase has no value.
    throw NoSuchObject();
  }
  if (!found.Valid() || found.Done()) throw NoSuchObject();
  return setting(*found);
}

// The administrator entries say "allow" in whatever case the writer chose.
bool AllowsAdministration(setting const& entry) {
  if (entry.Deleted()) return false;
  AutoUString<UTF8> const lowered = ToLower(UTF8Ref(entry.Value()));
  return AsStringView(CanonicalNFC(lowered.Ref()).Ref()) == "allow";
}

// The settings of one section in the store's order, tombstones passed over.
class setting_iterator {
 public:
  void StartClient() { Start(GetSettingStore(), kSettingClientSection); }
  setting NextClient() { return Next(); }
  void StartSite(SiteMap const& site) { Start(GetSitesStore(), site.name); }
  setting NextSite(SiteMap const&) { return Next(); }

 protected:
  void Start(MacintoshPlatform::SettingStoreReader& store, std::string_view section) {
    m_position = store.IteratorForSection(UTF8Ref(section));
  }
  // The next entry that passes `wanted`; NoSuchObject at the end of the section.
  template <typename Wanted>
  setting NextWhere(Wanted wanted) {
    for (; !m_position.Done(); ++m_position) {
      if (m_position->deleted) continue;
      setting found(*m_position);
      if (!wanted(found)) continue;
      ++m_position;
      return found;
    }
    throw NoSuchObject();
  }
  setting Next() {
    return NextWhere([](setting const&) { return true; });
  }

 private:
  MacintoshPlatform::SettingIterator m_position;
};

class administrator_iterator : public setting_iterator {
 public:
  void Start() { setting_iterator::Start(GetSettingStore(), kAdministratorsSection); }
  setting Next() { return NextWhere(AllowsAdministration); }
};

setting setting_of_site(inspector_string const& name, SiteMap const& site) {
  return findSetting(GetSitesStore(), site.name, SettingView(name));
}

inspector_string name_of(setting const& value) { return SettingText(value.Name()); }

moment effective_date_of(setting const& value) {
  if (value.Date() == Instant::Never()) throw NoSuchObject();
  return AsMoment(value.Date());
}

boolean setting_enabled_of(setting const& value) { return boolean(enabled_of(value)); }

moment customEffectiveDate(inspector_string const& name) {
  return effective_date_of(setting_of_section(kCustomSitesSection, SettingView(name)));
}

administrative_rights administrative_rights_of() { return administrative_rights(); }
boolean rights_enabled_of(administrative_rights const&) { return boolean(true); }

inspector_string SettingAsString(setting const& value) {
  if (value.Deleted()) throw NoSuchObject();
  return SettingText(value.Name() + "=" + value.Value());
}

using agent_objects::ClientObject;
using agent_objects::SiteObject;
using zln_detail::IndexOf;
using zln_detail::IteratedProperty;
using zln_detail::NoIndex;
using zln_detail::PlainProperty;

Type<setting, NotFingerprintable> const settingType;
Type<administrative_rights, NotFingerprintable> const administrativeRightsType;

IteratedProperty<NoIndex, ClientObject, setting_iterator, setting> const settingsOfClient(
    "setting", "settings", &setting_iterator::StartClient, nullptr, &setting_iterator::NextClient,
    &setting_iterator::NextClient, DependsOnlyOnParameters);
PlainProperty<IndexOf<inspector_string>, ClientObject, setting, inspector_string const&> const
    settingOfClient("setting", "settings", setting_of_client, nullptr);
IteratedProperty<NoIndex, SiteObject, setting_iterator, setting, SiteMap const&> const settingsOfSite(
    "setting", "settings", &setting_iterator::StartSite, nullptr, &setting_iterator::NextSite,
    &setting_iterator::NextSite, DependsOnlyOnParameters);
PlainProperty<IndexOf<inspector_string>, SiteObject, setting, inspector_string const&, SiteMap const&> const
    settingOfSite("setting", "settings", setting_of_site, nullptr);
Property<setting, inspector_string> const settingName("name", "names", name_of, nullptr);
Property<setting, inspector_string> const settingValue("value", "values", value_of, nullptr);
Property<setting, inspector_string> const settingSha256("sha256", "sha256s", sha256_of, nullptr);
Property<setting, moment> const settingEffectiveDate("effective date", "effective dates", effective_date_of,
                                                     nullptr);
Property<setting, boolean> const settingEnabled("enabled", "enableds", setting_enabled_of, nullptr);
PropertyByIndexOfWorld<moment, inspector_string> const customSiteEffectiveDate(
    "custom site subscription effective date", "custom site subscription effective dates",
    customEffectiveDate, nullptr);
PlainProperty<IndexOf<inspector_string>, ClientObject, setting, inspector_string const&> const
    administratorOfClient("administrator", "administrators", administrator_of_client, nullptr);
IteratedProperty<NoIndex, ClientObject, administrator_iterator, setting> const administratorsOfClient(
    "administrator", "administrators", &administrator_iterator::Start, nullptr, &administrator_iterator::Next,
    &administrator_iterator::Next, DependsOnlyOnParameters);
PlainProperty<NoIndex, ClientObject, administrative_rights> const administrativeRights(
    "administrative rights", "administrative rightss", administrative_rights_of, nullptr);
Property<administrative_rights, boolean> const administrativeRightsEnabled("enabled", "enableds",
                                                                           rights_enabled_of, nullptr);
Cast<setting, inspector_string> const settingAsString("string", SettingAsString, nullptr);

}  // namespace

MacintoshPlatform::SettingStoreReader& GetSettingStore() {
  return CurrentInspectorContext<InspectorSettingsContext>().GetInspectorSettingStore();
}

MacintoshPlatform::SettingStoreReader& GetSitesStore() {
  return CurrentInspectorContext<InspectorSettingsContext>().GetInspectorSitesStore();
}

setting setting_of_section(std::string_view section, std::string_view name) {
  return findSetting(GetSettingStore(), section, name);
}

setting setting_of_client(inspector_string const& name) {
  return setting_of_section(kSettingClientSection, SettingView(name));
}

inspector_string value_of(setting const& value) {
  if (value.Deleted()) throw NoSuchObject();
  return SettingText(value.Value());
}

inspector_string sha256_of(setting const& value) {
  if (value.Deleted()) throw NoSuchObject();
  // Credentials are kept obfuscated at rest; content compares digests of what was set.
  std::string const plain =
      CurrentInspectorContext<InspectorSettingsContext>().PlainSettingValue(value.Name(), value.Value());
  // Content files are written in the deployment's encoding, so their digests are of those bytes.
  CharacterSet encoding(GetVKFEncodingName(), CharacterSet::SubstituteInvalidCharacters, false);
  AutoUString<Local8Bit> converted;
  CharacterSetResult const result = encoding.ConvertFromUTF8(UTF8Ref(plain), converted);
  if (!result.IsSuccess()) throw result;
  ConstData const bytes(
      reinterpret_cast<unsigned char const*>(converted.Ref().begin()),
      reinterpret_cast<unsigned char const*>(converted.Ref().begin()) + converted.Ref().SizeInBytes());
  std::string const digest =
      CurrentInspectorContext<CryptoInspectorContext>().HashConstData(bytes, HashAlgorithm::kSHA256);
  return inspector_string(CanonicalNFC(UTF8Ref(digest)));
}

bool enabled_of(setting const& value) {
  return Ascii::EqualIgnoringCase(ConstData(std::string_view(value.Value())),
                                  ConstData(std::string_view("enabled")));
}

setting administrator_of_client(inspector_string const& name) {
  setting found = setting_of_section(kAdministratorsSection, SettingView(name));
  if (!AllowsAdministration(found)) throw NoSuchObject();
  return found;
}
