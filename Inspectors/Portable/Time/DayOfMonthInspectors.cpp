/*
 * Converts day numbers from and to integers and text, shifts them by whole days and registers the
 * phrases for them. Text becomes an integer first, and sums are computed as integers too, so both
 * return through IntegerAsDayOfMonth and meet the range check in the constructor.
 */
#include "Inspectors/Portable/Time/DayOfMonthInspectors.h"

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

char const* day_of_month::TypeName() { return "day of month"; }

// Throwing here means no object comes into being, so a number stored before the check is never
// seen. Default construction skips the check and holds 1.
day_of_month::day_of_month(std::int64_t number) : m_day(number) {
  if (!Holds(number)) throw NoSuchObject();
}

day_of_month IntegerAsDayOfMonth(integer const& number) { return day_of_month(number.Value()); }

// Two stages can refuse a text: asInteger when it is no number, and the constructor when the
// number is out of range, as with "32".
day_of_month StringAsDayOfMonth(inspector_string const& text) { return IntegerAsDayOfMonth(asInteger(text)); }

integer DayOfMonthAsInteger(day_of_month const& day) { return integer(day.Value()); }

inspector_string DayOfMonthAsString(day_of_month const& day) { return asString(DayOfMonthAsInteger(day)); }

// The 2 is a least width, filled with zeros. As no day exceeds 31, the result has exactly two
// digits.
inspector_string DayOfMonthAsTwoDigits(day_of_month const& day) {
  return CalendarString(MakeAsciiSignedDecimalNumeral64(day.Value(), 2));
}

// The sum is made as an integer, which may leave 1 to 31 before it is checked. Day 30 plus 36
// hours is 30 + 1 = 31; plus 48 hours is 32 and throws.
day_of_month operator+(day_of_month const& day, time_interval const& interval) {
  return IntegerAsDayOfMonth(DayOfMonthAsInteger(day) + interval / day_of());
}

day_of_month operator+(time_interval const& interval, day_of_month const& day) { return day + interval; }

// Negating before the floor rounds away from the day: 10 minus 36 hours adds -2, giving 8.
day_of_month operator-(day_of_month const& day, time_interval const& interval) { return day + -interval; }

// Subtracts integers because a day_of_month cannot hold zero or a negative number: 3 minus 10 is
// -7 days, and equal days give an empty interval.
time_interval operator-(day_of_month const& a, day_of_month const& b) {
  return day_of() * (DayOfMonthAsInteger(a) - DayOfMonthAsInteger(b));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, day_of_month const& day) {
  return fingerprinter << DayOfMonthAsInteger(day);
}

namespace {

// Registered in this order; unregistered in reverse at exit. The phrase has underscores where
// the type name has blanks.
Type<day_of_month, Fingerprintable> const dayOfMonthType;
ComparableInspectorRegistration<day_of_month> const dayOfMonthComparable(DependsOnlyOnParameters);
// Shares its phrase with the text form below; the index type, integer or string, decides which
// function runs.
PropertyByIndexOfWorld<day_of_month, integer> const dayOfMonthOfInteger("day_of_month", "days_of_month",
                                                                        IntegerAsDayOfMonth,
                                                                        DependsOnlyOnParameters);
NamedGlobalProperty<day_of_month> const dayOfMonthOfText("day_of_month", "days_of_month", StringAsDayOfMonth,
                                                         DependsOnlyOnParameters);
Cast<integer, day_of_month> const integerAsDayOfMonth("day_of_month", IntegerAsDayOfMonth,
                                                      DependsOnlyOnParameters);
Cast<day_of_month, integer> const dayOfMonthAsInteger("integer", DayOfMonthAsInteger,
                                                      DependsOnlyOnParameters);
Cast<inspector_string, day_of_month> const stringAsDayOfMonth("day_of_month", StringAsDayOfMonth,
                                                              DependsOnlyOnParameters);
Cast<day_of_month, inspector_string> const dayOfMonthAsString("string", DayOfMonthAsString,
                                                              DependsOnlyOnParameters);
// A cast of its own beside "string", which gives "5" where this gives "05".
Cast<day_of_month, inspector_string> const dayOfMonthAsTwoDigits("two digits", DayOfMonthAsTwoDigits,
                                                                 DependsOnlyOnParameters);
// Both operand orders are registered for plus, but minus takes an interval only on the right.
OperatorPlus<day_of_month, time_interval, day_of_month> const dayPlusInterval(DependsOnlyOnParameters);
OperatorPlus<time_interval, day_of_month, day_of_month> const intervalPlusDay(DependsOnlyOnParameters);
BinaryOperatorMinus<day_of_month, time_interval, day_of_month> const dayMinusInterval(
    DependsOnlyOnParameters);
BinaryOperatorMinus<day_of_month, day_of_month, time_interval> const dayDifference(DependsOnlyOnParameters);

}  // namespace
