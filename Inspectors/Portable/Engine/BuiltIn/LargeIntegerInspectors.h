#pragma once
// large_integer: the language's "large integer", a signed 128-bit whole number for values that
// do not fit an integer. No inspector returns one; expressions make them from integers,
// uintegers and text and turn them back. Arithmetic never wraps: a result out of range throws
// NoSuchObject, which makes the phrase yield no value.

#include "Core/Int128.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"

class Fingerprinter;
class inspector_string;
class uinteger;

class large_integer {
 public:
  // Zero.
  constexpr large_integer() = default;
  // Throws NoSuchObject outside minint128 to maxint128. int128 has a negative zero, which
  // would compare unequal to zero; it is stored as zero, so zero has one form.
  explicit large_integer(int128 value);

  constexpr int128 const& Value() const { return m_value; }

  // "large integer".
  static char const* TypeName();

 private:
  // The only member: a large integer literal of an expression is handed to the inspectors as
  // the int128 it holds.
  int128 m_value;
};

// Comparison by value, also against an integer in either order.
bool operator==(large_integer const& a, large_integer const& b);
bool operator<(large_integer const& a, large_integer const& b);
bool operator<=(large_integer const& a, large_integer const& b);
bool operator==(large_integer const& a, integer const& b);
bool operator<(large_integer const& a, integer const& b);
bool operator<=(large_integer const& a, integer const& b);
bool operator==(integer const& a, large_integer const& b);
bool operator<(integer const& a, large_integer const& b);
bool operator<=(integer const& a, large_integer const& b);

// Each throws NoSuchObject when the exact result is out of range or there is none. Division
// rounds down and the remainder takes the divisor's sign, as for integer; an integer operand
// counts by its value.
large_integer operator-(large_integer const& a);
large_integer operator+(large_integer const& a, large_integer const& b);
large_integer operator-(large_integer const& a, large_integer const& b);
large_integer operator*(large_integer const& a, large_integer const& b);
large_integer operator/(large_integer const& a, large_integer const& b);
large_integer operator%(large_integer const& a, large_integer const& b);
large_integer operator+(large_integer const& a, integer const& b);
large_integer operator-(large_integer const& a, integer const& b);
large_integer operator*(large_integer const& a, integer const& b);
large_integer operator/(large_integer const& a, integer const& b);
large_integer operator%(large_integer const& a, integer const& b);
large_integer operator+(integer const& a, large_integer const& b);
large_integer operator-(integer const& a, large_integer const& b);
large_integer operator*(integer const& a, large_integer const& b);
large_integer operator/(integer const& a, large_integer const& b);
large_integer operator%(integer const& a, large_integer const& b);

// Bit n of the magnitude, not of a two's complement: bit 0 of -1 is set, bit 1 is not. From
// 128 on, false.
boolean bit_of(unsigned long long n, large_integer const& value);
large_integer greatest_large_integer_of();
large_integer least_large_integer_of();

// Throws NoSuchObject outside the range.
large_integer large_integer_of(int128 value);
large_integer large_integer_of(unsigned long long value);
// Decimal text: one optional "+" or "-", then one or more ASCII digits and nothing else.
// Throw NoSuchObject for anything else and for a value out of range.
large_integer large_integer_of(inspector_string const& text);
large_integer asLargeInteger(inspector_string const& text);
large_integer large_integer_of(unsigned char const* bytes, unsigned long length);
large_integer asLargeInteger(integer const& value);
large_integer asLargeInteger(uinteger const& value);
large_integer asLargeInteger(large_integer const& value);

// Decimal digits, "-" before a negative value, no leading zeros, never "+".
inspector_string asString(large_integer const& value);
// The value modulo 2^64 as a signed number: the magnitude's low 64 bits, negated in two's
// complement when the value is negative. Registered as the cast to "integer".
integer asInteger(large_integer const& value);

// 17 bytes: 1 for a negative value or 0, then the magnitude's 16 bytes, most significant first.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, large_integer const& value);
