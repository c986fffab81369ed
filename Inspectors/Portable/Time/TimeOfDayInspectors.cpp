#include "Inspectors/Portable/Time/TimeOfDayInspectors.h"

#include <cstdint>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"

char const* time_of_day::TypeName() { return "time of day"; }

time_of_day::time_of_day(time_interval sinceMidnight) : m_sinceMidnight(sinceMidnight % day_of()) {}

namespace {

constexpr std::int64_t kSecond = TimeInterval::kMicrosecondsPerSecond;

}  // namespace

TimeOfDay AsTimeOfDay(time_of_day const& time) {
  // Never negative, so the quotient is already floored.
  auto const seconds = static_cast<std::uint32_t>(time.SinceMidnight().Value() / kSecond % 86'400);
  TimeOfDay result;
  result.hour = static_cast<std::uint8_t>(seconds / 3'600);
  result.minute = static_cast<std::uint8_t>(seconds / 60 % 60);
  result.second = static_cast<std::uint8_t>(seconds % 60);
  return result;
}

time_of_day AsTime_of_day(TimeOfDay const& time) {
  return time_of_day(time_interval(std::int64_t{time.SecondOfDay()} * kSecond));
}

time_of_day Midnight() { return time_of_day(); }
time_of_day Noon() { return time_of_day(hour_of() * integer(12)); }

integer HourOfDay(time_of_day const& time) { return time.SinceMidnight() / hour_of(); }
integer MinuteOfHour(time_of_day const& time) { return time.SinceMidnight() % hour_of() / minute_of(); }
integer SecondOfMinute(time_of_day const& time) { return time.SinceMidnight() % minute_of() / second_of(); }

inspector_string TwoDigits(integer const& value) {
  return CalendarString(MakeAsciiSignedDecimalNumeral64(value.Value(), 2));
}

inspector_string TwoDigitHour(time_of_day const& time) { return TwoDigits(HourOfDay(time)); }
inspector_string TwoDigitMinute(time_of_day const& time) { return TwoDigits(MinuteOfHour(time)); }
inspector_string TwoDigitSecond(time_of_day const& time) { return TwoDigits(SecondOfMinute(time)); }

time_of_day StringAsTimeOfDay(inspector_string const& text) {
  TimeOfDay reading;
  try {
    reading = TextToTimeOfDay(text.Ref());
  } catch (DebuggableException const&) {
    // Whatever is wrong with the text, the phrase has no value.
    throw NoSuchObject();
  }
  return AsTime_of_day(reading);
}

inspector_string TimeOfDayAsString(time_of_day const& time) {
  ConstDataOfCapacity<8> const text = TimeOfDayToText(AsTimeOfDay(time));
  return CalendarString(ConstData(text.begin(), text.end()));
}

time_of_day operator+(time_of_day const& time, time_interval const& interval) {
  return time_of_day(time.SinceMidnight() + interval);
}
time_of_day operator+(time_interval const& interval, time_of_day const& time) {
  return time_of_day(interval + time.SinceMidnight());
}
time_of_day operator-(time_of_day const& time, time_interval const& interval) {
  return time_of_day(time.SinceMidnight() - interval);
}
time_interval operator-(time_of_day const& a, time_of_day const& b) {
  return (a.SinceMidnight() - b.SinceMidnight()) % day_of();
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_of_day const& time) {
  return fingerprinter << time.SinceMidnight();
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<time_of_day, Fingerprintable> const timeOfDayType;
ComparableInspectorRegistration<time_of_day> const timeOfDayComparable(DependsOnlyOnParameters);
GlobalProperty<time_of_day> const midnight("midnight", "midnights", Midnight, DependsOnlyOnParameters);
GlobalProperty<time_of_day> const noon("noon", "noons", Noon, DependsOnlyOnParameters);
Property<time_of_day, integer> const hourOfDay("hour_of_day", "hours_of_day", HourOfDay,
                                               DependsOnlyOnParameters);
Property<time_of_day, integer> const minuteOfHour("minute_of_hour", "minutes_of_hour", MinuteOfHour,
                                                  DependsOnlyOnParameters);
Property<time_of_day, integer> const secondOfMinute("second_of_minute", "seconds_of_minute", SecondOfMinute,
                                                    DependsOnlyOnParameters);
Property<time_of_day, inspector_string> const twoDigitHour("two digit hour", "two digit hours", TwoDigitHour,
                                                           DependsOnlyOnParameters);
Property<time_of_day, inspector_string> const twoDigitMinute("two digit minute", "two digit minutes",
                                                             TwoDigitMinute, DependsOnlyOnParameters);
Property<time_of_day, inspector_string> const twoDigitSecond("two digit second", "two digit seconds",
                                                             TwoDigitSecond, DependsOnlyOnParameters);
NamedGlobalProperty<time_of_day> const timeOfDayOfText("time_of_day", "times_of_day", StringAsTimeOfDay,
                                                       DependsOnlyOnParameters);
Cast<inspector_string, time_of_day> const stringAsTimeOfDay("time_of_day", StringAsTimeOfDay,
                                                            DependsOnlyOnParameters);
Cast<time_of_day, inspector_string> const timeOfDayAsString("string", TimeOfDayAsString,
                                                            DependsOnlyOnParameters);
OperatorPlus<time_of_day, time_interval, time_of_day> const timeOfDayPlusInterval(DependsOnlyOnParameters);
OperatorPlus<time_interval, time_of_day, time_of_day> const intervalPlusTimeOfDay(DependsOnlyOnParameters);
BinaryOperatorMinus<time_of_day, time_interval, time_of_day> const timeOfDayMinusInterval(
    DependsOnlyOnParameters);
BinaryOperatorMinus<time_of_day, time_of_day, time_interval> const timeOfDayDifference(
    DependsOnlyOnParameters);

}  // namespace
