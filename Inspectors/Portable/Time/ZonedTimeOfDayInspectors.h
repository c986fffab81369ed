#pragma once
// zoned_time_of_day: a clock reading within one day together with the zone it is read in.
// Readings in different zones are compared and subtracted by first moving the left one into the
// right one's zone, so the language's "=" and "<" wrap at the right operand's midnight: they are
// no order of the values, and "unique values" sorts by the universal reading instead.

#include "Core/Calendar.h"
#include "Inspectors/Portable/Time/TimeOfDayInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"

class Fingerprinter;
class integer;
class inspector_string;
class moment;
struct Of;

class zoned_time_of_day {
 public:
  zoned_time_of_day() = default;
  zoned_time_of_day(time_of_day time, time_zone zone) : m_time(time), m_zone(zone) {}

  // The reading as a clock in the zone shows it.
  time_of_day Time() const { return m_time; }
  time_zone Zone() const { return m_zone; }

  // The same instant read in another zone, wrapping around midnight. NoSuchObject when the
  // difference of the zones overflows.
  zoned_time_of_day MovedTo(time_zone const& zone) const;
  // The reading in universal time: the first key of the unique values' order.
  time_of_day Universal() const;

  // "time of day with time zone".
  static char const* TypeName();

 private:
  time_of_day m_time;
  time_zone m_zone;
};

// The language's relations: the left reading moved into the right's zone, then compared with
// the right's time. No strict weak order (23:00 +0000 < 00:30 +0100, and back the other way).
bool operator==(zoned_time_of_day const& a, zoned_time_of_day const& b);
bool operator<(zoned_time_of_day const& a, zoned_time_of_day const& b);
bool operator<=(zoned_time_of_day const& a, zoned_time_of_day const& b);

// The order of "unique values": by the universal reading, then by the zone, so that two readings
// of the same instant in different zones stay two values.
struct UniversalReadingOrder {
  bool operator()(zoned_time_of_day const& a, zoned_time_of_day const& b) const;
};

// The core's form, whole seconds of reading and offset; NoSuchObject for a zone beyond the core
// offset's 32 bits.
ZonedTimeOfDay AsZonedTimeOfDay(zoned_time_of_day const& time);
zoned_time_of_day AsZoned_time_of_day(ZonedTimeOfDay const& time);

time_of_day TimeOfZonedTimeOfDay(zoned_time_of_day const& time);
time_zone ZoneOfZonedTimeOfDay(zoned_time_of_day const& time);
integer ZonedHourOfDay(zoned_time_of_day const& time);
integer ZonedMinuteOfHour(zoned_time_of_day const& time);
integer ZonedSecondOfMinute(zoned_time_of_day const& time);
inspector_string ZonedTwoDigitHour(zoned_time_of_day const& time);
inspector_string ZonedTwoDigitMinute(zoned_time_of_day const& time);
inspector_string ZonedTwoDigitSecond(zoned_time_of_day const& time);

// The time of day of the instant in the zone, with that zone.
zoned_time_of_day TimeOfMoment(time_zone const& zone, Of, moment const& time);
zoned_time_of_day CurrentTimeInZone(time_zone const& zone);
zoned_time_of_day CurrentTime();

// The readers. The first wants the text to name its zone; the others move a named zone's
// reading into UTC or the local zone and take a reading without zone as one there. Every failure
// is NoSuchObject.
zoned_time_of_day StringAsZonedTimeOfDay(inspector_string const& text);
zoned_time_of_day StringAsUniversalZonedTimeOfDay(inspector_string const& text);
zoned_time_of_day StringAsLocalZonedTimeOfDay(inspector_string const& text);
// "13:05:09 -0700"; an offset of 100 hours or more prints all its hour digits ("+10039").
inspector_string ZonedTimeOfDayAsString(zoned_time_of_day const& time);

// "&": a plain reading keeps its clock time; a zoned one is moved into the zone.
zoned_time_of_day TimeOfDayAndTimeZone(time_of_day const& time, time_zone const& zone);
zoned_time_of_day TimeZoneAndTimeOfDay(time_zone const& zone, time_of_day const& time);
zoned_time_of_day ZonedTimeOfDayAndTimeZone(zoned_time_of_day const& time, time_zone const& zone);
zoned_time_of_day TimeZoneAndZonedTimeOfDay(time_zone const& zone, zoned_time_of_day const& time);

zoned_time_of_day operator+(zoned_time_of_day const& time, time_interval const& interval);
zoned_time_of_day operator+(time_interval const& interval, zoned_time_of_day const& time);
zoned_time_of_day operator-(zoned_time_of_day const& time, time_interval const& interval);
// The left reading moved into the right's zone, then the forward distance to the right's time.
time_interval operator-(zoned_time_of_day const& a, zoned_time_of_day const& b);

Fingerprinter& operator<<(Fingerprinter& fingerprinter, zoned_time_of_day const& time);
