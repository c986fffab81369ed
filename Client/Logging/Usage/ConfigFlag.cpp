#include "Client/Logging/Usage/ConfigFlag.h"

#include "Core/Ascii/Ascii.h"

namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t start = 0; start + needle.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < needle.size() &&
           Ascii::ToLowercase(static_cast<unsigned char>(text[start + i])) == Ascii::ToLowercase(static_cast<unsigned char>(needle[i])))
      ++i;
    if (i == needle.size()) return true;
  }
  return false;
}

}  // namespace

bool ConfigFlag::Set(std::string_view text) {
  if (text == m_text) return false;
  m_text.assign(text);
  return true;
}

bool ConfigFlag::IsFlagged(std::string_view name) const {
  if (m_text.empty() || (m_text[0] != '+' && m_text[0] != '-')) return false;
  bool const only = m_text[0] == '+';
  std::string_view const list = std::string_view(m_text).substr(1);
  std::string needle;
  needle.reserve(name.size() + 2);
  needle.append(":").append(name).append(":");
  bool const listed = list.size() >= needle.size() && ContainsIgnoringCase(list, needle);
  return only ? listed : !listed;
}
