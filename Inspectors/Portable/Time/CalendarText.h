#pragma once
// What the calendar families share for their texts: the ASCII strings they print and the
// look-up of a month or weekday word.

#include <cstddef>
#include <cstdint>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/TokenTable.h"
#include "Core/Bytes.h"
#include "Core/Calendar.h"
#include "Core/StringFamily/UStringRef.h"

class inspector_string;

// The text as a "string"; the calendar's texts are ASCII, so in normal form as they stand.
inspector_string CalendarString(UStringRef<UTF8> const& text);
inspector_string CalendarString(ConstData text);
// The month's full name, one blank and the number in decimal: "March 5", "March 2024".
inspector_string MonthNameAndNumber(Month month, std::int64_t number);

// The value of the word in the table, case ignored for ASCII letters only, or null. Only the
// first kCalendarWordBytes bytes are compared, so a longer text never matches a table whose words
// are all shorter; nothing is trimmed. No allocation: the lookup runs on every evaluation.
inline constexpr std::size_t kCalendarWordBytes = 10;

template <typename T>
T const* LookUpCalendarWord(TokenTable<T> const& table, ConstData text) {
  unsigned char lowered[kCalendarWordBytes];
  std::size_t length = 0;
  for (unsigned char const byte : text) {
    if (length == kCalendarWordBytes) break;
    lowered[length++] = Ascii::ToLowercase(byte);
  }
  return table.LookFor(ConstData(lowered, length));
}
