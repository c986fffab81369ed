/*
 * Gives the language its time intervals, signed counts of microseconds: the named units,
 * arithmetic, and conversion from and to text. Arithmetic passes through the language's checked
 * integer operations and has no value when the result does not fit, while reading text saturates
 * at the ends of the range instead. The units build on one another from kSecond and kDay, and the
 * time inspectors use them as well. The static objects at the end register the functions with the
 * engine under their phrases.
 */
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

#include <cstdint>
#include <limits>

#include "Core/Parsing/IntervalText.h"
#include "Inspectors/Portable/Engine/BuiltIn/CheckedArithmetic.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* time_interval::TypeName() { return "time interval"; }

namespace {

// Taken from the core TimeInterval so that the units here and the core type count in the same
// measure.
constexpr std::int64_t kSecond = TimeInterval::kMicrosecondsPerSecond;
// 86,400,000,000 microseconds, too many for 32 bits, so the 64-bit type is needed. A day is a
// fixed length here: changes of a zone's offset do not stretch or shorten it.
constexpr std::int64_t kDay = 86'400 * kSecond;

// Count and Interval carry a value into integer and back without changing it. Work done between
// the two follows integer's rules, so a new operator should use them rather than compute on
// Value() directly.
integer Count(time_interval const& value) { return integer(value.Value()); }
time_interval Interval(integer const& count) { return time_interval(count.Value()); }

}  // namespace

// The units are functions, not constants, because the registrations below take a function to call
// for each phrase.
time_interval microsecond_of() { return time_interval(1); }
time_interval millisecond_of() { return time_interval(1'000); }
time_interval second_of() { return time_interval(kSecond); }
time_interval minute_of() { return time_interval(60 * kSecond); }
time_interval hour_of() { return time_interval(3'600 * kSecond); }
time_interval day_of() { return time_interval(kDay); }
time_interval week_of() { return time_interval(7 * kDay); }
// The top of the 64-bit count, roughly 292,000 years. Adding even one microsecond to it has no
// value.
time_interval greatest_time_interval_of() { return time_interval(std::numeric_limits<std::int64_t>::max()); }
// Its magnitude is one more than the greatest interval's, so neither its negation nor its absolute
// value can be held, and both throw.
time_interval least_time_interval_of() { return time_interval(std::numeric_limits<std::int64_t>::min()); }
time_interval time_interval_zero() { return time_interval(); }

// Every operation is the integer one on the counts, so the two types cannot drift apart in
// their rules for overflow, rounding and division by zero.
time_interval operator-(time_interval const& a) { return Interval(-Count(a)); }
time_interval operator+(time_interval const& a, time_interval const& b) { return CheckedSum(a, b); }
time_interval operator-(time_interval const& a, time_interval const& b) { return CheckedDifference(a, b); }
time_interval operator*(time_interval const& a, integer const& factor) { return Interval(Count(a) * factor); }
time_interval operator*(integer const& factor, time_interval const& a) { return Interval(factor * Count(a)); }
// The units cancel, leaving a plain integer rounded toward minus infinity: 90 seconds / minute is
// 1, and -90 seconds / minute is -2. A zero interval as divisor has no value.
integer operator/(time_interval const& a, time_interval const& b) { return Count(a) / Count(b); }
time_interval operator/(time_interval const& a, integer const& divisor) {
  // The quotient is floored to a whole microsecond: an hour / 7 is 514,285,714 microseconds, and
  // -1 microsecond / 2 is -1 microsecond, not zero.
  return Interval(Count(a) / divisor);
}
// Goes with the floored quotient: -90 seconds mod minute is 30 seconds, since -2 minutes plus 30
// seconds is -90 seconds. For a positive divisor the result is thus never negative.
time_interval operator%(time_interval const& a, time_interval const& b) {
  return Interval(Count(a) % Count(b));
}
time_interval absolute_value_of(time_interval const& value) {
  // Not a recursion: Count yields an integer, so the call picks integer's overload of the same
  // name.
  return Interval(absolute_value_of(Count(value)));
}

inspector_string asString(time_interval const& value) {
  // The text is kept in a local object because the reference built from it below points into that
  // object's bytes.
  ConstDataOfCapacity<33> const text = IntervalToText(value.AsTimeInterval());
  // The text is ASCII, so it is in normal form as it stands.
  return inspector_string(UStringRef<UTF8>(text.begin(), text.end()));
}

time_interval time_interval_of(inspector_string const& text) {
  // The reader keeps the value exact and saturates at the ends of the range itself, so no
  // conversion here can leave the count's range.
  NullOr<TimeInterval> const interval = TryTextToInterval(text.Bytes());
  // Null means that the text is no interval at all. One that is well formed but too large is not a
  // failure: it arrives here as the greatest or least interval.
  if (interval.IsNull()) throw NoSuchObject();
  return time_interval(*interval);
}

// The cast's way in; it forwards to the phrase's reader, so both accept the same texts.
time_interval StringToTimeInterval(inspector_string const& text) { return time_interval_of(text); }

// Fingerprints the bare count, so equal lengths match however they were written: 60 seconds and 1
// minute give the same result.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_interval const& value) {
  return fingerprinter << Count(value);
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<time_interval, Fingerprintable> const timeIntervalType;
// Comparison is by signed count, not by length: -1 week is less than 1 microsecond.
ComparableInspectorRegistration<time_interval> const timeIntervalComparable(DependsOnlyOnParameters);
GlobalProperty<time_interval> const microsecond("microsecond", "microseconds", microsecond_of,
                                                DependsOnlyOnParameters);
GlobalProperty<time_interval> const millisecond("millisecond", "milliseconds", millisecond_of,
                                                DependsOnlyOnParameters);
GlobalProperty<time_interval> const second("second", "seconds", second_of, DependsOnlyOnParameters);
GlobalProperty<time_interval> const minute("minute", "minutes", minute_of, DependsOnlyOnParameters);
GlobalProperty<time_interval> const hour("hour", "hours", hour_of, DependsOnlyOnParameters);
GlobalProperty<time_interval> const day("day", "days", day_of, DependsOnlyOnParameters);
GlobalProperty<time_interval> const week("week", "weeks", week_of, DependsOnlyOnParameters);
GlobalProperty<time_interval> const greatestTimeInterval("greatest time interval", "greatest time intervals",
                                                         greatest_time_interval_of, DependsOnlyOnParameters);
GlobalProperty<time_interval> const leastTimeInterval("least time interval", "least time intervals",
                                                      least_time_interval_of, DependsOnlyOnParameters);
// Unlike the unit words, which stand alone, this is a property of an existing interval, hence the
// extra type argument for the object.
Property<time_interval, time_interval> const absoluteValue("absolute value", "absolute values",
                                                           absolute_value_of, DependsOnlyOnParameters);
NamedGlobalProperty<time_interval> const timeIntervalOfText("time interval", "time intervals",
                                                            time_interval_of, DependsOnlyOnParameters);
Cast<inspector_string, time_interval> const stringAsTimeInterval("time interval", StringToTimeInterval,
                                                                 DependsOnlyOnParameters);
Cast<time_interval, inspector_string> const timeIntervalAsString("string", asString, DependsOnlyOnParameters);
UnaryOperatorMinus<time_interval, time_interval> const negation(DependsOnlyOnParameters);
OperatorPlus<time_interval, time_interval, time_interval> const sum(DependsOnlyOnParameters);
BinaryOperatorMinus<time_interval, time_interval, time_interval> const difference(DependsOnlyOnParameters);
// An interval can be scaled by an integer from either side; no product of two intervals is
// registered.
OperatorTimes<time_interval, integer, time_interval> const product(DependsOnlyOnParameters);
OperatorTimes<integer, time_interval, time_interval> const factorFirstProduct(DependsOnlyOnParameters);
// The right operand selects the division: an interval gives a ratio as an integer, an integer
// gives a shorter interval. The last type argument names the result.
OperatorDivide<time_interval, time_interval, integer> const ratio(DependsOnlyOnParameters);
OperatorDivide<time_interval, integer, time_interval> const quotient(DependsOnlyOnParameters);
OperatorModulo<time_interval, time_interval, time_interval> const remainder(DependsOnlyOnParameters);

}  // namespace
