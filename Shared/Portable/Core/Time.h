#pragma once
// The clock layer: absolute time (Instant) and durations (TimeInterval) as whole microseconds,
// the monotonic clock (TimeMark), fixed zone offsets (TimeZone) and the conversions to and from
// CoreFoundation absolute time (seconds since 2001-01-01 00:00:00 UTC, as a double).
//
// Times cross every boundary of the system as an Instant. Arithmetic on instants and intervals
// wraps around in two's complement instead of overflowing: the never instant (the most negative
// count) takes part in ordinary schedule arithmetic, and a wrapped sum must stay defined.

#include <compare>
#include <cstdint>

namespace zln_detail {
constexpr std::int64_t WrappingAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t WrappingSubtract(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t WrappingMultiply(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
}  // namespace zln_detail

// A signed count of microseconds.
class TimeInterval {
 public:
  static constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

  constexpr TimeInterval() = default;
  constexpr explicit TimeInterval(std::int64_t microseconds) : m_microseconds(microseconds) {}

  static constexpr TimeInterval FromMilliseconds(std::int64_t milliseconds) {
    return TimeInterval(zln_detail::WrappingMultiply(milliseconds, 1000));
  }
  static constexpr TimeInterval FromSeconds(std::int64_t seconds) {
    return TimeInterval(zln_detail::WrappingMultiply(seconds, kMicrosecondsPerSecond));
  }

  constexpr std::int64_t Microseconds() const { return m_microseconds; }

  friend constexpr auto operator<=>(TimeInterval, TimeInterval) = default;

  constexpr TimeInterval operator-() const {
    return TimeInterval(zln_detail::WrappingSubtract(0, m_microseconds));
  }
  friend constexpr TimeInterval operator+(TimeInterval a, TimeInterval b) {
    return TimeInterval(zln_detail::WrappingAdd(a.m_microseconds, b.m_microseconds));
  }
  friend constexpr TimeInterval operator-(TimeInterval a, TimeInterval b) {
    return TimeInterval(zln_detail::WrappingSubtract(a.m_microseconds, b.m_microseconds));
  }
  friend constexpr TimeInterval operator*(TimeInterval a, std::int64_t factor) {
    return TimeInterval(zln_detail::WrappingMultiply(a.m_microseconds, factor));
  }
  friend constexpr TimeInterval operator*(std::int64_t factor, TimeInterval a) { return a * factor; }
  // Truncated toward zero. The divisor must not be 0, and the never count not divided by -1.
  friend constexpr TimeInterval operator/(TimeInterval a, std::int64_t divisor) {
    return TimeInterval(a.m_microseconds / divisor);
  }
  friend constexpr std::int64_t operator/(TimeInterval a, TimeInterval b) {
    return a.m_microseconds / b.m_microseconds;
  }
  friend constexpr TimeInterval operator%(TimeInterval a, TimeInterval b) {
    return TimeInterval(a.m_microseconds % b.m_microseconds);
  }

  constexpr TimeInterval& operator+=(TimeInterval other) { return *this = *this + other; }
  constexpr TimeInterval& operator-=(TimeInterval other) { return *this = *this - other; }

 private:
  std::int64_t m_microseconds = 0;
};

// A signed count of microseconds since 1970-01-01 00:00:00 UTC.
class Instant {
 public:
  constexpr Instant() = default;
  constexpr explicit Instant(std::int64_t microsecondsSince1970) : m_microseconds(microsecondsSince1970) {}

  // The instant of a try that never happened: earlier than every other instant.
  static constexpr Instant Never() { return Instant(INT64_MIN); }

  // The current time of the system clock, to the nearest microsecond.
  static Instant Now();

  constexpr std::int64_t Microseconds() const { return m_microseconds; }
  constexpr bool IsNever() const { return m_microseconds == INT64_MIN; }

  friend constexpr auto operator<=>(Instant, Instant) = default;

  friend constexpr Instant operator+(Instant a, TimeInterval b) {
    return Instant(zln_detail::WrappingAdd(a.m_microseconds, b.Microseconds()));
  }
  friend constexpr Instant operator+(TimeInterval a, Instant b) { return b + a; }
  friend constexpr Instant operator-(Instant a, TimeInterval b) {
    return Instant(zln_detail::WrappingSubtract(a.m_microseconds, b.Microseconds()));
  }
  friend constexpr TimeInterval operator-(Instant a, Instant b) {
    return TimeInterval(zln_detail::WrappingSubtract(a.m_microseconds, b.m_microseconds));
  }

  constexpr Instant& operator+=(TimeInterval other) { return *this = *this + other; }
  constexpr Instant& operator-=(TimeInterval other) { return *this = *this - other; }

 private:
  std::int64_t m_microseconds = 0;
};

// A signed count of microseconds on the monotonic clock since the first TimeMark::Now call of
// the process. Marks measure elapsed time only; they mean nothing across processes or restarts.
class TimeMark {
 public:
  constexpr TimeMark() = default;
  constexpr explicit TimeMark(std::int64_t microseconds) : m_microseconds(microseconds) {}

  static TimeMark Now();

  constexpr std::int64_t Microseconds() const { return m_microseconds; }

  friend constexpr auto operator<=>(TimeMark, TimeMark) = default;

  friend constexpr TimeMark operator+(TimeMark a, TimeInterval b) {
    return TimeMark(zln_detail::WrappingAdd(a.m_microseconds, b.Microseconds()));
  }
  friend constexpr TimeMark operator-(TimeMark a, TimeInterval b) {
    return TimeMark(zln_detail::WrappingSubtract(a.m_microseconds, b.Microseconds()));
  }
  friend constexpr TimeInterval operator-(TimeMark a, TimeMark b) {
    return TimeInterval(zln_detail::WrappingSubtract(a.m_microseconds, b.m_microseconds));
  }

 private:
  std::int64_t m_microseconds = 0;
};

// A fixed offset east of UTC, with no name and no daylight-saving rule. The two fields always
// agree: code that shifts clock readings uses secondsEast, code that makes an Instant uses offset.
struct TimeZone {
  constexpr TimeZone() = default;
  constexpr explicit TimeZone(std::int32_t secondsEastOfUTC)
      : secondsEast(secondsEastOfUTC), offset(TimeInterval::FromSeconds(secondsEastOfUTC)) {}

  // The machine's current offset, daylight saving included; read afresh on every call.
  static TimeZone Local();

  friend constexpr bool operator==(TimeZone const&, TimeZone const&) = default;

  std::int32_t secondsEast = 0;
  TimeInterval offset;
};

// Makes the C library reload the system's zone settings; called during start-up.
void RefreshTimeZoneInfo();

// The machine-location record: latitude and longitude (carried, never used), then a word of
// which the low 32 bits count: their low 24 bits are the signed offset from GMT in seconds,
// and the top bit of their high byte is the daylight-saving flag.
class MachineLocationObject {
 public:
  constexpr MachineLocationObject() = default;
  constexpr MachineLocationObject(std::int32_t latitude, std::int32_t longitude, std::int64_t gmtDelta)
      : m_latitude(latitude), m_longitude(longitude), m_gmtDelta(gmtDelta) {}

  // The record of the machine, read once on first use.
  static MachineLocationObject const& The();
  // The machine's record as it is now.
  static MachineLocationObject Read();

  constexpr std::int32_t Latitude() const { return m_latitude; }
  constexpr std::int32_t Longitude() const { return m_longitude; }
  constexpr std::int64_t GMTDelta() const { return m_gmtDelta; }

  constexpr std::int32_t SecondsEastOfGMT() const {
    std::uint32_t const low24 = Word() & 0x00FF'FFFFu;
    return static_cast<std::int32_t>(low24 ^ 0x0080'0000u) - 0x0080'0000;
  }
  constexpr bool SavingDaylight() const { return (Word() & kDaylightBit) != 0; }

  constexpr void SetSecondsFromGMT(int seconds) {
    SetWord((Word() & 0xFF00'0000u) | (static_cast<std::uint32_t>(seconds) & 0x00FF'FFFFu));
  }
  constexpr void SetSavingDaylight() { SetWord(Word() | kDaylightBit); }
  constexpr void ClearSavingDaylight() { SetWord(Word() & ~kDaylightBit); }
  constexpr void SetSavingDaylight(bool saving) { saving ? SetSavingDaylight() : ClearSavingDaylight(); }

 private:
  static constexpr std::uint32_t kDaylightBit = 0x8000'0000u;

  constexpr std::uint32_t Word() const { return static_cast<std::uint32_t>(m_gmtDelta); }
  // The 32-bit word goes back into the 64-bit field sign-extended, as the platform stores it.
  constexpr void SetWord(std::uint32_t word) { m_gmtDelta = static_cast<std::int32_t>(word); }

  std::int32_t m_latitude = 0;
  std::int32_t m_longitude = 0;
  std::int64_t m_gmtDelta = 0;
};

// CoreFoundation absolute time: seconds since 2001-01-01 00:00:00 UTC, as a double.
// kCFAbsoluteTimeIntervalSince1970 and CFAbsoluteTimeGetCurrent are this platform's own
// stand-ins for the CoreFoundation names.
constexpr double kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
double CFAbsoluteTimeGetCurrent();

// The Instant of CoreFoundation absolute time zero.
Instant CFAbsoluteTimeZero();
// Seconds to the nearest microsecond: 0.5 microsecond is added before truncation toward zero,
// whatever the sign, so -0.0000015 s gives -1 microsecond and 0.0000015 s gives 2.
Instant CFAbsoluteTimeToInstant(double absoluteTime);
double AsCFAbsoluteTime(Instant instant);
double AsCFTimeInterval(TimeInterval interval);
TimeInterval CFTimeIntervalToTimeInterval(double seconds);
