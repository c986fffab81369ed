/*
 * Checks integers turned into text, in bases from 2 to 36, with padding and with digits added in
 * front. Each text in the main table is read back through four routes, which must agree: a string,
 * a data view, a UTF-8 string and a counted string.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "Core/Numeral.h"

namespace {

// Takes its numeral by value, so a table row can pad a temporary. The width counts digits without
// the sign: -5 padded to 3 is -005, and a number already longer, such as 12345, stays whole.
Numeral Padded(Numeral n, unsigned width) {
  n.PadTo(width);
  return n;
}

TEST(NumeralTest, Texts) {
  struct Case {
    Numeral numeral;
    std::string expected;
  };
  // The smallest signed values have no positive counterpart in their type, so negating them there
  // would overflow. In base 36, 255 is 7 * 36 + 3, hence 73.
  Case const cases[] = {
      {Numeral(0), "0"},
      {Numeral(-1LL), "-1"},
      {Numeral(std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {Numeral(std::numeric_limits<long>::min()), "-9223372036854775808"},
      {Numeral(std::numeric_limits<int>::min()), "-2147483648"},
      {Numeral(std::numeric_limits<short>::min()), "-32768"},
      {Numeral(static_cast<signed char>(-128)), "-128"},
      {Numeral(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
      {Numeral(static_cast<unsigned short>(65535), 16), "ffff"},
      {Numeral(255, 16), "ff"},
      {Numeral(static_cast<unsigned char>(255), 36), "73"},
      {Numeral(35u, 36), "z"},
      {Numeral(std::numeric_limits<unsigned long>::max(), 2), std::string(64, '1')},
      {Numeral(std::numeric_limits<long long>::min(), 2), "-1" + std::string(63, '0')},
      {Padded(Numeral(5), 2), "05"},
      {Padded(Numeral(-5), 3), "-005"},
      {Padded(Numeral(12345), 3), "12345"},
      {Padded(Numeral(-5), 64), "-" + std::string(63, '0') + "5"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.numeral.ToString(), c.expected);
    EXPECT_EQ(static_cast<ConstData>(c.numeral).AsStringView(), c.expected);
    AutoUString<UTF8> const utf8 = c.numeral.MakeAutoUTF8String();
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(utf8.begin()), utf8.SizeInUnits()), c.expected);

    Numeral copy = c.numeral;
    unsigned char const* counted = copy;
    // The first byte holds the length and the text follows it: -005 is stored as 4 and then its
    // four characters.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(counted + 1), counted[0]), c.expected);
  }
}

TEST(NumeralTest, SignCharacters) {
  EXPECT_EQ(Numeral(-3).Sign(), '-');
  EXPECT_EQ(Numeral(3).Sign(), '+');
  EXPECT_EQ(Numeral(0).Sign(), ' ');
  EXPECT_EQ(Numeral(3u).Sign(), '+');
  EXPECT_EQ(Numeral(0u).Sign(), ' ');
  EXPECT_TRUE(Numeral(-3).IsNegative());
  EXPECT_FALSE(Numeral(3).IsNegative());
  EXPECT_EQ(Numeral::Sign(-7LL), '-');
  EXPECT_EQ(Numeral::Sign(7u), '+');
  EXPECT_EQ(Numeral::Sign(0), ' ');
}

TEST(NumeralTest, Digits) {
  std::string digits;
  for (unsigned d = 0; d < 36; ++d) digits += Numeral::Digit(d);
  EXPECT_EQ(digits, "0123456789abcdefghijklmnopqrstuvwxyz");
}

TEST(NumeralTest, MakeDigitsPrependsInFrontOfTheSign) {
  // The new digits go ahead of the old ones but the minus stays first: 12 added to -5 gives -125.
  // Each call uses its own base, so hexadecimal digits can stand before decimal ones.
  Numeral n(-5);
  n.MakeDigits(12);
  EXPECT_EQ(n.ToString(), "-125");
  n.MakeDigits64(0xabcdef0123ULL, 16);
  EXPECT_EQ(n.ToString(), "-abcdef0123125");

  Numeral empty;
  EXPECT_EQ(empty.ToString(), "");
  // A numeral built without a number has no text at all; adding zero still writes one digit.
  empty.MakeDigits(0);
  EXPECT_EQ(empty.ToString(), "0");
}

TEST(NumeralTest, CopiesAreIndependent) {
  Numeral original(42);
  Numeral copy(original);
  original.PadTo(5);
  EXPECT_EQ(copy.ToString(), "42");
  copy = original;
  original.MakeDigits(9);
  EXPECT_EQ(copy.ToString(), "00042");
  EXPECT_EQ(original.ToString(), "900042");
}

}  // namespace
