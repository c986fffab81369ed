#pragma once
// The vocabulary of paced uploads: a bandwidth in bytes per microsecond, time debt (a fixed
// part waited off in full and a decaying part), the requester's throttle settings, the two
// interfaces between the throttle and its pricing policy, and the clock they read, which tests
// replace. Every figure here may come from a requester: arithmetic saturates instead of
// overflowing, and a division by a bandwidth that is not positive gives the largest interval.

#include <cstdint>
#include <limits>

#include "Core/Time.h"

namespace throttle_detail {
// a + b, held to the signed 64-bit range.
inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return sum;
}
inline std::int64_t SaturatingSubtract(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return difference;
}
// A floating-point count truncated toward zero and held to the signed 64-bit range (NaN is 0).
std::int64_t ClampToInt64(double value);
}  // namespace throttle_detail

class Bandwidth {
 public:
  constexpr Bandwidth() = default;
  // Bytes over an interval; an interval of 0 counts as one microsecond.
  Bandwidth(std::uint64_t bytes, TimeInterval interval);
  static Bandwidth FromBytesPerMicrosecond(double rate) {
    Bandwidth b;
    b.m_bytesPerMicrosecond = rate;
    return b;
  }
  static Bandwidth FromBytesPerSecond(double rate) { return FromBytesPerMicrosecond(rate / 1e6); }

  double BytesPerMicrosecond() const { return m_bytesPerMicrosecond; }
  double BytesPerSecond() const { return m_bytesPerMicrosecond * 1e6; }

  friend bool operator<(Bandwidth a, Bandwidth b) { return a.m_bytesPerMicrosecond < b.m_bytesPerMicrosecond; }
  friend bool operator>(Bandwidth a, Bandwidth b) { return b < a; }
  friend bool operator==(Bandwidth a, Bandwidth b) { return a.m_bytesPerMicrosecond == b.m_bytesPerMicrosecond; }
  friend Bandwidth operator*(Bandwidth a, double factor) { return FromBytesPerMicrosecond(a.m_bytesPerMicrosecond * factor); }

 private:
  double m_bytesPerMicrosecond = 0;
};

// The bytes that pass in the interval, truncated (0 for a negative product).
std::uint64_t operator*(Bandwidth bandwidth, TimeInterval interval);
// The time the bytes take, truncated; the largest interval when the bandwidth is not positive.
TimeInterval operator/(std::uint64_t bytes, Bandwidth bandwidth);

struct TimeDebt {
  std::int64_t fixed = 0;
  std::int64_t decaying = 0;

  TimeDebt& operator+=(TimeDebt const& other) {
    fixed = throttle_detail::SaturatingAdd(fixed, other.fixed);
    decaying = throttle_detail::SaturatingAdd(decaying, other.decaying);
    return *this;
  }
  friend TimeDebt operator+(TimeDebt a, TimeDebt const& b) { return a += b; }
  friend bool operator==(TimeDebt const&, TimeDebt const&) = default;
};

struct DynamicThrottleSettings {
  bool enabled = false;
  std::uint64_t maximum = 0;  // bytes per second
  std::uint64_t minimum = 0;  // bytes per second
  std::uint8_t percentage = 0;
};

class DataThrottle {
 public:
  virtual ~DataThrottle() = default;
  virtual void StartThrottle() = 0;
  virtual TimeMark TimeForBurst() = 0;
  virtual std::uint64_t SizeOfBurst() = 0;
  virtual void RecordBurst(TimeMark mark, std::uint64_t sent, std::uint64_t offered) = 0;
  virtual void StopThrottle() = 0;
};

class TimeDebtPolicy {
 public:
  virtual ~TimeDebtPolicy() = default;
  virtual void StartDebt() = 0;
  virtual TimeDebt DebtIncurred(TimeMark mark, std::uint64_t sent, std::uint64_t offered) = 0;
  virtual void EndDebt() = 0;
};

// Where the throttle and its policy read the time.
class ThrottleClock {
 public:
  virtual ~ThrottleClock() = default;
  virtual TimeMark Now() = 0;
  // The process's monotonic clock.
  static ThrottleClock& System();
};
