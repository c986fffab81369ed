#pragma once
// inspector_date: the language's "date", a day of the proleptic Gregorian calendar from year 0
// to 999999 without a time of day. Every constructor checks that the day exists in its month, so
// a date that does not exist is never made: the phrase that would make it has no value.
//
// "current date" is the local calendar day of the clock, kept per thread until the host clears
// the inspector caches, so that every phrase of one evaluation, and of the evaluations up to the
// next clearing, sees the same day even across midnight.

#include <cstdint>

#include "Core/Calendar.h"
#include "Inspectors/Portable/Time/DayOfMonthInspectors.h"
#include "Inspectors/Portable/Time/DayOfWeekInspectors.h"
#include "Inspectors/Portable/Time/DayOfYearInspectors.h"
#include "Inspectors/Portable/Time/MonthAndYearInspectors.h"
#include "Inspectors/Portable/Time/MonthCountInspectors.h"
#include "Inspectors/Portable/Time/MonthInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"
#include "Inspectors/Portable/Time/YearInspectors.h"

class Fingerprinter;
class integer;
class inspector_string;
class zoned_time_of_day;
struct Of;

class inspector_date {
 public:
  // 1 January of year 0.
  inspector_date() = default;
  // NoSuchObject when the day is beyond the month in that year.
  inspector_date(day_of_month day, month_of_year month, year inYear);

  day_of_month Day() const { return m_day; }
  month_of_year Month() const { return m_month; }
  year Year() const { return m_year; }
  month_and_year MonthAndYear() const { return month_and_year(m_month, m_year); }

  // Throws NoSuchObject when the day does not exist in the month.
  void CheckValidity() const;

  // "date".
  static char const* TypeName();

 private:
  day_of_month m_day;
  month_of_year m_month;
  year m_year;
};

bool operator==(inspector_date const& a, inspector_date const& b);
// Chronological: year, then month, then day.
bool operator<(inspector_date const& a, inspector_date const& b);
bool operator<=(inspector_date const& a, inspector_date const& b);

// The core's calendar record and back; NoSuchObject for a record that names no date of years 0
// to 999999.
inspector_date AsInspectorDate(DateRecord const& date);
DateRecord AsDateRecord(inspector_date const& date);

// "Sun, 13 Dec 2026"; the year with at least four digits and all it has.
inspector_string DateAsString(inspector_date const& date);
// "Sun, 13 Dec 2026", "13 dec 26" (the 1900s): raises ParsingFailure, NoSuchDate or
// WrongDayOfWeek for a text that fails, instead of having no value.
inspector_date StringAsDate(inspector_string const& text);

day_of_month DayOfMonthOfDate(inspector_date const& date);
month_of_year MonthOfDate(inspector_date const& date);
year YearOfDate(inspector_date const& date);
day_of_week DayOfWeekOfDate(inspector_date const& date);
day_of_year DayOfYearOfDate(inspector_date const& date);
month_and_year MonthAndYearOfDate(inspector_date const& date);

// The day of the month in the year (the object is the year); NoSuchObject for a day or year that
// does not exist.
inspector_date JanuaryIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date FebruaryIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date MarchIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date AprilIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date MayIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date JuneIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date JulyIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date AugustIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date SeptemberIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date OctoberIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date NovemberIntegerOfInteger(integer const& day, Of, integer const& inYear);
inspector_date DecemberIntegerOfInteger(integer const& day, Of, integer const& inYear);

// The first day of the month that falls on the weekday.
inspector_date FirstDayOfWeek(day_of_week const& weekday, Of, month_and_year const& month);
inspector_date FirstSunday(month_and_year const& month);
inspector_date FirstMonday(month_and_year const& month);
inspector_date FirstTuesday(month_and_year const& month);
inspector_date FirstWednesday(month_and_year const& month);
inspector_date FirstThursday(month_and_year const& month);
inspector_date FirstFriday(month_and_year const& month);
inspector_date FirstSaturday(month_and_year const& month);

// The calendar day of the time in the zone; NoSuchObject outside years 0 to 999999 and for a
// zone beyond the core offset's range.
inspector_date DateOfMoment(time_zone const& zone, Of, moment const& time);
inspector_date asLocalDate(moment const& time);
inspector_date asUniversalDate(moment const& time);

// The clock that fills an empty current-date cache; tests put a clock of their own in. Answers
// the clock it replaces.
using CurrentDateClock = moment (*)();
CurrentDateClock SetCurrentDateClock(CurrentDateClock clock);

inspector_date CurrentDate();
day_of_week CurrentDayOfWeek();
day_of_month CurrentDayOfMonth();
month_of_year CurrentMonth();
year CurrentYear();
day_of_year CurrentDayOfYear();
month_and_year CurrentMonthAndYear();
// The fingerprint of the global dependency "CurrentDateDependency": the current date.
void DependsOnCurrentDate(Fingerprinter& fingerprinter);
// Records that dependency by its mask bit.
void DependsOnCurrentDateDependency(Fingerprinter& fingerprinter);

inspector_date DayAndMonthAndYear(day_of_month const& day, month_and_year const& month);
inspector_date MonthAndYearAndDay(month_and_year const& month, day_of_month const& day);
inspector_date DayOfYearAndYear(day_of_year const& day, year const& inYear);
inspector_date YearAndDayOfYear(year const& inYear, day_of_year const& day);
// NoSuchObject when the two months differ.
inspector_date DayOfYearAndMonthAndYear(day_of_year const& day, month_and_year const& month);
inspector_date MonthAndYearAndDayOfYear(month_and_year const& month, day_of_year const& day);

// By months: the day is kept, and a day the new month lacks has no value.
inspector_date operator+(inspector_date const& date, month_count const& months);
inspector_date operator+(month_count const& months, inspector_date const& date);
inspector_date operator-(inspector_date const& date, month_count const& months);
// By whole days, the interval floored: minus 12 hours is the day before.
inspector_date operator+(inspector_date const& date, time_interval const& interval);
inspector_date operator+(time_interval const& interval, inspector_date const& date);
inspector_date operator-(inspector_date const& date, time_interval const& interval);
// Whole days, signed.
time_interval operator-(inspector_date const& a, inspector_date const& b);

// The time at which a clock in the reading's zone shows the reading on that day.
moment DateAndTime(inspector_date const& date, zoned_time_of_day const& time);
moment TimeAndDate(zoned_time_of_day const& time, inspector_date const& date);

// The day, then the month and year.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_date const& date);
