#pragma once
// The "sum" of a plural time-interval expression, and timed values: a time range times an
// integer or a boolean, the form in which content states that a value held over a span of time.
// A timed value is a pair of the engine's tuple form whose type is named "timed( time range, T )";
// the agent's reports recognise result types beginning "timed(" as such values. Its two items are
// the operands of the "*" that made it, the range first whichever side it stood on.

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/InspectorTuple.h"
#include "Inspectors/Portable/Numbers/NumericAggregates.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Time/TimeRangeInspectors.h"

// Does nothing; a reference to it keeps this file's registrations in a program.
void LinkTimedValues();

// The state of one "sum": once the running total leaves the 64-bit range the sum has no value,
// even when later intervals would bring it back.
using time_interval_sum = checked_sum<time_interval>;

template <typename T>
class TimedValue : public InspectorTuple2<time_range, T> {
 public:
  TimedValue(time_range const& range, T const& value) : InspectorTuple2<time_range, T>(range, value) {}

  // "timed( time range, T )".
  static char const* TypeName() {
    static Immortal<std::string> name(std::string("timed") + InspectorTuple2<time_range, T>::TypeName());
    return name->c_str();
  }
};

TimedValue<integer> RangeTimesValue(time_range const& range, integer const& value);
TimedValue<integer> ValueTimesRange(integer const& value, time_range const& range);
TimedValue<boolean> RangeTimesValue(time_range const& range, boolean const& value);
TimedValue<boolean> ValueTimesRange(boolean const& value, time_range const& range);
