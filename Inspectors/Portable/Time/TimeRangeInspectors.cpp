#include "Inspectors/Portable/Time/TimeRangeInspectors.h"

#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"

char const* time_range::TypeName() { return "time range"; }

bool operator==(time_range const& a, time_range const& b) {
  return a.Start() == b.Start() && a.End() == b.End();
}

bool operator<(time_range const& a, time_range const& b) {
  if (!(a.Start() == b.Start())) return a.Start() < b.Start();
  return a.End() < b.End();
}

namespace {

bool Contains(time_range const& range, moment const& time) {
  return range.Start() <= time && time <= range.End();
}

moment Earlier(moment const& a, moment const& b) { return b < a ? b : a; }
moment Later(moment const& a, moment const& b) { return a < b ? b : a; }

void RequireLength(time_interval const& length) {
  if (length < time_interval_zero()) throw NoSuchObject();
}

}  // namespace

moment StartOfTimeRange(time_range const& range) { return range.Start(); }
moment EndOfTimeRange(time_range const& range) { return range.End(); }
time_interval LengthOfTimeRange(time_range const& range) { return range.End() - range.Start(); }

time_range TimeRangeBefore(moment const& time, Of, time_range const& range) {
  if (!Contains(range, time)) throw NoSuchObject();
  return time_range(range.Start(), time);
}

time_range TimeRangeAfter(moment const& time, Of, time_range const& range) {
  if (!Contains(range, time)) throw NoSuchObject();
  return time_range(time, range.End());
}

time_range InitialTimeRange(time_interval const& length, Of, time_range const& range) {
  RequireLength(length);
  if (!(length < LengthOfTimeRange(range))) return range;
  return time_range(range.Start(), range.Start() + length);
}

time_range FinalTimeRange(time_interval const& length, Of, time_range const& range) {
  RequireLength(length);
  if (!(length < LengthOfTimeRange(range))) return range;
  return time_range(range.End() - length, range.End());
}

inspector_string asString(time_range const& range) {
  inspector_string const start = asLocalString(range.Start());
  inspector_string const end = asLocalString(range.End());
  std::string text(start.Bytes().AsStringView());
  text += " to ";
  text += end.Bytes().AsStringView();
  return CalendarString(ConstData(std::string_view(text)));
}

time_range RangeBetweenMoments(moment const& a, moment const& b) { return time_range(a, b); }
time_range RangeAfterMoment(moment const& time, time_interval const& interval) {
  return time_range(time, time + interval);
}
time_range RangeBeforeMoment(time_interval const& interval, moment const& time) {
  return time_range(time - interval, time);
}
time_range RangeFromRangeToMoment(time_range const& range, moment const& time) {
  return time_range(Earlier(range.Start(), time), Later(range.End(), time));
}
time_range RangeFromMomentToRange(moment const& time, time_range const& range) {
  return RangeFromRangeToMoment(range, time);
}
time_range RangeAroundRanges(time_range const& a, time_range const& b) {
  return time_range(Earlier(a.Start(), b.Start()), Later(a.End(), b.End()));
}
time_range operator+(time_range const& a, time_range const& b) { return RangeAroundRanges(a, b); }

time_range operator*(time_range const& a, time_range const& b) {
  if (a.End() < b.Start() || b.End() < a.Start()) throw NoSuchObject();
  return time_range(Later(a.Start(), b.Start()), Earlier(a.End(), b.End()));
}

boolean RangeContainsMoment(time_range const& range, moment const& time) {
  return boolean(Contains(range, time));
}
boolean RangeContainsRange(time_range const& outer, time_range const& inner) {
  return boolean(outer.Start() <= inner.Start() && inner.End() <= outer.End());
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_range const& range) {
  return fingerprinter << range.Start() << range.End();
}

namespace {

constexpr auto kPure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit. The text prints both ends in the
// local zone, so it records that dependency.
Type<time_range, Fingerprintable> const timeRangeType;
UniqueValuesInspectorRegistration<time_range> const timeRangeUniqueValues(kPure);
Property<time_range, moment> const startOfRange("start", "starts", StartOfTimeRange, kPure);
Property<time_range, moment> const endOfRange("end", "ends", EndOfTimeRange, kPure);
Property<time_range, time_interval> const lengthOfRange("length", "lengths", LengthOfTimeRange, kPure);
PropertyByIndexOfObject<time_range, moment, time_range> const rangeBefore("range before", "ranges before",
                                                                          TimeRangeBefore, kPure);
PropertyByIndexOfObject<time_range, moment, time_range> const rangeAfter("range after", "ranges after",
                                                                         TimeRangeAfter, kPure);
PropertyByIndexOfObject<time_range, time_interval, time_range> const initialPart("initial part",
                                                                                 "initial parts",
                                                                                 InitialTimeRange, kPure);
PropertyByIndexOfObject<time_range, time_interval, time_range> const finalPart("final part", "final parts",
                                                                               FinalTimeRange, kPure);
Cast<time_range, inspector_string> const rangeAsString("string", asString, DependsOnTimeZoneDependency);
RelationEqual<time_range, time_range> const rangeEqual(kPure);
BinaryOperator<moment, moment, time_range> const momentAndMoment(BinaryOperatorID::Concatenate,
                                                                 RangeBetweenMoments, kPure);
BinaryOperator<moment, time_interval, time_range> const momentAndInterval(BinaryOperatorID::Concatenate,
                                                                          RangeAfterMoment, kPure);
BinaryOperator<time_interval, moment, time_range> const intervalAndMoment(BinaryOperatorID::Concatenate,
                                                                          RangeBeforeMoment, kPure);
BinaryOperator<time_range, moment, time_range> const rangeAndMoment(BinaryOperatorID::Concatenate,
                                                                    RangeFromRangeToMoment, kPure);
BinaryOperator<moment, time_range, time_range> const momentAndRange(BinaryOperatorID::Concatenate,
                                                                    RangeFromMomentToRange, kPure);
BinaryOperator<time_range, time_range, time_range> const rangeAndRange(BinaryOperatorID::Concatenate,
                                                                       RangeAroundRanges, kPure);
OperatorPlus<time_range, time_range, time_range> const rangePlusRange(kPure);
OperatorTimes<time_range, time_range, time_range> const rangeIntersection(kPure);
BinaryOperator<time_range, moment, boolean> const rangeContainsTime(BinaryOperatorID::Contains,
                                                                    RangeContainsMoment, kPure);
BinaryOperator<time_range, time_range, boolean> const rangeContainsRange(BinaryOperatorID::Contains,
                                                                         RangeContainsRange, kPure);

}  // namespace
