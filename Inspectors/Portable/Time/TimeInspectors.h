#pragma once
// moment: the language's "time", an absolute instant as a signed count of microseconds since
// 1970-01-01 00:00:00 UTC, the core Instant's representation. Inspectors that hand timestamps to
// the language convert with AsMoment. Text is the mail-header form
// "Sun, 13 Dec 2026 01:55:02 +0000"; the local form applies the machine's offset now to every
// time, whatever its date.

#include <cstdint>

#include "Core/Time.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

class Fingerprinter;
class inspector_string;

class moment {
 public:
  constexpr moment() = default;
  constexpr explicit moment(std::int64_t microsecondsSince1970) : m_microseconds(microsecondsSince1970) {}

  constexpr std::int64_t Value() const { return m_microseconds; }

  // "time".
  static char const* TypeName();

 private:
  std::int64_t m_microseconds = 0;
};

constexpr bool operator==(moment const& a, moment const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(moment const& a, moment const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(moment const& a, moment const& b) { return a.Value() <= b.Value(); }

constexpr moment AsMoment(Instant instant) { return moment(instant.Microseconds()); }
constexpr Instant AsInstant(moment const& time) { return Instant(time.Value()); }

// The clock, read on every call.
moment moment_now();
// Replaces the clock "now" reads (null: the system clock) and answers the one it replaced; for
// tests that evaluate at a moment of their choosing.
using NowClock = Instant (*)();
NowClock SetNowClock(NowClock clock);
moment january_1_1970();
moment january_1_1904_GMT();
// Local midnight of 1904-01-01 under the machine's offset now.
moment january_1_1904_Local();

// A time text. time_of wants the text to name its zone; local_time_of and universal_time_of take
// a text without one as a wall-clock reading in the local zone or in UTC. Each throws
// NoSuchObject for any text that fails, for a date or time of day that does not exist, and for
// a weekday that is not the date's.
moment time_of(inspector_string const& text);
moment local_time_of(inspector_string const& text);
moment universal_time_of(inspector_string const& text);
moment asTime(inspector_string const& text);
moment asLocalTime(inspector_string const& text);
moment asUniversalTime(inspector_string const& text);

// The time text in the local zone (asString is the same) or in UTC; the microseconds are
// dropped. NoSuchObject for a time whose reading falls before year 0.
inspector_string asLocalString(moment const& time);
inspector_string asUniversalString(moment const& time);
inspector_string asString(moment const& time);

// Each throws NoSuchObject when the count cannot hold the result.
moment operator+(moment const& time, time_interval const& interval);
moment operator+(time_interval const& interval, moment const& time);
moment operator-(moment const& time, time_interval const& interval);
time_interval operator-(moment const& a, moment const& b);

Fingerprinter& operator<<(Fingerprinter& fingerprinter, moment const& time);
