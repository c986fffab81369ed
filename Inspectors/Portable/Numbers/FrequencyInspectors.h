#pragma once
// hertz: the language's "hertz", a frequency in whole hertz (processor and bus speeds). It is
// kept apart from "integer" so that frequencies add to frequencies, scale by integers, divide
// into ratios and print with their unit. Every operation is the integer one on the counts: no
// value on overflow or for a zero divisor, floored quotients, remainders of the divisor's sign.

#include <cstdint>

class Fingerprinter;
class integer;
class inspector_string;

class hertz {
 public:
  constexpr hertz() = default;
  constexpr explicit hertz(std::int64_t count) : m_count(count) {}

  constexpr std::int64_t Value() const { return m_count; }

  // "hertz".
  static char const* TypeName();

 private:
  std::int64_t m_count = 0;
};

constexpr bool operator==(hertz const& a, hertz const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(hertz const& a, hertz const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(hertz const& a, hertz const& b) { return a.Value() <= b.Value(); }

// The units of the world: 1, 1000, 1000000 and 1000000000 hertz, and the extremes.
hertz hertz_of();
hertz kilohz_of();
hertz megahz_of();
hertz gigahz_of();
hertz greatest_hertz_of();
hertz least_hertz_of();
// Throws NoSuchObject for the least count, whose magnitude has no 64-bit form.
hertz absolute_value_of(hertz const& value);

// Each throws NoSuchObject where the integer operation on the counts would.
hertz operator-(hertz const& a);
hertz operator+(hertz const& a, hertz const& b);
hertz operator-(hertz const& a, hertz const& b);
hertz operator*(hertz const& a, integer const& factor);
hertz operator*(integer const& factor, hertz const& a);
integer operator/(hertz const& a, hertz const& b);
hertz operator/(hertz const& a, integer const& divisor);
hertz operator%(hertz const& a, hertz const& b);

// The count in signed decimal followed by " hertz": "2000000000 hertz".
inspector_string AsString(hertz const& value);

// The 8 bytes of the count, as an integer of the same value is fingerprinted.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, hertz const& value);
