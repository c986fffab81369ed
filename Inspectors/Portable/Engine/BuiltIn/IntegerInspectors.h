#pragma once
// integer: the language's whole numbers, signed 64-bit. Arithmetic never wraps: a result out
// of range throws NoSuchObject, which makes the phrase yield no value. integer_range, a pair
// of bounds that other inspectors return, lives here too.

#include <concepts>
#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"

class Fingerprinter;
class inspector_string;

class integer {
 public:
  constexpr integer() = default;
  // Only signed types convert implicitly; an unsigned count goes through integer_of, which
  // refuses what does not fit.
  template <std::signed_integral S>
  constexpr integer(S value) : m_value(value) {}

  constexpr std::int64_t Value() const { return m_value; }

  // "integer".
  static char const* TypeName();

 private:
  std::int64_t m_value = 0;
};

constexpr bool operator==(integer const& a, integer const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(integer const& a, integer const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(integer const& a, integer const& b) { return a.Value() <= b.Value(); }

// Each throws NoSuchObject when the exact result is not an integer or there is none.
integer operator-(integer const& a);
integer operator+(integer const& a, integer const& b);
integer operator-(integer const& a, integer const& b);
integer operator*(integer const& a, integer const& b);
// The quotient rounded down (-7 / 2 = -4); division by 0 and the least integer / -1 throw.
integer operator/(integer const& a, integer const& b);
// The remainder of that division, with the divisor's sign (-7 mod 2 = 1, 7 mod -2 = -1);
// division by 0 throws, the least integer mod -1 is 0.
integer operator%(integer const& a, integer const& b);

// Bit n of the two's-complement value, bit 0 the least significant; from 64 on, the sign bit.
boolean bit_of(unsigned long long n, integer const& value);
integer absolute_value_of(integer const& value);
integer greatest_integer_of();
integer least_integer_of();

// The number itself; throws NoSuchObject above the greatest integer.
integer integer_of(unsigned long long value);
// Decimal text: one optional sign, then one or more ASCII digits and nothing else. Throw
// NoSuchObject for anything else and for a value out of range.
integer integer_of(inspector_string const& text);
integer asInteger(inspector_string const& text);
integer integer_of(unsigned char const* bytes, unsigned long length);
integer asInteger(integer const& value);

// Decimal digits, "-" before a negative value, no leading zeros.
inspector_string asString(integer const& value);

// The 8 bytes of the value, least significant first.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, integer const& value);

// The registered relations between two integers ("=", "<" and "<="), which a filter's test
// computes in place instead of calling their getters.
enum class IntegerRelation : unsigned char { None, Equal, Less, LessOrEqual };
// The relation that a binary operator's getter computes; None for any getter but theirs.
IntegerRelation IntegerRelationOf(void (*getter)(void*, void const*, void const*, void const*));
// Whether `a` stands in the relation to `b`; any relation but Less and LessOrEqual is Equal.
inline bool Holds(IntegerRelation relation, integer const& a, integer const& b) {
  if (relation == IntegerRelation::Less) return a < b;
  if (relation == IntegerRelation::LessOrEqual) return a <= b;
  return a == b;
}

class integer_range {
 public:
  constexpr integer_range() = default;
  constexpr integer_range(integer lower, integer upper) : m_lower(lower), m_upper(upper) {}

  constexpr integer Lower() const { return m_lower; }
  constexpr integer Upper() const { return m_upper; }

  // "integer range".
  static char const* TypeName();

 private:
  integer m_lower;
  integer m_upper;
};

integer LowerBoundOf(integer_range const& range);
integer UpperBoundOf(integer_range const& range);
