#pragma once
// Overflow predicates: whether the exact result of an operation fits its type, asked before
// the operation so that the caller can refuse it in its own way. They never throw.
//
// There is one overload per integer type, long and unsigned long included: they are the
// fixed-width 64-bit types on this platform, and without their own overloads every call with
// a std::int64_t or std::uint64_t would be ambiguous. Arguments of other types must be
// converted by the caller, so that nothing is narrowed silently on the way in.

#include <limits>
#include <type_traits>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Int128.h"

// Thrown, before anything changes, where narrowing a count, length or offset would lose it.
class RequiredValueWouldOverflow : public DebuggableException {};

namespace zln_detail {

// The unsigned computations below wrap on purpose; every one is cast back to U because the
// narrow types are promoted to int on the way.

template <typename T>
constexpr bool CanAddUnsigned(T a, T b) {
  return static_cast<T>(~a) >= b;
}

template <typename T>
constexpr bool CanAddSigned(T a, T b) {
  constexpr T max = std::numeric_limits<T>::max(), min = std::numeric_limits<T>::min();
  return a >= 0 ? static_cast<T>(max - a) >= b : static_cast<T>(min - a) <= b;
}

template <typename T>
constexpr bool CanSubtractSignedSame(T a, T b) {
  constexpr T max = std::numeric_limits<T>::max(), min = std::numeric_limits<T>::min();
  return a >= 0 ? static_cast<T>(a - max) <= b : static_cast<T>(a - min) >= b;
}

// The unsigned types up to 32 bits multiply in a type of twice their width.
template <typename T, typename Wide>
constexpr bool CanMultiplyInWide(T a, T b) {
  constexpr Wide min = std::numeric_limits<T>::min(), max = std::numeric_limits<T>::max();
  Wide const product = static_cast<Wide>(a) * static_cast<Wide>(b);
  return product >= min && product <= max;
}

// For the signed types of 32 bits and more no wider type helps; compare with the limit
// divided by a. -1 is apart because min / -1 itself overflows.
template <typename T>
constexpr bool CanMultiplyByDivision(T a, T b) {
  T const zero(0), minusOne(-1);
  T const max = std::numeric_limits<T>::max(), min = std::numeric_limits<T>::min();
  if (a == zero) return true;
  if (a == minusOne) return b != min;
  if (a > zero) return b > zero ? b <= max / a : b >= min / a;
  return b > zero ? b <= min / a : b >= max / a;
}

// a + b for a signed S and an unsigned U of the same width.
template <typename S, typename U = std::make_unsigned_t<S>>
constexpr bool CanAddToSigned(S a, U b) {
  return b <= static_cast<U>(static_cast<U>(std::numeric_limits<S>::max()) - static_cast<U>(a));
}

template <typename S, typename U = std::make_unsigned_t<S>>
constexpr bool CanAddToUnsigned(S a, U b) {
  if (a >= 0) return b <= static_cast<U>(std::numeric_limits<U>::max() - static_cast<U>(a));
  return b >= static_cast<U>(U(0) - static_cast<U>(a));
}

// a - b into the signed type S, for (S, U), (U, S) and (U, U).
template <typename S, typename U = std::make_unsigned_t<S>>
constexpr bool CanSubtractToSigned(S a, U b) {
  return b <= static_cast<U>(static_cast<U>(a) - static_cast<U>(std::numeric_limits<S>::min()));
}

template <typename S, typename U = std::make_unsigned_t<S>>
constexpr bool CanSubtractToSigned(U a, S b) {
  U const max = static_cast<U>(std::numeric_limits<S>::max());
  if (b >= 0) return a <= static_cast<U>(max + static_cast<U>(b));
  U const magnitude = static_cast<U>(U(0) - static_cast<U>(b));
  return magnitude <= max && a <= static_cast<U>(max - magnitude);
}

template <typename S, typename U = std::make_unsigned_t<S>>
constexpr bool CanSubtractUnsignedToSigned(U a, U b) {
  U const max = static_cast<U>(std::numeric_limits<S>::max());
  return a >= b ? static_cast<U>(a - b) <= max : static_cast<U>(b - a) <= static_cast<U>(max + 1);
}

// a - b into the unsigned type U, for (S, U) and (U, S).
template <typename S, typename U = std::make_unsigned_t<S>>
constexpr bool CanSubtractToUnsigned(S a, U b) {
  return a >= 0 && static_cast<U>(a) >= b;
}

template <typename S, typename U = std::make_unsigned_t<S>>
constexpr bool CanSubtractToUnsigned(U a, S b) {
  if (b >= 0) return a >= static_cast<U>(b);
  return a <= static_cast<U>(std::numeric_limits<U>::max() - static_cast<U>(U(0) - static_cast<U>(b)));
}

}  // namespace zln_detail

#define ZLN_OVERFLOW_UNSIGNED(U)                                                  \
  constexpr bool CanAdd(U a, U b) { return zln_detail::CanAddUnsigned<U>(a, b); } \
  constexpr bool CanSubtract(U a, U b) { return a >= b; }                         \
  constexpr bool CanOverflowWithAdd(U a) { return a == std::numeric_limits<U>::max(); }

#define ZLN_OVERFLOW_SIGNED(S)                                                                \
  constexpr bool CanAdd(S a, S b) { return zln_detail::CanAddSigned<S>(a, b); }               \
  constexpr bool CanSubtract(S a, S b) { return zln_detail::CanSubtractSignedSame<S>(a, b); } \
  constexpr bool CanOverflowWithAdd(S a) { return a == std::numeric_limits<S>::max(); }

#define ZLN_OVERFLOW_MIXED(S, U)                                                                          \
  constexpr bool CanAddSigned(S a, U b) { return zln_detail::CanAddToSigned<S>(a, b); }                   \
  constexpr bool CanAddUnsigned(S a, U b) { return zln_detail::CanAddToUnsigned<S>(a, b); }               \
  constexpr bool CanSubtractSigned(S a, U b) { return zln_detail::CanSubtractToSigned<S>(a, b); }         \
  constexpr bool CanSubtractSigned(U a, S b) { return zln_detail::CanSubtractToSigned<S>(a, b); }         \
  constexpr bool CanSubtractSigned(U a, U b) { return zln_detail::CanSubtractUnsignedToSigned<S>(a, b); } \
  constexpr bool CanSubtractUnsigned(S a, U b) { return zln_detail::CanSubtractToUnsigned<S>(a, b); }     \
  constexpr bool CanSubtractUnsigned(U a, S b) { return zln_detail::CanSubtractToUnsigned<S>(a, b); }

ZLN_OVERFLOW_UNSIGNED(unsigned char)
ZLN_OVERFLOW_UNSIGNED(unsigned short)
ZLN_OVERFLOW_UNSIGNED(unsigned int)
ZLN_OVERFLOW_UNSIGNED(unsigned long)
ZLN_OVERFLOW_UNSIGNED(unsigned long long)
ZLN_OVERFLOW_SIGNED(signed char)
ZLN_OVERFLOW_SIGNED(short)
ZLN_OVERFLOW_SIGNED(int)
ZLN_OVERFLOW_SIGNED(long)
ZLN_OVERFLOW_SIGNED(long long)
ZLN_OVERFLOW_MIXED(signed char, unsigned char)
ZLN_OVERFLOW_MIXED(short, unsigned short)
ZLN_OVERFLOW_MIXED(int, unsigned int)
ZLN_OVERFLOW_MIXED(long, unsigned long)
ZLN_OVERFLOW_MIXED(long long, unsigned long long)

#undef ZLN_OVERFLOW_UNSIGNED
#undef ZLN_OVERFLOW_SIGNED
#undef ZLN_OVERFLOW_MIXED

// Multiplication: the unsigned types ask whether the double-width product has a high part.
constexpr bool CanMultiply(unsigned char a, unsigned char b) {
  return zln_detail::CanMultiplyInWide<unsigned char, unsigned int>(a, b);
}
constexpr bool CanMultiply(unsigned short a, unsigned short b) {
  return zln_detail::CanMultiplyInWide<unsigned short, unsigned int>(a, b);
}
constexpr bool CanMultiply(unsigned int a, unsigned int b) {
  return zln_detail::CanMultiplyInWide<unsigned int, unsigned long long>(a, b);
}
constexpr bool CanMultiply(unsigned long a, unsigned long b) {
  return zln_detail::MultiplyWide(a, b).High() == 0;
}
constexpr bool CanMultiply(unsigned long long a, unsigned long long b) {
  return zln_detail::MultiplyWide(a, b).High() == 0;
}
constexpr bool CanMultiply(signed char a, signed char b) {
  return zln_detail::CanMultiplyInWide<signed char, int>(a, b);
}
constexpr bool CanMultiply(short a, short b) { return zln_detail::CanMultiplyInWide<short, int>(a, b); }
constexpr bool CanMultiply(int a, int b) { return zln_detail::CanMultiplyByDivision<int>(a, b); }
constexpr bool CanMultiply(long a, long b) { return zln_detail::CanMultiplyByDivision<long>(a, b); }
constexpr bool CanMultiply(long long a, long long b) {
  return zln_detail::CanMultiplyByDivision<long long>(a, b);
}

// The 128-bit types: the representable values are 0 to maxuint128 and minint128 to maxint128,
// although an int128's magnitude could hold more.

constexpr bool CanAdd(uint128 a, uint128 b) { return maxuint128 - a >= b; }
constexpr bool CanSubtract(uint128 a, uint128 b) { return a >= b; }
constexpr bool CanOverflowWithAdd(uint128 a) { return a == maxuint128; }
inline bool CanMultiply(uint128 a, uint128 b) { return a == 0 || maxuint128 / a >= b; }

constexpr bool CanAdd(int128 a, int128 b) { return a >= int128(0) ? maxint128 - a >= b : minint128 - a <= b; }
constexpr bool CanSubtract(int128 a, int128 b) {
  return a >= int128(0) ? a - maxint128 <= b : a - minint128 >= b;
}
constexpr bool CanOverflowWithAdd(int128 a) { return a == maxint128; }
inline bool CanMultiply(int128 a, int128 b) {
  if (a.Magnitude() == 0) return true;
  if (a == int128(-1)) return b != minint128;
  bool const bPositive = b > int128(0);
  if (a > int128(0)) return bPositive ? b <= maxint128 / a : b >= minint128 / a;
  return bPositive ? b <= minint128 / a : b >= maxint128 / a;
}

namespace zln_detail {
// 2^127, the magnitude of minint128.
constexpr uint128 kInt128MinMagnitude = uint128(1ULL << 63, 0);
}  // namespace zln_detail

constexpr bool CanAddSigned(int128 a, uint128 b) {
  int128 const room = maxint128 - a;
  return !room.IsNegative() && b <= room.Magnitude();
}
constexpr bool CanAddUnsigned(int128 a, uint128 b) {
  return a.IsNegative() ? b >= a.Magnitude() : b <= maxuint128 - a.Magnitude();
}
constexpr bool CanSubtractSigned(int128 a, uint128 b) {
  // The difference lies in [a - b, a] going down from a, so b must not exceed a - minint128,
  // and must take an a above maxint128 back under it.
  using zln_detail::kInt128MinMagnitude;
  uint128 const m = a.Magnitude(), max = maxint128.Magnitude();
  if (a.IsNegative()) return m <= kInt128MinMagnitude && b <= kInt128MinMagnitude - m;
  return (m <= max || b >= m - max) && (m >= kInt128MinMagnitude || b <= m + kInt128MinMagnitude);
}
constexpr bool CanSubtractSigned(uint128 a, int128 b) {
  uint128 const max = maxint128.Magnitude();
  if (!b.IsNegative()) return a <= max + b.Magnitude();
  return b.Magnitude() <= max && a <= max - b.Magnitude();
}
constexpr bool CanSubtractSigned(uint128 a, uint128 b) {
  return a >= b ? a - b <= maxint128.Magnitude() : b - a <= zln_detail::kInt128MinMagnitude;
}
constexpr bool CanSubtractUnsigned(int128 a, uint128 b) {
  return (!a.IsNegative() || a.Magnitude() == 0) && a.Magnitude() >= b;
}
constexpr bool CanSubtractUnsigned(uint128 a, int128 b) {
  return b.IsNegative() ? a <= maxuint128 - b.Magnitude() : a >= b.Magnitude();
}

// The quotient rounded toward minus infinity. A zero divisor is the caller's misuse (int128
// throws DivisionByZero for it).
template <typename T>
constexpr T DivideRoundingDown(T a, T b) {
  T const zero(0);
  T const quotient = a / b;
  if (quotient <= zero && !(a % b == zero) && ((a < zero) != (b < zero))) return quotient - T(1);
  return quotient;
}
