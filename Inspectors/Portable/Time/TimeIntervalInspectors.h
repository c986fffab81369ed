#pragma once
// time_interval: the language's signed durations, a count of microseconds as the core
// TimeInterval holds it. The arithmetic is the language's integer arithmetic: a result that the
// count cannot hold throws NoSuchObject instead of wrapping, and the quotients are floored.
// The calendar types move by these values, so the operations here are for them to call too.

#include <cstdint>

#include "Core/Time.h"

class Fingerprinter;
class integer;
class inspector_string;

class time_interval {
 public:
  constexpr time_interval() = default;
  constexpr explicit time_interval(std::int64_t microseconds) : m_microseconds(microseconds) {}
  constexpr explicit time_interval(TimeInterval interval) : m_microseconds(interval.Microseconds()) {}

  constexpr std::int64_t Value() const { return m_microseconds; }
  constexpr TimeInterval AsTimeInterval() const { return TimeInterval(m_microseconds); }

  // "time interval".
  static char const* TypeName();

 private:
  std::int64_t m_microseconds = 0;
};

constexpr bool operator==(time_interval const& a, time_interval const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(time_interval const& a, time_interval const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(time_interval const& a, time_interval const& b) { return a.Value() <= b.Value(); }

// The units; a day is always 24 hours.
time_interval microsecond_of();
time_interval millisecond_of();
time_interval second_of();
time_interval minute_of();
time_interval hour_of();
time_interval day_of();
time_interval week_of();
time_interval greatest_time_interval_of();
time_interval least_time_interval_of();
time_interval time_interval_zero();

// Each throws NoSuchObject where the integer operation of the same operands would: on overflow,
// for a zero divisor, and for the least interval negated or divided by -1.
time_interval operator-(time_interval const& a);
time_interval operator+(time_interval const& a, time_interval const& b);
time_interval operator-(time_interval const& a, time_interval const& b);
time_interval operator*(time_interval const& a, integer const& factor);
time_interval operator*(integer const& factor, time_interval const& a);
// Floored: (-90 * second) / minute is -2.
integer operator/(time_interval const& a, time_interval const& b);
time_interval operator/(time_interval const& a, integer const& divisor);
// Floored remainder, zero or of the divisor's sign: (-90 * second) mod minute is 30 seconds.
time_interval operator%(time_interval const& a, time_interval const& b);
time_interval absolute_value_of(time_interval const& value);

// "1 day, 02:30:00", "-00:00:01.500", "3 days", "00:00:00".
inspector_string asString(time_interval const& value);
// An optional sign, then "N day(s)", "H:M:S" or both joined by a comma, numbers with an optional
// fraction; a value beyond the count's range is the greatest or least interval. NoSuchObject for
// any other text.
time_interval time_interval_of(inspector_string const& text);
time_interval StringToTimeInterval(inspector_string const& text);

// The count, as an integer of the same value is fingerprinted.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_interval const& value);
