/*
 * Carries out hertz arithmetic by way of the integer type: Count turns the 64-bit count into an
 * integer, the integer operator computes and checks, and Hertz turns the result back. Sum and
 * difference go straight to the checked helpers instead. The static objects at the end register
 * these functions with the language under names such as "ghz" and "absolute value".
 */
#include "Inspectors/Portable/Numbers/FrequencyInspectors.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/CheckedArithmetic.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* hertz::TypeName() { return "hertz"; }

namespace {

integer Count(hertz const& value) { return integer(value.Value()); }
hertz Hertz(integer const& count) { return hertz(count.Value()); }

}  // namespace

hertz hertz_of() { return hertz(1); }
hertz kilohz_of() { return hertz(1000); }
hertz megahz_of() { return hertz(1000000); }
hertz gigahz_of() { return hertz(1000000000); }
hertz greatest_hertz_of() { return hertz(std::numeric_limits<std::int64_t>::max()); }
// -2^63, one further from zero than the greatest count, so neither its negation nor its absolute
// value fits.
hertz least_hertz_of() { return hertz(std::numeric_limits<std::int64_t>::min()); }
hertz absolute_value_of(hertz const& value) { return Hertz(absolute_value_of(Count(value))); }

// The integer operators on the counts, so that the two types cannot drift apart in their rules
// for overflow, rounding and division by zero.
hertz operator-(hertz const& a) { return Hertz(-Count(a)); }
// Sum and difference work on hertz directly, without Count and Hertz. The language does not come
// through these two operators: its "+" and "-" are registered below with TrySum and TryDifference.
hertz operator+(hertz const& a, hertz const& b) { return CheckedSum(a, b); }
hertz operator-(hertz const& a, hertz const& b) { return CheckedDifference(a, b); }
hertz operator*(hertz const& a, integer const& factor) { return Hertz(Count(a) * factor); }
hertz operator*(integer const& factor, hertz const& a) { return Hertz(factor * Count(a)); }
// The unit cancels, so the result is a plain integer: one gigahertz by one megahertz is 1000.
// Quotients are floored: -7 hertz by 2 hertz is -4.
integer operator/(hertz const& a, hertz const& b) { return Count(a) / Count(b); }
hertz operator/(hertz const& a, integer const& divisor) { return Hertz(Count(a) / divisor); }
// Matches the floored quotient: -7 hertz by 2 hertz leaves 1 hertz, since 2 * -4 + 1 = -7.
hertz operator%(hertz const& a, hertz const& b) { return Hertz(Count(a) % Count(b)); }

inspector_string AsString(hertz const& value) {
  // ASCII, so already in normal form.
  std::string text(MakeAsciiSignedDecimalNumeral64(value.Value(), 1).Content().AsStringView());
  text += " hertz";
  // Taken only after the append, which may move the buffer of `text`; `text` must stay alive and
  // unchanged while `bytes` is in use.
  ConstData const bytes{std::string_view(text)};
  return inspector_string(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, hertz const& value) {
  // Equal hertz have equal counts, so values that compare equal add the same bytes.
  return fingerprinter << Count(value);
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<hertz, Fingerprintable> const hertzType;
ComparableInspectorRegistration<hertz> const hertzComparable(DependsOnlyOnParameters);
GlobalProperty<hertz> const hz("hz", "hzs", hertz_of, DependsOnlyOnParameters);
GlobalProperty<hertz> const khz("khz", "khzs", kilohz_of, DependsOnlyOnParameters);
GlobalProperty<hertz> const mhz("mhz", "mhzs", megahz_of, DependsOnlyOnParameters);
GlobalProperty<hertz> const ghz("ghz", "ghzs", gigahz_of, DependsOnlyOnParameters);
GlobalProperty<hertz> const greatestHz("greatest hz", "greatest hzs", greatest_hertz_of,
                                       DependsOnlyOnParameters);
GlobalProperty<hertz> const leastHz("least hz", "least hzs", least_hertz_of, DependsOnlyOnParameters);
Property<hertz, hertz> const absoluteValue("absolute value", "absolute values", absolute_value_of,
                                           DependsOnlyOnParameters);
UnaryOperatorMinus<hertz, hertz> const negation(DependsOnlyOnParameters);
// Out-of-range sums and differences give no value without an exception.
BinaryOperator<hertz, hertz, hertz> const sum(BinaryOperatorID::Plus, &TrySum<hertz>, DependsOnlyOnParameters);
BinaryOperator<hertz, hertz, hertz> const difference(BinaryOperatorID::Minus, &TryDifference<hertz>,
                                                     DependsOnlyOnParameters);
OperatorTimes<hertz, integer, hertz> const product(DependsOnlyOnParameters);
// Multiplication is registered once for each order of operands, so both a frequency times an
// integer and an integer times a frequency are found.
OperatorTimes<integer, hertz, hertz> const factorFirstProduct(DependsOnlyOnParameters);
OperatorDivide<hertz, hertz, integer> const ratio(DependsOnlyOnParameters);
// Dividing by an integer keeps the unit, where the ratio above drops it; an integer divided by a
// frequency is not registered.
OperatorDivide<hertz, integer, hertz> const quotient(DependsOnlyOnParameters);
OperatorModulo<hertz, hertz, hertz> const remainder(DependsOnlyOnParameters);
Cast<hertz, inspector_string> const hertzAsString("string", AsString, DependsOnlyOnParameters);

}  // namespace
