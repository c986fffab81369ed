#pragma once
// format: text built from a pattern with numbered placeholders, ‘format "{0} of {1}" + "a" + 5’,
// filled by the cast to "string". The pattern syntax is the message-format one of
// Strings/UFormat.h restricted to numbered placeholders and the reserved names ("{_obrace}",
// "{_cbrace}", "{_tab}", "{_cr}", "{_lf}", "{_crlf}"). Each argument is turned into its usual
// text when it is added; the cast wants exactly as many arguments as one more than the highest
// placeholder number, so an argument that no placeholder names must still be given.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/ExceptionPL.h"

class day_of_week;
class inspector_date;
class integer;
class inspector_string;
class moment;
class time_interval;
class time_of_day;

// "Invalid non-numeric format key: {key}".
class InvalidFormatKey : public ExceptionPL {
 public:
  explicit InvalidFormatKey(UStringRef<UTF8> const& key);
};

// "Invalid format argument count: expected {expected}, found {actual}".
class InvalidFormatArgumentCount : public ExceptionPL {
 public:
  InvalidFormatArgumentCount(std::uint64_t expected, std::uint64_t actual);
};

class format {
 public:
  // Walks the pattern once to check it and count its placeholders: BadFormatStringError for a
  // "{" without "}", ImproperFormatVariableName for an empty name, InvalidFormatKey for a name
  // that is neither reserved nor a decimal numeral.
  explicit format(inspector_string const& pattern);

  // A new value with the text as its next argument; this one is unchanged.
  format WithArgument(std::string text) const;

  // The pattern filled: InvalidFormatArgumentCount unless the count is exactly the expected one,
  // UndefinedFormatVariable for a reserved name that does not exist, ValueTooLarge for a text
  // past the value bound.
  inspector_string Filled() const;

  // One more than the highest placeholder number; 0 without placeholders. Counted in 64 bits, so
  // that "{4294967295}" wants 4294967296 arguments instead of wrapping around to none.
  std::uint64_t ExpectedCount() const { return m_expectedCount; }

  // "format".
  static char const* TypeName();

 private:
  std::string m_pattern;
  std::vector<std::string> m_arguments;
  std::uint64_t m_expectedCount = 0;
};

format Format(inspector_string const& pattern);
format AddFormatArgument(format const& value, std::string text);
inspector_string AsString(format const& value);

format operator+(format const& value, inspector_string const& argument);
format operator+(format const& value, integer const& argument);
format operator+(format const& value, time_interval const& argument);
// The time read in the machine's zone now, without the zone.
format operator+(format const& value, moment const& argument);
format operator+(format const& value, time_of_day const& argument);
// "Sunday" to "Saturday".
format operator+(format const& value, day_of_week const& argument);
// "Sun, 13 Dec 2026".
format operator+(format const& value, inspector_date const& argument);
format operator+(format const& value, format const& argument);
