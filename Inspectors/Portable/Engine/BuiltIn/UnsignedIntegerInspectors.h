#pragma once
// uinteger: the language's unsigned 64-bit whole numbers, 0 to 18446744073709551615. Between two
// uintegers arithmetic is exact and a result out of range throws NoSuchObject (no value).
// Against an integer, the integer counts as the uinteger with the same 64 bits and the
// arithmetic wraps modulo 2^64, so that values copied between the two types keep their bits.

#include <concepts>
#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"

class Fingerprinter;
class inspector_string;
class large_integer;

class uinteger {
 public:
  constexpr uinteger() = default;
  // Only unsigned types: a negative number goes through asUInteger(integer), which says that
  // it takes the bits.
  template <std::unsigned_integral U>
  constexpr explicit uinteger(U value) : m_value(value) {}

  constexpr std::uint64_t Value() const { return m_value; }

  // "uinteger".
  static char const* TypeName();

 private:
  std::uint64_t m_value = 0;
};

constexpr bool operator==(uinteger const& a, uinteger const& b) { return a.Value() == b.Value(); }
constexpr bool operator<(uinteger const& a, uinteger const& b) { return a.Value() < b.Value(); }
constexpr bool operator<=(uinteger const& a, uinteger const& b) { return a.Value() <= b.Value(); }

// Unsigned comparison of the 64-bit patterns: the integer -1 equals the greatest uinteger.
bool operator==(uinteger const& a, integer const& b);
bool operator<(uinteger const& a, integer const& b);
bool operator<=(uinteger const& a, integer const& b);
bool operator==(integer const& a, uinteger const& b);
bool operator<(integer const& a, uinteger const& b);
bool operator<=(integer const& a, uinteger const& b);

// Exact; each throws NoSuchObject when the result is out of range or the divisor is 0.
uinteger operator+(uinteger const& a, uinteger const& b);
uinteger operator-(uinteger const& a, uinteger const& b);
uinteger operator*(uinteger const& a, uinteger const& b);
uinteger operator/(uinteger const& a, uinteger const& b);
uinteger operator%(uinteger const& a, uinteger const& b);
// On the 64-bit patterns, modulo 2^64; only a zero divisor throws NoSuchObject.
uinteger operator+(uinteger const& a, integer const& b);
uinteger operator-(uinteger const& a, integer const& b);
uinteger operator*(uinteger const& a, integer const& b);
uinteger operator/(uinteger const& a, integer const& b);
uinteger operator%(uinteger const& a, integer const& b);
uinteger operator+(integer const& a, uinteger const& b);
uinteger operator-(integer const& a, uinteger const& b);
uinteger operator*(integer const& a, uinteger const& b);
uinteger operator/(integer const& a, uinteger const& b);
uinteger operator%(integer const& a, uinteger const& b);

// Bit n, bit 0 the least significant; from 64 on, false.
boolean bit_of(unsigned long long n, uinteger const& value);
uinteger greatest_uinteger_of();
uinteger least_uinteger_of();

uinteger uinteger_of(unsigned long long value);
// Decimal text: one or more ASCII digits and nothing else, not even a sign. Throw NoSuchObject
// for anything else and for a value above the greatest uinteger.
uinteger uinteger_of(inspector_string const& text);
uinteger asUInteger(inspector_string const& text);
uinteger uinteger_of(unsigned char const* bytes, unsigned long length);
// The integer's 64-bit two's-complement pattern: -1 gives the greatest uinteger.
uinteger asUInteger(integer const& value);
// The same value; throws NoSuchObject for a negative value and above the greatest uinteger.
uinteger asUInteger(large_integer const& value);
uinteger asUInteger(uinteger const& value);

// Decimal digits without leading zeros.
inspector_string asString(uinteger const& value);
// The 64 bits taken as a signed number: above the greatest integer it comes out negative.
// Registered as the cast to "integer".
integer asInteger(uinteger const& value);

// The 8 bytes of the value, least significant first.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, uinteger const& value);
