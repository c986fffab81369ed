#pragma once
// "rate": an amount per second, a floating point the language keeps apart from plain numbers,
// so that a rate times a time interval is an amount again and an amount over an interval is a
// rate. "linear projection" and "exponential projection": fitted trends, whose results carry a
// threshold relative to their size and no exception flags.

#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"

class moment;
class time_interval;

class InspectorRate {
 public:
  InspectorRate() = default;
  explicit InspectorRate(floating_point perSecond) : m_perSecond(perSecond) {}

  floating_point const& PerSecond() const { return m_perSecond; }

  // "rate".
  static char const* TypeName();

 private:
  floating_point m_perSecond;
};

bool operator==(InspectorRate const& a, InspectorRate const& b);
bool operator<(InspectorRate const& a, InspectorRate const& b);
bool operator<=(InspectorRate const& a, InspectorRate const& b);
InspectorRate operator-(InspectorRate const& a);
InspectorRate operator+(InspectorRate const& a, InspectorRate const& b);
InspectorRate operator-(InspectorRate const& a, InspectorRate const& b);
InspectorRate operator*(InspectorRate const& a, floating_point const& b);
InspectorRate operator*(floating_point const& a, InspectorRate const& b);
InspectorRate operator/(InspectorRate const& a, floating_point const& b);
// The interval counts as its microseconds, an integer, with the floating-point operations of
// an integer operand: rate * microseconds / 1000000, and amount * 1000000 / microseconds (a
// zero-length interval divides by the integer 0).
floating_point operator*(InspectorRate const& rate, time_interval const& interval);
floating_point operator*(time_interval const& interval, InspectorRate const& rate);
InspectorRate operator/(floating_point const& amount, time_interval const& interval);

// The general text form of the amount, then " per second".
inspector_string asString(InspectorRate const& rate);

struct LinearProjection {
  double slope = 0;
  double intercept = 0;
  double correlation = 0;
  double relativeThreshold = 0;

  // "linear projection".
  static char const* TypeName();
};

struct ExponentialProjection {
  double exponent = 0;
  double intercept = 0;
  double correlation = 0;
  double relativeThreshold = 0;

  // "exponential projection".
  static char const* TypeName();
};

InspectorRate LinearProjectionRate(LinearProjection const& projection);
// The trend at the time, whose instant counts in seconds since 1970.
floating_point LinearExtrapolation(moment const& time, Of, LinearProjection const& projection);
floating_point LinearProjectionCorrelationCoefficient(LinearProjection const& projection);
// The growth factor over the interval.
floating_point ExponentialProjectionRate(time_interval const& interval, Of,
                                         ExponentialProjection const& projection);
floating_point ExponentialExtrapolation(moment const& time, Of, ExponentialProjection const& projection);
floating_point ExponentialProjectionCorrelationCoefficient(ExponentialProjection const& projection);
