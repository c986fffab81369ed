#pragma once
// "rate": an amount per second, a floating point the language keeps apart from plain numbers.
// "linear projection" and "exponential projection": fitted trends, whose results carry a
// threshold relative to their size and no exception flags.

#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"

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
floating_point LinearProjectionCorrelationCoefficient(LinearProjection const& projection);
floating_point ExponentialProjectionCorrelationCoefficient(ExponentialProjection const& projection);
