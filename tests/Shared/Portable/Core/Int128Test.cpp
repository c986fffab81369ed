/*
 * Checks unsigned and signed 128-bit integers made of two 64-bit halves, first with tables of
 * worked edge cases, then with random operands against the compiler's own __int128. The signed
 * type behaves as a sign beside a magnitude: it has a negative zero, and its remainder carries no
 * minus sign. The random signed test therefore skips or adjusts the results where two's complement
 * differs.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "Core/Int128.h"

// Failure messages show values, not bytes.
void PrintTo(uint128 const& x, std::ostream* out) { *out << x.ToString(); }
void PrintTo(int128 const& x, std::ostream* out) { *out << x.ToString(); }

namespace int128_test {

namespace {

using Native = unsigned __int128;

// High is widened before the shift, since shifting a 64-bit value by 64 is undefined.
Native ToNative(uint128 x) { return (Native(x.High()) << 64) | x.Low(); }
uint128 FromNative(Native x) {
  return uint128(static_cast<unsigned long long>(x >> 64), static_cast<unsigned long long>(x));
}

std::string NativeToString(Native x) {
  std::string text;
  // Digits come lowest first, so each goes to the front. The body runs once even for zero, which
  // gives "0" and not an empty text.
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(x % 10)));
    x /= 10;
  } while (x != 0);
  return text;
}

uint128 const kTwoTo64(1, 0);

// The limits are usable in constant expressions, so no static initialiser anywhere can see
// them unbuilt.
static_assert(maxuint128.High() == ~0ULL && maxuint128.Low() == ~0ULL);
// The magnitude of minint128 is 2^127, one more than that of maxint128, so it needs all 128
// unsigned bits.
static_assert(!maxint128.IsNegative() && maxint128.Magnitude() == uint128(~0ULL >> 1, ~0ULL));
static_assert(minint128.IsNegative() && minint128.Magnitude() == uint128(1ULL << 63, 0));

TEST(Int128Test, TextConstructors) {
  struct Case {
    std::string text;
    uint128 expected;
  };
  // Digits are hexadecimal in either case, and an empty text is 0. A 1 with 17 zeros is 16^17 =
  // 2^68, which puts 0x10 in the high half. The unsigned type passes over a minus sign, and of the
  // 40 digits in the last row only the lowest 32 remain.
  Case const cases[] = {
      {"", 0},
      {"1", 1},
      {"1" + std::string(17, '0'), uint128(0x10, 0)},  // 2^68
      {"FfFf", 0xffff},
      {"-ff", 0xff},
      {"123456789abcdef0"
       "fedcba9876543210",
       uint128(0x123456789abcdef0ULL, 0xfedcba9876543210ULL)},
      {"abcdefab"
       "123456789abcdef0"
       "fedcba9876543210",
       uint128(0x123456789abcdef0ULL, 0xfedcba9876543210ULL)},
  };
  for (Case const& c : cases) EXPECT_EQ(uint128(c.text), c.expected) << '"' << c.text << '"';

  // Unlike the unsigned type, the signed one keeps the minus sign of the text.
  EXPECT_EQ(int128(std::string("-1f")), int128(true, 0x1f));
  EXPECT_EQ(int128(std::string("1f")), int128(false, 0x1f));
}

TEST(Int128Test, ShiftsAcrossTheHalves) {
  struct Case {
    int count;
    uint128 left;
    uint128 right;
  };
  uint128 const x(0x8000000000000001ULL, 0x8000000000000001ULL);
  // Bits have to cross between the halves: x << 1 carries the top bit of the low half into the
  // high one, giving 3 and 2. Counts of 128 or more, and negative ones, give 0, where a built-in
  // shift would be undefined.
  Case const cases[] = {
      {0, x, x},
      {1, uint128(3, 2), uint128(0x4000000000000000ULL, 0xc000000000000000ULL)},
      {63, uint128(0xc000000000000000ULL, 0x8000000000000000ULL), uint128(1, 3)},
      {64, uint128(0x8000000000000001ULL, 0), uint128(0, 0x8000000000000001ULL)},
      {65, uint128(2, 0), uint128(0, 0x4000000000000000ULL)},
      {127, uint128(1ULL << 63, 0), uint128(0, 1)},
      {128, 0, 0},
      {1000, 0, 0},
      {-1, 0, 0},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(x << c.count, c.left) << c.count;
    EXPECT_EQ(x >> c.count, c.right) << c.count;
  }
  EXPECT_EQ(uint128(1) << 64, kTwoTo64);
}

TEST(Int128Test, UnsignedArithmeticWraps) {
  EXPECT_EQ(maxuint128 + 1, uint128(0));
  EXPECT_EQ(uint128(0) - 1, maxuint128);
  // (2^128 - 1)^2 is 2^256 - 2^129 + 1, which leaves 1 modulo 2^128.
  EXPECT_EQ(maxuint128 * maxuint128, uint128(1));
  EXPECT_EQ(uint128(~0ULL) + 1, kTwoTo64);
  EXPECT_EQ(kTwoTo64 - 1, uint128(~0ULL));
}

TEST(Int128Test, BitWiseDivGivesQuotientAndRemainder) {
  struct Case {
    uint128 a, b, quotient, remainder;
  };
  // The rows cover divisors that fit in one half, need both, equal the dividend or exceed it. In
  // the second row 2^128 - 1 = (2^64 + 1)(2^64 - 1), so nothing remains.
  Case const cases[] = {
      {100, 7, 14, 2},
      {maxuint128, kTwoTo64 + 1, kTwoTo64 - 1, 0},
      {maxuint128, 1, maxuint128, 0},
      {maxuint128, maxuint128, 1, 0},
      {5, maxuint128, 0, 5},
      {maxuint128, 10, uint128(0x1999999999999999ULL, 0x9999999999999999ULL), 5},
      {maxuint128, uint128(0x8000000000000000ULL, 0), 1, uint128(0x7fffffffffffffffULL, ~0ULL)},
  };
  for (Case const& c : cases) {
    QuotientAndRemainder128 const r = BitWiseDiv(c.a, c.b);
    EXPECT_EQ(r.quotient, c.quotient) << c.a.ToString() << " / " << c.b.ToString();
    EXPECT_EQ(r.remainder, c.remainder) << c.a.ToString() << " % " << c.b.ToString();
  }
}

TEST(Int128Test, DivisionByZeroThrows) {
  EXPECT_THROW(BitWiseDiv(1, 0), DivisionByZero);
  EXPECT_THROW(maxuint128 / 0, DivisionByZero);
  EXPECT_THROW(int128(-7) % int128(0), DivisionByZero);
  try {
    BitWiseDiv(0, 0);
    FAIL();
  } catch (DivisionByZero const& e) {
    EXPECT_STREQ(e.what(), "DivisionByZero");
  }
}

TEST(Int128Test, SignedArithmetic) {
  struct Case {
    int128 actual;
    int128 expected;
    char const* what;
  };
  // Quotients truncate toward zero, and the remainder is that of the magnitudes: -7 % 2 is 1,
  // where built-in integers give -1. Hence a / b * b + a % b need not give a back: -3 * 2 + 1 is
  // -5. Shifting out every bit still keeps the sign, so -3 << 128 is negative zero.
  Case const cases[] = {
      {int128(3) + int128(-5), -2, "3 + -5"},
      {int128(-3) + int128(5), 2, "-3 + 5"},
      {int128(-3) + int128(-5), -8, "-3 + -5"},
      {int128(-3) - int128(4), -7, "-3 - 4"},
      {int128(-3) - int128(-4), 1, "-3 - -4"},
      {int128(3) - int128(4), -1, "3 - 4"},
      {int128(-7) / int128(2), -3, "-7 / 2"},
      {int128(7) / int128(-2), -3, "7 / -2"},
      {int128(-7) / int128(-2), 3, "-7 / -2"},
      {int128(-7) % int128(2), 1, "-7 % 2"},
      {int128(7) % int128(-2), 1, "7 % -2"},
      {int128(-6) * int128(7), -42, "-6 * 7"},
      {int128(-6) * int128(-7), 42, "-6 * -7"},
      {int128(-6) & int128(3), 2, "-6 & 3"},
      {int128(-3) << 2, -12, "-3 << 2"},
      {int128(-3) << 128, int128(true, 0), "-3 << 128"},
      {maxint128 + minint128, int128(-1), "max + min"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(Int128Test, NegativeZeroIsBelowZero) {
  int128 const zero(0);
  // Negation flips the sign even of zero, which makes a second zero that is unequal to the first
  // and sorts between -1 and 0.
  int128 const negativeZero = -zero;
  EXPECT_TRUE(negativeZero.IsNegative());
  EXPECT_EQ(negativeZero.Magnitude(), uint128(0));
  EXPECT_NE(negativeZero, zero);
  EXPECT_LT(negativeZero, zero);
  EXPECT_LT(int128(-1), negativeZero);
  // The sign of a product comes from the operands' signs, even when the magnitude is zero.
  EXPECT_EQ(int128(-5) * zero, negativeZero);
  EXPECT_EQ(negativeZero.ToString(), "-0");
}

TEST(Int128Test, SignedOrder) {
  // The values must stay in strictly ascending order: the loops take the expected answer from the
  // elements' addresses.
  int128 const ordered[] = {minint128, int128(-2), int128(-1), -int128(0), int128(0), int128(1), maxint128};
  for (int128 const& a : ordered) {
    for (int128 const& b : ordered) {
      bool const less = &a < &b, equal = &a == &b;
      EXPECT_EQ(a < b, less) << a.ToString() << " < " << b.ToString();
      EXPECT_EQ(a <= b, less || equal);
      EXPECT_EQ(a > b, !less && !equal);
      EXPECT_EQ(a >= b, !less);
      EXPECT_EQ(a == b, equal);
    }
  }
}

TEST(Int128Test, Texts) {
  struct Case {
    std::string actual;
    std::string expected;
  };
  // In hexadecimal the low half is padded to 16 digits once the high half is not zero, as in ab
  // followed by 0000000000000001.
  Case const cases[] = {
      {uint128(0).ToString(), "0"},
      {maxuint128.ToString(), "340282366920938463463374607431768211455"},
      {maxint128.ToString(), "170141183460469231731687303715884105727"},
      {minint128.ToString(), "-170141183460469231731687303715884105728"},
      {int128(0).ToString(), "0"},
      {uint128(0).ToHexString(), "0"},
      {uint128(0xab, 0x1).ToHexString(), "ab0000000000000001"},
      {minint128.ToHexString(), "-80000000000000000000000000000000"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Operands of every bit length, so that each road of the division is taken.
Native RandomOperand(std::mt19937_64& random) {
  Native const x = (Native(random()) << 64) | random();
  int const bits = static_cast<int>(random() % 129);
  // Zero bits are handled apart because a shift by 128 would be undefined.
  return bits == 0 ? 0 : x >> (128 - bits);
}

TEST(Int128Test, AgreesWithTheCompilersArithmetic) {
  // The fixed seed draws the same operands on each run, so a failing pair can be met again.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 4000; ++i) {
    Native const a = RandomOperand(random), b = RandomOperand(random);
    // Kept below 128, the range in which the built-in shift is defined.
    int const shift = static_cast<int>(random() % 128);
    uint128 const x = FromNative(a), y = FromNative(b);
    SCOPED_TRACE(NativeToString(a) + ", " + NativeToString(b));
    // Both sides wrap modulo 2^128, so unsigned results need no range check.
    ASSERT_EQ(ToNative(x + y), a + b);
    ASSERT_EQ(ToNative(x - y), a - b);
    ASSERT_EQ(ToNative(x * y), a * b);
    ASSERT_EQ(ToNative(x & y), a & b);
    ASSERT_EQ(ToNative(x << shift), a << shift);
    ASSERT_EQ(ToNative(x >> shift), a >> shift);
    ASSERT_EQ(x < y, a < b);
    ASSERT_EQ(x.ToString(), NativeToString(a));
    if (b != 0) {
      QuotientAndRemainder128 const r = BitWiseDiv(x, y);
      ASSERT_EQ(ToNative(r.quotient), a / b);
      ASSERT_EQ(ToNative(r.remainder), a % b);
    }
  }
}

TEST(Int128Test, SignedAgreesWithTheCompilersArithmeticInRange) {
  auto toSigned = [](__int128 x) {
    // The magnitude is taken by unsigned subtraction from 0, which also holds for the lowest
    // value, whose negation would overflow.
    return int128(x < 0, FromNative(x < 0 ? Native(0) - Native(x) : Native(x)));
  };
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    auto const a = static_cast<__int128>(RandomOperand(random)),
               b = static_cast<__int128>(RandomOperand(random));
    int128 const x = toSigned(a), y = toSigned(b);
    __int128 result;
    // Signed results are compared only where the built-in one fits, since there is no reference
    // value beyond that.
    if (!__builtin_add_overflow(a, b, &result)) {
      ASSERT_EQ(x + y, toSigned(result));
    }
    if (!__builtin_sub_overflow(a, b, &result)) {
      ASSERT_EQ(x - y, toSigned(result));
    }
    // Zero products are left out: -5 * 0 is negative zero here, while toSigned(0) is plain zero.
    if (!__builtin_mul_overflow(a, b, &result) && result != 0) {
      ASSERT_EQ(x * y, toSigned(result));
    }
    ASSERT_EQ(x < y, a < b);
    // A quotient can truncate to zero, as in -1 / 2, and the built-in zero has no sign to compare.
    if (b != 0 && a / b != 0) {
      ASSERT_EQ(x / y, toSigned(a / b));
    }
    if (b != 0) {
      // The built-in remainder follows the dividend's sign, so it is made non-negative first: -7 %
      // 2 gives -1 and is compared as 1.
      ASSERT_EQ(x % y, toSigned(a % b < 0 ? -(a % b) : a % b));
    }
  }
}

}  // namespace

}  // namespace int128_test
