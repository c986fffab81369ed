#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/CheckedArithmetic.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerFingerprint.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* integer::TypeName() { return "integer"; }
char const* integer_range::TypeName() { return "integer range"; }

namespace {

constexpr std::int64_t kGreatest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();

bool SignsDiffer(std::int64_t a, std::int64_t b) { return (a < 0) != (b < 0); }

}  // namespace

namespace {

bool Negation(InspectorResult<integer> result, integer const& a) {
  if (a.Value() == kLeast) return false;
  result.Construct(-a.Value());
  return true;
}

bool Quotient(InspectorResult<integer> result, integer const& a, integer const& b) {
  std::int64_t const dividend = a.Value(), divisor = b.Value();
  // The processor traps on both rather than giving a result.
  if (divisor == 0 || (divisor == -1 && dividend == kLeast)) return false;
  std::int64_t const quotient = dividend / divisor;
  bool const roundDown = quotient <= 0 && dividend % divisor != 0 && SignsDiffer(dividend, divisor);
  result.Construct(roundDown ? quotient - 1 : quotient);
  return true;
}

bool AbsoluteValue(InspectorResult<integer> result, integer const& value) {
  if (value.Value() == kLeast) return false;
  result.Construct(value.Value() < 0 ? -value.Value() : value.Value());
  return true;
}

bool Remainder(InspectorResult<integer> result, integer const& a, integer const& b) {
  std::int64_t const dividend = a.Value(), divisor = b.Value();
  if (divisor == 0) return false;
  // Every remainder by -1 is 0, and the least integer % -1 traps like its quotient.
  std::int64_t const remainder = divisor == -1 ? 0 : dividend % divisor;
  result.Construct(remainder != 0 && SignsDiffer(dividend, divisor) ? remainder + divisor : remainder);
  return true;
}

}  // namespace

integer operator-(integer const& a) { return ValueOrNoSuchObject(&Negation, a); }
integer operator+(integer const& a, integer const& b) { return CheckedSum(a, b); }
integer operator-(integer const& a, integer const& b) { return CheckedDifference(a, b); }
integer operator*(integer const& a, integer const& b) { return CheckedProduct(a, b); }
integer operator/(integer const& a, integer const& b) { return ValueOrNoSuchObject(&Quotient, a, b); }
integer operator%(integer const& a, integer const& b) { return ValueOrNoSuchObject(&Remainder, a, b); }

boolean bit_of(unsigned long long n, integer const& value) {
  unsigned const shift = n < 63 ? static_cast<unsigned>(n) : 63;
  return boolean(((static_cast<std::uint64_t>(value.Value()) >> shift) & 1) != 0);
}

integer absolute_value_of(integer const& value) { return ValueOrNoSuchObject(&AbsoluteValue, value); }

integer greatest_integer_of() { return integer(kGreatest); }

integer least_integer_of() { return integer(kLeast); }

integer integer_of(unsigned long long value) {
  if (value > static_cast<unsigned long long>(kGreatest)) throw NoSuchObject();
  return integer(static_cast<std::int64_t>(value));
}

integer integer_of(unsigned char const* bytes, unsigned long length) {
  return DecimalOf<integer, std::int64_t>(bytes, length);
}

integer integer_of(inspector_string const& text) { return integer_of(text.BeginByte(), text.SizeInBytes()); }

integer asInteger(inspector_string const& text) { return integer_of(text); }

integer asInteger(integer const& value) { return value; }

inspector_string asString(integer const& value) {
  ConstDataOfCapacity<21> const digits = MakeAsciiSignedDecimalNumeral64(value.Value(), 1);
  return inspector_string(UStringRef<UTF8>(digits.begin(), digits.end()));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, integer const& value) {
  AccumulateInteger(fingerprinter, value);
  return fingerprinter;
}

IntegerRelation IntegerRelationOf(BinaryGetter getter) {
  using Relation = Operator2<integer, integer, boolean>;
  if (getter == Relation::FixedGetter<&zln_detail::Equal<integer, integer>>()) return IntegerRelation::Equal;
  if (getter == Relation::FixedGetter<&zln_detail::Less<integer, integer>>()) return IntegerRelation::Less;
  if (getter == Relation::FixedGetter<&zln_detail::LessOrEqual<integer, integer>>()) {
    return IntegerRelation::LessOrEqual;
  }
  return IntegerRelation::None;
}

integer LowerBoundOf(integer_range const& range) { return range.Lower(); }

integer UpperBoundOf(integer_range const& range) { return range.Upper(); }

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<integer, Fingerprintable> const integerType;
NumberedGlobalProperty<integer> const integerOfNumber("integer", "integers", integer_of,
                                                      DependsOnlyOnParameters);
ComparableInspectorRegistration<integer> const integerComparable(DependsOnlyOnParameters);
// The non-throwing forms, so that a result out of range costs no exception.
UnaryOperator<integer, integer> const integerNegation(UnaryOperatorID::Minus, &Negation,
                                                      DependsOnlyOnParameters);
BinaryOperator<integer, integer, integer> const integerPlus(BinaryOperatorID::Plus, &TrySum<integer>,
                                                            DependsOnlyOnParameters);
BinaryOperator<integer, integer, integer> const integerMinus(BinaryOperatorID::Minus, &TryDifference<integer>,
                                                             DependsOnlyOnParameters);
BinaryOperator<integer, integer, integer> const integerTimes(BinaryOperatorID::Times, &TryProduct<integer>,
                                                             DependsOnlyOnParameters);
BinaryOperator<integer, integer, integer> const integerDivide(BinaryOperatorID::Divide, &Quotient,
                                                              DependsOnlyOnParameters);
BinaryOperator<integer, integer, integer> const integerModulo(BinaryOperatorID::Mod, &Remainder,
                                                              DependsOnlyOnParameters);
NumberedProperty<integer, boolean> const bitOfInteger("bit", "bits", bit_of, DependsOnlyOnParameters);
Property<integer, integer> const absoluteValue("absolute value", "absolute values", &AbsoluteValue,
                                               DependsOnlyOnParameters);
GlobalProperty<integer> const greatestInteger("greatest integer", "greatest integers", greatest_integer_of,
                                              DependsOnlyOnParameters);
GlobalProperty<integer> const leastInteger("least integer", "least integers", least_integer_of,
                                           DependsOnlyOnParameters);
NamedGlobalProperty<integer> const integerOfText("integer", "integers", integer_of, DependsOnlyOnParameters);
Cast<inspector_string, integer> const stringAsInteger("integer", asInteger, DependsOnlyOnParameters);
Cast<integer, inspector_string> const integerAsString("string", asString, DependsOnlyOnParameters);
Cast<integer, integer> const integerAsInteger("integer", asInteger, DependsOnlyOnParameters);
Type<integer_range, NotFingerprintable> const integerRangeType;
// The bounds come from whatever made the range; nothing vouches that they depend on it alone.
Property<integer_range, integer> const lowerBound("lower bound", "lower bounds", LowerBoundOf, nullptr);
Property<integer_range, integer> const upperBound("upper bound", "upper bounds", UpperBoundOf, nullptr);

}  // namespace
