/*
 * Implements a month paired with a day in no particular year, and enters it into the inspector
 * language. Values are built from a month word with a number, from a month and a day side by side,
 * or by arithmetic, and the constructor checks each pair against the month's leap-year length.
 * Adding an interval walks month by month with common-year lengths and gives up with NoSuchObject
 * where the answer would depend on the length of February. Adding months moves the month and keeps
 * the day number.
 */
#include "Inspectors/Portable/Time/DayOfYearInspectors.h"

#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

char const* day_of_year::TypeName() { return "day of year"; }

day_of_year::day_of_year(month_of_year month, day_of_month day) : m_month(month), m_day(day) {
  // Only the upper end is tested here. The leap-year length lets February 29 through, while
  // February 30 and April 31 throw.
  if (day.Value() > static_cast<std::int64_t>(month.LeapYearLength())) throw NoSuchObject();
}

namespace {

// Without a year, the walks count February as in a common year and refuse to cross its end.
std::int64_t CommonLength(month_of_year const& month) { return DaysIn(month.AsMonth(), false); }

// Month arithmetic wraps, so December is followed by January and the walks below can cross the end
// of a year.
month_of_year Next(month_of_year const& month) { return month + OneMonth(); }
month_of_year Previous(month_of_year const& month) { return month - OneMonth(); }

// Two checks in turn: the conversion refuses numbers outside 1..31, then the constructor refuses
// days the month lacks. For April, 32 fails at the first and 31 at the second.
day_of_year DayOf(month_of_year const& month, integer const& day) {
  return day_of_year(month, IntegerAsDayOfMonth(day));
}

}  // namespace

day_of_month DayOfDayOfYear(day_of_year const& value) { return value.Day(); }
month_of_year MonthOfDayOfYear(day_of_year const& value) { return value.Month(); }

day_of_year DayOfJanuary(integer const& day) { return DayOf(january_of(), day); }
day_of_year DayOfFebruary(integer const& day) { return DayOf(february_of(), day); }
day_of_year DayOfMarch(integer const& day) { return DayOf(march_of(), day); }
day_of_year DayOfApril(integer const& day) { return DayOf(april_of(), day); }
day_of_year DayOfMay(integer const& day) { return DayOf(may_of(), day); }
day_of_year DayOfJune(integer const& day) { return DayOf(june_of(), day); }
day_of_year DayOfJuly(integer const& day) { return DayOf(july_of(), day); }
day_of_year DayOfAugust(integer const& day) { return DayOf(august_of(), day); }
day_of_year DayOfSeptember(integer const& day) { return DayOf(september_of(), day); }
day_of_year DayOfOctober(integer const& day) { return DayOf(october_of(), day); }
day_of_year DayOfNovember(integer const& day) { return DayOf(november_of(), day); }
day_of_year DayOfDecember(integer const& day) { return DayOf(december_of(), day); }

inspector_string DayOfYearAsString(day_of_year const& value) {
  // The day goes out as a plain number after the month's full name.
  return MonthNameAndNumber(value.Month().AsMonth(), value.Day().Value());
}

day_of_year MonthAndDay(month_of_year const& month, day_of_month const& day) {
  return day_of_year(month, day);
}
day_of_year DayAndMonth(day_of_month const& day, month_of_year const& month) {
  return day_of_year(month, day);
}

// The interval becomes floored whole days, added to the day number as if the starting month had no
// end; the loops then carry the excess into later months or borrow from earlier ones. At most one
// loop runs: a day above the month's length goes forward, a day of 0 or less goes back.
day_of_year operator+(day_of_year const& value, time_interval const& interval) {
  month_of_year month = value.Month();
  // The day number stays within reach of the walks below: a whole interval is at most about
  // 107 million days, and no walk passes more than eleven months before it meets February.
  std::int64_t day = (integer(value.Day().Value()) + interval / day_of()).Value();
  if (month == february_of() && value.Day().Value() == 29 && day >= 30) {
    // The one step past the end of February that is known: the day after February 29.
    month = march_of();
    // February 29 plus 1 day is day 30 here, and becomes March 1. The walk goes on from March, so
    // plus 365 days leaves 365 in March and ends at February 28; one day more throws.
    day -= 29;
  } else if (month == february_of() && value.Day().Value() == 29 && day == 29) {
    // Returned at once because the loop below counts 28 days in February and would throw for 29,
    // even when the interval adds no whole day.
    return value;
  }
  // January 31 plus 1 day is day 32, which becomes February 1. January 31 plus 29 days leaves 29
  // in February, which exceeds 28 and throws, since that day is either February 29 or March 1.
  while (day > CommonLength(month)) {
    // The test comes before the subtraction because it is leaving February, not entering it, that
    // needs the unknown length.
    if (month == february_of()) throw NoSuchObject();
    day -= CommonLength(month);
    month = Next(month);
  }
  // Going back, the month changes first, because the length to add is that of the month being
  // entered. January 1 minus 1 day is day 0, which becomes December 31; March 1 minus 1 day would
  // enter February from its end, and throws.
  while (day <= 0) {
    month = Previous(month);
    if (month == february_of()) throw NoSuchObject();
    day += CommonLength(month);
  }
  // The walks leave a day from 1 to the month's common length, so neither constructor has cause to
  // refuse it.
  return day_of_year(month, day_of_month(day));
}

day_of_year operator+(time_interval const& interval, day_of_year const& value) { return value + interval; }

// Negating first and flooring afterwards makes a partial day count as a whole one: March 10 minus
// 12 hours is March 9.
day_of_year operator-(day_of_year const& value, time_interval const& interval) { return value + -interval; }

time_interval operator-(day_of_year const& a, day_of_year const& b) {
  // Without this test the loop would not run at all for equal months, and the result would be
  // negative.
  if (a.Month() == b.Month() && a.Day() < b.Day()) throw NoSuchObject();
  std::int64_t days = 0;
  // Adds the full lengths of the months from b's up to, but not including, a's, then corrects by
  // the two day numbers. April 2 - March 30 is 31 + 2 - 30 = 3 days; January 5 - December 30 wraps
  // and gives 31 + 5 - 30 = 6.
  for (month_of_year month = b.Month(); !(month == a.Month()); month = Next(month)) {
    // Throws only when February has to be passed whole. Ending there is fine: February 10 -
    // January 20 is 31 + 10 - 20 = 21 days.
    if (month == february_of()) throw NoSuchObject();
    days += CommonLength(month);
  }
  return day_of() * integer(days + a.Day().Value() - b.Day().Value());
}

day_of_year operator+(day_of_year const& value, month_count const& months) {
  // The day is not shortened to fit: January 31 plus one month throws, while January 29 plus one
  // month is February 29.
  return day_of_year(value.Month() + months, value.Day());
}

day_of_year operator+(month_count const& months, day_of_year const& value) { return value + months; }

day_of_year operator-(day_of_year const& value, month_count const& months) { return value + -months; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, day_of_year const& value) {
  return fingerprinter << value.Month() << value.Day();
}

namespace {

// Registered in this order; unregistered in reverse at exit. The month words without argument
// are the months themselves (the month's file).
Type<day_of_year, Fingerprintable> const dayOfYearType;
ComparableInspectorRegistration<day_of_year> const dayOfYearComparable(DependsOnlyOnParameters);
Property<day_of_year, day_of_month> const dayOfDayOfYear("day", "days", DayOfDayOfYear,
                                                         DependsOnlyOnParameters);
Property<day_of_year, month_of_year> const monthOfDayOfYear("month", "months", MonthOfDayOfYear,
                                                            DependsOnlyOnParameters);
// These month words take an integer as index and yield a day, as in "march 5". The plural is the
// singular with an s added for all twelve months, "marchs" included.
PropertyByIndexOfWorld<day_of_year, integer> const dayOfJanuary("january", "januarys", DayOfJanuary,
                                                                DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfFebruary("february", "februarys", DayOfFebruary,
                                                                 DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfMarch("march", "marchs", DayOfMarch,
                                                              DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfApril("april", "aprils", DayOfApril,
                                                              DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfMay("may", "mays", DayOfMay, DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfJune("june", "junes", DayOfJune,
                                                             DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfJuly("july", "julys", DayOfJuly,
                                                             DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfAugust("august", "augusts", DayOfAugust,
                                                               DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfSeptember("september", "septembers", DayOfSeptember,
                                                                  DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfOctober("october", "octobers", DayOfOctober,
                                                                DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfNovember("november", "novembers", DayOfNovember,
                                                                 DependsOnlyOnParameters);
PropertyByIndexOfWorld<day_of_year, integer> const dayOfDecember("december", "decembers", DayOfDecember,
                                                                 DependsOnlyOnParameters);
Cast<day_of_year, inspector_string> const dayOfYearAsString("string", DayOfYearAsString,
                                                            DependsOnlyOnParameters);
// Concatenation is registered for both orders, month first and day first, and both give the same
// value.
BinaryOperator<month_of_year, day_of_month, day_of_year> const monthAndDay(BinaryOperatorID::Concatenate,
                                                                           MonthAndDay,
                                                                           DependsOnlyOnParameters);
BinaryOperator<day_of_month, month_of_year, day_of_year> const dayAndMonth(BinaryOperatorID::Concatenate,
                                                                           DayAndMonth,
                                                                           DependsOnlyOnParameters);
OperatorPlus<day_of_year, time_interval, day_of_year> const dayPlusInterval(DependsOnlyOnParameters);
OperatorPlus<time_interval, day_of_year, day_of_year> const intervalPlusDay(DependsOnlyOnParameters);
BinaryOperatorMinus<day_of_year, time_interval, day_of_year> const dayMinusInterval(DependsOnlyOnParameters);
BinaryOperatorMinus<day_of_year, day_of_year, time_interval> const dayDifference(DependsOnlyOnParameters);
// The type of the other operand decides the kind of step: an interval walks days, a month count
// changes the month alone.
OperatorPlus<day_of_year, month_count, day_of_year> const dayPlusMonths(DependsOnlyOnParameters);
OperatorPlus<month_count, day_of_year, day_of_year> const monthsPlusDay(DependsOnlyOnParameters);
BinaryOperatorMinus<day_of_year, month_count, day_of_year> const dayMinusMonths(DependsOnlyOnParameters);

}  // namespace
