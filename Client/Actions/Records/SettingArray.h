#pragma once
// A section of the client settings read as a list: the names of its settings, which is how the
// administrators and the custom-site subscriptions are kept.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Core/ExtensibleArray.h"
#include "Core/StringFamily/UString.h"

using SettingNameArray = ExtensibleArray<CopiedUString<UTF8>, 8>;

// Appends, in the store's order of names, every setting of the section that is not marked
// deleted. An empty name, or a section the store lacks, appends nothing.
void ReadSettingArray(UStringRef<UTF8> const& section, SettingNameArray& names);

// An index at or beyond a setting array's count.
class BadIndex : public DebuggableException {
 public:
  char const* what() const noexcept override { return "The index is beyond the setting array's count."; }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(what()); }
};

// The names ReadSettingArray gives for a section, in that order, read once.
class SettingArray {
 public:
  explicit SettingArray(UStringRef<UTF8> const& section) { ReadSettingArray(section, m_names); }

  std::uint32_t GetCount() const { return m_names.Count(); }
  // Throws BadIndex at or beyond the count.
  UStringRef<UTF8> Get(std::uint32_t index) const;
  // The first name equal byte for byte; false when there is none.
  bool Find(UStringRef<UTF8> const& text, std::uint32_t& index) const;

 private:
  SettingNameArray m_names;
};
