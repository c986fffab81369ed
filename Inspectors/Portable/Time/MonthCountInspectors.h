#pragma once
// month_count: the language's "number of months", a signed count of calendar months. A month
// has no fixed length, so no time interval can stand for one: every calendar type that moves by
// months takes this value. The arithmetic is the language's integer arithmetic on the counts (no
// value on overflow, floored quotients and remainders).

#include <cstdint>

class Fingerprinter;
class integer;
class inspector_string;

class month_count {
 public:
  constexpr month_count() = default;
  constexpr explicit month_count(std::int64_t months) : m_months(months) {}

  constexpr std::int64_t Value() const { return m_months; }

  // "number of months".
  static char const* TypeName();

 private:
  std::int64_t m_months = 0;
};

constexpr bool operator==(month_count const& a, month_count const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(month_count const& a, month_count const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(month_count const& a, month_count const& b) { return a.Value() <= b.Value(); }

// "month" and "year" of the world: 1 and 12 months.
month_count OneMonth();
month_count OneYear();

// Each throws NoSuchObject where the integer operation on the counts would: on overflow, for a
// zero divisor, and for the least count negated or divided by -1.
month_count operator-(month_count const& a);
month_count operator+(month_count const& a, month_count const& b);
month_count operator-(month_count const& a, month_count const& b);
month_count operator*(integer const& factor, month_count const& a);
month_count operator*(month_count const& a, integer const& factor);
// Floored: (-7 months) / 2 is -4 months; 7 months / month is 7.
integer operator/(month_count const& a, month_count const& b);
month_count operator/(month_count const& a, integer const& divisor);
// Floored remainder, zero or of the divisor's sign: (-7 months) mod 5 months is 3 months.
month_count operator%(month_count const& a, month_count const& b);

// "2 years, 3 months", "1 years", "0 months", "-1 months": the unit words are always plural.
inspector_string MonthCountAsString(month_count const& count);

// The count, as an integer of the same value is fingerprinted.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, month_count const& count);
