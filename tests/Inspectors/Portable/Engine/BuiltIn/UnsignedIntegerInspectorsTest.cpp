/*
 * Checks the engine's unsigned 64-bit integer type: arithmetic, relations, conversions, bit
 * access, unique values and fingerprints. Operators and casts are fetched from the registry and
 * applied to typed operands, with an empty optional standing for no value. Two rules of arithmetic
 * meet here: between two unsigned operands a result out of range gives no value, while an operand
 * of the signed integer type is taken by its 64-bit pattern and the result wraps modulo 2^64.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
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

namespace unsigned_integer_inspectors_test {

using namespace builtin_inspector_test;
using namespace inspector_call_test;

namespace {

// Hides the registration template of the same name.
using builtin_inspector_test::Type;

constexpr std::uint64_t kGreatest = std::numeric_limits<std::uint64_t>::max();
// Its bit pattern is that of the unsigned number 2^63, which the mixed-type tests rely on.
constexpr std::int64_t kLeastInteger = std::numeric_limits<std::int64_t>::min();

TEST(UnsignedIntegerInspectorsTest, ArithmeticOfTwoUIntegersIsExact) {
  struct Case {
    std::uint32_t id;
    std::uint64_t left, right;
    std::optional<std::uint64_t> expected;
  };
  using Op = BinaryOperatorID;
  // Overflow is tested at its edge: 2^32 times 2^32 is 2^64, one too many, while 2^32 times 2^32 -
  // 1 is 2^64 - 2^32 and still fits. A difference below zero and a zero divisor also give no
  // value.
  Case const cases[] = {
      {Op::Plus, 2, 3, 5},
      {Op::Plus, kGreatest, 1, std::nullopt},
      {Op::Plus, kGreatest, 0, kGreatest},
      {Op::Minus, 5, 5, 0},
      {Op::Minus, 0, 1, std::nullopt},
      {Op::Times, kGreatest, 2, std::nullopt},
      {Op::Times, 1ULL << 32, 1ULL << 32, std::nullopt},
      {Op::Times, 1ULL << 32, (1ULL << 32) - 1, kGreatest - ((1ULL << 32) - 1)},
      {Op::Divide, 7, 2, 3},
      {Op::Divide, 7, 0, std::nullopt},
      {Op::Mod, 7, 2, 1},
      {Op::Mod, 7, 0, std::nullopt},
  };
  GuardType const& type = Type("uinteger");
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " " + BinaryOperatorID::Name(c.id) + " " + std::to_string(c.right));
    uinteger const left(c.left), right(c.right);
    EXPECT_EQ(ValueOf(Apply<uinteger>(type.BinaryOperator(c.id, type), &left, &right)), c.expected);
  }
}

TEST(UnsignedIntegerInspectorsTest, AnIntegerOperandCountsByItsBitsAndTheResultWraps) {
  struct Case {
    std::uint32_t id;
    std::uint64_t unsignedOperand;
    std::int64_t integerOperand;
    bool unsignedFirst;
    std::optional<std::uint64_t> expected;
  };
  using Op = BinaryOperatorID;
  // A negative operand -n counts as 2^64 - n. So 10 plus -3 wraps round to 7, 10 divided by -2 is
  // 0 because the divisor is huge, and -1 mod 10 is 5, the last digit of 18446744073709551615.
  // Only a zero divisor still gives no value.
  Case const cases[] = {
      {Op::Plus, kGreatest, 1, true, 0},
      {Op::Plus, 10, -3, true, 7},
      {Op::Plus, 1, -2, false, kGreatest},
      {Op::Minus, 0, 1, true, kGreatest},
      {Op::Minus, 5, 7, true, kGreatest - 1},
      {Op::Minus, 5, 3, false, kGreatest - 1},
      {Op::Times, kGreatest, 2, true, kGreatest - 1},
      {Op::Times, 2, -1, false, kGreatest - 1},
      {Op::Divide, 10, -2, true, 0},
      {Op::Divide, 2, -1, false, kGreatest / 2},
      {Op::Divide, 10, 0, true, std::nullopt},
      {Op::Divide, 0, 10, false, std::nullopt},
      {Op::Mod, 10, kLeastInteger, true, 10},
      {Op::Mod, 10, -1, false, 5},
      {Op::Mod, 10, 0, true, std::nullopt},
      {Op::Mod, 0, 10, false, std::nullopt},
  };
  GuardType const& unsignedType = Type("uinteger");
  GuardType const& integerType = Type("integer");
  for (Case const& c : cases) {
    uinteger const u(c.unsignedOperand);
    integer const i(c.integerOperand);
    std::string const trace = std::string(BinaryOperatorID::Name(c.id)) + " " +
                              std::to_string(c.unsignedOperand) + " " + std::to_string(c.integerOperand) +
                              (c.unsignedFirst ? "" : " swapped");
    SCOPED_TRACE(trace);
    // The operator belongs to the type on the left, so swapping the operands means a different
    // lookup as well as a different pointer order. For 3 minus 5 with the integer first, the
    // result is -2 as a pattern, or kGreatest - 1.
    std::optional<uinteger> const result =
        c.unsignedFirst ? Apply<uinteger>(unsignedType.BinaryOperator(c.id, integerType), &u, &i)
                        : Apply<uinteger>(integerType.BinaryOperator(c.id, unsignedType), &i, &u);
    EXPECT_EQ(ValueOf(result), c.expected);
  }
}

TEST(UnsignedIntegerInspectorsTest, RelationsCompareThe64BitPatternsUnsigned) {
  struct Case {
    std::uint32_t id;
    std::uint64_t unsignedOperand;
    std::int64_t integerOperand;
    bool unsignedFirst;
    bool expected;
  };
  using Op = BinaryOperatorID;
  // The integer -1 equals the greatest unsigned value and is therefore not below 0. The least
  // integer shares its pattern with 2^63, so it is not less but is less or equal. A signed
  // comparison would reverse several of these rows.
  Case const cases[] = {
      {Op::Equal, kGreatest, -1, false, true},
      {Op::Equal, kGreatest, -1, true, true},
      {Op::Equal, 5, 6, true, false},
      {Op::LessThan, 0, -1, false, false},
      {Op::LessThan, 0, -1, true, true},
      {Op::LessThan, 1ULL << 63, kLeastInteger, true, false},
      {Op::LessThanOrEqual, 1ULL << 63, kLeastInteger, false, true},
      {Op::LessThanOrEqual, 3, 4, true, true},
      {Op::LessThanOrEqual, 3, 4, false, false},
  };
  GuardType const& unsignedType = Type("uinteger");
  GuardType const& integerType = Type("integer");
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(BinaryOperatorID::Name(c.id)) + " " + std::to_string(c.unsignedOperand) + " " +
                 std::to_string(c.integerOperand) + (c.unsignedFirst ? "" : " swapped"));
    uinteger const u(c.unsignedOperand);
    integer const i(c.integerOperand);
    std::optional<boolean> const result =
        c.unsignedFirst ? Apply<boolean>(unsignedType.BinaryOperator(c.id, integerType), &u, &i)
                        : Apply<boolean>(integerType.BinaryOperator(c.id, unsignedType), &i, &u);
    EXPECT_EQ(ValueOf(result), c.expected);
  }

  // Relations between two unsigned operands are registered separately from the mixed ones, so they
  // need a check of their own.
  uinteger const small(1u), large(kGreatest);
  EXPECT_EQ(ValueOf(Apply<boolean>(unsignedType.BinaryOperator(Op::LessThan, unsignedType), &small, &large)),
            true);
  EXPECT_EQ(ValueOf(Apply<boolean>(unsignedType.BinaryOperator(Op::Equal, unsignedType), &large, &large)),
            true);
}

TEST(UnsignedIntegerInspectorsTest, ReadingTakesDecimalDigitsOnly) {
  // Leading zeros are accepted, but a sign is refused even before zero. The greatest value has 20
  // digits and so do both overflowing readings, so counting digits cannot tell them apart: the
  // first exceeds the limit by one, the second by a wide margin.
  integer_reading_test::Reading<std::uint64_t> const readings[] = {
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", kGreatest},
      {"+5", std::nullopt},
      {"-0", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  integer_reading_test::ExpectReadings<uinteger>("uinteger", readings);
}

TEST(UnsignedIntegerInspectorsTest, TextIsPlainDecimal) {
  struct Case {
    std::uint64_t value;
    char const* expected;
  };
  // The greatest value would print as -1 if it were formatted as a signed number.
  Case const cases[] = {{0, "0"}, {42, "42"}, {kGreatest, "18446744073709551615"}};
  UnaryAccessor const& cast = CastFrom("uinteger", "string");
  for (Case const& c : cases) {
    uinteger const value(c.value);
    std::optional<inspector_string> const text = Apply<inspector_string>(cast, &value);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Bytes().AsStringView(), c.expected);
  }
}

TEST(UnsignedIntegerInspectorsTest, CastsFromIntegerAndToInteger) {
  struct Case {
    std::int64_t number;
    std::uint64_t bits;
  };
  // The signed number -5 has the pattern 2^64 - 5, which is kGreatest - 4. Each row is used in
  // both directions, so the casts must be exact inverses of each other.
  Case const cases[] = {{-1, kGreatest}, {-5, kGreatest - 4}, {kLeastInteger, 1ULL << 63}, {7, 7}};
  UnaryAccessor const& toUInteger = CastFrom("integer", "uinteger");
  UnaryAccessor const& toInteger = CastFrom("uinteger", "integer");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.number);
    integer const number(c.number);
    uinteger const bits(c.bits);
    EXPECT_EQ(ValueOf(Apply<uinteger>(toUInteger, &number)), c.bits);
    // Going back to integer never fails, even for patterns above the signed maximum; they simply
    // become negative numbers.
    std::optional<integer> const back = Apply<integer>(toInteger, &bits);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Value(), c.number);
  }
  uinteger const seven(7u);
  EXPECT_EQ(ValueOf(Apply<uinteger>(CastFrom("uinteger", "uinteger"), &seven)), 7u);
}

// A negative large integer gives no value: neither its magnitude nor its pattern is the number.
TEST(UnsignedIntegerInspectorsTest, ALargeIntegerCastsOnlyWithinTheRange) {
  struct Case {
    int128 value;
    std::optional<std::uint64_t> expected;
  };
  // The arguments are the high and the low 64-bit half, so this is 2^64, the first value out of
  // range.
  int128 const twoTo64(uint128(1, 0));
  // Several rows would look valid if only the low half were kept: 2^64 would become 0, and -(2^64
  // + 1) would become kGreatest. The range must be checked on all 128 bits.
  Case const cases[] = {
      {0, 0},
      {twoTo64 - 1, kGreatest},
      {twoTo64, std::nullopt},
      {maxint128, std::nullopt},
      {-1, std::nullopt},
      {-5, std::nullopt},
      {-(twoTo64 + 1), std::nullopt},
      {minint128, std::nullopt},
  };
  UnaryAccessor const& cast = CastFrom("large integer", "uinteger");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.value.ToString());
    large_integer const value(c.value);
    EXPECT_EQ(ValueOf(Apply<uinteger>(cast, &value)), c.expected);
  }
}

TEST(UnsignedIntegerInspectorsTest, GlobalPhrasesOfTheWorld) {
  BoundProperty ofNumber(Find("", "uinteger", "integer"));
  integer const five(5), minusFive(-5);
  EXPECT_EQ(ValueOf(ofNumber.Get<uinteger>(&five, &five)), 5u);
  // The global phrase refuses a negative number, unlike the cast from integer, which turns -5 into
  // its bit pattern.
  EXPECT_EQ(ValueOf(ofNumber.Get<uinteger>(&minusFive, &minusFive)), std::nullopt);

  world const theWorld;
  // These phrases take no index, and the object they are applied to is the world value.
  EXPECT_EQ(ValueOf(BoundProperty(Find("", "greatest uinteger", "")).Get<uinteger>(&theWorld, &theWorld)),
            kGreatest);
  EXPECT_EQ(ValueOf(BoundProperty(Find("", "least uintegers", "")).Get<uinteger>(&theWorld, &theWorld)), 0u);
}

TEST(UnsignedIntegerInspectorsTest, BitsStopAt63) {
  struct Case {
    std::int64_t n;
    std::uint64_t value;
    std::optional<bool> expected;
  };
  // Five is binary 101, so bit 0 is set and bit 1 is not. Positions from 64 up read as clear, even
  // for a value with all bits set, and the index must be tested before shifting, because shifting
  // by 64 or more is undefined in C++. A negative index gives no value.
  Case const cases[] = {
      {0, 5, true},
      {1, 5, false},
      {63, kGreatest, true},
      {64, kGreatest, false},
      {1000, kGreatest, false},
      {-1, 5, std::nullopt},
  };
  BoundProperty bit(Find("uinteger", "bit", "integer"));
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " of " + std::to_string(c.value));
    integer const n(c.n);
    uinteger const value(c.value);
    // The index goes first and the object second; here they are different objects, so their order
    // matters.
    EXPECT_EQ(ValueOf(bit.Get<boolean>(&n, &value)), c.expected);
  }
}

TEST(UnsignedIntegerInspectorsTest, UniqueValuesAscendInUnsignedOrder) {
  EXPECT_EQ(Type("uinteger with multiplicity").Parent(), &Type("uinteger"));
  // The accessor works in stages that must run in this order: firstInitial once, firstMiddle for
  // each input, then firstFinal and nextFinal until no value comes back.
  PropertyAccessor const& unique = Find("uinteger", "unique values", "");
  // One bound object serves all the stages, since the values collected so far have to survive from
  // call to call.
  BoundProperty bound(unique);
  EXPECT_FALSE(bound.Call<WithMultiplicity<uinteger>>(unique.firstInitial));
  // The greatest value is fed first and twice, so the result shows both sorting and counting. The
  // stages that collect give no value themselves.
  for (std::uint64_t number : {kGreatest, std::uint64_t(1), kGreatest}) {
    uinteger const value(number);
    EXPECT_FALSE(bound.Call<WithMultiplicity<uinteger>>(unique.firstMiddle, &value, &value));
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (auto value = bound.Call<WithMultiplicity<uinteger>>(unique.firstFinal); value;
       value = bound.Call<WithMultiplicity<uinteger>>(unique.nextFinal)) {
    seen.emplace_back(value->Value(), value->Multiplicity());
  }
  // A signed order would place kGreatest, as -1, ahead of 1.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 1}, {kGreatest, 2}}));
}

TEST(UnsignedIntegerInspectorsTest, FingerprintIsTheEightBytesLeastSignificantFirst) {
  GuardType const& type = Type("uinteger");
  EXPECT_EQ(type.ValueSize(), 8u);
  EXPECT_EQ(type.Parent(), nullptr);
  ASSERT_NE(type.FingerprintFunction(), nullptr);
  struct Case {
    std::uint64_t value;
    unsigned char bytes[8];
  };
  // The second row has eight different bytes, so any wrong byte order would change the sum; the
  // expected bytes are spelled out so that the result does not depend on the machine's own order.
  Case const cases[] = {
      {1, {1, 0, 0, 0, 0, 0, 0, 0}},
      {0x0102030405060708ULL, {8, 7, 6, 5, 4, 3, 2, 1}},
  };
  for (Case const& c : cases) {
    uinteger const value(c.value);
    Fingerprinter registered, direct;
    type.FingerprintFunction()(registered, &value);
    Fingerprint_Byte_Range(direct, c.bytes, c.bytes + sizeof c.bytes);
    EXPECT_EQ(registered.Sum(), direct.Sum()) << c.value;
    // The mask must hold this bit and no other, so feeding a number marks the fingerprint as
    // depending on byte data alone.
    EXPECT_EQ(registered.DependencyMask(), Fingerprinter::kByteDataBit);
  }
}

}  // namespace

}  // namespace unsigned_integer_inspectors_test
