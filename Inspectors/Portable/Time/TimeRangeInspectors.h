#pragma once
// time_range: a closed span between two times, start never after end; a range of one instant
// is allowed and contains that instant. Every range is made through the constructor, which
// orders its two times, so no range is ever reversed.

#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

class Fingerprinter;
class boolean;
class inspector_string;
struct Of;

class time_range {
 public:
  time_range() = default;
  // In either order.
  time_range(moment a, moment b) : m_start(b < a ? b : a), m_end(b < a ? a : b) {}

  moment Start() const { return m_start; }
  moment End() const { return m_end; }

  // "time range".
  static char const* TypeName();

 private:
  moment m_start;
  moment m_end;
};

bool operator==(time_range const& a, time_range const& b);
// Only to sort unique values: by start, then end. The language has no "<" of ranges.
bool operator<(time_range const& a, time_range const& b);

moment StartOfTimeRange(time_range const& range);
moment EndOfTimeRange(time_range const& range);
// NoSuchObject when end minus start overflows.
time_interval LengthOfTimeRange(time_range const& range);
// Cut at a time: NoSuchObject when the range does not contain it.
time_range TimeRangeBefore(moment const& time, Of, time_range const& range);
time_range TimeRangeAfter(moment const& time, Of, time_range const& range);
// The first or last stretch of the given length, or the whole range when it is no longer;
// NoSuchObject for a negative length.
time_range InitialTimeRange(time_interval const& length, Of, time_range const& range);
time_range FinalTimeRange(time_interval const& length, Of, time_range const& range);

// Both ends as time texts in the local zone, joined by " to ".
inspector_string asString(time_range const& range);

time_range RangeBetweenMoments(moment const& a, moment const& b);
// The time and the time plus the interval; NoSuchObject on overflow.
time_range RangeAfterMoment(moment const& time, time_interval const& interval);
// The time minus the interval and the time; NoSuchObject on overflow.
time_range RangeBeforeMoment(time_interval const& interval, moment const& time);
// The smallest range covering both operands.
time_range RangeFromRangeToMoment(time_range const& range, moment const& time);
time_range RangeFromMomentToRange(moment const& time, time_range const& range);
time_range RangeAroundRanges(time_range const& a, time_range const& b);
time_range operator+(time_range const& a, time_range const& b);
// The intersection; ranges that touch meet in one instant, and ranges apart have none
// (NoSuchObject).
time_range operator*(time_range const& a, time_range const& b);
// Both ends included.
boolean RangeContainsMoment(time_range const& range, moment const& time);
boolean RangeContainsRange(time_range const& outer, time_range const& inner);

Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_range const& range);
