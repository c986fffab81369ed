#pragma once
// The calendar: proleptic Gregorian dates counted from year 0 (DateRecord), times of day
// (TimeOfDay), clock readings of an instant in a fixed zone (TimeObject, ZonedTimeOfDay), the
// day-of-week and month enumerations and their fixed English names.
//
// The types are plain values that enforce nothing on construction: Valid tells whether the
// fields name a real day or time, and callers test it first where the input is untrusted.
// Arithmetic counts a day 0 or a day past the month's end as it stands, and throws InvalidMonth
// for a month outside 1 to 12. Day numbers are unsigned 32-bit, so the calendar runs from
// 0000-01-01 (day 0) to 11759221-01-19 (day 4294967295); an operation that would leave that span,
// or make an Instant beyond the 64-bit microsecond count, throws RequiredValueWouldOverflow
// before anything changes.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Time.h"

class Buffer;

// A month or day number outside its table.
class InvalidMonth : public DebuggableException {};
class InvalidDay : public DebuggableException {};

enum class DayOfWeek : unsigned char { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

enum class Month : unsigned char {
  None = 0,
  January,
  February,
  March,
  April,
  May,
  June,
  July,
  August,
  September,
  October,
  November,
  December,
};

// The month tables; each throws InvalidMonth outside January to December.
unsigned DaysIn(Month month, bool leap);
std::uint16_t DaysBefore(Month month, bool leap);
// The month holding a day of the year counted from 0; anything past December's first day is
// December.
Month MonthOf(std::uint16_t dayOfYear, bool leap);

// Views of constant text, valid for the whole run of the process.
UStringRef<UTF8> MonthToText(Month month);
UStringRef<UTF8> FullNameOfMonth(Month month);
UStringRef<UTF8> MonthToTwoDigits(Month month);
// These throw InvalidDay above Saturday.
UStringRef<UTF8> DayOfWeekToText(DayOfWeek day);
UStringRef<UTF8> FullNameOfDayOfWeek(DayOfWeek day);
// The day whose short name equals the text byte for byte; any other text is Sunday.
DayOfWeek TextToDayOfWeek(UStringRef<UTF8> const& text);

// Append the short name, cut to the room left.
Buffer& operator<<(Buffer& buffer, Month month);
Buffer& operator<<(Buffer& buffer, DayOfWeek day);

// A day of the proleptic Gregorian calendar, year 0 included (a leap year). The absolute day
// number counts days since 0000-01-01, which was a Saturday; 1970-01-01 is day 719528.
struct DateRecord {
  static bool IsLeapYear(std::uint32_t year);
  static unsigned DaysIn(std::uint32_t year);
  // The absolute day of the year's first day.
  static std::uint32_t DaysBefore(std::uint32_t year);
  // The year holding an absolute day.
  static std::uint32_t YearOf(std::uint32_t absoluteDay);

  bool Valid() const;

  // Counted from 0, in 16 bits: day 0 of January wraps around to 65535.
  std::uint16_t DayOfYear() const;
  // Keeps the year. A day of the year past the year's end runs on in December, as far as the
  // day field reaches.
  void SetDayOfYear(std::uint16_t dayOfYear);

  std::uint32_t AbsoluteDay() const;
  void SetAbsoluteDay(std::uint32_t absoluteDay);
  ::DayOfWeek DayOfWeek() const;

  DateRecord& operator+=(std::uint32_t days);
  DateRecord& operator+=(std::int32_t days);
  DateRecord& operator-=(std::uint32_t days);
  DateRecord& operator-=(std::int32_t days);
  // Days from the other date to this one.
  std::int32_t operator-(DateRecord const& other) const;

  bool operator==(DateRecord const& other) const = default;
  // By year, then month, then day.
  bool operator<(DateRecord const& other) const;

  std::uint8_t day = 0;
  Month month = Month::None;
  std::uint32_t year = 0;
};

DateRecord operator+(DateRecord date, std::uint32_t days);
DateRecord operator+(std::uint32_t days, DateRecord date);
DateRecord operator-(DateRecord date, std::uint32_t days);

// A clock reading without a date. There is no leap second. Moving it wraps around midnight.
struct TimeOfDay {
  bool Valid() const;

  // (hour * 60 + minute) * 60 + second, out-of-range fields counted as they stand.
  std::uint32_t SecondOfDay() const;
  // Takes the count modulo 86400.
  void SetSecondOfDay(std::uint32_t seconds);

  TimeOfDay& operator+=(std::uint32_t seconds);
  TimeOfDay& operator+=(std::int32_t seconds);
  TimeOfDay& operator-=(std::uint32_t seconds);
  TimeOfDay& operator-=(std::int32_t seconds);
  // Seconds from the other reading to this one within the same day: never wrapped.
  std::int32_t operator-(TimeOfDay const& other) const;

  bool operator==(TimeOfDay const& other) const = default;
  bool operator<(TimeOfDay const& other) const;

  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
};

// The clock reading of an instant in a fixed zone, to the whole second. Comparisons and
// differences read the other object in this one's zone first, so the same instant read in two
// zones compares equal.
struct TimeObject {
  // 1970-01-01 00:00:00 in zone +0.
  TimeObject();
  TimeObject(DateRecord date, TimeOfDay time, TimeZone zone);
  // The whole seconds of the instant, truncated toward zero: one microsecond before 1970 still
  // reads 1970-01-01 00:00:00 in zone +0.
  TimeObject(Instant instant, TimeZone zone);

  // Moves date and time together by a signed count of seconds.
  TimeObject& operator+=(std::int64_t seconds);
  TimeObject operator+(std::int64_t seconds) const;
  TimeObject operator-(std::int64_t seconds) const;

  // The same instant read in another zone.
  void SetTimeZone(TimeZone newZone);

  bool Valid() const;

  // Seconds from the other object to this one.
  std::int64_t operator-(TimeObject const& other) const;
  bool operator==(TimeObject const& other) const;
  bool operator<(TimeObject const& other) const;

  // The instant this reading names; the zone's offset is taken off.
  explicit operator Instant() const;

  DateRecord date{1, Month::January, 1970};
  TimeOfDay time;
  TimeZone zone;
};

TimeObject NowGMT();
// Reads the machine's zone afresh.
TimeObject NowLocalTime();
DateRecord Today(TimeZone zone);

// A clock reading with its zone but no date.
struct ZonedTimeOfDay {
  // Shifts the reading to the new zone, wrapping around midnight.
  void SetTimeZone(TimeZone newZone);

  TimeOfDay time;
  TimeZone zone;
};

// Whether the first reading, shifted to the second's zone, shows the second's time. The zones
// themselves are not compared.
bool operator==(ZonedTimeOfDay const& a, ZonedTimeOfDay const& b);
