/*
 * Checks the built-in integer type, the range of integers and the world type through what the type
 * registry hands out: operators, properties, casts and fingerprint functions are looked up by name
 * and called on pointers to values. A refused operation comes back as an absent result and is
 * compared as std::nullopt, so tables can mix numbers and refusals. Two tests register a property
 * of their own and stream it through an inspector expression, handing the same fingerprint to the
 * First call and then to the Next calls. The streaming helper owns both the registration and the
 * expression, which have to be taken down in reverse order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/WorldInspector.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"
#include "tests/Inspectors/Portable/IntegerReadingTestSupport.h"

namespace integer_inspectors_test {

using namespace builtin_inspector_test;
using namespace inspector_call_test;

namespace {

// Hides the registration template of the same name.
using builtin_inspector_test::Type;

constexpr std::int64_t kGreatest = std::numeric_limits<std::int64_t>::max();
// The range is lopsided: the magnitude of kLeast is 2^63, one more than kGreatest, so negating it
// or dividing it by -1 has no 64-bit result.
constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();

// Division rounds toward minus infinity, unlike the C++ operator, which drops the fraction: -7 / 2
// is -3.5 and gives -4, not -3. The remainder goes with that quotient and takes the sign of the
// divisor: -7 - 2 * (-4) = 1, and 7 - (-2) * (-4) = -1.
TEST(IntegerInspectorsTest, ArithmeticNeverWrapsAndRoundsDown) {
  struct Case {
    std::uint32_t id;
    std::int64_t left, right;
    // std::nullopt where the exact result lies outside 64 bits or the divisor is zero.
    std::optional<std::int64_t> expected;
  };
  using Op = BinaryOperatorID;
  // The least value has its own rows in Mod. Divided by -1 its quotient overflows, yet the
  // remainder is 0 and must be given. Divided by kGreatest the quotient rounds down to -2, which
  // leaves kLeast + 2 * kGreatest = kGreatest - 1.
  Case const cases[] = {
      {Op::Plus, 2, 3, 5},
      {Op::Plus, kGreatest, 1, std::nullopt},
      {Op::Plus, kLeast, -1, std::nullopt},
      {Op::Minus, 2, 3, -1},
      {Op::Minus, kLeast, 1, std::nullopt},
      {Op::Minus, 0, kLeast, std::nullopt},
      {Op::Times, -4, 5, -20},
      {Op::Times, kGreatest, 2, std::nullopt},
      {Op::Times, kLeast, -1, std::nullopt},
      {Op::Times, kLeast, 1, kLeast},
      {Op::Divide, 7, 2, 3},
      {Op::Divide, -7, 2, -4},
      {Op::Divide, 7, -2, -4},
      {Op::Divide, -7, -2, 3},
      {Op::Divide, -1, 2, -1},
      {Op::Divide, -6, 3, -2},
      {Op::Divide, 5, 0, std::nullopt},
      {Op::Divide, kLeast, -1, std::nullopt},
      {Op::Divide, kLeast, 1, kLeast},
      {Op::Mod, 7, 2, 1},
      {Op::Mod, -7, 2, 1},
      {Op::Mod, 7, -2, -1},
      {Op::Mod, -7, -2, -1},
      {Op::Mod, -6, 3, 0},
      {Op::Mod, 5, 0, std::nullopt},
      {Op::Mod, kLeast, -1, 0},
      {Op::Mod, kLeast, kGreatest, kGreatest - 1},
  };
  GuardType const& type = Type("integer");
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(BinaryOperatorID::Name(c.id)) + " " + std::to_string(c.left) + " " +
                 std::to_string(c.right));
    // Apply takes the operands by address, so they need to be named objects that outlive the call.
    integer const left(c.left), right(c.right);
    EXPECT_EQ(ValueOf(Apply<integer>(type.BinaryOperator(c.id, type), &left, &right)), c.expected);
  }
}

TEST(IntegerInspectorsTest, ComparesAsSigned64BitNumbers) {
  struct Case {
    std::uint32_t id;
    std::int64_t left, right;
    bool expected;
  };
  using Op = BinaryOperatorID;
  // kLeast has only its top bit set, so an unsigned comparison would place it above kGreatest; the
  // row with both ends tells the two orders apart.
  Case const cases[] = {
      {Op::Equal, 5, 5, true},     {Op::Equal, 5, -5, false},         {Op::LessThan, kLeast, kGreatest, true},
      {Op::LessThan, 5, 5, false}, {Op::LessThanOrEqual, 5, 5, true}, {Op::LessThanOrEqual, 0, -1, false},
  };
  GuardType const& type = Type("integer");
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(BinaryOperatorID::Name(c.id)) + " " + std::to_string(c.left) + " " +
                 std::to_string(c.right));
    integer const left(c.left), right(c.right);
    std::optional<boolean> const result = Apply<boolean>(type.BinaryOperator(c.id, type), &left, &right);
    // A relation must give a value even when the answer is false. The assertion also guards the
    // dereference in the next statement.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Value(), c.expected);
  }
  // Compares addresses: the parent is the registered integer type object itself, not an equal
  // copy.
  EXPECT_EQ(Type("integer with multiplicity").Parent(), &type);
}

TEST(IntegerInspectorsTest, NegationAndAbsoluteValueRefuseTheLeastInteger) {
  UnaryAccessor const& negation = Type("integer").UnaryOperator(UnaryOperatorID::Minus);
  BoundProperty absolute(Find("integer", "absolute value", ""));
  struct Case {
    std::int64_t value;
    std::optional<std::int64_t> negated, absoluteValue;
  };
  // The two results are refused together only for kLeast, as 2^63 does not fit. For kGreatest both
  // fit, since -kGreatest is still one above kLeast.
  Case const cases[] = {
      {-5, 5, 5},
      {5, -5, 5},
      {0, 0, 0},
      {kGreatest, -kGreatest, kGreatest},
      {kLeast, std::nullopt, std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.value);
    integer const value(c.value);
    EXPECT_EQ(ValueOf(Apply<integer>(negation, &value)), c.negated);
    EXPECT_EQ(ValueOf(absolute.Get<integer>(&value, &value)), c.absoluteValue);
  }
}

// An integer behaves as if its sign bit were repeated without end: bit 64 or bit 1000 of -1 is
// set, while bit 64 of 1 is clear. A negative bit number has no answer at all, which is not the
// same as a clear bit.
TEST(IntegerInspectorsTest, BitResolvesOnIntegerAndGivesTheSignBitFrom64) {
  GuardType const& type = Type("integer");
  PropertyMatch const singular = type.Property(ConstData(std::string_view("bit")), type);
  PropertyMatch const plural = type.Property(ConstData(std::string_view("bits")), type);
  // Both spellings lead to one definition; only the match remembers which of them was used.
  EXPECT_EQ(singular.definition, plural.definition);
  EXPECT_FALSE(singular.plural);
  EXPECT_TRUE(plural.plural);
  EXPECT_STREQ(singular.definition->accessor.resultType->Name(), "boolean");
  EXPECT_EQ(singular.definition->accessor.fingerprint, &DependsOnlyOnParameters);

  BoundProperty bit(singular.definition->accessor);
  struct Case {
    std::int64_t n, value;
    std::optional<bool> expected;
  };
  // 5 is binary 101, so bits 0 and 2 are set and bit 1 is clear. In kLeast bit 63 is set, and bit
  // 62 is the highest set bit of kGreatest.
  Case const cases[] = {
      {0, 5, true},     {1, 5, false},  {2, 5, true},       {63, -1, true},        {64, -1, true},
      {1000, -1, true}, {64, 1, false}, {63, kLeast, true}, {62, kGreatest, true}, {-1, 5, std::nullopt},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " of " + std::to_string(c.value));
    integer const n(c.n), value(c.value);
    // The bit number goes first and the integer that is looked into second; swapping them would
    // still compile, as both are integers.
    std::optional<boolean> const result = bit.Get<boolean>(&n, &value);
    // Presence and value are turned over separately, so that a clear bit (false) is not mistaken
    // for a refused bit number (std::nullopt).
    EXPECT_EQ(result ? std::optional<bool>(result->Value()) : std::nullopt, c.expected);
  }
}

TEST(IntegerInspectorsTest, GlobalPhrasesOfTheWorld) {
  BoundProperty integerOfNumber(Find("", "integer", "integer"));
  integer const three(3), minusThree(-3);
  EXPECT_EQ(ValueOf(integerOfNumber.Get<integer>(&three, &three)), 3);
  // The phrase refuses a negative parameter, although -3 is itself a valid integer.
  EXPECT_EQ(ValueOf(integerOfNumber.Get<integer>(&minusThree, &minusThree)), std::nullopt);

  world const theWorld;
  BoundProperty greatest(Find("", "greatest integer", ""));
  BoundProperty least(Find("", "least integers", ""));
  EXPECT_EQ(ValueOf(greatest.Get<integer>(&theWorld, &theWorld)), kGreatest);
  EXPECT_EQ(ValueOf(least.Get<integer>(&theWorld, &theWorld)), kLeast);

  // The cast comes before the addition, so that the sum is formed in unsigned arithmetic; adding 1
  // to kGreatest as a signed number would overflow. The argument is then 2^63, which must throw
  // rather than turn into kLeast.
  EXPECT_THROW(integer_of(static_cast<unsigned long long>(kGreatest) + 1), NoSuchObject);
  EXPECT_EQ(integer_of(static_cast<unsigned long long>(kGreatest)), integer(kGreatest));
}

TEST(IntegerInspectorsTest, ParseTakesOneSignAndDigitsOnly) {
  // The refused rows go past the range by different amounts. 9223372036854775808 is one too many,
  // while 18446744073709551615 and 18446744073709551616 would come out as -1 and 0 if the digits
  // were gathered modulo 2^64, so a test of the final value alone would miss them.
  integer_reading_test::Reading<std::int64_t> const readings[] = {
      {"5", 5},
      {"+5", 5},
      {"-0", 0},
      {"007", 7},
      {"-17", -17},
      {"9223372036854775807", kGreatest},
      {"-9223372036854775808", kLeast},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"-18446744073709551616", std::nullopt},
  };
  integer_reading_test::ExpectReadings<integer>("integer", readings);
}

TEST(IntegerInspectorsTest, TextIsPlainDecimal) {
  struct Case {
    std::int64_t value;
    char const* expected;
  };
  // The least value is here because its digits cannot be had by first negating it in 64 bits.
  Case const cases[] = {
      {0, "0"}, {42, "42"}, {-5, "-5"}, {kGreatest, "9223372036854775807"}, {kLeast, "-9223372036854775808"},
  };
  UnaryAccessor const& cast = CastFrom("integer", "string");
  for (Case const& c : cases) {
    integer const value(c.value);
    std::optional<inspector_string> const text = Apply<inspector_string>(cast, &value);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->Bytes().AsStringView(), c.expected);
  }
  integer const seven(7);
  // Casting to the type itself is registered too, and gives back the same number.
  EXPECT_EQ(ValueOf(Apply<integer>(CastFrom("integer", "integer"), &seven)), 7);
}

TEST(IntegerInspectorsTest, FingerprintIsTheEightBytesLeastSignificantFirst) {
  GuardType const& type = Type("integer");
  ASSERT_NE(type.FingerprintFunction(), nullptr);
  // The eight bytes all differ, so a wrong order or a dropped byte changes the sum.
  integer const value(0x0102030405060708);
  unsigned char const expected[] = {8, 7, 6, 5, 4, 3, 2, 1};
  Fingerprinter registered, direct;
  type.FingerprintFunction()(registered, &value);
  // The expected sum is made by hashing the bytes directly with a second fingerprinter, so the
  // test fixes the bytes and their order but not the hash itself.
  Fingerprint_Byte_Range(direct, expected, expected + sizeof expected);
  EXPECT_EQ(registered.Sum(), direct.Sum());
  EXPECT_EQ(registered.DependencyMask(), Fingerprinter::kByteDataBit);
}

// A global list of integers for the stream below: the values come from the table at `data`.
struct IntegerList {
  std::vector<std::int64_t> values;
};

// Starts a stream. The position lives in the iterator storage handed in by the caller, and the
// value is built in place at `result`. For an empty list it returns false and leaves `result`
// unconstructed.
bool ListFirst(void* result, void const*, void const*, void* iterator, void const* data) {
  std::vector<std::int64_t> const& values = static_cast<IntegerList const*>(data)->values;
  *static_cast<std::size_t*>(iterator) = 0;
  if (values.empty()) return false;
  ::new (result) integer(values[0]);
  return true;
}

// The position is the index of the value given last, so it moves before it is read. With {3, 4, 5}
// the calls after ListFirst see 1 and 2 and give 4 and 5; the next sees 3, returns false and
// builds nothing.
bool ListNext(void* result, void const*, void const*, void* iterator, void const* data) {
  std::vector<std::int64_t> const& values = static_cast<IntegerList const*>(data)->values;
  std::size_t& position = *static_cast<std::size_t*>(iterator);
  if (++position >= values.size()) return false;
  ::new (result) integer(values[position]);
  return true;
}

// "test list integers": a property of the built-in integer type whose values come one by one
// from `list`, and an expression of it, ended and ready to stream.
struct IntegerListStream {
  // Registered by address, so a test may change the values between streams, and this object must
  // not be copied or moved while the property is registered.
  IntegerList list;
  PropertyRegistrationBlock block{};
  InspectorExpression* expression = nullptr;

  IntegerListStream() {
    // The iterator size must match what ListFirst and ListNext store there, one std::size_t. The
    // address of `list` comes back to both of them as `data`.
    Register_Iterated_Property(&block, sizeof block, "test list integer", "test list integers", "", "", "integer",
                               sizeof(std::size_t), nullptr, nullptr, &ListFirst, &ListNext, &list, nullptr);
    expression = Create_New_Inspector_Expression(nullptr);
    ConstData const text(std::string_view("test list integers"));
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(text.begin(), text.end()));
    End_Text_Of_Inspector_Expression(*expression);
  }
  // Undoes the constructor backwards: the expression uses the property, so it goes before the
  // registration does.
  ~IntegerListStream() {
    Delete_Inspector_Expression(expression);
    Unregister_Property(&block);
  }
};

// A fingerprinted stream of a property of the built-in integer type hashes each value without
// a call through the type's function: the fingerprint is still the sum of every value's eight
// bytes, least significant first, whatever the number and the size of the values.
TEST(IntegerInspectorsTest, AFingerprintedStreamOfIntegersHashesEveryValuesEightBytes) {
  // The sizes run from no value to ten, and the first case shows that an empty stream still yields
  // a complete fingerprint.
  std::vector<std::int64_t> const cases[] = {
      {},
      {7},
      {0, 1},
      {-1, kGreatest, kLeast, 0x0102030405060708, 256, 0},
      // Both sides of the 32-bit signed range, whose values hash by another way.
      {0, 0x7FFFFFFF, 0x80000000, -0x80000000LL, -0x80000001LL, 0xFFFFFFFF, -0x100000000LL, 0x80, -0x80,
       0x12345678},
  };
  IntegerListStream stream;
  IntegerList& list = stream.list;
  InspectorExpression* const expression = stream.expression;
  for (std::vector<std::int64_t> const& values : cases) {
    SCOPED_TRACE(values.size());
    // The same expression is streamed again for the new values; ListFirst sets the position back
    // to zero, so nothing carries over from the previous case.
    list.values = values;
    Fingerprinter expected;
    for (std::int64_t const value : values) {
      unsigned char bytes[8];
      // Shifting the unsigned form keeps the bytes of negative values well defined. For 256 this
      // gives 0, 1 and then six zeros.
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
      Fingerprint_Byte_Range(expected, bytes, bytes + sizeof bytes);
    }
    // One object serves the whole stream: the First call and the Next calls add to it, and it is
    // complete only once a null value has ended the loop.
    InspectionFingerprint fingerprint;
    std::vector<std::int64_t> seen;
    for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint); value;
         value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
      seen.push_back(static_cast<integer const*>(value)->Value());
    }
    EXPECT_EQ(seen, values);
    EXPECT_EQ(fingerprint.path, 1u);
    EXPECT_EQ(fingerprint.sum, expected.Sum());
    // A stream whose values are hashed is marked as holding byte data, values or none.
    EXPECT_EQ(fingerprint.dependencyMask, Fingerprinter::kByteDataBit);
    // The check is a function of the mask and the sum, so it has to be brought up to date whenever
    // either of them changes.
    EXPECT_EQ(fingerprint.check, FingerprintGlobalBits(fingerprint.dependencyMask, fingerprint.sum));
  }
}

// A stream whose fingerprint was marked not fingerprintable between two values stays so: its
// later values are not hashed into it, however plain the stream's values are.
TEST(IntegerInspectorsTest, AStreamMarkedNotFingerprintableStaysSoAtItsNextValues) {
  IntegerListStream stream;
  stream.list.values = {3, 4, 5};
  InspectorExpression* const expression = stream.expression;
  InspectionFingerprint fingerprint;
  void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(static_cast<integer const*>(value)->Value(), 3);
  std::vector<std::int64_t> seen;
  // The mark is set in the loop's initializer, after the first value has been delivered and before
  // the second is asked for, so 4 and 5 arrive with a fingerprint that is already marked.
  for (fingerprint = InspectionFingerprint::NotFingerprintable();
       (value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) != nullptr;) {
    seen.push_back(static_cast<integer const*>(value)->Value());
    EXPECT_EQ(fingerprint.path, 0u);
    // Marked is a state of its own: path is 0, yet the fingerprint does not count as empty.
    EXPECT_FALSE(fingerprint.IsEmpty());
    EXPECT_EQ(fingerprint.sum, InspectionFingerprint::NotFingerprintable().sum);
    EXPECT_EQ(fingerprint.dependencyMask, InspectionFingerprint::NotFingerprintable().dependencyMask);
    EXPECT_EQ(fingerprint.check, InspectionFingerprint::NotFingerprintable().check);
  }
  // The mark affects only the fingerprint; the values themselves still come through in full.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 5}));
}

TEST(IntegerInspectorsTest, RangesHaveBoundsWithoutFingerprints) {
  GuardType const& type = Type("integer range");
  // Two bounds of eight bytes.
  EXPECT_EQ(type.ValueSize(), 16u);
  EXPECT_EQ(type.FingerprintFunction(), nullptr);
  integer_range const range(integer(-2), integer(9));
  PropertyAccessor const& lower = Find("integer range", "lower bound", "");
  PropertyAccessor const& upper = Find("integer range", "upper bounds", "");
  // The bounds are integers, which can be hashed, but their accessors carry no fingerprint
  // function, just like the range type itself.
  EXPECT_EQ(lower.fingerprint, nullptr);
  EXPECT_EQ(upper.fingerprint, nullptr);
  EXPECT_EQ(ValueOf(BoundProperty(lower).Get<integer>(&range, &range)), -2);
  EXPECT_EQ(ValueOf(BoundProperty(upper).Get<integer>(&range, &range)), 9);
}

TEST(IntegerInspectorsTest, TheWorldAndIntegerAreTheRegistrysWellKnownTypes) {
  TypeRegistry& registry = GetEngineContext().GetTypeRegistry();
  // Pointer equality: the registry's shortcuts and the lookup by name must lead to the same type
  // objects.
  EXPECT_EQ(registry.WorldType(), &Type(""));
  EXPECT_EQ(registry.IntegerType(), &Type("integer"));
  GuardType const& worldType = Type("");
  // One byte is the smallest size a C++ object can have.
  EXPECT_EQ(worldType.ValueSize(), 1u);
  EXPECT_EQ(worldType.FingerprintFunction(), nullptr);
  EXPECT_EQ(worldType.Parent(), nullptr);
  EXPECT_EQ(Type("integer").ValueSize(), 8u);
  EXPECT_EQ(Type("integer").Parent(), nullptr);
}

}  // namespace

}  // namespace integer_inspectors_test
