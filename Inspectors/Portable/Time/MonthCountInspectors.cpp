#include "Inspectors/Portable/Time/MonthCountInspectors.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/CheckedArithmetic.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"

char const* month_count::TypeName() { return "number of months"; }

namespace {

constexpr std::int64_t kMonthsPerYear = 12;

integer Count(month_count const& value) { return integer(value.Value()); }
month_count Months(integer const& count) { return month_count(count.Value()); }

}  // namespace

month_count OneMonth() { return month_count(1); }
month_count OneYear() { return month_count(kMonthsPerYear); }

// Every operation is the integer one on the counts, so the two types cannot drift apart in
// their rules for overflow, rounding and division by zero.
month_count operator-(month_count const& a) { return Months(-Count(a)); }
month_count operator+(month_count const& a, month_count const& b) { return CheckedSum(a, b); }
month_count operator-(month_count const& a, month_count const& b) { return CheckedDifference(a, b); }
month_count operator*(integer const& factor, month_count const& a) { return Months(factor * Count(a)); }
month_count operator*(month_count const& a, integer const& factor) { return Months(Count(a) * factor); }
integer operator/(month_count const& a, month_count const& b) { return Count(a) / Count(b); }
month_count operator/(month_count const& a, integer const& divisor) { return Months(Count(a) / divisor); }
month_count operator%(month_count const& a, month_count const& b) { return Months(Count(a) % Count(b)); }

inspector_string MonthCountAsString(month_count const& count) {
  // The magnitude is unsigned, so that the least count has one too.
  std::int64_t const value = count.Value();
  std::uint64_t const magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::uint64_t const years = magnitude / kMonthsPerYear;
  std::uint64_t const months = magnitude % kMonthsPerYear;
  std::string text;
  if (value < 0) text += '-';
  if (years != 0) {
    text += MakeAsciiDecimalNumeral64(years).Content().AsStringView();
    text += " years";
    if (months != 0) text += ", ";
  }
  if (years == 0 || months != 0) {
    text += MakeAsciiDecimalNumeral64(months).Content().AsStringView();
    text += " months";
  }
  return CalendarString(ConstData(std::string_view(text)));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, month_count const& count) {
  return fingerprinter << Count(count);
}

namespace {

// Registered in this order; unregistered in reverse at exit. The month and year words of the
// world with an argument, and as properties of other values, belong to the calendar types they
// make; the engine tells them apart from these by the argument and the object.
Type<month_count, Fingerprintable> const monthCountType;
ComparableInspectorRegistration<month_count> const monthCountComparable(DependsOnlyOnParameters);
GlobalProperty<month_count> const month("month", "months", OneMonth, DependsOnlyOnParameters);
GlobalProperty<month_count> const year("year", "years", OneYear, DependsOnlyOnParameters);
Cast<month_count, inspector_string> const monthCountAsString("string", MonthCountAsString,
                                                             DependsOnlyOnParameters);
UnaryOperatorMinus<month_count, month_count> const negation(DependsOnlyOnParameters);
OperatorPlus<month_count, month_count, month_count> const sum(DependsOnlyOnParameters);
BinaryOperatorMinus<month_count, month_count, month_count> const difference(DependsOnlyOnParameters);
OperatorTimes<integer, month_count, month_count> const factorFirstProduct(DependsOnlyOnParameters);
OperatorTimes<month_count, integer, month_count> const product(DependsOnlyOnParameters);
OperatorDivide<month_count, month_count, integer> const ratio(DependsOnlyOnParameters);
OperatorDivide<month_count, integer, month_count> const quotient(DependsOnlyOnParameters);
OperatorModulo<month_count, month_count, month_count> const remainder(DependsOnlyOnParameters);

}  // namespace
