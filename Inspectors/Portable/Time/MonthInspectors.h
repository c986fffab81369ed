#pragma once
// month_of_year: the language's "month", a month of no particular year, January to December.
// The phrases check or compute the number before they make a month, through FromNumber, so the
// constructor's check of the core Month is an internal assertion that no expression reaches.

#include <cstdint>

#include "Core/Calendar.h"
#include "Inspectors/Portable/Time/MonthCountInspectors.h"

class Fingerprinter;
class integer;
class inspector_string;
template <typename T>
class TokenTable;

class month_of_year {
 public:
  constexpr month_of_year() = default;
  // Throws InspectorInternalError outside January..December: callers check first.
  explicit month_of_year(Month month);
  // The month numbered 1 (January) to 12; NoSuchObject for any other number.
  static month_of_year FromNumber(std::int64_t number);

  constexpr Month AsMonth() const { return m_month; }
  constexpr std::int64_t Number() const { return static_cast<std::int64_t>(m_month); }
  // 31, 29 or 30: a day of this month exists in some year up to here.
  unsigned LeapYearLength() const;

  // "month".
  static char const* TypeName();

 private:
  Month m_month = Month::January;
};

constexpr bool operator==(month_of_year const& a, month_of_year const& b) {
  return a.AsMonth() == b.AsMonth();
}
constexpr bool operator<(month_of_year const& a, month_of_year const& b) { return a.AsMonth() < b.AsMonth(); }
constexpr bool operator<=(month_of_year const& a, month_of_year const& b) {
  return a.AsMonth() <= b.AsMonth();
}

// The month words of the world.
month_of_year january_of();
month_of_year february_of();
month_of_year march_of();
month_of_year april_of();
month_of_year may_of();
month_of_year june_of();
month_of_year july_of();
month_of_year august_of();
month_of_year september_of();
month_of_year october_of();
month_of_year november_of();
month_of_year december_of();

// NoSuchObject outside 1..12.
month_of_year IntegerAsMonth(integer const& number);
// "jan" to "dec", "sep", "sept", "febr" and the full names, in any ASCII letter case and
// nothing else (not even blanks); NoSuchObject for any other text.
month_of_year StringAsMonth(inspector_string const& text);
integer MonthAsInteger(month_of_year const& month);
// "January", "Jan", "01".
inspector_string MonthAsString(month_of_year const& month);
inspector_string MonthAsThreeLetters(month_of_year const& month);
inspector_string MonthAsTwoDigits(month_of_year const& month);

// Moving wraps around the year's end; the count is taken modulo 12 first, so any count moves.
// Subtracting the least count has no value (NoSuchObject), as its negation has none.
month_of_year operator+(month_of_year const& month, month_count const& months);
month_of_year operator+(month_count const& months, month_of_year const& month);
month_of_year operator-(month_of_year const& month, month_count const& months);
// The months forward from b to a, 0 to 11: january - december is 1 month.
month_count operator-(month_of_year const& a, month_of_year const& b);

// The month words that StringAsMonth reads, in their search order.
TokenTable<Month> MonthWords();

// One byte, the month number.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, month_of_year const& month);
