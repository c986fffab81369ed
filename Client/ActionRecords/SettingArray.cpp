#include "Client/ActionRecords/SettingArray.h"

#include "Platform/Settings/SettingStore.h"

void ReadSettingArray(UStringRef<UTF8> const& section, SettingNameArray& names) {
  if (section.empty()) return;
  for (MacintoshPlatform::SettingIterator setting =
           MacintoshPlatform::ZLNSettingStore().IteratorForSection(section);
       !setting.Done(); ++setting) {
    if (!setting->deleted) names.Add(setting->name);
  }
}
