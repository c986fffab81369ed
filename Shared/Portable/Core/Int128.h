#pragma once
// 128-bit integers made of 64-bit halves, without the compiler's 128-bit arithmetic, so that
// every platform the agent runs on computes the same values. uint128 wraps modulo 2^128.
// int128 is a sign flag and a magnitude, not a two's-complement value: a negative zero exists
// (negating zero makes one), it is not equal to zero and it orders just below it.

#include <compare>
#include <concepts>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"

// A division or remainder by zero. Callers rule it out first; it exists so that numbers
// read from outside can never hang the division.
class DivisionByZero : public DebuggableException {};

class uint128;

namespace zln_detail {
struct HexHalves {
  unsigned long long high;
  unsigned long long low;
};

constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One half is read from 16 characters the way a hexadecimal stream extraction reads them: up
// to the first character that is not a digit.
constexpr unsigned long long ReadHexHalf(char const* text) {
  unsigned long long value = 0;
  for (int i = 0; i < 16; ++i) {
    int const digit = HexDigitValue(text[i]);
    if (digit < 0) break;
    value = (value << 4) | static_cast<unsigned long long>(digit);
  }
  return value;
}

// The text (an optional "-", then hexadecimal digits) is cut to its last 32 characters or
// padded in front with "0" to 32, and read as two halves of 16.
constexpr HexHalves ReadHexText(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.size() > 32) text.remove_prefix(text.size() - 32);
  char padded[32] = {};
  std::size_t const padding = 32 - text.size();
  for (std::size_t i = 0; i < padding; ++i) padded[i] = '0';
  for (std::size_t i = 0; i < text.size(); ++i) padded[padding + i] = text[i];
  return HexHalves{ReadHexHalf(padded), ReadHexHalf(padded + 16)};
}
}  // namespace zln_detail

class uint128 {
 public:
  constexpr uint128() = default;
  constexpr uint128(unsigned long long low) : m_low(low) {}  // NOLINT: widening
  constexpr uint128(unsigned long long high, unsigned long long low) : m_high(high), m_low(low) {}
  // Hexadecimal text in either case; a leading "-" is ignored; only the last 32 digits count.
  constexpr explicit uint128(std::string const& text) : uint128(zln_detail::ReadHexText(text)) {}

  constexpr unsigned long long High() const { return m_high; }
  constexpr unsigned long long Low() const { return m_low; }

  friend constexpr uint128 operator+(uint128 a, uint128 b) {
    unsigned long long const low = a.m_low + b.m_low;
    return uint128(a.m_high + b.m_high + (low < a.m_low ? 1 : 0), low);
  }
  friend constexpr uint128 operator-(uint128 a, uint128 b) {
    return uint128(a.m_high - b.m_high - (a.m_low < b.m_low ? 1 : 0), a.m_low - b.m_low);
  }
  friend constexpr uint128 operator&(uint128 a, uint128 b) {
    return uint128(a.m_high & b.m_high, a.m_low & b.m_low);
  }
  // A count of 128 or more, or a negative one, gives 0.
  friend constexpr uint128 operator<<(uint128 a, int n) {
    if (n == 0) return a;
    if (n < 0 || n >= 128) return uint128();
    if (n >= 64) return uint128(a.m_low << (n - 64), 0);
    return uint128((a.m_high << n) | (a.m_low >> (64 - n)), a.m_low << n);
  }
  friend constexpr uint128 operator>>(uint128 a, int n) {
    if (n == 0) return a;
    if (n < 0 || n >= 128) return uint128();
    if (n >= 64) return uint128(0, a.m_high >> (n - 64));
    return uint128(a.m_high >> n, (a.m_low >> n) | (a.m_high << (64 - n)));
  }
  // The high halves decide, then the low halves.
  friend constexpr bool operator==(uint128 const&, uint128 const&) = default;
  friend constexpr std::strong_ordering operator<=>(uint128 const&, uint128 const&) = default;

  uint128& operator+=(uint128 b) { return *this = *this + b; }
  uint128& operator-=(uint128 b) { return *this = *this - b; }
  uint128& operator*=(uint128 b);
  uint128& operator/=(uint128 b);
  uint128& operator%=(uint128 b);
  uint128& operator&=(uint128 b) { return *this = *this & b; }
  uint128& operator<<=(int n) { return *this = *this << n; }
  uint128& operator>>=(int n) { return *this = *this >> n; }

  // Decimal digits without leading zeros; "0" for zero.
  std::string ToString() const;
  // Lower-case hexadecimal digits without leading zeros; "0" for zero.
  std::string ToHexString() const;

 private:
  constexpr explicit uint128(zln_detail::HexHalves halves) : m_high(halves.high), m_low(halves.low) {}

  unsigned long long m_high = 0;
  unsigned long long m_low = 0;
};

namespace zln_detail {
// The full 128-bit product of two 64-bit values, from four 32-bit partial products.
constexpr uint128 MultiplyWide(unsigned long long a, unsigned long long b) {
  unsigned long long const mask = 0xffffffffULL;
  unsigned long long const aLow = a & mask, aHigh = a >> 32;
  unsigned long long const bLow = b & mask, bHigh = b >> 32;
  unsigned long long const lowLow = aLow * bLow;
  unsigned long long const lowHigh = aLow * bHigh;
  unsigned long long const highLow = aHigh * bLow;
  unsigned long long const middle = (lowLow >> 32) + (lowHigh & mask) + (highLow & mask);
  return uint128(aHigh * bHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
                 (middle << 32) | (lowLow & mask));
}
}  // namespace zln_detail

// The product modulo 2^128: the result of doubling a and halving b, adding a for every set
// bit of b, but formed from the partial products of 64-bit digits, so that it costs a few
// multiplications instead of up to 128 additions. Products beyond 2^128 are never formed.
constexpr uint128 RussianPeasant(uint128 a, uint128 b) {
  uint128 const low = zln_detail::MultiplyWide(a.Low(), b.Low());
  return uint128(low.High() + a.High() * b.Low() + a.Low() * b.High(), low.Low());
}

constexpr uint128 operator*(uint128 a, uint128 b) { return RussianPeasant(a, b); }
inline uint128& uint128::operator*=(uint128 b) { return *this = *this * b; }

struct QuotientAndRemainder128 {
  uint128 quotient;
  uint128 remainder;
};

// Unsigned long division; throws DivisionByZero for a zero divisor.
QuotientAndRemainder128 BitWiseDiv(uint128 a, uint128 b);

// Both throw DivisionByZero for a zero divisor.
inline uint128 operator/(uint128 a, uint128 b) { return BitWiseDiv(a, b).quotient; }
inline uint128 operator%(uint128 a, uint128 b) { return BitWiseDiv(a, b).remainder; }
inline uint128& uint128::operator/=(uint128 b) { return *this = *this / b; }
inline uint128& uint128::operator%=(uint128 b) { return *this = *this % b; }

class int128 {
 public:
  constexpr int128() = default;
  template <std::integral I>
  constexpr int128(I value)  // NOLINT: widening
      : m_negative(value < 0),
        m_magnitude(value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                              : static_cast<unsigned long long>(value)) {}
  constexpr int128(uint128 magnitude) : m_magnitude(magnitude) {}  // NOLINT: widening
  constexpr int128(bool negative, uint128 magnitude) : m_negative(negative), m_magnitude(magnitude) {}
  // Hexadecimal text; a leading "-" sets the flag.
  constexpr explicit int128(std::string const& text)
      : m_negative(!text.empty() && text.front() == '-'), m_magnitude(text) {}

  constexpr bool IsNegative() const { return m_negative; }
  constexpr uint128 Magnitude() const { return m_magnitude; }

  friend constexpr bool operator==(int128 const&, int128 const&) = default;

  friend constexpr bool operator<(int128 const& a, int128 const& b) {
    if (a.m_negative != b.m_negative) return a.m_negative;
    return a.m_negative ? b.m_magnitude < a.m_magnitude : a.m_magnitude < b.m_magnitude;
  }
  friend constexpr bool operator<=(int128 const& a, int128 const& b) { return a < b || a == b; }
  friend constexpr bool operator>(int128 const& a, int128 const& b) { return !(a <= b); }
  friend constexpr bool operator>=(int128 const& a, int128 const& b) { return !(a < b); }

  constexpr int128 operator-() const { return int128(!m_negative, m_magnitude); }

  // Sums and differences wrap in the magnitude; callers check with CanAdd and CanSubtract.
  friend constexpr int128 operator+(int128 const& a, int128 const& b) {
    if (b.m_negative) return a - int128(b.m_magnitude);
    if (a.m_negative) return b - int128(a.m_magnitude);
    return int128(a.m_magnitude + b.m_magnitude);
  }
  friend constexpr int128 operator-(int128 const& a, int128 const& b) {
    if (a < b) return -(b - a);
    if (b.m_negative) return a + int128(b.m_magnitude);
    return int128(a.m_magnitude - b.m_magnitude);
  }
  friend constexpr int128 operator*(int128 const& a, int128 const& b) {
    return int128(a.m_negative != b.m_negative, a.m_magnitude * b.m_magnitude);
  }
  // Truncates toward zero.
  friend int128 operator/(int128 const& a, int128 const& b) {
    return int128(a.m_negative != b.m_negative, a.m_magnitude / b.m_magnitude);
  }
  // Never negative: -7 % 2 and 7 % -2 are both 1.
  friend int128 operator%(int128 const& a, int128 const& b) { return int128(a.m_magnitude % b.m_magnitude); }
  friend constexpr int128 operator&(int128 const& a, int128 const& b) {
    return int128(a.m_magnitude & b.m_magnitude);
  }
  // Shifts the magnitude and keeps the flag; a count of 128 or more gives a zero magnitude.
  friend constexpr int128 operator<<(int128 const& a, unsigned long long n) {
    return int128(a.m_negative, n >= 128 ? uint128() : a.m_magnitude << static_cast<int>(n));
  }

  int128& operator+=(int128 const& b) { return *this = *this + b; }
  int128& operator-=(int128 const& b) { return *this = *this - b; }
  int128& operator*=(int128 const& b) { return *this = *this * b; }
  int128& operator/=(int128 const& b) { return *this = *this / b; }
  int128& operator%=(int128 const& b) { return *this = *this % b; }

  // Decimal digits with "-" in front when the flag is set (so a negative zero is "-0").
  std::string ToString() const;
  std::string ToHexString() const;

 private:
  bool m_negative = false;
  uint128 m_magnitude;
};

// The limits are constant-initialised, so they are ready before any static object of any
// source file is built. Each file has its own copies.
constexpr int128 maxint128{std::string("7fffffffffffffffffffffffffffffff")};
constexpr int128 minint128{std::string("-80000000000000000000000000000000")};
constexpr uint128 maxuint128{std::string("ffffffffffffffffffffffffffffffff")};
