#include "Inspectors/Portable/Time/YearInspectors.h"

#include "Core/Calendar.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

char const* year::TypeName() { return "year"; }

year::year(std::int64_t number) : m_number(number) {
  if (!Holds(number)) throw NoSuchObject();
}

// Years hold 0 to 999999, so they fit the calendar's 32-bit year.
bool year::IsLeap() const { return DateRecord::IsLeapYear(std::uint32_t(m_number)); }

boolean IsLeapYear(year const& value) { return boolean(value.IsLeap()); }

time_interval LengthOfYear(year const& value) {
  return day_of() * integer(std::int64_t(DateRecord::DaysIn(std::uint32_t(value.Value()))));
}

year IntegerAsYear(integer const& number) { return year(number.Value()); }

year StringAsYear(inspector_string const& text) { return IntegerAsYear(asInteger(text)); }

integer YearAsInteger(year const& value) { return integer(value.Value()); }

inspector_string YearAsString(year const& value) { return asString(YearAsInteger(value)); }

year operator+(year const& value, month_count const& months) {
  integer const years = months / OneYear();
  return IntegerAsYear(YearAsInteger(value) + years);
}

year operator+(month_count const& months, year const& value) { return value + months; }

year operator-(year const& value, month_count const& months) { return value + -months; }

month_count operator-(year const& a, year const& b) {
  return (YearAsInteger(a) - YearAsInteger(b)) * OneYear();
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, year const& value) {
  return fingerprinter << YearAsInteger(value);
}

namespace {

// Registered in this order; unregistered in reverse at exit. The "year" of the world without an
// argument is twelve months (the number of months' file).
Type<year, Fingerprintable> const yearType;
ComparableInspectorRegistration<year> const yearComparable(DependsOnlyOnParameters);
Property<year, boolean> const leap("leap", "leaps", IsLeapYear, DependsOnlyOnParameters);
Property<year, time_interval> const length("length", "lengths", LengthOfYear, DependsOnlyOnParameters);
PropertyByIndexOfWorld<year, integer> const yearOfInteger("year", "years", IntegerAsYear,
                                                          DependsOnlyOnParameters);
NamedGlobalProperty<year> const yearOfText("year", "years", StringAsYear, DependsOnlyOnParameters);
Cast<integer, year> const integerAsYear("year", IntegerAsYear, DependsOnlyOnParameters);
Cast<year, integer> const yearAsInteger("integer", YearAsInteger, DependsOnlyOnParameters);
Cast<inspector_string, year> const stringAsYear("year", StringAsYear, DependsOnlyOnParameters);
Cast<year, inspector_string> const yearAsString("string", YearAsString, DependsOnlyOnParameters);
OperatorPlus<year, month_count, year> const yearPlusMonths(DependsOnlyOnParameters);
OperatorPlus<month_count, year, year> const monthsPlusYear(DependsOnlyOnParameters);
BinaryOperatorMinus<year, month_count, year> const yearMinusMonths(DependsOnlyOnParameters);
BinaryOperatorMinus<year, year, month_count> const yearDifference(DependsOnlyOnParameters);

}  // namespace
