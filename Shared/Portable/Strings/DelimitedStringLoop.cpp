/*
 * Walks a delimited list by holding the unread text and cutting its front off at each step: Start
 * first, then Current and Next until Empty.
 */
#include "Strings/DelimitedStringLoop.h"

namespace {

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

void DelimitedStringLoop::Start(std::string_view text, char delimiter, std::string_view defaultText) {
  m_delimiter = delimiter;
  m_rest = Trimmed(text);
  if (m_rest.empty()) m_rest = Trimmed(defaultText);
}

// An empty item between delimiters is kept, but one after the last is not: "a;;b" gives "a", "",
// "b", while "a;" ends after "a".
void DelimitedStringLoop::Next() {
  std::size_t const at = m_rest.find(m_delimiter);
  m_rest = at == std::string::npos ? std::string() : Trimmed(std::string_view(m_rest).substr(at + 1));
}

std::string DelimitedStringLoop::Current() const {
  std::string_view item(m_rest);
  item = item.substr(0, item.find(m_delimiter));
  while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
  return std::string(item);
}
