/*
 * Turns byte counts and intervals into rates and back in double arithmetic, and tests a result
 * against the integer range before casting it, since casting a double that does not fit its
 * integer type is undefined behaviour.
 */
#include "Universe/HTTP/Throttle/ThrottleTypes.h"

#include <cmath>

namespace throttle_detail {

std::int64_t ClampToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is the first double past the range.
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace throttle_detail

Bandwidth::Bandwidth(std::uint64_t bytes, TimeInterval interval) {
  std::int64_t const microseconds = interval.Microseconds() == 0 ? 1 : interval.Microseconds();
  m_bytesPerMicrosecond = double(bytes) / double(microseconds);
}

std::uint64_t operator*(Bandwidth bandwidth, TimeInterval interval) {
  double const bytes = bandwidth.BytesPerMicrosecond() * double(interval.Microseconds());
  // The negated test also catches NaN, for which every ordered comparison is false, such as an
  // infinite rate times an empty interval.
  if (!(bytes > 0)) return 0;
  if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

TimeInterval operator/(std::uint64_t bytes, Bandwidth bandwidth) {
  if (!(bandwidth.BytesPerMicrosecond() > 0)) return TimeInterval(std::numeric_limits<std::int64_t>::max());
  return TimeInterval(throttle_detail::ClampToInt64(double(bytes) / bandwidth.BytesPerMicrosecond()));
}

namespace {

class SystemClock : public ThrottleClock {
 public:
  TimeMark Now() override { return TimeMark::Now(); }
};

}  // namespace

// The clock is built once, on the first call, even when several threads make that call together.
ThrottleClock& ThrottleClock::System() {
  static SystemClock clock;
  return clock;
}
