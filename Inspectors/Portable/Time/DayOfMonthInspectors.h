#pragma once
// day_of_month: the language's "day of month", a day number 1 to 31 of no particular month.
// Every way of making one goes through the constructor, which refuses any other number with
// NoSuchObject; no month's length plays a part, and days never wrap into another month.

#include <cstdint>

class Fingerprinter;
class integer;
class inspector_string;
class time_interval;

class day_of_month {
 public:
  static constexpr std::int64_t kLeast = 1;
  static constexpr std::int64_t kGreatest = 31;

  static constexpr bool Holds(std::int64_t number) { return number >= kLeast && number <= kGreatest; }

  constexpr day_of_month() = default;
  // Throws NoSuchObject outside 1..31.
  explicit day_of_month(std::int64_t number);

  constexpr std::int64_t Value() const { return m_day; }

  // "day of month".
  static char const* TypeName();

 private:
  std::int64_t m_day = kLeast;
};

constexpr bool operator==(day_of_month const& a, day_of_month const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(day_of_month const& a, day_of_month const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(day_of_month const& a, day_of_month const& b) { return a.Value() <= b.Value(); }

// NoSuchObject outside 1..31, and for a text that is not an optional sign and decimal digits
// alone ("07" is 7).
day_of_month IntegerAsDayOfMonth(integer const& number);
day_of_month StringAsDayOfMonth(inspector_string const& text);
integer DayOfMonthAsInteger(day_of_month const& day);
// "5" and "05".
inspector_string DayOfMonthAsString(day_of_month const& day);
inspector_string DayOfMonthAsTwoDigits(day_of_month const& day);

// Whole days, a partial day counted toward minus infinity (day 10 minus 12 hours is day 9);
// NoSuchObject for a result outside 1..31 and for subtracting the least interval.
day_of_month operator+(day_of_month const& day, time_interval const& interval);
day_of_month operator+(time_interval const& interval, day_of_month const& day);
day_of_month operator-(day_of_month const& day, time_interval const& interval);
// (a - b) days, negative when b is the later day.
time_interval operator-(day_of_month const& a, day_of_month const& b);

// The number, as an integer of the same value is fingerprinted.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, day_of_month const& day);
