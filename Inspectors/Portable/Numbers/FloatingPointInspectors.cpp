/*
 * Implements floating-point values that carry a significance threshold and the floating-point
 * exception flags raised on the way to them. An arithmetic operator computes its value inside
 * ComputeWithFlags, works out the new threshold separately, and lets Flagged join the new flags to
 * those of the operands, so flags accumulate along an expression. Integers, text and aggregates
 * feed into the same type, and the conversions back to integers refuse what does not fit. The
 * registrations at the end make these functions available to the expression language.
 */
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"

#include <cmath>
#include <cstdint>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/FloatingPointFlags.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* floating_point::TypeName() { return "floating point"; }

namespace {

// 2 to the 63rd is exact as a double, while the largest 64-bit integer is not; range tests
// therefore use this value as an excluded upper bound.
constexpr double kTwoTo63 = 9223372036854775808.0;
// The largest exponent a significance argument may have.
constexpr unsigned long long kLargestPlaceArgument = 2147483647;

// Every new value: the flags its own computation raised and those its operands brought.
floating_point Flagged(FlaggedResult const& result, double threshold, std::uint32_t operandExceptions) {
  return floating_point(result.value, threshold, result.flags | operandExceptions);
}

// The operands pass the barrier after the clear, so that their conversion and use fall inside.
template <typename Operation>
FlaggedResult Compute(double a, double b, Operation operation) {
  return ComputeWithFlags([&] {
    OrderFloatingPoint(a);
    OrderFloatingPoint(b);
    return operation(a, b);
  });
}

// The integer is the first argument whichever side it stood on, hence the reversed functions
// below. Its conversion happens inside the flagged region, so an integer with no exact double,
// such as 9007199254740993, marks the result inexact.
FlaggedResult ComputeWithInteger(std::int64_t i, double a, double (*operation)(double, double)) {
  return ComputeWithFlags([&] {
    OrderFloatingPoint(a);
    double converted = static_cast<double>(i);
    OrderFloatingPoint(converted);
    return operation(converted, a);
  });
}

double Sum(double a, double b) { return a + b; }
double Difference(double a, double b) { return a - b; }
double Product(double a, double b) { return a * b; }
double Quotient(double a, double b) { return a / b; }
double ReversedDifference(double a, double b) { return b - a; }
double ReversedQuotient(double a, double b) { return b / a; }

double PowerOfTen(unsigned long long n) {
  if (n > kLargestPlaceArgument) throw NoSuchObject();
  // From 309 on the power is infinite, so an argument within the limit can still drive a threshold
  // to 0 or to infinity.
  return std::pow(10.0, static_cast<double>(n));
}

inspector_string StringOf(FloatingPointText const& text) {
  ConstData const bytes(text.begin(), text.SizeInBytes());
  return inspector_string(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

floating_point FromReading(ConstData text) {
  try {
    // The precision read from the text becomes the threshold, and the flags raised by reading it
    // stay with the value.
    FloatingPointReading const reading = ReadAsciiFloatingPoint(text);
    return floating_point(reading.value, reading.precision,
                          static_cast<std::uint32_t>(reading.exceptionFlags));
  } catch (NotAFloatingPoint const&) {
    // The reader's own exception is translated, so that text which is no number counts as a
    // missing object.
    throw NoSuchObject();
  }
}

bool HasFlag(floating_point const& value, std::uint32_t flag) { return (value.Exceptions() & flag) != 0; }

// The threshold of a product or quotient before the division by the divisor's square.
double CombinedThreshold(double aValue, double aThreshold, double bValue, double bThreshold) {
  // The root of the sum of three squares, so the signs of the values do not matter. With 10 and
  // threshold 0.3 times 10 and threshold 0.4, the terms are 3, 4 and 0.12: the first two give 5,
  // and the third raises it to about 5.0014.
  return std::hypot(std::hypot(bValue * aThreshold, aValue * bThreshold), aThreshold * bThreshold);
}

}  // namespace

floating_point MakeFloatingPoint(double value) {
  // Unlike the operators, this clears no flags itself: the value takes those standing at the call.
  return floating_point(value, floating_point::kDefaultThreshold, RaisedFloatingPointFlags());
}

floating_point MakeFloatingPoint(inspector_string const& text) { return FromReading(text.Bytes()); }

floating_point asFloatingPoint(inspector_string const& text) { return FromReading(text.Bytes()); }

floating_point asFloatingPoint(integer const& value) {
  std::int64_t const i = value.Value();
  FlaggedResult const result = ComputeWithFlags([&] {
    double converted = static_cast<double>(i);
    OrderFloatingPoint(converted);
    return converted;
  });
  // An integer brings no flags of its own, so the conversion's are the only ones.
  return Flagged(result, floating_point::kDefaultThreshold, 0);
}

floating_point operator+(floating_point const& a, floating_point const& b) {
  // Thresholds combine as the root of the sum of their squares: 0.3 and 0.4 give 0.5.
  return Flagged(Compute(a.Value(), b.Value(), Sum), std::hypot(a.Threshold(), b.Threshold()),
                 a.Exceptions() | b.Exceptions());
}

floating_point operator-(floating_point const& a, floating_point const& b) {
  // The thresholds combine as in a sum and do not cancel as the values may, so the difference of
  // two close values can be smaller than its own threshold.
  return Flagged(Compute(a.Value(), b.Value(), Difference), std::hypot(a.Threshold(), b.Threshold()),
                 a.Exceptions() | b.Exceptions());
}

floating_point operator*(floating_point const& a, floating_point const& b) {
  FlaggedResult const result = Compute(a.Value(), b.Value(), Product);
  return Flagged(result, CombinedThreshold(a.Value(), a.Threshold(), b.Value(), b.Threshold()),
                 a.Exceptions() | b.Exceptions());
}

floating_point operator/(floating_point const& a, floating_point const& b) {
  // A zero divisor is not refused: 1/0 gives infinity with the divide-by-zero flag, 0/0 gives NaN
  // with the invalid flag.
  FlaggedResult const result = Compute(a.Value(), b.Value(), Quotient);
  // Divides twice instead of by the square, which would overflow for a divisor such as 1e200. This
  // runs outside Compute, so flags raised here do not enter the result.
  double const threshold =
      CombinedThreshold(a.Value(), a.Threshold(), b.Value(), b.Threshold()) / b.Value() / b.Value();
  return Flagged(result, threshold, a.Exceptions() | b.Exceptions());
}

floating_point operator+(integer const& i, floating_point const& a) {
  // The integer counts as exact and adds nothing to the threshold.
  return Flagged(ComputeWithInteger(i.Value(), a.Value(), Sum), a.Threshold(), a.Exceptions());
}

floating_point operator-(integer const& i, floating_point const& a) {
  return Flagged(ComputeWithInteger(i.Value(), a.Value(), Difference), a.Threshold(), a.Exceptions());
}

floating_point operator*(integer const& i, floating_point const& a) {
  // The magnitude keeps a negative factor from making the threshold negative: -3 times a value
  // with threshold 0.5 gives 1.5.
  double const factor = std::fabs(static_cast<double>(i.Value()));
  return Flagged(ComputeWithInteger(i.Value(), a.Value(), Product), factor * a.Threshold(), a.Exceptions());
}

floating_point operator/(integer const& i, floating_point const& a) {
  // For 100 divided by 10 with threshold 0.5 this is 100 * 0.5 / 10 / 10, or 0.5.
  double const threshold = std::fabs(static_cast<double>(i.Value())) * a.Threshold() / a.Value() / a.Value();
  return Flagged(ComputeWithInteger(i.Value(), a.Value(), Quotient), threshold, a.Exceptions());
}

floating_point operator+(floating_point const& a, integer const& i) {
  return Flagged(ComputeWithInteger(i.Value(), a.Value(), Sum), a.Threshold(), a.Exceptions());
}

floating_point operator-(floating_point const& a, integer const& i) {
  // The integer is passed first, so the reversed function gives a - i.
  return Flagged(ComputeWithInteger(i.Value(), a.Value(), ReversedDifference), a.Threshold(), a.Exceptions());
}

floating_point operator*(floating_point const& a, integer const& i) { return i * a; }

floating_point operator/(floating_point const& a, integer const& i) {
  // An exact divisor scales the threshold with the value: 10 with threshold 0.5 divided by -5
  // gives -2 with threshold 0.1.
  double const threshold = a.Threshold() / std::fabs(static_cast<double>(i.Value()));
  return Flagged(ComputeWithInteger(i.Value(), a.Value(), ReversedQuotient), threshold, a.Exceptions());
}

floating_point operator-(floating_point const& a) {
  // Changing the sign is exact, so no flagged computation is needed.
  return floating_point(-a.Value(), a.Threshold(), a.Exceptions());
}

// This and the comparisons below look at values alone: numbers with different thresholds or flags
// can be equal, and a NaN equals nothing, itself included.
bool operator==(floating_point const& a, floating_point const& b) { return a.Value() == b.Value(); }
bool operator<(floating_point const& a, floating_point const& b) { return a.Value() < b.Value(); }
bool operator<=(floating_point const& a, floating_point const& b) { return a.Value() <= b.Value(); }
bool operator==(integer const& i, floating_point const& a) {
  // The comparison is made in double, so an integer beyond 2 to the 53rd is rounded first:
  // 9007199254740993 equals the floating-point value 9007199254740992.
  return static_cast<double>(i.Value()) == a.Value();
}
bool operator<(integer const& i, floating_point const& a) {
  return static_cast<double>(i.Value()) < a.Value();
}
bool operator<=(integer const& i, floating_point const& a) {
  return static_cast<double>(i.Value()) <= a.Value();
}
bool operator==(floating_point const& a, integer const& i) {
  return a.Value() == static_cast<double>(i.Value());
}
bool operator<(floating_point const& a, integer const& i) {
  return a.Value() < static_cast<double>(i.Value());
}
bool operator<=(floating_point const& a, integer const& i) {
  return a.Value() <= static_cast<double>(i.Value());
}

integer ConvertToInteger(double value) {
  // The negated test refuses NaN too.
  if (!(value >= -kTwoTo63 && value < kTwoTo63)) throw NoSuchObject();
  // The cast drops the fraction. It is undefined for a value out of range, so the test above has
  // to come first.
  return integer(static_cast<std::int64_t>(value));
}

integer asRoundedInteger(floating_point const& value) {
  double const x = value.Value();
  // Infinities and NaN are turned away before fmod, which has no useful remainder for them.
  if (!(x >= -kTwoTo63 && x < kTwoTo63)) throw NoSuchObject();
  // Rounded by magnitude, so that a negative half goes towards zero as a positive one does.
  double const magnitude = std::fabs(x);
  // The distance above the nearest even number at or below the magnitude, from 0 to just under 2.
  double const r = std::fmod(magnitude, 2.0);
  // Starts from that even number, which stands while r is at most 0.5: 2.5 has r 0.5 and gives 2.
  double rounded = magnitude - r;
  if (r > 1.5) {
    // Up to the next even number: 3.75 has r 1.75, and taking away -0.25 gives 4.
    rounded = magnitude - (r - 2);
  } else if (r > 0.5) {
    // To the odd number between: 3.5 has r 1.5, which is not above 1.5, and gives 3; 2.75 has r
    // 0.75 and also gives 3.
    rounded = magnitude - (r - 1);
  }
  return ConvertToInteger(x < 0 ? -rounded : rounded);
}

// The range is tested after rounding. For -2.5 the floor is -3, while the ceiling below gives -2.
integer IntegerFloor(floating_point const& value) { return ConvertToInteger(std::floor(value.Value())); }

integer IntegerCeiling(floating_point const& value) { return ConvertToInteger(std::ceil(value.Value())); }

floating_point FloatingSqrt(floating_point const& value) {
  double const x = value.Value();
  FlaggedResult const result = ComputeWithFlags([&] {
    double operand = x;
    OrderFloatingPoint(operand);
    // A negative operand does not throw: the root is NaN and the invalid flag records why.
    return std::sqrt(operand);
  });
  double const t = value.Threshold();
  double const threshold = std::hypot(std::hypot(result.value * t, x * 1e-15), t * 1e-15);
  return Flagged(result, threshold, value.Exceptions());
}

// Goes through the cast, so the integer gets the default threshold, and an inexact conversion
// still shows in the root's flags.
floating_point IntegerSqrt(integer const& value) { return FloatingSqrt(asFloatingPoint(value)); }

inspector_string asString(floating_point const& value) {
  // The text is made from value and threshold, here and in the two notations below; the flags are
  // not passed on, so they have to be asked for separately.
  return StringOf(MakeAsciiFloatingPoint(value.Value(), value.Threshold()));
}

inspector_string asScientificNotation(floating_point const& value) {
  return StringOf(ScientificNotation(value.Value(), value.Threshold()));
}

inspector_string asStandardNotation(floating_point const& value) {
  return StringOf(StandardNotation(value.Value(), value.Threshold()));
}

floating_point significance_threshold(floating_point const& value) {
  // The threshold becomes a value with a threshold of its own, a hundredth of it: 0.5 comes back
  // with 0.005. The flags of the original are left behind.
  return floating_point(value.Threshold(), 0.01 * value.Threshold(), 0);
}

floating_point absolute_significance(floating_point const& value) {
  // The power of ten of the threshold: 0.001 gives -3. Compute takes two operands, so the 0 is a
  // filler the lambda ignores. A threshold of 0 gives negative infinity with the divide-by-zero
  // flag.
  FlaggedResult const result = Compute(value.Threshold(), 0, [](double t, double) { return std::log10(t); });
  return Flagged(result, 0.01, 0);
}

floating_point relative_significance(floating_point const& value) {
  // How many powers of ten lie between the value and its threshold: 1000 with threshold 0.01 gives
  // 3 - (-2), or 5. The sign of the value is ignored, as a logarithm needs a positive number.
  FlaggedResult const result = Compute(value.Value(), value.Threshold(), [](double v, double t) {
    return std::log10(std::fabs(v)) - std::log10(t);
  });
  return Flagged(result, 0.01, 0);
}

floating_point more_digits(unsigned long long n, floating_point const& value) {
  // Only the threshold moves: with n of 2, a threshold of 0.5 becomes 0.005.
  return floating_point(value.Value(), value.Threshold() / PowerOfTen(n), value.Exceptions());
}

floating_point fewer_digits(unsigned long long n, floating_point const& value) {
  return floating_point(value.Value(), value.Threshold() * PowerOfTen(n), value.Exceptions());
}

floating_point absolute_significance(unsigned long long n, floating_point const& value) {
  // Replaces the old threshold altogether: n of 3 sets it to 1000, for which the one-argument form
  // gives 3 back. As n is unsigned, no threshold below 1 can be set this way.
  return floating_point(value.Value(), PowerOfTen(n), value.Exceptions());
}

floating_point relative_significance(unsigned long long n, floating_point const& value) {
  // Sets the threshold n powers of ten below the value: 5000 with n of 3 gets 5. A value of 0 gets
  // a threshold of 0.
  return floating_point(value.Value(), std::fabs(value.Value()) / PowerOfTen(n), value.Exceptions());
}

// The flag tests report the history of a value, not just its last step: 1/3 is inexact, and
// multiplying it by 3 leaves the flag set.
boolean DivideByZero(floating_point const& value) {
  return boolean(HasFlag(value, kFloatingPointDivideByZero));
}
boolean Inexact(floating_point const& value) { return boolean(HasFlag(value, kFloatingPointInexactFlag)); }
boolean Invalid(floating_point const& value) { return boolean(HasFlag(value, kFloatingPointInvalid)); }
boolean Overflow(floating_point const& value) { return boolean(HasFlag(value, kFloatingPointOverflowFlag)); }
boolean Underflow(floating_point const& value) {
  return boolean(HasFlag(value, kFloatingPointUnderflowFlag));
}
// This and the tests below look at the number, not at its flags. Dividing 1 by a result that
// overflowed to infinity gives 0, which is finite while its overflow flag remains.
boolean IsFinite(floating_point const& value) { return boolean(std::isfinite(value.Value())); }
boolean IsInfinite(floating_point const& value) { return boolean(std::isinf(value.Value())); }
boolean IsNaN(floating_point const& value) { return boolean(std::isnan(value.Value())); }

boolean IsNormal(floating_point const& value) {
  double const x = value.Value();
  return boolean(std::isfinite(x) && std::fabs(x) >= floating_point::kExactThreshold);
}

// Returns the value with threshold and flags intact, so asking for a floating point where there
// already is one loses nothing.
floating_point FloatingPointFromFloatingPoint(floating_point const& value) { return value; }

// Also resets the total for a new run. The start values are the neutral ones, so without elements
// a sum is 0 and a product 1.
void floating_point_aggregate::InitializeSum() { m_total = floating_point(0.0); }
void floating_point_aggregate::InitializeProduct() { m_total = floating_point(1.0); }
// Uses the operators above, so thresholds and flags build up over the elements, and one NaN makes
// the total NaN.
void floating_point_aggregate::Add(Of, floating_point const& element) { m_total = m_total + element; }
void floating_point_aggregate::Multiply(Of, floating_point const& element) { m_total = m_total * element; }
floating_point floating_point_aggregate::FirstFinal() { return m_total; }
// An aggregate has a single result, so asking for a second finds nothing.
floating_point floating_point_aggregate::NextFinal() { throw NoSuchObject(); }

namespace {

using fp = floating_point;
constexpr auto kPure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit.
Type<fp, NotFingerprintable> const floatingPointType;
ComparableInspectorRegistration<fp> const floatingPointComparable(kPure);

Property<fp, fp> const thresholdOf("significance threshold", "significance thresholds",
                                   significance_threshold, kPure);
Property<fp, fp> const placeOf("significance place", "significance places", absolute_significance, kPure);
Property<fp, fp> const relativePlaceOf("relative significance place", "relative significance places",
                                       relative_significance, kPure);
NumberedProperty<fp, fp> const moreSignificance("more significance", "more significances", more_digits,
                                                kPure);
NumberedProperty<fp, fp> const lessSignificance("less significance", "less significances", fewer_digits,
                                                kPure);
// The same words as the plain property above: without a number they read the place, with one they
// give a copy with its threshold set.
NumberedProperty<fp, fp> const placeSet("significance place", "significance places", absolute_significance,
                                        kPure);
NumberedProperty<fp, fp> const relativePlaceSet("relative significance place", "relative significance places",
                                                relative_significance, kPure);
Property<fp, boolean> const dividedByZero("divided by zero", "divided by zeroes", DivideByZero, kPure);
Property<fp, boolean> const inexact("inexact", "inexacts", Inexact, kPure);
Property<fp, boolean> const invalid("invalid", "invalids", Invalid, kPure);
Property<fp, boolean> const overflow("overflow", "overflows", Overflow, kPure);
Property<fp, boolean> const underflow("underflow", "underflows", Underflow, kPure);
Property<fp, boolean> const finite("finite", "finites", IsFinite, kPure);
Property<fp, boolean> const infinite("infinite", "infinites", IsInfinite, kPure);
Property<fp, boolean> const nan("nan", "nans", IsNaN, kPure);
Property<fp, boolean> const normal("normal", "normals", IsNormal, kPure);
Property<fp, integer> const integerFloor("integer floor", "integer floors", IntegerFloor, kPure);
Property<fp, integer> const integerCeiling("integer ceiling", "integer ceilings", IntegerCeiling, kPure);
Property<fp, fp> const sqrtOfFloatingPoint("sqrt", "sqrts", FloatingSqrt, kPure);
Property<integer, fp> const sqrtOfInteger("sqrt", "sqrts", IntegerSqrt, kPure);
NamedGlobalProperty<fp> const floatingPointOfText("floating point", "floating points", MakeFloatingPoint,
                                                  kPure);
PropertyByIndexOfWorld<fp, fp> const floatingPointOfFloatingPoint("floating point", "floating points",
                                                                  FloatingPointFromFloatingPoint, kPure);

AggregatePropertyOfObject<floating_point_aggregate, fp, fp> const sum(
    "sum", "sums", &floating_point_aggregate::InitializeSum, &floating_point_aggregate::Add,
    &floating_point_aggregate::FirstFinal, &floating_point_aggregate::NextFinal, kPure);
AggregatePropertyOfObject<floating_point_aggregate, fp, fp> const product(
    "product", "products", &floating_point_aggregate::InitializeProduct, &floating_point_aggregate::Multiply,
    &floating_point_aggregate::FirstFinal, &floating_point_aggregate::NextFinal, kPure);

Cast<integer, fp> const integerAsFloatingPoint("floating point", asFloatingPoint, kPure);
// The cast rounds to the nearest integer with halves towards zero, unlike the floor and ceiling
// properties.
Cast<fp, integer> const floatingPointAsInteger("integer", asRoundedInteger, kPure);
Cast<fp, inspector_string> const floatingPointAsString("string", asString, kPure);
Cast<fp, inspector_string> const asScientific("scientific notation", asScientificNotation, kPure);
Cast<fp, inspector_string> const asStandard("standard notation", asStandardNotation, kPure);
Cast<inspector_string, fp> const stringAsFloatingPoint("floating point", asFloatingPoint, kPure);
Cast<fp, fp> const floatingPointAsFloatingPoint("floating point", FloatingPointFromFloatingPoint, kPure);

OperatorPlus<fp, fp, fp> const plus(kPure);
BinaryOperatorMinus<fp, fp, fp> const minus(kPure);
OperatorTimes<fp, fp, fp> const times(kPure);
OperatorDivide<fp, fp, fp> const divide(kPure);
// Mixed pairs are registered on their own, on both sides, so the integer enters as an exact number
// and does not bring the default threshold the cast would give it.
OperatorPlus<integer, fp, fp> const integerPlus(kPure);
BinaryOperatorMinus<integer, fp, fp> const integerMinus(kPure);
OperatorTimes<integer, fp, fp> const integerTimes(kPure);
OperatorDivide<integer, fp, fp> const integerDivide(kPure);
OperatorPlus<fp, integer, fp> const plusInteger(kPure);
BinaryOperatorMinus<fp, integer, fp> const minusInteger(kPure);
OperatorTimes<fp, integer, fp> const timesInteger(kPure);
OperatorDivide<fp, integer, fp> const divideByInteger(kPure);
UnaryOperatorMinus<fp, fp> const negation(kPure);
RelationEqual<integer, fp> const integerEqual(kPure);
RelationLess<integer, fp> const integerLess(kPure);
RelationLessOrEqual<integer, fp> const integerLessOrEqual(kPure);
RelationEqual<fp, integer> const equalInteger(kPure);
RelationLess<fp, integer> const lessInteger(kPure);
RelationLessOrEqual<fp, integer> const lessOrEqualInteger(kPure);

}  // namespace
