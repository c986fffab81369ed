#pragma once
// The settings of one name in one section, as the settings store hands them out.

#include <cstddef>
#include <utility>
#include <vector>

#include "Core/Time.h"
#include "Strings/Family/UString.h"

namespace MacintoshPlatform {

struct Setting {
  CopiedUString<UTF8> value;
  // When the value was set; the never instant for a value that was never dated.
  Instant date;
};

class SettingIterator {
 public:
  SettingIterator() = default;
  explicit SettingIterator(std::vector<Setting> settings) : m_settings(std::move(settings)) {}

  bool Done() const { return m_next >= m_settings.size(); }
  Setting const& operator*() const { return m_settings[m_next]; }
  Setting const* operator->() const { return &m_settings[m_next]; }
  SettingIterator& operator++() {
    ++m_next;
    return *this;
  }

 private:
  std::vector<Setting> m_settings;
  std::size_t m_next = 0;
};

}  // namespace MacintoshPlatform
