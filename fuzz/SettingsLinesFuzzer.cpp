// The lines of INI-kind settings files and of the variables listing, one at a time. The first
// byte gives the key's length, the key follows, the rest is split into lines at line feeds.
// Whatever the bytes, a value found lies inside its line, holds no ";" and has no white space at
// its ends; a header found begins with a bracket; a variable's parts lie inside the line and are
// trimmed, and its formatted text is their sum.

#include <optional>
#include <string>
#include <string_view>

#include "Inspectors/Portable/FileSystem/SettingsLines.h"
#include "fuzz/FuzzInput.h"

namespace {

bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool Trimmed(std::string_view text) {
  return text.empty() || (!IsWhiteSpace(text.front()) && !IsWhiteSpace(text.back()));
}

bool Inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void CheckLine(std::string_view line, std::string_view key) {
  if (std::optional<std::string_view> const value = settings_lines::GetValueForKey(line, key)) {
    fuzz::Check(Inside(*value, line), "a key's value lies outside its line");
    fuzz::Check(value->find(';') == std::string_view::npos, "a key's value holds its comment");
    fuzz::Check(Trimmed(*value), "a key's value keeps white space");
  }
  if (std::optional<char> const bracket = settings_lines::SectionHeaderBracket(line, key)) {
    fuzz::Check(std::string_view("([{<").find(*bracket) != std::string_view::npos, "a header without bracket");
    fuzz::Check(line.size() >= key.size() + 2, "a header shorter than its name");
    (void)settings_lines::EndsSection(line, *bracket);
  }
  for (char bracket : {'(', '[', '{', '<', 'x'}) (void)settings_lines::EndsSection(line, bracket);

  settings_lines::VariableLine const parsed = settings_lines::ParseVariableLine(line);
  if (parsed.kind == settings_lines::VariableLine::Header) {
    fuzz::Check(Inside(parsed.header, line), "a header lies outside its line");
    fuzz::Check(parsed.header.front() == '[' && parsed.header.back() == ']', "a header is not bracketed");
  } else if (parsed.kind == settings_lines::VariableLine::Setting) {
    fuzz::Check(Inside(parsed.name, line) && Inside(parsed.value, line), "a setting lies outside its line");
    fuzz::Check(Trimmed(parsed.name) && Trimmed(parsed.value), "a setting keeps white space");
    fuzz::Check(parsed.name.find('=') == std::string_view::npos, "a name holds the separator");
    std::string const text = settings_lines::FormatVariable(key, parsed.name, parsed.value);
    fuzz::Check(text.size() == key.size() + parsed.name.size() + parsed.value.size() + 2,
                "a variable's text is not its parts");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const keyBytes = input.Take(input.TakeByte() % 16u);
  std::string_view const key(reinterpret_cast<char const*>(keyBytes.begin()), keyBytes.size());
  std::string_view text = input.RestText();
  for (;;) {
    std::size_t const feed = text.find('\n');
    CheckLine(text.substr(0, feed == std::string_view::npos ? text.size() : feed + 1), key);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return 0;
}
