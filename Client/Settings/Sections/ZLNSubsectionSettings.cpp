#include "Client/Settings/Sections/ZLNSubsectionSettings.h"

namespace MacintoshPlatform {

ZLNSubsectionSettings::ZLNSubsectionSettings(Accessor store, ReaderAccessor reader, UStringRef<UTF8> const& section)
    : m_accessor(store), m_reader(reader), m_section(section) {}

ZLNSubsectionSettings::ZLNSubsectionSettings(SettingStore& store, UStringRef<UTF8> const& section)
    : m_store(&store), m_section(section) {}

CopiedUString<UTF8> ZLNSubsectionSettings::GetString(UStringRef<UTF8> const& name, bool& found,
                                                     unsigned* marker) {
  SettingIterator const settings = Reader().IteratorForSingleItem(m_section.Ref(), name);
  found = !settings.Done() && !settings->deleted;
  if (!found) return CopiedUString<UTF8>();
  if (marker != nullptr) *marker = 1;
  return settings->value;
}

bool ZLNSubsectionSettings::SetString(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  return Store().Set(m_section.Ref(), name, value, Instant::Now());
}

bool ZLNSubsectionSettings::SetStringValueOnly(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  return Store().SetValueOnly(m_section.Ref(), name, value);
}

bool ZLNSubsectionSettings::Flush(UStringRef<UTF8> const& name) {
  return Store().Flush(m_section.Ref(), name);
}

bool ZLNSubsectionSettings::Flush() { return Store().Flush(m_section.Ref()); }

bool ZLNSubsectionSettings::ResetDates() { return Store().ResetDates(m_section.Ref()); }

#define ZLN_SECTION(accessor, store, reader, section)                         \
  SubsectionStore& accessor() {                                               \
    static ZLNSubsectionSettings instance(&store, &reader, UTF8Ref(section)); \
    return instance;                                                          \
  }

ZLN_SECTION(ZLNClientSettingStore, ZLNSettingStore, ZLNSettingReader, "Client")
ZLN_SECTION(ZLNAdministratorsSettingStore, ZLNSettingStore, ZLNSettingReader, "Administrators")
ZLN_SECTION(ZLNAgentInterfacesSettingStore, ZLNSettingStore, ZLNSettingReader, "AgentInterfaces")
ZLN_SECTION(ZLNCustomSiteSettingStore, ZLNSettingStore, ZLNSettingReader, "CustomSites")
ZLN_SECTION(ZLNUserOrMachineSettingStore, ZLNSettingStore, ZLNSettingReader, "UserOrMachine")
ZLN_SECTION(ZLNGlobalOptionStore, ZLNOptionStore, ZLNOptionReader, "GlobalOptions")
ZLN_SECTION(ZLNServerClientRegister, ZLNServerStore, ZLNServerReader, "ClientRegister")
ZLN_SECTION(GatherServiceSettingStore, ZLNServerStore, ZLNServerReader, "GatherService")
ZLN_SECTION(PropServerSettingStore, ZLNServerStore, ZLNServerReader, "PropServer")

#undef ZLN_SECTION

}  // namespace MacintoshPlatform
