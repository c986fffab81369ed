#pragma once
// The programs selected for usage statistics: a text such as "+:Safari:Mail:" (only the listed
// names) or "-:Finder:" (every name but the listed ones). Names compare ASCII case-insensitively.

#include <string>
#include <string_view>

class ConfigFlag {
 public:
  // Stores the text; true when it differs from the one held (byte for byte).
  bool Set(std::string_view text);
  bool IsFlagged(std::string_view name) const;
  std::string const& Text() const { return m_text; }

 private:
  std::string m_text;
};
