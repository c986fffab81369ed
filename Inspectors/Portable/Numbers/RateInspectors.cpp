/*
 * Implements amounts per second and two kinds of fitted trend, and registers their operators,
 * casts and properties. A rate wraps one floating_point, and its arithmetic unwraps the operands,
 * lets floating_point do the work and wraps the result if it is still a rate. Time intervals enter
 * that arithmetic as integer microseconds, whereas the trends compute in plain doubles and
 * seconds. Their results all pass through ProjectedValue, which attaches the threshold.
 */
#include "Inspectors/Portable/Numbers/RateInspectors.h"

#include <cmath>
#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

char const* InspectorRate::TypeName() { return "rate"; }
char const* LinearProjection::TypeName() { return "linear projection"; }
char const* ExponentialProjection::TypeName() { return "exponential projection"; }

// Comparisons go to the floating_point operators, so two rates compare exactly as their amounts
// per second do.
bool operator==(InspectorRate const& a, InspectorRate const& b) { return a.PerSecond() == b.PerSecond(); }
bool operator<(InspectorRate const& a, InspectorRate const& b) { return a.PerSecond() < b.PerSecond(); }
bool operator<=(InspectorRate const& a, InspectorRate const& b) { return a.PerSecond() <= b.PerSecond(); }
InspectorRate operator-(InspectorRate const& a) { return InspectorRate(-a.PerSecond()); }

InspectorRate operator+(InspectorRate const& a, InspectorRate const& b) {
  return InspectorRate(a.PerSecond() + b.PerSecond());
}

InspectorRate operator-(InspectorRate const& a, InspectorRate const& b) {
  return InspectorRate(a.PerSecond() - b.PerSecond());
}

// Scaling by a plain number leaves a rate; there is no product of two rates here.
InspectorRate operator*(InspectorRate const& a, floating_point const& b) {
  return InspectorRate(a.PerSecond() * b);
}
InspectorRate operator*(floating_point const& a, InspectorRate const& b) {
  return InspectorRate(a * b.PerSecond());
}
InspectorRate operator/(InspectorRate const& a, floating_point const& b) {
  return InspectorRate(a.PerSecond() / b);
}

namespace {

integer const kMicrosecondsPerSecond(1000000);

// Rewraps the count as an integer so that the operators below pick the forms for an integer
// operand.
integer Microseconds(time_interval const& interval) { return integer(interval.Value()); }

// An instant in seconds since 1970, as a double.
double Seconds(moment const& time) { return static_cast<double>(AsInstant(time).Microseconds()) / 1000000.0; }

}  // namespace

// Multiplies before dividing: 2 per second over 1500000 microseconds is 3000000 / 1000000, which
// is 3.
floating_point operator*(InspectorRate const& rate, time_interval const& interval) {
  return rate.PerSecond() * Microseconds(interval) / kMicrosecondsPerSecond;
}

floating_point operator*(time_interval const& interval, InspectorRate const& rate) { return rate * interval; }

// The inverse of the product above: an amount of 3 over 1500000 microseconds is 3000000 / 1500000,
// or 2 per second.
InspectorRate operator/(floating_point const& amount, time_interval const& interval) {
  return InspectorRate(amount * kMicrosecondsPerSecond / Microseconds(interval));
}

inspector_string asString(InspectorRate const& rate) {
  // The std::string copies the text within this statement, while the temporary that asString
  // returns is still alive; a view kept for later could dangle.
  std::string text(asString(rate.PerSecond()).Bytes().AsStringView());
  text += " per second";
  return inspector_string(UTF8Ref(text));
}

namespace {

// A projection's results carry their threshold relative to their size and never any flags.
floating_point ProjectedValue(double value, double relativeThreshold) {
  // A value of 50 with a relative threshold of 0.01 gets the threshold 0.5.
  return floating_point(value, relativeThreshold * value, 0);
}

}  // namespace

// The slope is already per second, because the extrapolation multiplies it by seconds, so it needs
// no conversion.
InspectorRate LinearProjectionRate(LinearProjection const& projection) {
  return InspectorRate(ProjectedValue(projection.slope, projection.relativeThreshold));
}

// The intercept is the value of the trend at the start of 1970: slope 0.5 and intercept 10 give 60
// at 100 seconds after it.
floating_point LinearExtrapolation(moment const& time, Of, LinearProjection const& projection) {
  return ProjectedValue(Seconds(time) * projection.slope + projection.intercept,
                        projection.relativeThreshold);
}

// The intercept plays no part, since it cancels in the ratio of two extrapolations that lie an
// interval apart. An exponent of 0.01 over 100 seconds gives e, about 2.718; a negative interval
// gives the inverse factor.
floating_point ExponentialProjectionRate(time_interval const& interval, Of,
                                         ExponentialProjection const& projection) {
  double const seconds = static_cast<double>(interval.Value()) / 1000000.0;
  return ProjectedValue(std::exp(seconds * projection.exponent), projection.relativeThreshold);
}

// The intercept is added inside the exponential, so it is the natural logarithm of the value at
// the start of 1970, and an intercept of 0 means a value of 1 there.
floating_point ExponentialExtrapolation(moment const& time, Of, ExponentialProjection const& projection) {
  return ProjectedValue(std::exp(Seconds(time) * projection.exponent + projection.intercept),
                        projection.relativeThreshold);
}

floating_point LinearProjectionCorrelationCoefficient(LinearProjection const& projection) {
  return ProjectedValue(projection.correlation, projection.relativeThreshold);
}

floating_point ExponentialProjectionCorrelationCoefficient(ExponentialProjection const& projection) {
  return ProjectedValue(projection.correlation, projection.relativeThreshold);
}

namespace {

using fp = floating_point;
constexpr auto kRatePure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit.
Type<InspectorRate, NotFingerprintable> const rateType;
ComparableInspectorRegistration<InspectorRate> const rateComparable(kRatePure);
UnaryOperatorMinus<InspectorRate, InspectorRate> const rateNegation(kRatePure);
OperatorPlus<InspectorRate, InspectorRate, InspectorRate> const ratePlus(kRatePure);
BinaryOperatorMinus<InspectorRate, InspectorRate, InspectorRate> const rateMinus(kRatePure);
// The template arguments are the left operand, the right operand and the result. Each order of a
// product is a registration of its own, backed by its own overload above.
OperatorTimes<InspectorRate, fp, InspectorRate> const rateTimes(kRatePure);
OperatorTimes<fp, InspectorRate, InspectorRate> const timesRate(kRatePure);
OperatorDivide<InspectorRate, fp, InspectorRate> const rateDivide(kRatePure);
OperatorTimes<InspectorRate, time_interval, fp> const rateTimesInterval(kRatePure);
OperatorTimes<time_interval, InspectorRate, fp> const intervalTimesRate(kRatePure);
// Only an amount divided by an interval is registered, not an interval divided by an amount.
OperatorDivide<fp, time_interval, InspectorRate> const amountPerInterval(kRatePure);
Cast<InspectorRate, inspector_string> const rateAsString("string", asString, kRatePure);

Type<LinearProjection, NotFingerprintable> const linearProjectionType;
Type<ExponentialProjection, NotFingerprintable> const exponentialProjectionType;
Property<LinearProjection, InspectorRate> const linearRate("rate", "rates", LinearProjectionRate, kRatePure);
// The index type comes before the object type, matching the parameters of LinearExtrapolation.
PropertyByIndexOfObject<fp, moment, LinearProjection> const linearExtrapolation("extrapolation",
                                                                                "extrapolations",
                                                                                LinearExtrapolation, kRatePure);
Property<LinearProjection, fp> const linearCorrelation("correlation coefficient", "correlation coefficients",
                                                       LinearProjectionCorrelationCoefficient, kRatePure);
// Unlike the "rate" of a linear projection this one needs an interval as its index: exponential
// growth has a factor for a given length of time, not a constant amount per second.
PropertyByIndexOfObject<fp, time_interval, ExponentialProjection> const exponentialRate(
    "rate", "rates", ExponentialProjectionRate, kRatePure);
PropertyByIndexOfObject<fp, moment, ExponentialProjection> const exponentialExtrapolation(
    "extrapolation", "extrapolations", ExponentialExtrapolation, kRatePure);
Property<ExponentialProjection, fp> const exponentialCorrelation("correlation coefficient",
                                                                 "correlation coefficients",
                                                                 ExponentialProjectionCorrelationCoefficient,
                                                                 kRatePure);

}  // namespace
