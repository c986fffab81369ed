#pragma once
// year: the language's "year", a year of the proleptic Gregorian calendar from 0 to 999999.
// Every way of making one goes through the constructor, which refuses any other number with
// NoSuchObject, so an operation that would leave the range simply has no value. Year 0 is a
// leap year.

#include <cstdint>

#include "Inspectors/Portable/Time/MonthCountInspectors.h"

class Fingerprinter;
class boolean;
class integer;
class inspector_string;
class time_interval;

class year {
 public:
  static constexpr std::int64_t kLeast = 0;
  static constexpr std::int64_t kGreatest = 999'999;

  static constexpr bool Holds(std::int64_t number) { return number >= kLeast && number <= kGreatest; }

  constexpr year() = default;
  // Throws NoSuchObject outside kLeast..kGreatest.
  explicit year(std::int64_t number);

  constexpr std::int64_t Value() const { return m_number; }
  bool IsLeap() const;

  // "year".
  static char const* TypeName();

 private:
  std::int64_t m_number = 0;
};

constexpr bool operator==(year const& a, year const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(year const& a, year const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(year const& a, year const& b) { return a.Value() <= b.Value(); }

boolean IsLeapYear(year const& value);
// 366 or 365 days of 24 hours.
time_interval LengthOfYear(year const& value);

// NoSuchObject outside 0..999999, and for a text that is not an optional sign and decimal
// digits alone.
year IntegerAsYear(integer const& number);
year StringAsYear(inspector_string const& text);
integer YearAsInteger(year const& value);
// Decimal digits without leading zeros.
inspector_string YearAsString(year const& value);

// The year of the month reached from January of the year: the months divided by 12, rounded
// toward minus infinity, are added. NoSuchObject on overflow and outside 0..999999.
year operator+(year const& value, month_count const& months);
year operator+(month_count const& months, year const& value);
year operator-(year const& value, month_count const& months);
// Twelve months per year between them.
month_count operator-(year const& a, year const& b);

// The number, as an integer of the same value is fingerprinted.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, year const& value);
