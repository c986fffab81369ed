#pragma once
// time_of_day: a clock reading within one day, without date or zone, held as the time since
// midnight. Moving it by an interval wraps around midnight either way, so every value lies in
// [midnight, next midnight); a value may hold a fraction of a second, which the text and the
// whole-second fields drop.

#include <cstdint>

#include "Core/Calendar.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

class Fingerprinter;
class integer;
class inspector_string;

class time_of_day {
 public:
  constexpr time_of_day() = default;
  // Taken modulo one day, floored: a negative interval counts back from midnight.
  explicit time_of_day(time_interval sinceMidnight);

  constexpr time_interval SinceMidnight() const { return m_sinceMidnight; }

  // "time of day".
  static char const* TypeName();

 private:
  time_interval m_sinceMidnight;
};

constexpr bool operator==(time_of_day const& a, time_of_day const& b) {
  return a.SinceMidnight() == b.SinceMidnight();
}
constexpr bool operator<(time_of_day const& a, time_of_day const& b) {
  return a.SinceMidnight() < b.SinceMidnight();
}
constexpr bool operator<=(time_of_day const& a, time_of_day const& b) {
  return a.SinceMidnight() <= b.SinceMidnight();
}

// The core's whole-second form and back: the fraction of a second is dropped.
TimeOfDay AsTimeOfDay(time_of_day const& time);
time_of_day AsTime_of_day(TimeOfDay const& time);

time_of_day Midnight();
time_of_day Noon();

integer HourOfDay(time_of_day const& time);
integer MinuteOfHour(time_of_day const& time);
integer SecondOfMinute(time_of_day const& time);
inspector_string TwoDigitHour(time_of_day const& time);
inspector_string TwoDigitMinute(time_of_day const& time);
inspector_string TwoDigitSecond(time_of_day const& time);
// The number in decimal, with a leading zero below 10: "07", "12", "123".
inspector_string TwoDigits(integer const& value);

// "h:mm" or "hh:mm", optionally ":ss"; NoSuchObject for any other text and for a reading that
// does not exist (24:00, 23:60).
time_of_day StringAsTimeOfDay(inspector_string const& text);
// "07:05:09".
inspector_string TimeOfDayAsString(time_of_day const& time);

// Each wraps around midnight; NoSuchObject only when the intermediate sum overflows. A time of
// day minus a time of day is the forward distance from the right one to the left one.
time_of_day operator+(time_of_day const& time, time_interval const& interval);
time_of_day operator+(time_interval const& interval, time_of_day const& time);
time_of_day operator-(time_of_day const& time, time_interval const& interval);
time_interval operator-(time_of_day const& a, time_of_day const& b);

Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_of_day const& time);
