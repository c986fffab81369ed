/*
 * Checks the 128-bit large integer type as the type registry presents it: arithmetic and relations
 * with itself and with the 64-bit integer, casts, text, bits, aggregates and the fingerprint.
 * Cases hold plain int128 numbers, which are wrapped in large_integer or integer just before the
 * registered accessor is called; the result is unwrapped again, with std::nullopt for a refusal.
 * Because int128 keeps a sign beside a magnitude, it can express a negative zero and numbers
 * outside the type's range, and several tests make sure that neither gets into a large_integer.
 * Mixed operators are looked up on the type of the left operand, so both orders are tested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/LargeIntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/UnsignedIntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/WorldInspector.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"
#include "tests/Inspectors/Portable/IntegerReadingTestSupport.h"

// Failures print the number, negative zero as "-0".
static void PrintTo(int128 const& value, std::ostream* out) { *out << value.ToString(); }

namespace large_integer_inspectors_test {

using namespace builtin_inspector_test;
using namespace inspector_call_test;

namespace {

// Hides the registration template of the same name.
using builtin_inspector_test::Type;

int128 const kGreatest = maxint128;
// Its magnitude is 2^127, one more than that of kGreatest, so the negated value is out of range.
int128 const kLeast = minint128;
// High word 1 and low word 0: the smallest positive number that needs more than 64 bits.
int128 const kTwoTo64 = int128(uint128(1, 0));
constexpr std::int64_t kGreatestInteger = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLeastInteger = std::numeric_limits<std::int64_t>::min();

// Takes both operands as int128, so callers can pass a 64-bit number on either side and have it
// widened.
std::string Trace(std::uint32_t id, int128 const& left, int128 const& right) {
  return left.ToString() + " " + BinaryOperatorID::Name(id) + " " + right.ToString();
}

TEST(LargeIntegerInspectorsTest, ArithmeticIsExactAndNeverWraps) {
  struct Case {
    std::uint32_t id;
    int128 left, right;
    std::optional<int128> expected;
  };
  using Op = BinaryOperatorID;
  // Several rows land exactly on an end of the range: -1 - kGreatest is kLeast and must be given,
  // while 0 - kLeast is 2^127 and must be refused. Rows such as -3 * 0 and 0 / -5 must give a
  // plain zero, although one operand is negative. Quotients round down, so -1 / 3 is -1, and the
  // remainder follows the divisor's sign: -7 mod 2 is 1.
  Case const cases[] = {
      {Op::Plus, 2, 3, 5},
      {Op::Plus, kGreatest, 1, std::nullopt},
      {Op::Plus, kLeast, kGreatest, -1},
      // The magnitudes' sum wraps to zero; only the range test catches it.
      {Op::Plus, kLeast, kLeast, std::nullopt},
      {Op::Minus, kLeast, 1, std::nullopt},
      {Op::Minus, kGreatest, kGreatest, 0},
      {Op::Minus, 0, kLeast, std::nullopt},
      {Op::Minus, -1, kGreatest, kLeast},
      {Op::Times, kGreatest, 2, std::nullopt},
      {Op::Times, kLeast, -1, std::nullopt},
      {Op::Times, kLeast, 1, kLeast},
      {Op::Times, -3, 0, 0},
      {Op::Times, kTwoTo64, kTwoTo64, std::nullopt},
      {Op::Times, -kTwoTo64, 3, -(kTwoTo64 * 3)},
      {Op::Divide, 7, 2, 3},
      {Op::Divide, -7, 2, -4},
      {Op::Divide, 7, -2, -4},
      {Op::Divide, -7, -2, 3},
      {Op::Divide, -1, 3, -1},
      {Op::Divide, 0, -5, 0},
      {Op::Divide, kLeast, -1, std::nullopt},
      {Op::Divide, kLeast, 1, kLeast},
      {Op::Divide, 5, 0, std::nullopt},
      {Op::Mod, 7, 2, 1},
      {Op::Mod, -7, 2, 1},
      {Op::Mod, 7, -2, -1},
      {Op::Mod, -7, -2, -1},
      {Op::Mod, -6, 3, 0},
      {Op::Mod, kLeast, -1, 0},
      {Op::Mod, kLeast, kGreatest, kGreatest - 1},
      {Op::Mod, 5, 0, std::nullopt},
  };
  GuardType const& type = Type("large integer");
  for (Case const& c : cases) {
    SCOPED_TRACE(Trace(c.id, c.left, c.right));
    large_integer const left(c.left), right(c.right);
    // Comparing int128 values also tells a negative zero from zero.
    EXPECT_EQ(ValueOf(Apply<large_integer>(type.BinaryOperator(c.id, type), &left, &right)), c.expected);
  }
}

TEST(LargeIntegerInspectorsTest, NegationRefusesOnlyTheLeastValue) {
  UnaryAccessor const& negation = Type("large integer").UnaryOperator(UnaryOperatorID::Minus);
  struct Case {
    int128 value;
    std::optional<int128> expected;
  };
  // The zero row matters because flipping only the sign would leave a negative zero, which int128
  // does not treat as equal to zero.
  Case const cases[] = {{5, -5}, {-5, 5}, {0, 0}, {kGreatest, -kGreatest}, {kLeast, std::nullopt}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.value.ToString());
    large_integer const value(c.value);
    EXPECT_EQ(ValueOf(Apply<large_integer>(negation, &value)), c.expected);
  }
}

TEST(LargeIntegerInspectorsTest, ZeroHasOneForm) {
  // An int128 may carry a sign on a zero magnitude; the constructor drops it. Equality, order and
  // text of the wrapped value then need no special case for zero.
  large_integer const zero(int128(true, uint128(0)));
  EXPECT_FALSE(zero.Value().IsNegative());
  EXPECT_EQ(zero, large_integer());
  EXPECT_FALSE(zero < large_integer());
  EXPECT_EQ(asString(zero).Bytes().AsStringView(), "0");
  EXPECT_EQ(asString(-large_integer()).Bytes().AsStringView(), "0");
  // The magnitude 2^127 is allowed only with a negative sign. As a positive number it is one past
  // kGreatest, and 2^127 + 1 is too large even when negative, so the constructor throws for both.
  EXPECT_THROW(large_integer(int128(false, kLeast.Magnitude())), NoSuchObject);
  EXPECT_THROW(large_integer(int128(true, kLeast.Magnitude() + uint128(1))), NoSuchObject);
}

TEST(LargeIntegerInspectorsTest, AnIntegerOperandCountsByItsValue) {
  struct Case {
    std::uint32_t id;
    int128 large;
    std::int64_t number;
    // Says which operand stands on the left. With false the integer does: {Op::Minus, kLeast, 0,
    // false} computes 0 - kLeast, and {Op::Divide, 2, -7, false} computes -7 / 2 = -4.
    bool largeFirst;
    std::optional<int128> expected;
  };
  using Op = BinaryOperatorID;
  // The result is held to the large integer range, not to the integer one: 0 - kLeastInteger is
  // 2^63, too big for an integer but given here, and so is the square of kGreatestInteger.
  Case const cases[] = {
      {Op::Plus, 10, -3, true, 7},
      {Op::Plus, kGreatest, 1, false, std::nullopt},
      {Op::Minus, 0, kLeastInteger, true, int128(uint128(1ULL << 63))},
      {Op::Minus, kLeast, 0, false, std::nullopt},
      {Op::Times, kTwoTo64, -1, true, -kTwoTo64},
      {Op::Times, int128(kGreatestInteger), kGreatestInteger, false,
       int128(kGreatestInteger) * int128(kGreatestInteger)},
      {Op::Divide, -7, 2, true, -4},
      {Op::Divide, 2, -7, false, -4},
      {Op::Divide, kLeast, -1, true, std::nullopt},
      {Op::Divide, 5, 0, true, std::nullopt},
      {Op::Divide, 0, 5, false, std::nullopt},
      {Op::Mod, 7, -2, true, -1},
      {Op::Mod, 2, -7, false, 1},
      {Op::Mod, 5, 0, true, std::nullopt},
  };
  GuardType const& large = Type("large integer");
  GuardType const& number = Type("integer");
  for (Case const& c : cases) {
    large_integer const a(c.large);
    integer const b(c.number);
    if (c.largeFirst) {
      SCOPED_TRACE(Trace(c.id, c.large, c.number));
      // The two orders are separate registrations with their operands at different types, so the
      // pointers must follow the order of the lookup.
      EXPECT_EQ(ValueOf(Apply<large_integer>(large.BinaryOperator(c.id, number), &a, &b)), c.expected);
    } else {
      SCOPED_TRACE(Trace(c.id, c.number, c.large));
      EXPECT_EQ(ValueOf(Apply<large_integer>(number.BinaryOperator(c.id, large), &b, &a)), c.expected);
    }
  }
}

// The sum, difference and product with an integer are registered in their non-throwing forms;
// they must give what the throwing operators give, value for value and refusal for refusal,
// around both ends of the integer range and of the large integer range.
TEST(LargeIntegerInspectorsTest, RegisteredMixedArithmeticAgreesWithTheThrowingOperators) {
  using Op = BinaryOperatorID;
  // Thirteen numbers around zero, 2^64 and the ends of both ranges. The two that lie 3 inside the
  // ends meet 3 and -3 below: kGreatest - 3 + 3 is just in range, while kGreatest + 1 is not.
  int128 const larges[] = {0,        1,         -1,        kTwoTo64,  -kTwoTo64, int128(kGreatestInteger),
                           int128(kLeastInteger), int128(kGreatestInteger) + 1, int128(kLeastInteger) - 1,
                           kGreatest, kLeast,    kGreatest - 3, kLeast + 3};
  std::int64_t const numbers[] = {0, 1, -1, 3, -3, kGreatestInteger, kLeastInteger};
  // Generic in both operands, so that one lambda serves the large integer on the left and on the
  // right. Only NoSuchObject counts as a refusal; another exception would escape and fail the
  // test.
  auto const throwing = [](std::uint32_t id, auto const& a, auto const& b) -> std::optional<int128> {
    try {
      if (id == Op::Plus) return (a + b).Value();
      if (id == Op::Minus) return (a - b).Value();
      return (a * b).Value();
    } catch (NoSuchObject const&) {
      return std::nullopt;
    }
  };
  GuardType const& large = Type("large integer");
  GuardType const& number = Type("integer");
  // Count the outcomes that make the comparison worthwhile. Without them the test could pass on
  // small results alone.
  int refused = 0, beyondInteger = 0;
  for (std::uint32_t const id : {Op::Plus, Op::Minus, Op::Times}) {
    for (int128 const& l : larges) {
      for (std::int64_t const n : numbers) {
        large_integer const a(l);
        integer const b(n);
        // The names tell where the integer stands: `right` is large op integer, `left` is integer
        // op large. For a difference the two are not the same.
        std::optional<int128> const right = throwing(id, a, b), left = throwing(id, b, a);
        {
          SCOPED_TRACE(Trace(id, l, n));
          EXPECT_EQ(ValueOf(Apply<large_integer>(large.BinaryOperator(id, number), &a, &b)), right);
        }
        {
          SCOPED_TRACE(Trace(id, n, l));
          EXPECT_EQ(ValueOf(Apply<large_integer>(number.BinaryOperator(id, large), &b, &a)), left);
        }
        for (std::optional<int128> const& r : {right, left}) {
          if (!r) {
            // Agreement was already checked above; here the expected results are only sorted into
            // refused ones and ones that an integer could not hold.
            ++refused;
          } else if (int128(kGreatestInteger) < *r || *r < int128(kLeastInteger)) {
            ++beyondInteger;
          }
        }
      }
    }
  }
  // The table reaches past both ranges.
  EXPECT_GT(refused, 0);
  // Results that fit a large integer but not an integer must occur, or the widening would go
  // untested.
  EXPECT_GT(beyondInteger, 0);
}

TEST(LargeIntegerInspectorsTest, RelationsCompareByValue) {
  struct Case {
    std::uint32_t id;
    char const* left;
    int128 a;
    char const* right;
    int128 b;
    bool expected;
  };
  using Op = BinaryOperatorID;
  char const* const L = "large integer";
  char const* const I = "integer";
  // Mixed rows look for comparisons cut down to 64 bits: the low words of 2^64 - 1 and of -1 are
  // alike, yet the numbers differ. Negative pairs check that the larger magnitude is the smaller
  // number, as with kLeast and -kGreatest.
  Case const cases[] = {
      {Op::Equal, L, 5, L, 5, true},
      {Op::Equal, L, 5, L, -5, false},
      {Op::LessThan, L, -2, L, -1, true},
      {Op::LessThan, L, kLeast, L, -kGreatest, true},
      {Op::LessThan, L, -1, L, 0, true},
      {Op::LessThan, L, 0, L, 0, false},
      {Op::LessThanOrEqual, L, 0, L, 0, true},
      {Op::LessThanOrEqual, L, kTwoTo64, L, 1, false},
      {Op::Equal, L, 0, I, 0, true},
      {Op::Equal, L, kTwoTo64 - 1, I, -1, false},
      {Op::LessThan, L, int128(kGreatestInteger), I, kGreatestInteger, false},
      {Op::LessThan, L, int128(kLeastInteger) - 1, I, kLeastInteger, true},
      {Op::LessThanOrEqual, L, kTwoTo64, I, kGreatestInteger, false},
      {Op::Equal, I, -1, L, -1, true},
      {Op::LessThan, I, -1, L, 0, true},
      {Op::LessThan, I, kGreatestInteger, L, kTwoTo64, true},
      {Op::LessThanOrEqual, I, -3, L, -3, true},
      {Op::LessThanOrEqual, I, 0, L, -1, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(Trace(c.id, c.a, c.b) + " (" + c.left + ", " + c.right + ")");
    // Each operand in its own class; an integer operand is the low 64 bits of the test's number.
    large_integer const largeA(c.a), largeB(c.b);
    // Both forms are built for every row, though only one per side is used. For 2^64 the integer
    // form is 0, which does no harm because the table names that operand as a large integer.
    integer const integerA(asInteger(largeA)), integerB(asInteger(largeB));
    // The cast gives the conditional a common type; pointers to the two unrelated classes would
    // not convert to each other.
    void const* left = std::string_view(c.left) == L ? static_cast<void const*>(&largeA) : &integerA;
    void const* right = std::string_view(c.right) == L ? static_cast<void const*>(&largeB) : &integerB;
    BinaryAccessor const& relation = Type(c.left).BinaryOperator(c.id, Type(c.right));
    EXPECT_EQ(ValueOf(Apply<boolean>(relation, left, right)), c.expected);
  }
}

TEST(LargeIntegerInspectorsTest, ReadingTakesOneSignAndDecimalDigitsOnly) {
  // The last row is 2^128, which would come out as 0 if the digits were gathered modulo 2^128. The
  // two rows before it are one step outside each end.
  integer_reading_test::Reading<int128> const readings[] = {
      {"5", 5},
      {"+5", 5},
      {"-0", 0},
      {"007", 7},
      {"-17", -17},
      {"18446744073709551616", kTwoTo64},
      {"170141183460469231731687303715884105727", kGreatest},
      {"-170141183460469231731687303715884105728", kLeast},
      {"170141183460469231731687303715884105728", std::nullopt},
      {"-170141183460469231731687303715884105729", std::nullopt},
      {"340282366920938463463374607431768211456", std::nullopt},
  };
  integer_reading_test::ExpectReadings<large_integer>("large integer", readings);
}

TEST(LargeIntegerInspectorsTest, TextIsPlainDecimal) {
  struct Case {
    int128 value;
    char const* expected;
  };
  // 2^64 needs digits from both words of the magnitude, and kLeast has a magnitude that no
  // positive value of the type can hold.
  Case const cases[] = {
      {0, "0"},
      {-5, "-5"},
      {kTwoTo64, "18446744073709551616"},
      {kGreatest, "170141183460469231731687303715884105727"},
      {kLeast, "-170141183460469231731687303715884105728"},
  };
  UnaryAccessor const& cast = CastFrom("large integer", "string");
  for (Case const& c : cases) {
    large_integer const value(c.value);
    std::optional<inspector_string> const text = Apply<inspector_string>(cast, &value);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Bytes().AsStringView(), c.expected);
  }
}

TEST(LargeIntegerInspectorsTest, CastsBetweenTheWholeNumberTypes) {
  integer const minusOne(-1);
  EXPECT_EQ(ValueOf(Apply<large_integer>(CastFrom("integer", "large integer"), &minusOne)), -1);
  uinteger const greatestUInteger = greatest_uinteger_of();
  // The unsigned number must be widened without its sign being guessed from the top bit: 2^64 - 1
  // has the same 64 bits as -1, the value cast just above.
  EXPECT_EQ(ValueOf(Apply<large_integer>(CastFrom("uinteger", "large integer"), &greatestUInteger)),
            kTwoTo64 - 1);
  large_integer const large(kGreatest);
  EXPECT_EQ(ValueOf(Apply<large_integer>(CastFrom("large integer", "large integer"), &large)), kGreatest);

  // To integer: the value modulo 2^64 as a signed number, without range check.
  struct Case {
    int128 value;
    std::int64_t expected;
  };
  // Only the low 64 bits count. 2^64 + 5 leaves 5; 2^63 keeps just the sign bit and becomes the
  // least integer; kGreatest ends in 64 ones, which read as -1; kLeast ends in 64 zeros.
  Case const cases[] = {
      {-1, -1},
      {kTwoTo64 + 5, 5},
      {-kTwoTo64, 0},
      {-(kTwoTo64 + 5), -5},
      {int128(uint128(1ULL << 63)), kLeastInteger},
      {kGreatest, -1},
      {kLeast, 0},
  };
  UnaryAccessor const& toInteger = CastFrom("large integer", "integer");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.value.ToString());
    large_integer const value(c.value);
    std::optional<integer> const result = Apply<integer>(toInteger, &value);
    // Numbers far outside the integer range still give a value here, where arithmetic would
    // refuse.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Value(), c.expected);
  }
}

TEST(LargeIntegerInspectorsTest, GlobalPhrasesOfTheWorld) {
  BoundProperty ofNumber(Find("", "large integers", "integer"));
  integer const five(5), minusFive(-5);
  EXPECT_EQ(ValueOf(ofNumber.Get<large_integer>(&five, &five)), 5);
  // As with the integer phrase, a negative parameter is refused, even though the type can hold -5.
  EXPECT_EQ(ValueOf(ofNumber.Get<large_integer>(&minusFive, &minusFive)), std::nullopt);

  world const theWorld;
  EXPECT_EQ(
      ValueOf(BoundProperty(Find("", "greatest large integer", "")).Get<large_integer>(&theWorld, &theWorld)),
      kGreatest);
  EXPECT_EQ(
      ValueOf(BoundProperty(Find("", "least large integers", "")).Get<large_integer>(&theWorld, &theWorld)),
      kLeast);
}

TEST(LargeIntegerInspectorsTest, BitsAreThoseOfTheMagnitude) {
  struct Case {
    std::int64_t n;
    int128 value;
    std::optional<bool> expected;
  };
  // The sign plays no part, in contrast to the integer type: -1 has magnitude 1, so bit 0 is set
  // and bit 1 is clear. kLeast has bit 127 alone, and kGreatest has bits 0 to 126. A bit number
  // past the magnitude answers false, while a negative one is refused.
  Case const cases[] = {
      {0, -1, true},          {1, -1, false},        {127, kLeast, true},   {126, kLeast, false},
      {126, kGreatest, true}, {64, kTwoTo64, true},  {63, kTwoTo64, false}, {128, kGreatest, false},
      {1000, -1, false},      {-1, 5, std::nullopt},
  };
  BoundProperty bit(Find("large integer", "bit", "integer"));
  // Equal addresses mean that singular and plural share one accessor.
  EXPECT_EQ(&Find("large integer", "bits", "integer"), &Find("large integer", "bit", "integer"));
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " of " + c.value.ToString());
    integer const n(c.n);
    large_integer const value(c.value);
    EXPECT_EQ(ValueOf(bit.Get<boolean>(&n, &value)), c.expected);
  }
}

TEST(LargeIntegerInspectorsTest, UniqueValuesAndExtremes) {
  EXPECT_EQ(Type("large integer with multiplicity").Parent(), &Type("large integer"));
  PropertyAccessor const& unique = Find("large integer", "unique values", "");
  // Keeps the aggregate's state from call to call, so the calls below must run in this order on
  // this one object: initial, middle once per value, then final.
  BoundProperty bound(unique);
  EXPECT_FALSE(bound.Call<WithMultiplicity<large_integer>>(unique.firstInitial));
  for (int128 const& number : {int128(3), int128(1), int128(3)}) {
    large_integer const value(number);
    // Middle calls only take values in; results come out in the final phase.
    EXPECT_FALSE(bound.Call<WithMultiplicity<large_integer>>(unique.firstMiddle, &value, &value));
  }
  std::vector<std::pair<std::int64_t, std::uint64_t>> seen;
  // The first final call starts the results and the following ones continue them until one comes
  // back absent.
  for (auto value = bound.Call<WithMultiplicity<large_integer>>(unique.firstFinal); value;
       value = bound.Call<WithMultiplicity<large_integer>>(unique.nextFinal)) {
    seen.emplace_back(asInteger(*value).Value(), value->Multiplicity());
  }
  // 3, 1 and 3 were fed in: equal values are merged and counted, and the results come in ascending
  // order.
  EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 1}, {3, 2}}));

  PropertyAccessor const& minimum = Find("large integer", "minimum", "");
  BoundProperty boundMinimum(minimum);
  EXPECT_FALSE(boundMinimum.Call<large_integer>(minimum.firstInitial));
  // No value was fed in between, so there is no minimum to report; the aggregate gives nothing
  // instead of a default number.
  EXPECT_FALSE(boundMinimum.Call<large_integer>(minimum.firstFinal));
  EXPECT_STREQ(Find("large integer", "extrema", "").resultType->Name(), "( large integer, large integer )");
}

// A value-mode fingerprint sees a result only through these bytes, so every change of value
// must change them.
TEST(LargeIntegerInspectorsTest, FingerprintIsTheSignAndTheMagnitudeMostSignificantFirst) {
  GuardType const& type = Type("large integer");
  EXPECT_EQ(type.ValueSize(), sizeof(large_integer));
  ASSERT_NE(type.FingerprintFunction(), nullptr);

  large_integer const value(int128(true, uint128(0x0102030405060708ULL, 0x090a0b0c0d0e0f10ULL)));
  // One byte for the sign, 1 for negative, and then the sixteen bytes of the magnitude, high word
  // first. This is the opposite byte order to the integer type's.
  unsigned char const expected[] = {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Fingerprinter registered, direct;
  type.FingerprintFunction()(registered, &value);
  Fingerprint_Byte_Range(direct, expected, expected + sizeof expected);
  EXPECT_EQ(registered.Sum(), direct.Sum());
  EXPECT_EQ(registered.DependencyMask(), Fingerprinter::kByteDataBit);

  // Starts a new fingerprinter per number, so that the sums can be compared with each other.
  auto sumOf = [&type](int128 const& number) {
    large_integer const v(number);
    Fingerprinter fingerprinter;
    type.FingerprintFunction()(fingerprinter, &v);
    return fingerprinter.Sum();
  };
  // The pairs 1 and -1 differ only in the sign byte, while 1 and 2^64 have the same word value in
  // different places; leaving out the sign or one of the words would make sums collide.
  int128 const values[] = {0, 1, -1, 5, -5, kTwoTo64, -kTwoTo64, kGreatest, kLeast};
  for (int128 const& a : values) {
    for (int128 const& b : values) {
      if (!(a == b)) {
        EXPECT_NE(sumOf(a), sumOf(b)) << a.ToString() << " and " << b.ToString();
      }
    }
  }
  // Both arguments are the number zero, and equal numbers must hash alike. This holds because the
  // sign is dropped when the large_integer is built.
  EXPECT_EQ(sumOf(int128(true, uint128(0))), sumOf(0));
}

}  // namespace

}  // namespace large_integer_inspectors_test
