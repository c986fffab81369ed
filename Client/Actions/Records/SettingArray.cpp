#include "Client/Actions/Records/SettingArray.h"

#include "Platform/Settings/SettingStore.h"

void ReadSettingArray(UStringRef<UTF8> const& section, SettingNameArray& names) {
  if (section.empty()) return;
  for (MacintoshPlatform::SettingIterator setting =
           MacintoshPlatform::ZLNSettingStore().IteratorForSection(section);
       !setting.Done(); ++setting) {
    if (!setting->deleted) names.Add(setting->name);
  }
}

UStringRef<UTF8> SettingArray::Get(std::uint32_t index) const {
  if (index >= m_names.Count()) throw BadIndex();
  return m_names[index].Ref();
}

bool SettingArray::Find(UStringRef<UTF8> const& text, std::uint32_t& index) const {
  for (std::uint32_t i = 0; i < m_names.Count(); ++i) {
    if (AsStringView(m_names[i].Ref()) == AsStringView(text)) {
      index = i;
      return true;
    }
  }
  return false;
}
