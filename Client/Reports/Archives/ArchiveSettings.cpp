#include "Client/Reports/Archives/ArchiveSettings.h"

#include <algorithm>

#include "Core/Streams/DataReceiver.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"
#include "Strings/CharacterSet.h"

void FillSettingArray(std::string_view prefix, std::vector<SettingItem>& items) {
  if (prefix.empty()) return;
  for (MacintoshPlatform::SettingIterator setting = MacintoshPlatform::ZLNSettingStore().IteratorForSection(UTF8Ref("Client"));
       !setting.Done(); ++setting) {
    if (setting->deleted) continue;
    std::string_view const key = AsStringView(setting->name.Ref());
    if (key.size() < prefix.size() || !StartsWithIgnoringCase(UTF8Ref(key), UTF8Ref(prefix))) continue;
    items.emplace_back(std::string(key.substr(prefix.size())), std::string(AsStringView(setting->value.Ref())));
  }
}

SettingItem const& ArchiveSettingsList::GetSettingItem(std::uint32_t index) const {
  if (index >= m_items.size()) throw BadArchiveIndex();
  return m_items[index];
}

std::string ConditionFileSetName(std::string_view name) {
  if (name.empty() || name.size() > 100 || name.front() == '_') return {};
  if (name.find_first_of("/\\:*?\"><") != std::string_view::npos) return {};
  if (name.find("..") != std::string_view::npos) return {};
  return std::string(name);
}

std::optional<std::string> ToContentEncoding(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  try {
    AutoUString<IANANamedTextEncoding> const converted = Transcoder<IANANamedTextEncoding, UTF8>(
        GetVKFNamedTextEncoding())(UTF8Ref(text), CharacterSet::StopOnInvalidCharacter);
    return std::string(reinterpret_cast<char const*>(converted.begin()), converted.SizeInUnits());
  } catch (...) {
    return std::nullopt;
  }
}

void WriteArchiveStettingListToReceiver(ArchiveSettingsList const& list, std::string_view prefix, DataReceiver& receiver) {
  for (std::uint32_t i = 0; i < list.GetArchiveCount(); ++i) {
    SettingItem const& item = list.GetSettingItem(i);
    std::string const name = ConditionFileSetName(item.name);
    if (name.empty()) continue;
    std::optional<std::string> const convertedName = ToContentEncoding(name);
    std::optional<std::string> const convertedValue = ToContentEncoding(item.value);
    if (!convertedName || !convertedValue) continue;
    std::string const line = std::string(prefix) + *convertedName + ": " + *convertedValue + "\r\n";
    receiver.Receive(ConstData(reinterpret_cast<unsigned char const*>(line.data()),
                               reinterpret_cast<unsigned char const*>(line.data()) + line.size()));
  }
}
