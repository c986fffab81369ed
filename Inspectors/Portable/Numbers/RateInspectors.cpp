#include "Inspectors/Portable/Numbers/RateInspectors.h"

#include <string>

#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Text/StringInspectors.h"

char const* InspectorRate::TypeName() { return "rate"; }
char const* LinearProjection::TypeName() { return "linear projection"; }
char const* ExponentialProjection::TypeName() { return "exponential projection"; }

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

InspectorRate operator*(InspectorRate const& a, floating_point const& b) {
  return InspectorRate(a.PerSecond() * b);
}
InspectorRate operator*(floating_point const& a, InspectorRate const& b) {
  return InspectorRate(a * b.PerSecond());
}
InspectorRate operator/(InspectorRate const& a, floating_point const& b) {
  return InspectorRate(a.PerSecond() / b);
}

inspector_string asString(InspectorRate const& rate) {
  std::string text(asString(rate.PerSecond()).Bytes().AsStringView());
  text += " per second";
  ConstData const bytes{std::string_view(text)};
  return inspector_string(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

namespace {

// A projection's results carry their threshold relative to their size and never any flags.
floating_point ProjectedValue(double value, double relativeThreshold) {
  return floating_point(value, relativeThreshold * value, 0);
}

}  // namespace

InspectorRate LinearProjectionRate(LinearProjection const& projection) {
  return InspectorRate(ProjectedValue(projection.slope, projection.relativeThreshold));
}

floating_point LinearProjectionCorrelationCoefficient(LinearProjection const& projection) {
  return ProjectedValue(projection.correlation, projection.relativeThreshold);
}

floating_point ExponentialProjectionCorrelationCoefficient(ExponentialProjection const& projection) {
  return ProjectedValue(projection.correlation, projection.relativeThreshold);
}

namespace {

using fp = floating_point;
constexpr auto kPure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit.
Type<InspectorRate, NotFingerprintable> const rateType;
ComparableInspectorRegistration<InspectorRate> const rateComparable(kPure);
UnaryOperatorMinus<InspectorRate, InspectorRate> const rateNegation(kPure);
OperatorPlus<InspectorRate, InspectorRate, InspectorRate> const ratePlus(kPure);
BinaryOperatorMinus<InspectorRate, InspectorRate, InspectorRate> const rateMinus(kPure);
OperatorTimes<InspectorRate, fp, InspectorRate> const rateTimes(kPure);
OperatorTimes<fp, InspectorRate, InspectorRate> const timesRate(kPure);
OperatorDivide<InspectorRate, fp, InspectorRate> const rateDivide(kPure);
Cast<InspectorRate, inspector_string> const rateAsString("string", asString, kPure);

Type<LinearProjection, NotFingerprintable> const linearProjectionType;
Type<ExponentialProjection, NotFingerprintable> const exponentialProjectionType;
Property<LinearProjection, InspectorRate> const linearRate("rate", "rates", LinearProjectionRate, kPure);
Property<LinearProjection, fp> const linearCorrelation("correlation coefficient", "correlation coefficients",
                                                       LinearProjectionCorrelationCoefficient, kPure);
Property<ExponentialProjection, fp> const exponentialCorrelation("correlation coefficient",
                                                                 "correlation coefficients",
                                                                 ExponentialProjectionCorrelationCoefficient,
                                                                 kPure);

}  // namespace
