#pragma once
// The lines of settings files of the INI kind, one line at a time: whether a line sets a key and
// to what, whether it is a section's header or ends a section, and the "name=value" lines that
// the file variables list. Lines come without their breaks unless said otherwise; nothing here
// reads a file.

#include <optional>
#include <string>
#include <string_view>

namespace settings_lines {

// The value the line gives the key: after leading white space (tab, line feed, carriage return,
// space) the key, matched without regard to ASCII case, then optional white space, "=" or ":",
// optional white space and at least one more character. The value runs to the first ";" (the
// rest is a comment) less trailing white space, so it may be empty. Nothing when the line does
// not set the key ("Name=   " does not; "Nameless=1" does not set "Name").
std::optional<std::string_view> GetValueForKey(std::string_view line, std::string_view key);

// The opening bracket of the line when it is the header of the named section: after leading
// white space, one of "(", "[", "{", "<", the name (ASCII case ignored) and at once the matching
// closing bracket; anything after it is ignored. Nothing otherwise.
std::optional<char> SectionHeaderBracket(std::string_view line, std::string_view name);
// Whether the line ends a section opened with the bracket: after spaces and tabs it begins with
// that bracket, and the matching closing bracket comes somewhere after it.
bool EndsSection(std::string_view line, char opening);

// One line of the variables listing.
struct VariableLine {
  enum Kind { Nothing, Header, Setting } kind = Nothing;
  // A header's text up to and including its first "]"; a setting's name and value.
  std::string_view header;
  std::string_view name;
  std::string_view value;
};
// Trailing tabs, line feeds, carriage returns and spaces are dropped first. A line beginning
// with "[" is a header when it holds "]". Any other line is a setting when it holds "=" with at
// least one byte before it after leading spaces and tabs; name and value are the text before and
// after the first "=", white space trimmed at both ends.
VariableLine ParseVariableLine(std::string_view line);
// "{section}.{name}={value}".
std::string FormatVariable(std::string_view section, std::string_view name, std::string_view value);

}  // namespace settings_lines
