/*
 * Puts a backslash before each byte of a text that belongs to an escape set, so that the text can
 * stand for itself inside a pattern. Two functions pass their own set to one shared routine. Three
 * phrases are bound to them: the plain and the posix phrase use the same function and so give the
 * same result, while the perl phrase has its own.
 */
#include "Inspectors/Portable/RegExp/RegexEscapeInspectors.h"

#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"

namespace {

constexpr std::string_view posixEscapeSet = ".[]{}()\\*+?|^$,-";
constexpr std::string_view perlEscapeSet = ".[{()\\*+?|^$";

// Working on single bytes is enough: the sets are ASCII, and no byte of a multi-byte UTF-8
// character falls in that range, so such characters pass through whole.
inspector_string internal_regex_escape(inspector_string const& text, std::string_view set) {
  std::string_view const bytes(reinterpret_cast<char const*>(text.BeginByte()), text.SizeInBytes());
  if (bytes.find_first_of(set) == std::string_view::npos) return text;
  // One more byte for every escaped one: the escapes of an escaped text are escaped again.
  std::uint64_t escaped = 0;
  for (char const c : bytes) escaped += set.find(c) != std::string_view::npos ? 1 : 0;
  // For "a.b" this is 3 bytes plus 1 escape, so 4 are reserved and "a\.b" comes out.
  std::uint64_t const size = CheckedJoinedSize(bytes.size(), escaped);
  std::string out;
  out.reserve(size);
  for (char const c : bytes) {
    if (set.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return inspector_string(UTF8Ref(out));
}

}  // namespace

inspector_string regex_escape(inspector_string const& text) {
  return internal_regex_escape(text, posixEscapeSet);
}

inspector_string perl_regex_escape(inspector_string const& text) {
  return internal_regex_escape(text, perlEscapeSet);
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Property<inspector_string, inspector_string> const regexEscape("regex escape", "regex escapes", regex_escape,
                                                               DependsOnlyOnParameters);
Property<inspector_string, inspector_string> const posixRegexEscape("posix regex escape",
                                                                    "posix regex escapes", regex_escape,
                                                                    DependsOnlyOnParameters);
Property<inspector_string, inspector_string> const perlRegexEscape("perl regex escape", "perl regex escapes",
                                                                   perl_regex_escape,
                                                                   DependsOnlyOnParameters);

}  // namespace
