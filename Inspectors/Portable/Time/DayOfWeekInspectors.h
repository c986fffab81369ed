#pragma once
// day_of_week: the language's "day of week", a weekday of no particular date, Sunday (0) to
// Saturday (6). Weekdays have no order in the language, only equality; the order here sorts
// unique values, Sunday first. The phrases check or compute the number before they make a
// weekday, through FromNumber, so the constructor's check is an internal assertion that no
// expression reaches.

#include <cstdint>

#include "Core/Calendar.h"

class Fingerprinter;
class inspector_string;
class time_interval;
template <typename T>
class TokenTable;

class day_of_week {
 public:
  constexpr day_of_week() = default;
  // Throws InspectorInternalError above Saturday: callers check first.
  explicit day_of_week(DayOfWeek day);
  // The weekday numbered 0 (Sunday) to 6; NoSuchObject for any other number.
  static day_of_week FromNumber(std::int64_t number);

  constexpr DayOfWeek AsDayOfWeek() const { return m_day; }
  constexpr std::int64_t Number() const { return static_cast<std::int64_t>(m_day); }

  // "day of week".
  static char const* TypeName();

 private:
  DayOfWeek m_day = DayOfWeek::Sunday;
};

constexpr bool operator==(day_of_week const& a, day_of_week const& b) {
  return a.AsDayOfWeek() == b.AsDayOfWeek();
}
// Only to sort unique values; the language has no "<" of weekdays.
constexpr bool operator<(day_of_week const& a, day_of_week const& b) {
  return a.AsDayOfWeek() < b.AsDayOfWeek();
}

// The weekday words of the world.
day_of_week sunday_of();
day_of_week monday_of();
day_of_week tuesday_of();
day_of_week wednesday_of();
day_of_week thursday_of();
day_of_week friday_of();
day_of_week saturday_of();

// "sun" to "sat" and the full names, in any ASCII letter case and nothing else (not even
// blanks); NoSuchObject for any other text.
day_of_week StringAsDayOfWeek(inspector_string const& text);
// "Sunday", "Sun".
inspector_string DayOfWeekAsString(day_of_week const& day);
inspector_string DayOfWeekAsThreeLetters(day_of_week const& day);

// Whole days, a partial day counted toward minus infinity (minus 12 hours is the day before),
// wrapping around the week. Subtracting the least interval has no value (NoSuchObject).
day_of_week operator+(day_of_week const& day, time_interval const& interval);
day_of_week operator+(time_interval const& interval, day_of_week const& day);
day_of_week operator-(day_of_week const& day, time_interval const& interval);
// The whole days forward from b to a, 0 to 6: monday - sunday is 1 day.
time_interval operator-(day_of_week const& a, day_of_week const& b);

// The weekday words that StringAsDayOfWeek reads, in their search order.
TokenTable<DayOfWeek> DayOfWeekWords();

// One byte, the weekday number.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, day_of_week const& day);
