#pragma once
// The settings of a range of one section, as the settings store hands them out: a copy taken
// when the iterator was made, so that walking it while the store changes is safe. Removing or
// undating the current setting goes back to the store the iterator came from.

#include <cstddef>
#include <utility>
#include <vector>

#include "Core/StringFamily/UString.h"
#include "Core/Time.h"

namespace MacintoshPlatform {

class SettingStore;

struct Setting {
  CopiedUString<UTF8> value;
  // When the value was set; the never instant for a value that was never dated.
  Instant date;
  CopiedUString<UTF8> name;
  // A tombstone: the value is empty and the date is that of the removal.
  bool deleted = false;
};

class SettingIterator {
 public:
  // Not valid: the section or the setting was not found.
  SettingIterator() = default;
  // Detached from any store: Remove and ResetDate then do nothing.
  explicit SettingIterator(std::vector<Setting> settings) : m_settings(std::move(settings)), m_valid(true) {}
  SettingIterator(std::vector<Setting> settings, SettingStore* store, CopiedUString<UTF8> section)
      : m_settings(std::move(settings)), m_store(store), m_section(std::move(section)), m_valid(true) {}

  bool Done() const { return m_next >= m_settings.size(); }
  // Whether the section (or, for a single item, the setting) was found; an existing empty
  // section gives a valid iterator that is done at once.
  bool Valid() const { return m_valid; }
  Setting const& operator*() const { return m_settings[m_next]; }
  Setting const* operator->() const { return &m_settings[m_next]; }
  SettingIterator& operator++() {
    ++m_next;
    return *this;
  }

  // The current setting loses its date in the store (written at the next flush).
  bool ResetDate();
  // Erases the current setting from the store, leaving no tombstone.
  bool Remove();

 private:
  std::vector<Setting> m_settings;
  std::size_t m_next = 0;
  SettingStore* m_store = nullptr;
  CopiedUString<UTF8> m_section;
  bool m_valid = false;
};

}  // namespace MacintoshPlatform
