#pragma once
// month_and_year: the language's "month and year", one month of one year, March of 2024.
// Ordered in time; moving by months crosses year boundaries, and leaving years 0..999999 has no
// value.

#include "Inspectors/Portable/Time/MonthCountInspectors.h"
#include "Inspectors/Portable/Time/MonthInspectors.h"
#include "Inspectors/Portable/Time/YearInspectors.h"

class Fingerprinter;
class integer;
class inspector_string;
class time_interval;

class month_and_year {
 public:
  constexpr month_and_year() = default;
  constexpr month_and_year(month_of_year month, year inYear) : m_month(month), m_year(inYear) {}

  constexpr month_of_year Month() const { return m_month; }
  constexpr year Year() const { return m_year; }
  // 28 to 31.
  unsigned DayCount() const;

  // "month and year".
  static char const* TypeName();

 private:
  month_of_year m_month;
  year m_year;
};

// By year, then by month.
constexpr bool operator==(month_and_year const& a, month_and_year const& b) {
  return a.Year() == b.Year() && a.Month() == b.Month();
}
constexpr bool operator<(month_and_year const& a, month_and_year const& b) {
  return a.Year() < b.Year() || (a.Year() == b.Year() && a.Month() < b.Month());
}
constexpr bool operator<=(month_and_year const& a, month_and_year const& b) { return !(b < a); }

month_of_year MonthOfMonthAndYear(month_and_year const& value);
year YearOfMonthAndYear(month_and_year const& value);
// The days of that month in that year, as a time interval.
time_interval LengthOfMonthAndYear(month_and_year const& value);

// The month word of an integer, "march of 2024": NoSuchObject outside years 0..999999.
month_and_year JanuaryOfInteger(integer const& number);
month_and_year FebruaryOfInteger(integer const& number);
month_and_year MarchOfInteger(integer const& number);
month_and_year AprilOfInteger(integer const& number);
month_and_year MayOfInteger(integer const& number);
month_and_year JuneOfInteger(integer const& number);
month_and_year JulyOfInteger(integer const& number);
month_and_year AugustOfInteger(integer const& number);
month_and_year SeptemberOfInteger(integer const& number);
month_and_year OctoberOfInteger(integer const& number);
month_and_year NovemberOfInteger(integer const& number);
month_and_year DecemberOfInteger(integer const& number);

// "March 2024".
inspector_string MonthAndYearAsString(month_and_year const& value);

month_and_year MonthAndYear(month_of_year const& month, year const& inYear);
month_and_year YearAndMonth(year const& inYear, month_of_year const& month);

// NoSuchObject when the count overflows or the year leaves 0..999999.
month_and_year operator+(month_and_year const& value, month_count const& months);
month_and_year operator+(month_count const& months, month_and_year const& value);
month_and_year operator-(month_and_year const& value, month_count const& months);
// Signed: negative when a is the earlier.
month_count operator-(month_and_year const& a, month_and_year const& b);

// The month's fingerprint, then the year's.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, month_and_year const& value);
