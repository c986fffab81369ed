#include "Core/Time.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {
// Seconds to whole microseconds, 0.5 microsecond added before truncation toward zero. Values
// beyond the 64-bit range saturate and NaN gives 0, so that no input makes the conversion
// undefined.
std::int64_t ScaledMicroseconds(double seconds) {
  double const scaled = seconds * 1'000'000.0 + 0.5;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

timespec ReadClock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return now;
}

// Microseconds since system start-up; it never goes back when the wall clock is set.
std::int64_t MonotonicMicroseconds() {
  timespec const now = ReadClock(CLOCK_MONOTONIC);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The machine's location record: only the offset from GMT and the daylight-saving flag are
// known here. tzset first, because the C library's localtime_r does not look for changed zone
// settings by itself, and the offset is to be read afresh on every call.
MachineLocationObject ReadLocation() {
  tzset();
  time_t const now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  MachineLocationObject location;
  location.SetSecondsFromGMT(static_cast<int>(local.tm_gmtoff));
  location.SetSavingDaylight(local.tm_isdst > 0);
  return location;
}
}  // namespace

double CFAbsoluteTimeGetCurrent() {
  timespec const now = ReadClock(CLOCK_REALTIME);
  // Subtracting the epoch in whole seconds first keeps the microseconds of the result exact.
  return static_cast<double>(static_cast<std::int64_t>(now.tv_sec) -
                             static_cast<std::int64_t>(kCFAbsoluteTimeIntervalSince1970)) +
         static_cast<double>(now.tv_nsec) / 1e9;
}

Instant CFAbsoluteTimeZero() {
  static constexpr Instant zero(
      static_cast<std::int64_t>(kCFAbsoluteTimeIntervalSince1970 * 1'000'000.0 + 0.5));
  return zero;
}

Instant CFAbsoluteTimeToInstant(double absoluteTime) {
  return CFAbsoluteTimeZero() + TimeInterval(ScaledMicroseconds(absoluteTime));
}

Instant Instant::Now() { return CFAbsoluteTimeToInstant(CFAbsoluteTimeGetCurrent()); }

double AsCFAbsoluteTime(Instant instant) {
  return static_cast<double>((instant - CFAbsoluteTimeZero()).Microseconds()) / 1'000'000.0;
}

double AsCFTimeInterval(TimeInterval interval) {
  return static_cast<double>(interval.Microseconds()) / 1'000'000.0;
}

TimeInterval CFTimeIntervalToTimeInterval(double seconds) {
  return TimeInterval(ScaledMicroseconds(seconds));
}

TimeMark TimeMark::Now() {
  // Two threads making the very first call together may both store a base; the readings are
  // microseconds apart, so whichever wins serves.
  static constexpr std::int64_t kNoBase = std::numeric_limits<std::int64_t>::min();
  static std::atomic<std::int64_t> base{kNoBase};
  std::int64_t const now = MonotonicMicroseconds();
  std::int64_t current = base.load(std::memory_order_relaxed);
  // Once the base is stored, a reading costs no locked exchange: timers take two per evaluation.
  if (current == kNoBase) {
    base.compare_exchange_strong(current, now, std::memory_order_relaxed);
    current = base.load(std::memory_order_relaxed);
  }
  return TimeMark(now - current);
}

MachineLocationObject MachineLocationObject::Read() { return ReadLocation(); }

MachineLocationObject const& MachineLocationObject::The() {
  static MachineLocationObject const location = ReadLocation();
  return location;
}

TimeZone TimeZone::Local() { return TimeZone(MachineLocationObject::Read().SecondsEastOfGMT()); }

void RefreshTimeZoneInfo() {
  tzset();
  time_t const zero = 0;
  tm discarded{};
  localtime_r(&zero, &discarded);
}
