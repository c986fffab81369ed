/*
 * Checks the predicates that tell beforehand whether an integer operation's result fits its type,
 * and a division that rounds down. A table pins the edges with fixed answers; after that the
 * predicates are compared with the compiler's checked arithmetic, over all pairs of 8-bit values
 * and over samples for the wider types up to 128 bits. Where a name ends in Signed or Unsigned,
 * that word gives the type the result must fit, whatever the operands are.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "Core/Overflow.h"

namespace overflow_test {

namespace {

using UC = unsigned char;
using SC = signed char;

// The predicate has already run when the row is built, so only two bools are left to compare; the
// text is what identifies a failing row.
struct Case {
  bool actual;
  bool expected;
  char const* what;
};

TEST(OverflowTest, EdgeCases) {
  // CanOverflowWithAdd has the opposite sense to the others: true means that adding 1 does not
  // fit. In the mixed rows the result type decides: 200 - 100 is 100 and fits a signed char, 255 -
  // 127 is 128 and does not, and 250 - -10 is 260, too large for an unsigned char. Multiplying the
  // smallest signed value by -1 gives one more than the largest.
  Case const cases[] = {
      {CanAdd(UC(200), UC(55)), true, "uchar 200 + 55"},
      {CanAdd(UC(200), UC(56)), false, "uchar 200 + 56"},
      {CanAdd(SC(-100), SC(-28)), true, "schar -100 + -28"},
      {CanAdd(SC(-100), SC(-29)), false, "schar -100 + -29"},
      {CanOverflowWithAdd(SC(127)), true, "schar 127 + 1"},
      {CanOverflowWithAdd(SC(126)), false, "schar 126 + 1"},
      {CanOverflowWithAdd(maxuint128), true, "maxuint128 + 1"},
      {CanOverflowWithAdd(maxint128), true, "maxint128 + 1"},
      {CanSubtract(3u, 4u), false, "uint 3 - 4"},
      {CanSubtractSigned(UC(0), SC(0)), true, "uchar 0 - schar 0"},
      {CanSubtractSigned(UC(200), SC(100)), true, "uchar 200 - schar 100"},
      {CanSubtractSigned(UC(255), SC(127)), false, "uchar 255 - schar 127"},
      {CanSubtractSigned(UC(0), SC(-128)), false, "uchar 0 - schar -128"},
      {CanSubtractSigned(UC(128), UC(1)), true, "uchar 128 - uchar 1"},
      {CanSubtractSigned(UC(0), UC(200)), false, "uchar 0 - uchar 200"},
      {CanSubtractUnsigned(UC(10), SC(-10)), true, "uchar 10 - schar -10"},
      {CanSubtractUnsigned(UC(250), SC(-10)), false, "uchar 250 - schar -10"},
      {CanSubtractUnsigned(UC(10), SC(20)), false, "uchar 10 - schar 20"},
      {CanMultiply(int128(-1), minint128), false, "-1 * minint128"},
      {CanMultiply(minint128, int128(-1)), false, "minint128 * -1"},
      {CanMultiply(int128(0), minint128), true, "0 * minint128"},
      {CanMultiply(int128(0), maxint128), true, "0 * maxint128"},
      {CanMultiply(-int128(0), maxint128), true, "-0 * maxint128"},
      {CanMultiply(uint128(0), maxuint128), true, "0 * maxuint128"},
      {CanMultiply(-1, std::numeric_limits<int>::min()), false, "int -1 * min"},
      {CanMultiply(-1LL, std::numeric_limits<long long>::min()), false, "long long -1 * min"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(OverflowTest, DivideRoundingDown) {
  struct DivisionCase {
    long long a, b, expected;
  };
  // The language's own division cuts toward zero, -7 / 2 giving -3; rounding down gives -4. The
  // two differ only when the signs differ and there is a remainder, so -8 / 2 stays -4.
  DivisionCase const cases[] = {
      {-7, 2, -4}, {7, -2, -4}, {-8, 2, -4}, {7, 2, 3}, {-7, -2, 3}, {0, -3, 0}, {-1, 5, -1}, {8, -2, -4},
  };
  for (DivisionCase const& c : cases) {
    EXPECT_EQ(DivideRoundingDown(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(DivideRoundingDown(static_cast<int>(c.a), static_cast<int>(c.b)), c.expected);
    // A zero quotient of a negative division is int128's negative zero.
    int128 const quotient = DivideRoundingDown(int128(c.a), int128(c.b));
    // The sign follows the operands alone, even for 0 / -3, whose quotient is zero and still
    // counts as negative. That is why sign and magnitude are compared separately.
    EXPECT_EQ(quotient.IsNegative(), (c.a < 0) != (c.b < 0)) << c.a << " / " << c.b;
    EXPECT_TRUE(quotient.Magnitude() == int128(c.expected).Magnitude()) << c.a << " / " << c.b;
  }
}

// Values near every limit and zero, and random values of every bit length and both signs.
std::vector<unsigned long long> SampleValues(int count) {
  std::vector<unsigned long long> values;
  // Adding a negative delta wraps: 0 - 3 becomes 2^64 - 3, which reads as -3 once cast to a signed
  // type. Each limit is thus approached from both sides.
  for (unsigned long long base : {0ULL, 1ULL << 7, 1ULL << 15, 1ULL << 31, 1ULL << 63}) {
    for (long long delta = -3; delta <= 3; ++delta)
      values.push_back(base + static_cast<unsigned long long>(delta));
  }
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(1105);
  for (int i = 0; i < count; ++i) {
    // Shifting by 0 to 63 bits varies the length; without it nearly all values would be huge.
    // Subtracting from 0 negates without signed overflow.
    unsigned long long x = random() >> (random() % 64);
    values.push_back(random() % 2 ? x : 0 - x);
  }
  return values;
}

// Cuts each value to the width of S, reads it as signed and as unsigned, and tries every ordered
// pair, since subtraction and the mixed forms are not symmetric. The builtins work out the exact
// result and return true if it does not fit the type of their last argument, hence the negation
// for the Can predicates; s and u serve only to choose that type. A failed ASSERT leaves this
// function only, so the caller goes on to its next type.
template <typename S>
void CheckAgainstTheCompiler(std::vector<unsigned long long> const& values) {
  using U = std::make_unsigned_t<S>;
  S s;
  U u;
  for (unsigned long long x : values) {
    S const sa = static_cast<S>(x);
    U const ua = static_cast<U>(x);
    ASSERT_EQ(CanOverflowWithAdd(sa), __builtin_add_overflow(sa, 1, &s)) << +sa;
    ASSERT_EQ(CanOverflowWithAdd(ua), __builtin_add_overflow(ua, 1, &u)) << +ua;
    for (unsigned long long y : values) {
      S const sb = static_cast<S>(y);
      U const ub = static_cast<U>(y);
      // The unary plus promotes character types to int, so that they print as numbers.
      SCOPED_TRACE(testing::Message() << +sa << " " << +sb << " " << +ua << " " << +ub);
      ASSERT_EQ(CanAdd(ua, ub), !__builtin_add_overflow(ua, ub, &u));
      ASSERT_EQ(CanAdd(sa, sb), !__builtin_add_overflow(sa, sb, &s));
      ASSERT_EQ(CanSubtract(ua, ub), !__builtin_sub_overflow(ua, ub, &u));
      ASSERT_EQ(CanSubtract(sa, sb), !__builtin_sub_overflow(sa, sb, &s));
      ASSERT_EQ(CanMultiply(ua, ub), !__builtin_mul_overflow(ua, ub, &u));
      ASSERT_EQ(CanMultiply(sa, sb), !__builtin_mul_overflow(sa, sb, &s));
      ASSERT_EQ(CanAddSigned(sa, ub), !__builtin_add_overflow(sa, ub, &s));
      ASSERT_EQ(CanAddUnsigned(sa, ub), !__builtin_add_overflow(sa, ub, &u));
      ASSERT_EQ(CanSubtractSigned(sa, ub), !__builtin_sub_overflow(sa, ub, &s));
      ASSERT_EQ(CanSubtractSigned(ua, sb), !__builtin_sub_overflow(ua, sb, &s));
      ASSERT_EQ(CanSubtractSigned(ua, ub), !__builtin_sub_overflow(ua, ub, &s));
      ASSERT_EQ(CanSubtractUnsigned(sa, ub), !__builtin_sub_overflow(sa, ub, &u));
      ASSERT_EQ(CanSubtractUnsigned(ua, sb), !__builtin_sub_overflow(ua, sb, &u));
    }
  }
}

// With 256 values this covers all 65536 pairs; 128 to 255 become -128 to -1 in the signed reading.
TEST(OverflowTest, EightBitsAgreeWithTheCompilerExhaustively) {
  std::vector<unsigned long long> every;
  for (unsigned x = 0; x < 256; ++x) every.push_back(x);
  CheckAgainstTheCompiler<signed char>(every);
}

TEST(OverflowTest, WiderTypesAgreeWithTheCompiler) {
  std::vector<unsigned long long> const values = SampleValues(150);
  CheckAgainstTheCompiler<short>(values);
  CheckAgainstTheCompiler<int>(values);
  CheckAgainstTheCompiler<long>(values);
  CheckAgainstTheCompiler<long long>(values);
}

using Native = unsigned __int128;
using NativeSigned = __int128;

// The high half comes first, then the low half, which the cast keeps by dropping the upper bits.
uint128 FromNative(Native x) {
  return uint128(static_cast<unsigned long long>(x >> 64), static_cast<unsigned long long>(x));
}
// Passes a sign and a magnitude: -5 becomes true and 5. The magnitude is taken in unsigned
// arithmetic, because negating the smallest signed value would overflow. Zero comes out positive
// here, so negative zero is tried only in the edge table.
int128 FromNativeSigned(NativeSigned x) {
  return int128(x < 0, FromNative(x < 0 ? Native(0) - Native(x) : Native(x)));
}

TEST(OverflowTest, OneHundredTwentyEightBitsAgreeWithTheCompiler) {
  std::vector<Native> values;
  // The bases are zero, the border between the two 64-bit halves, and the signed limit. Each delta
  // is widened as a signed number first, so -3 fills the upper half with ones as well.
  for (Native base : {Native(0), Native(1) << 64, Native(1) << 127}) {
    for (int delta = -3; delta <= 3; ++delta)
      values.push_back(base + static_cast<Native>(static_cast<NativeSigned>(delta)));
  }
  std::mt19937_64 random(1106);
  for (int i = 0; i < 120; ++i) {
    Native const x = ((Native(random()) << 64) | random()) >> (random() % 128);
    values.push_back(random() % 2 ? x : Native(0) - x);
  }
  Native u;
  NativeSigned s;
  for (Native x : values) {
    uint128 const ua = FromNative(x);
    int128 const sa = FromNativeSigned(static_cast<NativeSigned>(x));
    ASSERT_EQ(CanOverflowWithAdd(ua), __builtin_add_overflow(x, 1, &u));
    ASSERT_EQ(CanOverflowWithAdd(sa), __builtin_add_overflow(static_cast<NativeSigned>(x), 1, &s));
    for (Native y : values) {
      uint128 const ub = FromNative(y);
      int128 const sb = FromNativeSigned(static_cast<NativeSigned>(y));
      // Both readings share the same 128 bits, so one sample list serves the signed, unsigned and
      // mixed checks.
      NativeSigned const nsa = static_cast<NativeSigned>(x), nsb = static_cast<NativeSigned>(y);
      SCOPED_TRACE(testing::Message()
                   << ua.ToString() << " " << ub.ToString() << " " << sa.ToString() << " " << sb.ToString());
      ASSERT_EQ(CanAdd(ua, ub), !__builtin_add_overflow(x, y, &u));
      ASSERT_EQ(CanSubtract(ua, ub), !__builtin_sub_overflow(x, y, &u));
      ASSERT_EQ(CanMultiply(ua, ub), !__builtin_mul_overflow(x, y, &u));
      ASSERT_EQ(CanAdd(sa, sb), !__builtin_add_overflow(nsa, nsb, &s));
      ASSERT_EQ(CanSubtract(sa, sb), !__builtin_sub_overflow(nsa, nsb, &s));
      ASSERT_EQ(CanMultiply(sa, sb), !__builtin_mul_overflow(nsa, nsb, &s));
      ASSERT_EQ(CanAddSigned(sa, ub), !__builtin_add_overflow(nsa, y, &s));
      ASSERT_EQ(CanAddUnsigned(sa, ub), !__builtin_add_overflow(nsa, y, &u));
      ASSERT_EQ(CanSubtractSigned(sa, ub), !__builtin_sub_overflow(nsa, y, &s));
      ASSERT_EQ(CanSubtractSigned(ua, sb), !__builtin_sub_overflow(x, nsb, &s));
      ASSERT_EQ(CanSubtractSigned(ua, ub), !__builtin_sub_overflow(x, y, &s));
      ASSERT_EQ(CanSubtractUnsigned(sa, ub), !__builtin_sub_overflow(nsa, y, &u));
      ASSERT_EQ(CanSubtractUnsigned(ua, sb), !__builtin_sub_overflow(x, nsb, &u));
    }
  }
}

}  // namespace

}  // namespace overflow_test
