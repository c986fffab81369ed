#include "CFPreferenceSettingStore.h"

#include <cmath>
#include <utility>
#include <vector>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Settings/Obfuscation/ClientObfSettingMapping.h"
#include "Client/Settings/Obfuscation/TextObfuscator.h"
#include "Platform/CFValues.h"

namespace MacintoshPlatform {
namespace {

std::string Bytes(UStringRef<UTF8> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

// Values keep the bytes they were given; only a valid text can be written.
AutoCFString Text(std::string const& bytes) { return MakeCFString(bytes, kCFStringEncodingUTF8); }

template <typename T>
T Strict(CFTypeRef object) {
  if (object == nullptr) throw ConvertCFPropertyListError();
  return CFCast<T>(object);
}

// Owns what it collects until the dictionary is made, so that a text that cannot be written
// leaks nothing.
class DictionaryBuilder {
 public:
  DictionaryBuilder() = default;
  DictionaryBuilder(DictionaryBuilder const&) = delete;
  DictionaryBuilder& operator=(DictionaryBuilder const&) = delete;
  ~DictionaryBuilder() {
    for (auto& [ignored, entry] : m_entries) {
      CFRelease(entry.key);
      CFRelease(entry.value);
    }
  }
  void Add(std::string const& key, AutoCFPropertyList value) {
    AutoCFString name = Text(key);
    m_entries.emplace(key, CFDictionaryObject::Entry{name.release(), value.release()});
  }
  AutoCFPropertyList Make() {
    return AutoCFPropertyList(new CFDictionaryObject(std::exchange(m_entries, {})));
  }

 private:
  CFDictionaryObject::Entries m_entries;
};

// Rounded to the nearest microsecond, so that a date read back is the date written and a change
// refused before a restart stays refused after it.
Instant ToInstant(CFDateRef date) {
  return CFAbsoluteTimeZero() + TimeInterval(std::llround(date->AbsoluteTime() * 1e6));
}

Setting ToSetting(std::string const& name, CFPreferenceSetting const& setting) {
  return Setting{CopiedUString<UTF8>(UTF8Ref(setting.value)), setting.date,
                 CopiedUString<UTF8>(UTF8Ref(name)), setting.deleted};
}

// False when any element has the wrong type; `sections` is then partly filled.
bool ParseSections(CFTypeRef stored, CFPreferenceSettingStore::Sections& sections) {
  try {
    for (auto const& [sectionName, sectionEntry] : Strict<CFDictionaryRef>(stored)->Items()) {
      CFPreferenceSettingStore::Section& section = sections[sectionName];
      for (auto const& [name, entry] : Strict<CFDictionaryRef>(sectionEntry.value)->Items()) {
        CFDictionaryRef const fields = Strict<CFDictionaryRef>(entry.value);
        CFPreferenceSetting setting;
        if (CFTypeRef const date = fields->Find("Date")) setting.date = ToInstant(Strict<CFDateRef>(date));
        if (CFTypeRef const value = fields->Find("Value")) {
          setting.value = Strict<CFStringRef>(value)->Text();
          setting.deleted = false;
        }
        section.emplace(name, std::move(setting));
      }
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

CFPreferenceSettingStore::CFPreferenceSettingStore(CFStringRef storeKey, CFStringRef domain, CFStringRef user,
                                                   CFStringRef host, bool checkDates)
    : m_preferences(domain, user, host),
      m_storeKey(CFCast<CFStringRef>(CFRetain(storeKey))),
      m_checkDates(checkDates) {
  Read();
}

CFPreferenceSettingStore::~CFPreferenceSettingStore() {
  // Each write syncs the file and its folder: a store this process wrote and has not changed
  // since is on disk already, and writing it again would only slow every stop.
  if (m_written && !m_changed && m_unreadable.get() == nullptr) return;
  try {
    Write();
  } catch (...) {
  }
}

void CFPreferenceSettingStore::Read() {
  AutoCFPropertyList stored;
  try {
    stored = m_preferences.CopyPreference(m_storeKey.get());
  } catch (PreferencesFileRefused const& refused) {
    // Without this line the agent would run on defaults with nothing to say why.
    LogStreamHandler(UTF8Ref("error"), UTF8Ref(""))
        << "The stored settings \"" << m_storeKey->Text() << "\" could not be read: " << refused.what()
        << "; the store starts empty";
    return;
  } catch (...) {
    return;  // absent
  }
  Sections sections;
  if (ParseSections(stored.get(), sections)) {
    m_sections = std::move(sections);
  } else {
    m_sections.clear();
    m_unreadable = std::move(stored);
  }
}

CFPreferenceSettingStore::Sections CFPreferenceSettingStore::ReadStored(CFStringRef storeKey,
                                                                        CFStringRef domain, CFStringRef user,
                                                                        CFStringRef host) {
  return std::move(ReadStores({storeKey}, domain, user, host).front());
}

std::vector<CFPreferenceSettingStore::Sections> CFPreferenceSettingStore::ReadStores(
    std::initializer_list<CFStringRef> storeKeys, CFStringRef domain, CFStringRef user, CFStringRef host) {
  std::vector<Sections> stores(storeKeys.size());
  try {
    // Synchronizes the domain once the keys are read, as the set of a writer would.
    GeneralCFPreferenceSet const preferences(domain, user, host);
    AppPreferenceReading reading(domain);
    Sections* sections = stores.data();
    for (CFStringRef const storeKey : storeKeys) {
      try {
        AutoCFPropertyList const stored = reading.Copy(storeKey);
        if (!stored || !ParseSections(stored.get(), *sections)) sections->clear();
      } catch (...) {
        // Absent or unreadable: a reader sees no settings.
        sections->clear();
      }
      ++sections;
    }
  } catch (...) {
    for (Sections& sections : stores) sections.clear();
  }
  return stores;
}

void CFPreferenceSettingStore::Write() {
  if (m_unreadable.get() != nullptr) {
    // A single wrongly typed element makes the whole store unreadable; keep what was there
    // beside the store before it is replaced.
    std::string const key = m_storeKey->Text() + ".unreadable";
    m_preferences.SetPreference(Text(key).get(), m_unreadable.get());
    if (!m_preferences.Synchronize())
      throw CFPreferencesSynchronizeFailed("the unreadable settings were not kept");
    LogStreamHandler(UTF8Ref("error"), UTF8Ref(""))
        << "The stored settings \"" << m_storeKey->Text() << "\" could not be read; they were kept as \""
        << key << "\" and the store starts empty";
    m_unreadable.reset(nullptr);
  }
  DictionaryBuilder sections;
  for (auto const& [sectionName, section] : m_sections) {
    DictionaryBuilder settings;
    for (auto const& [name, setting] : section) {
      DictionaryBuilder fields;
      if (!setting.deleted) fields.Add("Value", AutoCFPropertyList(Text(setting.value)));
      // A tombstone without a date is written with neither entry and reads back the same.
      if (!setting.date.IsNever()) fields.Add("Date", AutoCFPropertyList(MakeCFDate(setting.date)));
      settings.Add(name, fields.Make());
    }
    sections.Add(sectionName, settings.Make());
  }
  AutoCFPropertyList const whole = sections.Make();
  m_preferences.SetPreference(m_storeKey.get(), whole.get());
  if (!m_preferences.Synchronize()) throw CFPreferencesSynchronizeFailed("the settings were not written");
  m_changed = false;
  m_written = true;
}

bool CFPreferenceSettingStore::Accepts(CFPreferenceSetting const& setting, Instant date) const {
  return !m_checkDates || setting.date.Microseconds() <= date.Microseconds();
}

CFPreferenceSettingStore::Section& CFPreferenceSettingStore::FindOrCreate(UStringRef<UTF8> const& section) {
  return m_sections[Bytes(section)];
}

CFPreferenceSetting& CFPreferenceSettingStore::FindOrCreate(UStringRef<UTF8> const& section,
                                                            UStringRef<UTF8> const& name) {
  return FindOrCreate(section)[Bytes(name)];
}

CFPreferenceSetting const* CFPreferenceSettingStore::Find(std::string_view section,
                                                          std::string_view name) const {
  auto const foundSection = m_sections.find(section);
  if (foundSection == m_sections.end()) return nullptr;
  auto const found = foundSection->second.find(name);
  return found == foundSection->second.end() ? nullptr : &found->second;
}

SettingIterator CFPreferenceSettingStore::IteratorForSection(UStringRef<UTF8> const& section) {
  auto const found = m_sections.find(Bytes(section));
  if (found == m_sections.end()) return SettingIterator();
  std::vector<Setting> settings;
  for (auto const& [name, setting] : found->second) settings.push_back(ToSetting(name, setting));
  return SettingIterator(std::move(settings), this, CopiedUString<UTF8>(section));
}

SettingIterator CFPreferenceSettingStore::IteratorForSingleItem(UStringRef<UTF8> const& section,
                                                                UStringRef<UTF8> const& name) {
  std::string const nameBytes = Bytes(name);
  CFPreferenceSetting const* setting = Find(Bytes(section), nameBytes);
  if (setting == nullptr) return SettingIterator();
  return SettingIterator({ToSetting(nameBytes, *setting)}, this, CopiedUString<UTF8>(section));
}

bool CFPreferenceSettingStore::Set(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                                   UStringRef<UTF8> const& value, Instant date, bool* refused) {
  try {
    if (refused) *refused = false;
    CFPreferenceSetting& setting = FindOrCreate(section, name);
    if (!Accepts(setting, date)) {
      if (refused) *refused = true;
      return true;
    }
    m_changed = true;
    std::string const nameBytes = Bytes(name);
    setting.value = ClientObfSettingMapping::The().DoesRequireObfuscation(nameBytes)
                        ? textobfuscator::Obfuscate(Bytes(value))
                        : Bytes(value);
    setting.date = date;
    setting.deleted = false;
    return Flush(section);
  } catch (...) {
    return false;
  }
}

bool CFPreferenceSettingStore::SetValueOnly(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                                            UStringRef<UTF8> const& value) {
  try {
    FindOrCreate(section, name).value = Bytes(value);
    m_changed = true;
    return Flush(section);
  } catch (...) {
    return false;
  }
}

bool CFPreferenceSettingStore::SetDateOnly(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                                           Instant date) {
  try {
    FindOrCreate(section, name).date = date;
    m_changed = true;
    return Flush(section);
  } catch (...) {
    return false;
  }
}

bool CFPreferenceSettingStore::Clear(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name,
                                     Instant date, bool* refused) {
  try {
    if (refused) *refused = false;
    CFPreferenceSetting& setting = FindOrCreate(section, name);
    bool const applied = Accepts(setting, date);
    if (applied) {
      setting.date = date;
      setting.value.clear();
      setting.deleted = true;
      m_changed = true;
    } else if (refused) {
      *refused = true;
    }
    Flush(section);
    return applied;
  } catch (...) {
    return false;
  }
}

bool CFPreferenceSettingStore::Flush(UStringRef<UTF8> const&, UStringRef<UTF8> const&) { return Flush(); }

bool CFPreferenceSettingStore::Flush(UStringRef<UTF8> const&) { return Flush(); }

bool CFPreferenceSettingStore::ReleaseWrites() {
  if (m_held > 0) --m_held;
  return Flush();
}

bool CFPreferenceSettingStore::Flush() {
  if (!m_changed || m_held > 0) return true;
  try {
    Write();
    return true;
  } catch (...) {
    // The changes stay marked, so that the next flush tries them again.
    return false;
  }
}

bool CFPreferenceSettingStore::ResetDates(UStringRef<UTF8> const& section) {
  for (auto& [name, setting] : FindOrCreate(section)) setting.date = Instant::Never();
  m_changed = true;
  return true;
}

bool CFPreferenceSettingStore::ResetDates() {
  for (auto& [name, section] : m_sections) {
    for (auto& [settingName, setting] : section) setting.date = Instant::Never();
  }
  m_changed = true;
  return true;
}

bool CFPreferenceSettingStore::ResetDate(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) {
  Section& settings = FindOrCreate(section);
  auto const found = settings.find(Bytes(name));
  if (found == settings.end()) return false;
  found->second.date = Instant::Never();
  m_changed = true;
  return true;
}

bool CFPreferenceSettingStore::RemoveSetting(UStringRef<UTF8> const& section, UStringRef<UTF8> const& name) {
  Section& settings = FindOrCreate(section);
  auto const found = settings.find(Bytes(name));
  if (found != settings.end()) settings.erase(found);
  m_changed = true;
  return true;
}

bool CFPreferenceSettingStore::RemoveSettings(UStringRef<UTF8> const& section) {
  FindOrCreate(section).clear();
  m_changed = true;
  return true;
}

bool CFPreferenceSettingStore::RemoveSettings() {
  for (auto& [name, section] : m_sections) section.clear();
  m_changed = true;
  return true;
}

bool CFPreferenceSettingStore::RemoveSettingsWithPrefix(UStringRef<UTF8> const& section,
                                                        UStringRef<UTF8> const& prefix) {
  std::string const start = Bytes(prefix);
  Section& settings = FindOrCreate(section);
  for (auto at = settings.begin(); at != settings.end();) {
    if (std::string_view(at->first).substr(0, start.size()) == start) {
      at = settings.erase(at);
      m_changed = true;
    } else {
      ++at;
    }
  }
  return Flush(section);
}

void CFPreferenceSettingStore::RenameSection(UStringRef<UTF8> const& oldSection,
                                             UStringRef<UTF8> const& newSection) {
  auto const found = m_sections.find(Bytes(oldSection));
  if (found == m_sections.end()) return;
  Section moved = std::move(found->second);
  m_sections.erase(found);
  Section& target = FindOrCreate(newSection);
  for (auto& [name, setting] : moved) target[name] = std::move(setting);
  m_changed = true;
  Flush();
}

}  // namespace MacintoshPlatform
