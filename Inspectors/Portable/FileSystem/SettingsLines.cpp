#include "Inspectors/Portable/FileSystem/SettingsLines.h"

namespace settings_lines {

namespace {

bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string_view TrimLeading(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view TrimTrailing(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

char ClosingBracket(char opening) {
  switch (opening) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    case '<':
      return '>';
    default:
      return '\0';
  }
}

}  // namespace

std::optional<std::string_view> GetValueForKey(std::string_view line, std::string_view key) {
  std::string_view rest = TrimLeading(line);
  if (!StartsWithIgnoringCase(rest, key)) return std::nullopt;
  rest = TrimLeading(rest.substr(key.size()));
  if (rest.empty() || (rest.front() != '=' && rest.front() != ':')) return std::nullopt;
  rest = TrimLeading(rest.substr(1));
  if (rest.empty()) return std::nullopt;
  rest = rest.substr(0, rest.find(';'));
  return TrimTrailing(rest);
}

std::optional<char> SectionHeaderBracket(std::string_view line, std::string_view name) {
  std::string_view const rest = TrimLeading(line);
  if (rest.size() < name.size() + 2) return std::nullopt;
  char const closing = ClosingBracket(rest.front());
  if (closing == '\0') return std::nullopt;
  if (!StartsWithIgnoringCase(rest.substr(1), name)) return std::nullopt;
  if (rest[1 + name.size()] != closing) return std::nullopt;
  return rest.front();
}

bool EndsSection(std::string_view line, char opening) {
  std::size_t const first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] != opening) return false;
  char const closing = ClosingBracket(opening);
  return closing != '\0' && line.find(closing, first + 1) != std::string_view::npos;
}

VariableLine ParseVariableLine(std::string_view line) {
  VariableLine parsed;
  line = TrimTrailing(line);
  if (line.empty()) return parsed;
  if (line.front() == '[') {
    std::size_t const close = line.find(']');
    if (close == std::string_view::npos) return parsed;
    parsed.kind = VariableLine::Header;
    parsed.header = line.substr(0, close + 1);
    return parsed;
  }
  std::size_t const equals = line.find('=');
  if (equals == std::string_view::npos) return parsed;
  std::size_t const first = line.find_first_not_of(" \t");
  if (first >= equals) return parsed;
  parsed.kind = VariableLine::Setting;
  parsed.name = TrimTrailing(TrimLeading(line.substr(0, equals)));
  parsed.value = TrimTrailing(TrimLeading(line.substr(equals + 1)));
  return parsed;
}

std::string FormatVariable(std::string_view section, std::string_view name, std::string_view value) {
  std::string text;
  text.reserve(section.size() + name.size() + value.size() + 2);
  text.append(section).append(".").append(name).append("=").append(value);
  return text;
}

}  // namespace settings_lines
