#include "Inspectors/Portable/Time/ZonedTimeOfDayInspectors.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

char const* zoned_time_of_day::TypeName() { return "time of day with time zone"; }

zoned_time_of_day zoned_time_of_day::MovedTo(time_zone const& zone) const {
  // Adds the target's offset east and takes off the reading's own.
  return zoned_time_of_day(m_time + (m_zone - zone), zone);
}

time_of_day zoned_time_of_day::Universal() const {
  // The zone's remainder of a day first: the zone itself may be any interval, and the sum must
  // not overflow.
  return m_time + m_zone.ToUniversal() % day_of();
}

bool operator==(zoned_time_of_day const& a, zoned_time_of_day const& b) {
  return a.MovedTo(b.Zone()).Time() == b.Time();
}
bool operator<(zoned_time_of_day const& a, zoned_time_of_day const& b) {
  return a.MovedTo(b.Zone()).Time() < b.Time();
}
bool operator<=(zoned_time_of_day const& a, zoned_time_of_day const& b) {
  return a.MovedTo(b.Zone()).Time() <= b.Time();
}

bool UniversalReadingOrder::operator()(zoned_time_of_day const& a, zoned_time_of_day const& b) const {
  time_of_day const universalA = a.Universal();
  time_of_day const universalB = b.Universal();
  if (!(universalA == universalB)) return universalA < universalB;
  return a.Zone().ToUniversal() < b.Zone().ToUniversal();
}

ZonedTimeOfDay AsZonedTimeOfDay(zoned_time_of_day const& time) {
  ZonedTimeOfDay result;
  result.time = AsTimeOfDay(time.Time());
  result.zone = time.Zone().AsTimeZone();
  return result;
}

zoned_time_of_day AsZoned_time_of_day(ZonedTimeOfDay const& time) {
  return zoned_time_of_day(AsTime_of_day(time.time), time_zone::FromTimeZone(time.zone));
}

time_of_day TimeOfZonedTimeOfDay(zoned_time_of_day const& time) { return time.Time(); }
time_zone ZoneOfZonedTimeOfDay(zoned_time_of_day const& time) { return time.Zone(); }
integer ZonedHourOfDay(zoned_time_of_day const& time) { return HourOfDay(time.Time()); }
integer ZonedMinuteOfHour(zoned_time_of_day const& time) { return MinuteOfHour(time.Time()); }
integer ZonedSecondOfMinute(zoned_time_of_day const& time) { return SecondOfMinute(time.Time()); }
inspector_string ZonedTwoDigitHour(zoned_time_of_day const& time) { return TwoDigitHour(time.Time()); }
inspector_string ZonedTwoDigitMinute(zoned_time_of_day const& time) { return TwoDigitMinute(time.Time()); }
inspector_string ZonedTwoDigitSecond(zoned_time_of_day const& time) { return TwoDigitSecond(time.Time()); }

zoned_time_of_day TimeOfMoment(time_zone const& zone, Of, moment const& time) {
  return zoned_time_of_day(time_of_day((time - january_1_1970()) - zone.ToUniversal()), zone);
}
zoned_time_of_day CurrentTimeInZone(time_zone const& zone) { return TimeOfMoment(zone, Of{}, moment_now()); }
zoned_time_of_day CurrentTime() { return TimeOfMoment(local_time_zone_of(), Of{}, moment_now()); }

namespace {

template <typename Read>
zoned_time_of_day ReadZoned(Read read) {
  ZonedTimeOfDay reading;
  try {
    reading = read();
  } catch (DebuggableException const&) {
    // Whatever is wrong with the text, the phrase has no value.
    throw NoSuchObject();
  }
  return AsZoned_time_of_day(reading);
}

}  // namespace

zoned_time_of_day StringAsZonedTimeOfDay(inspector_string const& text) {
  return ReadZoned([&] { return TextToZonedTimeOfDay(text.Ref()); });
}
zoned_time_of_day StringAsUniversalZonedTimeOfDay(inspector_string const& text) {
  return ReadZoned([&] { return TextToZonedTimeOfDay(text.Ref(), TimeZone()); });
}
zoned_time_of_day StringAsLocalZonedTimeOfDay(inspector_string const& text) {
  return ReadZoned([&] { return TextToZonedTimeOfDay(text.Ref(), TimeZone::Local()); });
}

inspector_string ZonedTimeOfDayAsString(zoned_time_of_day const& time) {
  // The core's zoned text has room for two digits of hours only; an offset read from "+9999" has
  // three, so the zone is printed here at whatever length the offset needs.
  ConstDataOfCapacity<8> const clock = TimeOfDayToText(AsTimeOfDay(time.Time()));
  std::string text(reinterpret_cast<char const*>(clock.begin()), clock.size());
  text += ' ';
  text += ZoneOffsetText(time.Zone());
  return CalendarString(ConstData(std::string_view(text)));
}

zoned_time_of_day TimeOfDayAndTimeZone(time_of_day const& time, time_zone const& zone) {
  return zoned_time_of_day(time, zone);
}
zoned_time_of_day TimeZoneAndTimeOfDay(time_zone const& zone, time_of_day const& time) {
  return zoned_time_of_day(time, zone);
}
zoned_time_of_day ZonedTimeOfDayAndTimeZone(zoned_time_of_day const& time, time_zone const& zone) {
  return time.MovedTo(zone);
}
zoned_time_of_day TimeZoneAndZonedTimeOfDay(time_zone const& zone, zoned_time_of_day const& time) {
  return time.MovedTo(zone);
}

zoned_time_of_day operator+(zoned_time_of_day const& time, time_interval const& interval) {
  return zoned_time_of_day(time.Time() + interval, time.Zone());
}
zoned_time_of_day operator+(time_interval const& interval, zoned_time_of_day const& time) {
  return zoned_time_of_day(interval + time.Time(), time.Zone());
}
zoned_time_of_day operator-(zoned_time_of_day const& time, time_interval const& interval) {
  return zoned_time_of_day(time.Time() - interval, time.Zone());
}
time_interval operator-(zoned_time_of_day const& a, zoned_time_of_day const& b) {
  return a.MovedTo(b.Zone()).Time() - b.Time();
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, zoned_time_of_day const& time) {
  return fingerprinter << time.Time() << time.Zone();
}

namespace {

constexpr auto kZonedTimeOfDayPure = DependsOnlyOnParameters;
using Zoned = zoned_time_of_day;

// Registered in this order; unregistered in reverse at exit. Whatever reads the clock or the
// machine's zone registers no dependency function, so its result is never reused.
Type<Zoned, Fingerprintable> const zonedType;
UniqueValuesInspectorRegistration<Zoned, UniversalReadingOrder> const zonedUniqueValues(kZonedTimeOfDayPure);
Property<Zoned, time_of_day> const timeOfZoned("time", "times", TimeOfZonedTimeOfDay, kZonedTimeOfDayPure);
Property<Zoned, time_zone> const zoneOfZoned("zone", "zones", ZoneOfZonedTimeOfDay, kZonedTimeOfDayPure);
Property<Zoned, integer> const zonedHourOfDay("hour_of_day", "hours_of_day", ZonedHourOfDay, kZonedTimeOfDayPure);
Property<Zoned, integer> const zonedMinuteOfHour("minute_of_hour", "minutes_of_hour", ZonedMinuteOfHour,
                                                 kZonedTimeOfDayPure);
Property<Zoned, integer> const zonedSecondOfMinute("second_of_minute", "seconds_of_minute",
                                                   ZonedSecondOfMinute, kZonedTimeOfDayPure);
Property<Zoned, inspector_string> const zonedTwoDigitHour("two digit hour", "two digit hours",
                                                          ZonedTwoDigitHour, kZonedTimeOfDayPure);
Property<Zoned, inspector_string> const zonedTwoDigitMinute("two digit minute", "two digit minutes",
                                                            ZonedTwoDigitMinute, kZonedTimeOfDayPure);
Property<Zoned, inspector_string> const zonedTwoDigitSecond("two digit second", "two digit seconds",
                                                            ZonedTwoDigitSecond, kZonedTimeOfDayPure);
NamedGlobalProperty<Zoned> const zonedOfText("zoned time_of_day", "zoned times_of_day",
                                             StringAsZonedTimeOfDay, kZonedTimeOfDayPure);
PropertyByIndexOfObject<Zoned, time_zone, moment> const timeOfMomentInZone("time", "times", TimeOfMoment,
                                                                           kZonedTimeOfDayPure);
PropertyByIndexOfWorld<Zoned, time_zone> const currentTimeInZone("current time_of_day",
                                                                 "current times_of_day", CurrentTimeInZone,
                                                                 nullptr);
GlobalProperty<Zoned> const currentTime("current time_of_day", "current times_of_day", CurrentTime, nullptr);
Cast<inspector_string, Zoned> const stringAsZoned("zoned time_of_day", StringAsZonedTimeOfDay, kZonedTimeOfDayPure);
Cast<inspector_string, Zoned> const stringAsUniversalZoned("universal zoned time_of_day",
                                                           StringAsUniversalZonedTimeOfDay, kZonedTimeOfDayPure);
Cast<inspector_string, Zoned> const stringAsLocalZoned("local zoned time_of_day", StringAsLocalZonedTimeOfDay,
                                                       nullptr);
Cast<Zoned, inspector_string> const zonedAsString("string", ZonedTimeOfDayAsString, kZonedTimeOfDayPure);
BinaryOperator<time_of_day, time_zone, Zoned> const timeOfDayAndZone(BinaryOperatorID::Concatenate,
                                                                     TimeOfDayAndTimeZone, kZonedTimeOfDayPure);
BinaryOperator<time_zone, time_of_day, Zoned> const zoneAndTimeOfDay(BinaryOperatorID::Concatenate,
                                                                     TimeZoneAndTimeOfDay, kZonedTimeOfDayPure);
BinaryOperator<Zoned, time_zone, Zoned> const zonedAndZone(BinaryOperatorID::Concatenate,
                                                           ZonedTimeOfDayAndTimeZone, kZonedTimeOfDayPure);
BinaryOperator<time_zone, Zoned, Zoned> const zoneAndZoned(BinaryOperatorID::Concatenate,
                                                           TimeZoneAndZonedTimeOfDay, kZonedTimeOfDayPure);
OperatorPlus<Zoned, time_interval, Zoned> const zonedPlusInterval(kZonedTimeOfDayPure);
OperatorPlus<time_interval, Zoned, Zoned> const intervalPlusZoned(kZonedTimeOfDayPure);
BinaryOperatorMinus<Zoned, time_interval, Zoned> const zonedMinusInterval(kZonedTimeOfDayPure);
BinaryOperatorMinus<Zoned, Zoned, time_interval> const zonedDifference(kZonedTimeOfDayPure);
RelationEqual<Zoned, Zoned> const zonedEqual(kZonedTimeOfDayPure);
RelationLess<Zoned, Zoned> const zonedLess(kZonedTimeOfDayPure);
RelationLessOrEqual<Zoned, Zoned> const zonedLessOrEqual(kZonedTimeOfDayPure);

}  // namespace
