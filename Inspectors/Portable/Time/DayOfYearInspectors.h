#pragma once
// day_of_year: the language's "day of year", a month and a day of no particular year, February
// 29 included. Without a year the length of February is unknown, so day arithmetic that would
// have to step across the end of February has no value; only a start on February 29 itself may
// move forward past it.

#include "Inspectors/Portable/Time/DayOfMonthInspectors.h"
#include "Inspectors/Portable/Time/MonthCountInspectors.h"
#include "Inspectors/Portable/Time/MonthInspectors.h"

class Fingerprinter;
class integer;
class inspector_string;
class time_interval;

class day_of_year {
 public:
  constexpr day_of_year() = default;
  // Throws NoSuchObject when the day is beyond the month's length in a leap year.
  day_of_year(month_of_year month, day_of_month day);

  constexpr month_of_year Month() const { return m_month; }
  constexpr day_of_month Day() const { return m_day; }

  // "day of year".
  static char const* TypeName();

 private:
  month_of_year m_month;
  day_of_month m_day;
};

// Within a calendar year: January 1 is the least, December 31 the greatest.
constexpr bool operator==(day_of_year const& a, day_of_year const& b) {
  return a.Month() == b.Month() && a.Day() == b.Day();
}
constexpr bool operator<(day_of_year const& a, day_of_year const& b) {
  return a.Month() < b.Month() || (a.Month() == b.Month() && a.Day() < b.Day());
}
constexpr bool operator<=(day_of_year const& a, day_of_year const& b) { return !(b < a); }

day_of_month DayOfDayOfYear(day_of_year const& value);
month_of_year MonthOfDayOfYear(day_of_year const& value);

// The month word with a day number, "march 5": NoSuchObject outside 1..31 and beyond the
// month's leap-year length.
day_of_year DayOfJanuary(integer const& day);
day_of_year DayOfFebruary(integer const& day);
day_of_year DayOfMarch(integer const& day);
day_of_year DayOfApril(integer const& day);
day_of_year DayOfMay(integer const& day);
day_of_year DayOfJune(integer const& day);
day_of_year DayOfJuly(integer const& day);
day_of_year DayOfAugust(integer const& day);
day_of_year DayOfSeptember(integer const& day);
day_of_year DayOfOctober(integer const& day);
day_of_year DayOfNovember(integer const& day);
day_of_year DayOfDecember(integer const& day);

// "March 5".
inspector_string DayOfYearAsString(day_of_year const& value);

day_of_year MonthAndDay(month_of_year const& month, day_of_month const& day);
day_of_year DayAndMonth(day_of_month const& day, month_of_year const& month);

// Whole days, a partial day counted toward minus infinity, December wrapping to January and
// back; NoSuchObject for a walk from February into March or from March back into February
// (except forward from February 29), and for subtracting the least interval.
day_of_year operator+(day_of_year const& value, time_interval const& interval);
day_of_year operator+(time_interval const& interval, day_of_year const& value);
day_of_year operator-(day_of_year const& value, time_interval const& interval);
// The days forward from b to a within one year; NoSuchObject when the walk starts in or passes
// through February, or when a is earlier in the same month (a whole year around).
time_interval operator-(day_of_year const& a, day_of_year const& b);
// The month moved with wrapping, the day kept: NoSuchObject when the new month is too short.
day_of_year operator+(day_of_year const& value, month_count const& months);
day_of_year operator+(month_count const& months, day_of_year const& value);
day_of_year operator-(day_of_year const& value, month_count const& months);

// The month's fingerprint, then the day's.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, day_of_year const& value);
