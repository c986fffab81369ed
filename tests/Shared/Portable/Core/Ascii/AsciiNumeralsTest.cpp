/*
 * Checks conversion between numbers and ASCII text in both directions, for integers of 32, 64 and
 * 128 bits and for doubles. Text copies a writer's result into a std::string, Bytes hands a
 * std::string to a reader, and ThrownName with NameOf reduces an exception to a name that can be
 * compared. Integer readers come in three styles that meet the same failures: one returns a
 * ReadNumeralResult, one throws and one substitutes a default. Floating-point writers and readers
 * also carry a precision, the size of the last digit that counts. Round-trip tests tie the two
 * directions together by reading back what was written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"

namespace ascii_numerals_test {

namespace {

// Integer numerals reach this overload by converting to ConstData. The returned string is a copy,
// so it can outlive the temporary numeral it came from.
std::string Text(ConstData data) { return std::string(data.AsStringView()); }
// The text's units are not plain char, hence the cast. The length comes from SizeInUnits, so no
// terminator is relied on here.
std::string Text(FloatingPointText const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

// Going through string_view keeps the string's own length, so an empty string yields an empty
// range and not a search for a terminator.
ConstData Bytes(std::string const& text) { return ConstData(std::string_view(text)); }

// Runs f and returns the what() text of the DebuggableException it throws, or "no exception" if it
// returns normally. An exception of another type passes through and fails the test that called it.
template <typename F>
std::string ThrownName(F&& f) {
  try {
    f();
  } catch (DebuggableException const& e) {
    // The conversion to std::string copies the text before the exception object is destroyed at
    // the end of the handler.
    return e.what();
  }
  return "no exception";
}

// Gives the text to expect from ThrownName by building an E and asking for its what(). E therefore
// needs a default constructor, and two exception types can be told apart only if their texts
// differ.
template <typename E>
std::string NameOf() {
  return E().what();
}

// The constructor takes the high half first: high 1 and low 0 make 2^64, the first value that
// needs more than 64 bits.
uint128 const kTwoTo64 = uint128(1, 0);

// --- Integer writers -----------------------------------------------------------------------

TEST(AsciiNumeralsTest, WritesDigitsPaddedToTheMinimum) {
  struct Case {
    std::string text, expected;
  };
  // The second argument is the least number of digits. It pads with zeros but does not cut: 7 with
  // 3 gives "007", while 12345 with 3 stays whole. Zero has no digits of its own, so a minimum of
  // 0 gives an empty text and a minimum of 1 gives "0". The product of three factors of 10^9 is
  // 10^27, which needs the high half and has zeros inside that must not be lost.
  Case const cases[] = {
      {Text(MakeAsciiDecimalNumeral(0, 0)), ""},
      {Text(MakeAsciiDecimalNumeral(0, 1)), "0"},
      {Text(MakeAsciiDecimalNumeral(7, 3)), "007"},
      {Text(MakeAsciiDecimalNumeral(12345, 3)), "12345"},
      {Text(MakeAsciiDecimalNumeral(4294967295u)), "4294967295"},
      {Text(MakeAsciiDecimalNumeral(5, 10)), "0000000005"},
      {Text(MakeAsciiDecimalNumeral64(18446744073709551615u)), "18446744073709551615"},
      {Text(MakeAsciiDecimalNumeral64(1000000, 0)), "1000000"},
      {Text(MakeAsciiDecimalNumeral128(maxuint128)), "340282366920938463463374607431768211455"},
      {Text(MakeAsciiDecimalNumeral128(kTwoTo64)), "18446744073709551616"},
      {Text(MakeAsciiDecimalNumeral128(uint128(1000000000ULL) * uint128(1000000000ULL) *
                                       uint128(1000000000ULL))),
       "1000000000000000000000000000"},
      {Text(MakeAsciiDecimalNumeral128(0, 0)), ""},
      {Text(MakeAsciiDecimalNumeral128(42, 5)), "00042"},
      {Text(MakeAsciiHexNumeral(255, 4)), "00ff"},
      {Text(MakeAsciiHexNumeral(0xDEADBEEF)), "deadbeef"},
      {Text(MakeAsciiHexNumeral(0, 0)), ""},
      {Text(MakeAsciiHexNumeral64(~std::uint64_t(0))), std::string(16, 'f')},
      {Text(MakeAsciiHexNumeral128(maxuint128)), std::string(32, 'f')},
      {Text(MakeAsciiHexNumeral128(kTwoTo64)), "1" + std::string(16, '0')},
      {Text(MakeAsciiHexNumeral128(0xab, 3)), "0ab"},
      {Text(MakeAsciiSignedDecimalNumeral(std::numeric_limits<std::int32_t>::min())), "-2147483648"},
      {Text(MakeAsciiSignedDecimalNumeral(42)), "42"},
      {Text(MakeAsciiSignedDecimalNumeral64(std::numeric_limits<std::int64_t>::min())),
       "-9223372036854775808"},
      {Text(MakeAsciiSignedDecimalNumeral64(-5, 3)), "-005"},
      {Text(MakeAsciiSignedDecimalNumeral64(0, 0)), ""},
      {Text(MakeAsciiSignedDecimalNumeral128(minint128)), "-170141183460469231731687303715884105728"},
      {Text(MakeAsciiSignedDecimalNumeral128(maxint128)), "170141183460469231731687303715884105727"},
      {Text(MakeAsciiSignedDecimalNumeral128(-int128(0))), "0"},
      {Text(MakeAsciiSignedDecimalNumeral128(int128(-7), 2)), "-07"},
  };
  // The numerals were already written while the table was built, so this loop only compares
  // strings.
  for (Case const& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(AsciiNumeralsTest, ResultsAreZeroTerminated) {
  // The numeral is a temporary, but it lives until the full expression ends, so the pointer from
  // c_str() is still valid during the comparison.
  EXPECT_STREQ(MakeAsciiSignedDecimalNumeral64(-12).c_str(), "-12");
  EXPECT_STREQ(MakeAsciiHexNumeral64(0x1f).c_str(), "1f");
}

// Each capacity is that of the longest numeral of the type: 10 digits for 2^32 - 1, 20 for 2^64 -
// 1, 39 for 2^128 - 1, and 8 or 32 in hexadecimal. Asking for one digit more throws, even though
// the value 5 itself would fit.
TEST(AsciiNumeralsTest, MinimumBeyondTheCapacityIsRefused) {
  std::string const capacityExceeded = NameOf<ConstDataCapacityExceeded>();
  EXPECT_EQ(ThrownName([] { MakeAsciiDecimalNumeral(5, 11); }), capacityExceeded);
  EXPECT_EQ(ThrownName([] { MakeAsciiDecimalNumeral64(5, 21); }), capacityExceeded);
  EXPECT_EQ(ThrownName([] { MakeAsciiDecimalNumeral128(5, 40); }), capacityExceeded);
  EXPECT_EQ(ThrownName([] { MakeAsciiHexNumeral(5, 9); }), capacityExceeded);
  EXPECT_EQ(ThrownName([] { MakeAsciiHexNumeral128(5, 33); }), capacityExceeded);
  // The longest 32-bit signed text, "-2147483648", has 11 characters, so 12 digits are refused
  // whatever the sign.
  EXPECT_EQ(ThrownName([] { MakeAsciiSignedDecimalNumeral(-5, 12); }), capacityExceeded);
  // The minimum counts digits only: a sign in front of a full-width numeral does not fit.
  EXPECT_EQ(ThrownName([] { MakeAsciiSignedDecimalNumeral(-5, 11); }), capacityExceeded);
  // Without a sign all 11 places are free for digits, so the minimum that failed for -5 succeeds
  // for 5.
  EXPECT_EQ(Text(MakeAsciiSignedDecimalNumeral(5, 11)), "00000000005");
}

// --- Integer readers -----------------------------------------------------------------------

TEST(AsciiNumeralsTest, Unsigned64Outcomes) {
  struct Case {
    std::string text;
    ReadNumeralResult::Value expected;
  };
  // The rows around 2^64 show the order of the tests. 2^64 - 1 divided by 10 is
  // 1844674407370955161, so once 1844674407370955162 has been read, one more character of any kind
  // is too large, even an x. After 1844674407370955161 another digit could still fit, so there the
  // x is looked at and reported as not numeric. Leading zeros do not count towards the size, and
  // signs, spaces and prefixes are not numeric.
  Case const cases[] = {
      {"18446744073709551615", ReadNumeralResult::Read},
      {"18446744073709551616", ReadNumeralResult::TooLarge},  // 2^64
      {"99999999999999999999", ReadNumeralResult::TooLarge},
      {"000000000000000000000000000042", ReadNumeralResult::Read},
      // Overflow is tested before the character.
      {"184467440737095516150x", ReadNumeralResult::TooLarge},
      {"1844674407370955162x", ReadNumeralResult::TooLarge},
      {"1844674407370955161x", ReadNumeralResult::NotNumeric},
      {"", ReadNumeralResult::NotNumeric},
      {"+5", ReadNumeralResult::NotNumeric},
      {" 5", ReadNumeralResult::NotNumeric},
      {"5 ", ReadNumeralResult::NotNumeric},
      {"0x10", ReadNumeralResult::NotNumeric},
      {"-1", ReadNumeralResult::NotNumeric},
  };
  for (Case const& c : cases) {
    // The 7 is a marker that no accepted row is compared with: after a refused read it must still
    // be there, which shows that the reader stores nothing until it has succeeded.
    std::uint64_t value = 7;
    EXPECT_EQ(TryReadAsciiDecimalNumeral(Bytes(c.text), value), c.expected) << c.text;
    if (c.expected != ReadNumeralResult::Read) {
      EXPECT_EQ(value, 7u) << c.text;
    }
  }
  std::uint64_t value = 0;
  // The table checks only the outcome of accepted texts, so the largest value is read again here
  // to check the number itself.
  TryReadAsciiDecimalNumeral("18446744073709551615"_cd, value);
  EXPECT_EQ(value, ~std::uint64_t(0));
  // On platforms where std::uint64_t is unsigned long, unsigned long long is a distinct type of
  // the same size, and a call with it must still find a reader.
  unsigned long long longLong = 0;
  EXPECT_EQ(TryReadAsciiDecimalNumeral("123"_cd, longLong), ReadNumeralResult::Read);
  EXPECT_EQ(longLong, 123u);
}

TEST(AsciiNumeralsTest, Signed64Outcomes) {
  struct Case {
    std::string text;
    ReadNumeralResult::Value expected;
    std::int64_t value;
  };
  // The negative range reaches one further than the positive: 9223372036854775808 is accepted with
  // a minus and too large without one. A single leading sign of either kind is allowed, but it
  // needs a digit right after it. The value 0 in the refused rows is a filler that is not
  // compared.
  Case const cases[] = {
      {"-9223372036854775808", ReadNumeralResult::Read, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775807", ReadNumeralResult::Read, std::numeric_limits<std::int64_t>::max()},
      {"+42", ReadNumeralResult::Read, 42},
      {"-0", ReadNumeralResult::Read, 0},
      {"9223372036854775808", ReadNumeralResult::TooLarge, 0},
      {"-9223372036854775809", ReadNumeralResult::TooLarge, 0},
      {"-", ReadNumeralResult::NotNumeric, 0},
      {"+", ReadNumeralResult::NotNumeric, 0},
      {"--1", ReadNumeralResult::NotNumeric, 0},
      {"", ReadNumeralResult::NotNumeric, 0},
  };
  for (Case const& c : cases) {
    std::int64_t value = 7;
    EXPECT_EQ(TryReadAsciiDecimalNumeral(Bytes(c.text), value), c.expected) << c.text;
    // Accepted rows must store their value, and refused rows must leave the 7 in place.
    EXPECT_EQ(value, c.expected == ReadNumeralResult::Read ? c.value : 7) << c.text;
  }
}

// 32-bit readers must refuse a value that would fit in 64 bits, not cut it down: 4294967296 is
// 2^32 and would become 0 if only its low 32 bits were kept.
TEST(AsciiNumeralsTest, ThirtyTwoBitReadersTestTheRange) {
  std::uint32_t u = 7;
  EXPECT_EQ(TryReadAsciiDecimalNumeral("4294967296"_cd, u), ReadNumeralResult::TooLarge);
  EXPECT_EQ(u, 7u);
  EXPECT_EQ(TryReadAsciiDecimalNumeral("4294967295"_cd, u), ReadNumeralResult::Read);
  EXPECT_EQ(u, 4294967295u);
  std::int32_t s = 7;
  EXPECT_EQ(TryReadAsciiDecimalNumeral("2147483648"_cd, s), ReadNumeralResult::TooLarge);
  EXPECT_EQ(TryReadAsciiDecimalNumeral("-2147483649"_cd, s), ReadNumeralResult::TooLarge);
  // Checked after both failures, one past each end of the range, so neither may have written to s.
  EXPECT_EQ(s, 7);
  EXPECT_EQ(TryReadAsciiDecimalNumeral("-2147483648"_cd, s), ReadNumeralResult::Read);
  EXPECT_EQ(s, std::numeric_limits<std::int32_t>::min());
}

TEST(AsciiNumeralsTest, OneHundredTwentyEightBits) {
  uint128 u;
  EXPECT_EQ(TryReadAsciiDecimalNumeral("340282366920938463463374607431768211455"_cd, u),
            ReadNumeralResult::Read);
  EXPECT_EQ(u, maxuint128);
  // This is 2^128, one more than the largest value; wrapping around would give 0.
  EXPECT_EQ(TryReadAsciiDecimalNumeral("340282366920938463463374607431768211456"_cd, u),
            ReadNumeralResult::TooLarge);
  EXPECT_EQ(TryReadAsciiDecimalNumeral("18446744073709551616"_cd, u), ReadNumeralResult::Read);
  // Reading 2^64 exercises the carry from the low half into the high half, since the result has a
  // high half of 1 and a low half of 0.
  EXPECT_EQ(u, kTwoTo64);
  // The temporary string lives until the reader has returned. Thirty-two digits of four bits each
  // fill 128 bits exactly, and capital digits are accepted.
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData(std::string_view(std::string(32, 'F'))), u),
            ReadNumeralResult::Read);
  EXPECT_EQ(u, maxuint128);
  // A thirty-third digit makes this 2^128, one past the largest value.
  EXPECT_EQ(TryReadAsciiHexNumeral(ConstData(std::string_view("1" + std::string(32, '0'))), u),
            ReadNumeralResult::TooLarge);

  int128 s;
  EXPECT_EQ(TryReadAsciiDecimalNumeral("-170141183460469231731687303715884105728"_cd, s),
            ReadNumeralResult::Read);
  EXPECT_EQ(s, minint128);
  // Without the minus, the magnitude that was just accepted for minint128 is one more than
  // maxint128.
  EXPECT_EQ(TryReadAsciiDecimalNumeral("170141183460469231731687303715884105728"_cd, s),
            ReadNumeralResult::TooLarge);
  EXPECT_EQ(TryReadAsciiDecimalNumeral("-0"_cd, s), ReadNumeralResult::Read);
  EXPECT_EQ(s, int128(0));
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral128("-12"_cd), int128(-12));
  EXPECT_EQ(ReadAsciiDecimalNumeral128("12"_cd), uint128(12));
  EXPECT_EQ(ReadAsciiHexNumeral128("fF"_cd), uint128(255));
}

TEST(AsciiNumeralsTest, Hexadecimal) {
  std::uint32_t u = 0;
  EXPECT_EQ(TryReadAsciiHexNumeral("FFff"_cd, u), ReadNumeralResult::Read);
  EXPECT_EQ(u, 65535u);
  EXPECT_EQ(TryReadAsciiHexNumeral("g"_cd, u), ReadNumeralResult::NotNumeric);
  // No prefix is recognised: after the 0, the x is simply a character that is not a digit.
  EXPECT_EQ(TryReadAsciiHexNumeral("0x1"_cd, u), ReadNumeralResult::NotNumeric);
  // Nine digits, 2^32, are one bit too many for the 32-bit reader.
  EXPECT_EQ(TryReadAsciiHexNumeral("100000000"_cd, u), ReadNumeralResult::TooLarge);
  EXPECT_EQ(ReadAsciiHexNumeral64("ffffffffffffffff"_cd), ~std::uint64_t(0));
  EXPECT_EQ(ThrownName([] { ReadAsciiHexNumeral64("10000000000000000"_cd); }), NameOf<NumeralTooLarge>());
  EXPECT_EQ(ReadAsciiHexNumeral("0aBc"_cd), 0xabcu);
}

// The throwing readers keep the two failures apart: a value out of range becomes NumeralTooLarge,
// and text that is not a numeral, the empty text included, becomes NotANumeral.
TEST(AsciiNumeralsTest, ThrowingReadersNameTheFailure) {
  EXPECT_EQ(ThrownName([] { ReadAsciiDecimalNumeral("4294967296"_cd); }), NameOf<NumeralTooLarge>());
  EXPECT_EQ(ThrownName([] { ReadAsciiDecimalNumeral("12a"_cd); }), NameOf<NotANumeral>());
  EXPECT_EQ(ThrownName([] { ReadAsciiDecimalNumeral64(""_cd); }), NameOf<NotANumeral>());
  EXPECT_EQ(ThrownName([] { ReadAsciiSignedDecimalNumeral("2147483648"_cd); }), NameOf<NumeralTooLarge>());
  EXPECT_EQ(ThrownName([] { ReadAsciiSignedDecimalNumeral64("x"_cd); }), NameOf<NotANumeral>());
  // A successful result throws nothing, so a caller can pass on whatever outcome it has without
  // testing it first.
  EXPECT_EQ(ThrownName([] { ThrowError(ReadNumeralResult::Read); }), "no exception");
  // The comparisons above only match one what() text against another; this ties the text to the
  // type's name, so they could not all pass on an empty text.
  EXPECT_EQ(std::string(NotANumeral().what()).find("NotANumeral") != std::string::npos, true);
  EXPECT_EQ(ReadAsciiDecimalNumeral("4294967295"_cd), 4294967295u);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral("-17"_cd), -17);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral64("-9223372036854775808"_cd),
            std::numeric_limits<std::int64_t>::min());
}

// The default stands in for both kinds of failure, too large and not numeric, so a caller cannot
// tell them apart, nor a default from the same number in the text. Successful reads ignore the
// default, as "12" and "-3" show.
TEST(AsciiNumeralsTest, DefaultsReplaceEveryFailure) {
  EXPECT_EQ(ReadAsciiDecimalNumeral32WithDefault("4294967296"_cd, 9), 9u);
  EXPECT_EQ(ReadAsciiDecimalNumeral32WithDefault("12"_cd, 9), 12u);
  EXPECT_EQ(ReadAsciiDecimalNumeral64WithDefault(""_cd, 9), 9u);
  EXPECT_EQ(ReadAsciiDecimalNumeral128WithDefault("x"_cd, 9), uint128(9));
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral32WithDefault("-3"_cd, 9), -3);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral64WithDefault("9223372036854775808"_cd, -1), -1);
  EXPECT_EQ(ReadAsciiSignedDecimalNumeral128WithDefault("-"_cd, int128(5)), int128(5));
}

TEST(AsciiNumeralsTest, DigitPickersTakeTheFirstRun) {
  struct Case {
    char const* text;
    std::uint32_t expected32;
    std::uint64_t expected64;
  };
  // Reading starts at the first digit and stops at the first character after it that is not one,
  // so "abc42def7" gives 42 and the minus of "-17" is skipped like any other character. No digits,
  // a null pointer and a run too large for the type all give 0: 99999999999 is 0 in 32 bits but is
  // read in 64.
  Case const cases[] = {
      {"abc42def7", 42, 42},
      {"no digits", 0, 0},
      {"", 0, 0},
      {nullptr, 0, 0},
      {"99999999999", 0, 99999999999u},
      {"version-3.12", 3, 3},
      {"-17", 17, 17},
      {"x99999999999999999999999", 0, 0},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(StringEatingReadNumeral(c.text), c.expected32);
    EXPECT_EQ(StringEatingReadNumeral64(c.text), c.expected64);
    // The null row is meant for the char pointer forms only; no UTF8Ref is built from it.
    if (c.text != nullptr) {
      EXPECT_EQ(UStringEatingReadNumeral(UTF8Ref(c.text)), c.expected32) << c.text;
      EXPECT_EQ(UStringEatingReadNumeral64(UTF8Ref(c.text)), c.expected64) << c.text;
    }
  }
}

TEST(AsciiNumeralsTest, WrittenNumeralsReadBack) {
  // The values lie on both sides of a change in the number of digits, 9 and 10, 99 and 100, with
  // the two ends of the 64-bit range.
  for (std::uint64_t v :
       {std::uint64_t(0), std::uint64_t(1), std::uint64_t(9), std::uint64_t(10), std::uint64_t(99),
        std::uint64_t(100), std::uint64_t(12345678901234567ULL), ~std::uint64_t(0)}) {
    EXPECT_EQ(ReadAsciiDecimalNumeral64(MakeAsciiDecimalNumeral64(v)), v);
    EXPECT_EQ(ReadAsciiHexNumeral64(MakeAsciiHexNumeral64(v)), v);
    // Squaring cannot overflow: the largest square, (2^64 - 1)^2, is 2^128 - 2^65 + 1. It brings
    // the high half into play for the larger values.
    EXPECT_EQ(ReadAsciiDecimalNumeral128(MakeAsciiDecimalNumeral128(uint128(v) * uint128(v))),
              uint128(v) * uint128(v));
  }
}

// --- Floating point ------------------------------------------------------------------------

TEST(AsciiNumeralsTest, FloatingPointTextsWithAPrecision) {
  struct Case {
    double value, precision;
    std::string expected;
  };
  // The precision sets how many decimals are shown: 0.01 turns 3.14159 into "3.14". Precisions of
  // 1 or more still show ".0", so 1200 with 100 is "1200.0". 0.125 is exact in binary and
  // therefore a true half. A negative value that rounds to zero keeps its minus, but negative zero
  // itself prints as "0.0". Very small and very large magnitudes switch to an exponent.
  Case const cases[] = {
      {2.5, 0.1, "2.5"},
      {3.14159, 0.01, "3.14"},
      {0.004, 0.01, "0.00"},
      {2.4, 1, "3.0"},  // a hidden fraction raises the integer
      {2.2, 1, "3.0"},
      {2.0, 1, "2.0"},
      {-0.001, 0.01, "-0.00"},
      {0.125, 0.01, "0.12"},  // halves round down
      {0.137, 0.01, "0.14"},
      {0.996, 0.01, "1.00"},  // the carry reaches the integer
      {1200, 100, "1200.0"},
      {0.0, 0.01, "0.0"},
      {-0.0, 1, "0.0"},
      {1.5e-30, 1e-31, "1.5e-30"},
      {1.5e30, 1e29, "1.5e+30"},
      {std::numeric_limits<double>::quiet_NaN(), 1, "NaN"},
      {std::numeric_limits<double>::infinity(), 1, "+infinity"},
      {-std::numeric_limits<double>::infinity(), 1, "-infinity"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Text(MakeAsciiFloatingPoint(c.value, c.precision)), c.expected)
        << c.value << " " << c.precision;
  }
}

TEST(AsciiNumeralsTest, FloatingPointTextsShortened) {
  struct Case {
    double value;
    std::string expected;
  };
  // With no precision given, a whole number has no decimal point, 1/3 stops after 14 decimals and
  // 1e-20 collapses to "0".
  Case const cases[] = {
      {100, "100"},
      {2.3, "2.3"},
      {0, "0"},
      {1e-20, "0"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.33333333333333"},
      {123456789012345.0, "123456789012345"},
  };
  for (Case const& c : cases) EXPECT_EQ(Text(MakeAsciiFloatingPoint(c.value)), c.expected) << c.value;
  // Only the beginning and the exponent are compared, which leaves open how many digits stand
  // between them.
  std::string const scientific = Text(MakeAsciiFloatingPoint(1.5e30));
  EXPECT_EQ(scientific.substr(scientific.size() - 4), "e+30");
  EXPECT_EQ(scientific.substr(0, 3), "1.5");
}

TEST(AsciiNumeralsTest, StandardNotationStopsAtFifteenDigits) {
  std::string const tooLarge = NameOf<TooLargeForStandardNotation>();
  EXPECT_EQ(ThrownName([] { MakeAsciiFloatingPoint(1e16); }), tooLarge);
  // The limit applies to the magnitude: -1e15 has 16 digits and is refused like a positive value,
  // while the 15 digits of 999999999999999 are accepted below.
  EXPECT_EQ(ThrownName([] { MakeAsciiFloatingPoint(-1e15, 1); }), tooLarge);
  EXPECT_EQ(ThrownName([] { StandardNotation(1e30, 1); }), tooLarge);
  EXPECT_EQ(Text(ScientificNotation(1e16, 1e15)), "1.0e+16");
  // The digits shown follow from precision and exponent together: 100 is a tenth of 10^3, so 1200
  // gets one decimal, "1.2e+3".
  EXPECT_EQ(Text(ScientificNotation(1200, 100)), "1.2e+3");
  EXPECT_EQ(Text(ScientificNotation(-0.001, 0.001)), "-1.0e-3");
  // An exponent of zero is left out altogether, so this is "2.5" and not "2.5e+0".
  EXPECT_EQ(Text(ScientificNotation(2.5, 0.1)), "2.5");
  EXPECT_EQ(Text(ScientificNotation(0, 0.1)), "0.0");
  EXPECT_EQ(Text(StandardNotation(999999999999999.0, 1)), "999999999999999.0");
}

TEST(AsciiNumeralsTest, EveryTextFitsItsCapacity) {
  // The values include the smallest subnormal, the smallest normal and the largest double. The
  // longest candidate is -1.2345678901234567e-300, which with all 17 digits takes exactly 24
  // characters.
  for (double value : {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308,
                       -1.2345678901234567e-300, 1.0 / 3}) {
    // The precisions run from zero, and one finer than a double can resolve at these sizes, up to
    // one far coarser than nearly all of the values.
    for (double precision : {0.0, 1e-320, 1e-15, 1.0, 1e300}) {
      FloatingPointText const text = MakeAsciiFloatingPoint(value, precision);
      EXPECT_LE(text.SizeInUnits(), 24u);
    }
  }
}

TEST(AsciiNumeralsTest, ReadsFloatingPointWithItsPrecision) {
  struct Case {
    std::string text;
    double value, precision;
  };
  // The precision is the place value of the last digit that counts. Decimals count even when zero,
  // so "1.50" gives 0.01, but zeros ending a whole number do not, so "1500" gives 100. A final
  // point makes them count: "1200." gives 1. An exponent scales the precision as well: in "1.5e3"
  // it is 0.1 times 1000. Spaces are accepted around and inside the number.
  Case const cases[] = {
      {"1.50", 1.5, 0.01},   {"2.5", 2.5, 0.1},
      {"1500", 1500, 100},   {"1000", 1000, 1000},
      {"0", 0, 1},           {"7", 7, 1},
      {"15e3", 15000, 1000}, {"1.5e3", 1500, 100},
      {"1200.", 1200, 1},    {"-.5", -0.5, 0.1},
      {"+2", 2, 1},          {" 12 ", 12, 1},
      {"1 000", 1000, 1000}, {"1e-3", 0.001, 0.001},
      {"2.5E+2", 250, 10},   {"1e 2", 100, 100},
  };
  for (Case const& c : cases) {
    FloatingPointReading const reading = ReadAsciiFloatingPoint(Bytes(c.text));
    // EXPECT_DOUBLE_EQ tolerates a few units in the last place, which decimal fractions such as
    // 0.01 may need.
    EXPECT_DOUBLE_EQ(reading.value, c.value) << c.text;
    EXPECT_DOUBLE_EQ(reading.precision, c.precision) << c.text;
    EXPECT_EQ(reading.exceptionFlags, 0) << c.text;
  }
}

TEST(AsciiNumeralsTest, ReadsTheWords) {
  struct Case {
    std::string text;
    double value;
  };
  double const inf = std::numeric_limits<double>::infinity();
  // Case does not matter, and spaces may stand around the word and after its sign. An infinity has
  // no last digit to take a precision from and reports 1.
  Case const cases[] = {{"INF", inf}, {"-infinity", -inf}, {" + Inf ", inf}, {"Infinity", inf}};
  for (Case const& c : cases) {
    FloatingPointReading const reading = ReadAsciiFloatingPoint(Bytes(c.text));
    EXPECT_EQ(reading.value, c.value) << c.text;
    EXPECT_EQ(reading.precision, 1) << c.text;
    EXPECT_EQ(reading.exceptionFlags, 0) << c.text;
  }
  FloatingPointReading const nan = ReadAsciiFloatingPoint(" NaN "_cd);
  // NaN compares unequal even to itself, so it needs isnan and cannot share the loop above.
  EXPECT_TRUE(std::isnan(nan.value));
  EXPECT_EQ(nan.precision, 1);
}

TEST(AsciiNumeralsTest, ReportsOverflowAndUnderflow) {
  // 1e-400 lies below the smallest subnormal, about 4.9e-324, so the value becomes zero. The flags
  // record that it was not zero in the text, and the precision reported is the smallest normal
  // double.
  FloatingPointReading const tiny = ReadAsciiFloatingPoint("1e-400"_cd);
  EXPECT_EQ(tiny.value, 0);
  EXPECT_EQ(tiny.exceptionFlags, 48);
  EXPECT_EQ(tiny.precision, 2.2250738585072014e-308);
  // Past the largest double, about 1.8e308, the reading is infinity with its own flag value, which
  // sets it apart from the word "infinity", where the flags are 0.
  FloatingPointReading const huge = ReadAsciiFloatingPoint("1e400"_cd);
  EXPECT_EQ(huge.value, std::numeric_limits<double>::infinity());
  EXPECT_EQ(huge.exceptionFlags, 40);
  // A zero is exact however small its exponent.
  EXPECT_EQ(ReadAsciiFloatingPoint("0e-400"_cd).exceptionFlags, 0);
  // A zero mantissa must win over the huge exponent; scaling by an infinite power would give NaN.
  EXPECT_EQ(ReadAsciiFloatingPoint("0e400"_cd).value, 0);
}

TEST(AsciiNumeralsTest, RefusesMalformedFloatingPoint) {
  // The rows cover an exponent without digits, a missing mantissa, a second point or sign, and
  // words that are cut short or followed by more. NaN takes no sign, unlike infinity. A tab is
  // refused although spaces are accepted.
  for (std::string const text : {"", "1e", "1e+", "e5", "abc", "1.2.3", "nan1", "+nan", "1-2", "--1", "1x",
                                 ".", "- ", "$.5", "5.x", "1\t", "infinit"}) {
    EXPECT_EQ(ThrownName([&] { ReadAsciiFloatingPoint(Bytes(text)); }), NameOf<NotAFloatingPoint>()) << text;
  }
}

TEST(AsciiNumeralsTest, PrintedFloatingPointReadsBack) {
  for (double value : {2.5, -0.001, 1234.5678, 1e-10, 3.0}) {
    for (double precision : {1e-3, 1e-12}) {
      FloatingPointText const text = MakeAsciiFloatingPoint(value, precision);
      FloatingPointReading const reading = ReadAsciiFloatingPoint(ConstData(text.begin(), text.end()));
      // Printing may drop whatever is smaller than the precision, so that is the tolerance:
      // 1234.5678 at 1e-3 keeps three decimals and may come back changed in the fourth.
      EXPECT_NEAR(reading.value, value, precision) << Text(text);
    }
  }
}

}  // namespace

}  // namespace ascii_numerals_test
