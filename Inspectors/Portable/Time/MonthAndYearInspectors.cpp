/*
 * Implements one month of one particular year and enters it into the inspector language. Because
 * the year is known, the length of the month is exact, and arithmetic moves through years instead
 * of wrapping within one. Month and year are kept apart, so each operator works out the month by
 * wrapping arithmetic and the year by a month count of its own. Integers become years through
 * IntegerAsYear, which is where the twelve month words refuse a number out of range.
 */
#include "Inspectors/Portable/Time/MonthAndYearInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

char const* month_and_year::TypeName() { return "month and year"; }

// February is the month that depends on the year: 29 days in 2024, 28 in 2023.
unsigned month_and_year::DayCount() const { return DaysIn(m_month.AsMonth(), m_year.IsLeap()); }

month_of_year MonthOfMonthAndYear(month_and_year const& value) { return value.Month(); }
year YearOfMonthAndYear(month_and_year const& value) { return value.Year(); }

time_interval LengthOfMonthAndYear(month_and_year const& value) {
  // The length is a multiple of one day, so March of any year is 31 days.
  return day_of() * integer(static_cast<std::int64_t>(value.DayCount()));
}

// The twelve month words differ only in the month they fix. The number is converted to a year
// first, so one outside 0..999999 throws before a value is made.
month_and_year JanuaryOfInteger(integer const& number) {
  return month_and_year(january_of(), IntegerAsYear(number));
}
month_and_year FebruaryOfInteger(integer const& number) {
  return month_and_year(february_of(), IntegerAsYear(number));
}
month_and_year MarchOfInteger(integer const& number) {
  return month_and_year(march_of(), IntegerAsYear(number));
}
month_and_year AprilOfInteger(integer const& number) {
  return month_and_year(april_of(), IntegerAsYear(number));
}
month_and_year MayOfInteger(integer const& number) { return month_and_year(may_of(), IntegerAsYear(number)); }
month_and_year JuneOfInteger(integer const& number) {
  return month_and_year(june_of(), IntegerAsYear(number));
}
month_and_year JulyOfInteger(integer const& number) {
  return month_and_year(july_of(), IntegerAsYear(number));
}
month_and_year AugustOfInteger(integer const& number) {
  return month_and_year(august_of(), IntegerAsYear(number));
}
month_and_year SeptemberOfInteger(integer const& number) {
  return month_and_year(september_of(), IntegerAsYear(number));
}
month_and_year OctoberOfInteger(integer const& number) {
  return month_and_year(october_of(), IntegerAsYear(number));
}
month_and_year NovemberOfInteger(integer const& number) {
  return month_and_year(november_of(), IntegerAsYear(number));
}
month_and_year DecemberOfInteger(integer const& number) {
  return month_and_year(december_of(), IntegerAsYear(number));
}

inspector_string MonthAndYearAsString(month_and_year const& value) {
  // The helper that writes days of the year is used here with the year as the number, so March of
  // year 5 and the day March 5 give the same text.
  return MonthNameAndNumber(value.Month().AsMonth(), value.Year().Value());
}

month_and_year MonthAndYear(month_of_year const& month, year const& inYear) {
  return month_and_year(month, inYear);
}
month_and_year YearAndMonth(year const& inYear, month_of_year const& month) {
  return month_and_year(month, inYear);
}

month_and_year operator+(month_and_year const& value, month_count const& months) {
  // The year moves by the months counted from January of the year, so that the month's own
  // place in its year decides when the year turns.
  month_count const fromJanuary = (value.Month() - january_of()) + months;
  // November 2023 plus 3 months: November is 10 months after January, 10 + 3 = 13 holds one whole
  // year, and the result is February 2024. Adding the bare 3 to the year would leave it at 2023.
  // Going back needs whole years rounded toward minus infinity: January 2024 minus 1 month counts
  // -1 from January and has to land in December 2023.
  return month_and_year(value.Month() + months, value.Year() + fromJanuary);
}

month_and_year operator+(month_count const& months, month_and_year const& value) { return value + months; }

// Subtraction is addition of the negated count, so the turn of the year is worked out in one place
// only.
month_and_year operator-(month_and_year const& value, month_count const& months) { return value + -months; }

month_count operator-(month_and_year const& a, month_and_year const& b) {
  // Month subtraction wraps forward, giving 0 to 11 months: January - November is 2.
  month_count const forward = a.Month() - b.Month();
  // Where a's month comes earlier in the year than b's, the wrapped distance is a year too long
  // for two months of the same year, so twelve months come off: January - November turns from 2
  // into -10.
  month_count const sameYear = a.Month() < b.Month() ? forward - OneYear() : forward;
  // The years contribute twelve months each. January 2024 - November 2023 is 12 - 10 = 2 months,
  // and the reverse is -12 + 10 = -2.
  return (a.Year() - b.Year()) + sameYear;
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, month_and_year const& value) {
  // The fields go in month first, although comparison looks at the year first.
  return fingerprinter << value.Month() << value.Year();
}

namespace {

// Registered in this order; unregistered in reverse at exit. The month words of the world are
// the months themselves, and with an argument days of the year (those types' files).
Type<month_and_year, Fingerprintable> const monthAndYearType;
// Months of a year follow one another in time, so they are registered as comparable, which
// weekdays are not.
ComparableInspectorRegistration<month_and_year> const monthAndYearComparable(DependsOnlyOnParameters);
Property<month_and_year, month_of_year> const monthOfMonthAndYear("month", "months", MonthOfMonthAndYear,
                                                                  DependsOnlyOnParameters);
Property<month_and_year, year> const yearOfMonthAndYear("year", "years", YearOfMonthAndYear,
                                                        DependsOnlyOnParameters);
Property<month_and_year, time_interval> const lengthOfMonthAndYear("length", "lengths", LengthOfMonthAndYear,
                                                                   DependsOnlyOnParameters);
// Here the integer is the object whose property is read, as in "march of 2024". The same word with
// the integer as an index, "march 5", is a day of the year, so the two forms must stay registered
// on different types.
Property<integer, month_and_year> const januaryOfInteger("january", "januarys", JanuaryOfInteger,
                                                         DependsOnlyOnParameters);
Property<integer, month_and_year> const februaryOfInteger("february", "februarys", FebruaryOfInteger,
                                                          DependsOnlyOnParameters);
Property<integer, month_and_year> const marchOfInteger("march", "marchs", MarchOfInteger,
                                                       DependsOnlyOnParameters);
Property<integer, month_and_year> const aprilOfInteger("april", "aprils", AprilOfInteger,
                                                       DependsOnlyOnParameters);
Property<integer, month_and_year> const mayOfInteger("may", "mays", MayOfInteger, DependsOnlyOnParameters);
Property<integer, month_and_year> const juneOfInteger("june", "junes", JuneOfInteger,
                                                      DependsOnlyOnParameters);
Property<integer, month_and_year> const julyOfInteger("july", "julys", JulyOfInteger,
                                                      DependsOnlyOnParameters);
Property<integer, month_and_year> const augustOfInteger("august", "augusts", AugustOfInteger,
                                                        DependsOnlyOnParameters);
Property<integer, month_and_year> const septemberOfInteger("september", "septembers", SeptemberOfInteger,
                                                           DependsOnlyOnParameters);
Property<integer, month_and_year> const octoberOfInteger("october", "octobers", OctoberOfInteger,
                                                         DependsOnlyOnParameters);
Property<integer, month_and_year> const novemberOfInteger("november", "novembers", NovemberOfInteger,
                                                          DependsOnlyOnParameters);
Property<integer, month_and_year> const decemberOfInteger("december", "decembers", DecemberOfInteger,
                                                          DependsOnlyOnParameters);
Cast<month_and_year, inspector_string> const monthAndYearAsString("string", MonthAndYearAsString,
                                                                  DependsOnlyOnParameters);
// The right operand is a year value and not an integer; a month word followed by a plain integer
// is read as a day. The mirrored registration below takes the year first and gives the same value.
BinaryOperator<month_of_year, year, month_and_year> const monthAndYear(BinaryOperatorID::Concatenate,
                                                                       MonthAndYear, DependsOnlyOnParameters);
BinaryOperator<year, month_of_year, month_and_year> const yearAndMonth(BinaryOperatorID::Concatenate,
                                                                       YearAndMonth, DependsOnlyOnParameters);
OperatorPlus<month_and_year, month_count, month_and_year> const plusMonths(DependsOnlyOnParameters);
OperatorPlus<month_count, month_and_year, month_and_year> const monthsPlus(DependsOnlyOnParameters);
BinaryOperatorMinus<month_and_year, month_count, month_and_year> const minusMonths(DependsOnlyOnParameters);
// Two months of a year differ by a month count, not by a time interval, since months vary in
// length. Adding that count to the earlier operand gives back the later one.
BinaryOperatorMinus<month_and_year, month_and_year, month_count> const difference(DependsOnlyOnParameters);

}  // namespace
