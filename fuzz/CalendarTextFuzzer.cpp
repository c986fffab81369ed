// The relevance language's readers of month, weekday, day-of-month and year text, as content
// hands them any string: the first byte chooses the reader, the rest is the text. A word reader
// must agree with a plain scan of its words (the whole text, ASCII letters in any case), a number
// reader with the integer reader and the type's range, and every value read must print as a text
// that reads back as the same value.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Ascii/TokenTable.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Time/DayOfMonthInspectors.h"
#include "Inspectors/Portable/Time/DayOfWeekInspectors.h"
#include "Inspectors/Portable/Time/MonthInspectors.h"
#include "Inspectors/Portable/Time/YearInspectors.h"
#include "fuzz/FuzzInput.h"

namespace {

inspector_string StringOf(ConstData bytes) {
  return inspector_string(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

template <typename T, typename Read>
bool Reads(Read read, inspector_string const& text, T& value) {
  try {
    value = read(text);
    return true;
  } catch (NoSuchObject const&) {
    return false;
  }
}

// The reference: every byte of the text, ASCII capitals lowered, equals a word of the table.
template <typename E>
E const* PlainScan(TokenTable<E> const& words, ConstData text) {
  std::string lowered;
  for (unsigned char const byte : text) {
    lowered += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
  }
  for (auto const& word : words) {
    if (lowered == std::string_view(word.token.Text())) return &word.value;
  }
  return nullptr;
}

template <typename T, typename E, typename Read, typename Number>
void CheckWordReader(TokenTable<E> const& words, ConstData text, Read read, Number number, char const* what) {
  T value;
  bool const read_ = Reads(read, StringOf(text), value);
  E const* const expected = PlainScan(words, text);
  fuzz::Check(read_ == (expected != nullptr), what);
  if (read_) fuzz::Check(number(value) == static_cast<std::int64_t>(*expected), what);
}

template <typename T, typename Read, typename Print>
void CheckRoundTrip(ConstData text, Read read, Print print, char const* what) {
  T value;
  if (!Reads(read, StringOf(text), value)) return;
  T again;
  fuzz::Check(Reads(read, print(value), again) && again == value, what);
}

template <typename T, typename Read>
void CheckNumberReader(ConstData text, Read read, bool (*holds)(std::int64_t), char const* what) {
  integer number;
  bool const isInteger =
      Reads([](inspector_string const& t) { return asInteger(t); }, StringOf(text), number);
  T value;
  bool const read_ = Reads(read, StringOf(text), value);
  fuzz::Check(read_ == (isInteger && holds(number.Value())), what);
  if (read_) fuzz::Check(value.Value() == number.Value(), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte() % 4;
  ConstData const text = input.Take(size);
  switch (mode) {
    case 0:
      CheckWordReader<month_of_year>(
          MonthWords(), text, &StringAsMonth, [](month_of_year const& m) { return m.Number(); },
          "the month reader disagrees with a scan of its words");
      CheckRoundTrip<month_of_year>(text, &StringAsMonth, &MonthAsString, "a month name does not read back");
      CheckRoundTrip<month_of_year>(text, &StringAsMonth, &MonthAsThreeLetters,
                                    "a month's three letters do not read back");
      break;
    case 1:
      CheckWordReader<day_of_week>(
          DayOfWeekWords(), text, &StringAsDayOfWeek, [](day_of_week const& d) { return d.Number(); },
          "the weekday reader disagrees with a scan of its words");
      CheckRoundTrip<day_of_week>(text, &StringAsDayOfWeek, &DayOfWeekAsString,
                                  "a weekday name does not read back");
      CheckRoundTrip<day_of_week>(text, &StringAsDayOfWeek, &DayOfWeekAsThreeLetters,
                                  "a weekday's three letters do not read back");
      break;
    case 2:
      CheckNumberReader<day_of_month>(text, &StringAsDayOfMonth, &day_of_month::Holds,
                                      "the day reader disagrees with the integer reader");
      CheckRoundTrip<day_of_month>(text, &StringAsDayOfMonth, &DayOfMonthAsString,
                                   "a day does not read back");
      CheckRoundTrip<day_of_month>(text, &StringAsDayOfMonth, &DayOfMonthAsTwoDigits,
                                   "a day's two digits do not read back");
      break;
    default:
      CheckNumberReader<year>(text, &StringAsYear, &year::Holds,
                              "the year reader disagrees with the integer reader");
      CheckRoundTrip<year>(text, &StringAsYear, &YearAsString, "a year does not read back");
      break;
  }
  return 0;
}
