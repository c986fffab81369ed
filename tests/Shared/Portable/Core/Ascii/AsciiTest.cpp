// ByteSet and Ascii: set algebra, the named classes, case mapping and filters,
// case-insensitive comparison, hexadecimal digits.

#include "Core/Ascii/Ascii.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {
ByteSet Members(std::string_view bytes) { return ByteSet(ConstData(bytes)); }

// The members of a set as a list of byte values in ascending order.
std::string ValuesOf(ByteSet const& set) {
  std::string values;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) {
    if (set.Contains(static_cast<unsigned char>(c))) values += static_cast<char>(c);
  }
  return values;
}

// Both ends are included: Range('0', '9') has ten bytes. The int parameters allow last to be 255
// without the counter wrapping.
std::string Range(int first, int last) {
  std::string values;
  for (int c = first; c <= last; ++c) values += static_cast<char>(c);
  return values;
}
}  // namespace

TEST(ByteSetTest, MembershipAndAlgebra) {
  // A default-constructed set is empty. The bytes 0 and 255 are the two ends of the range, where
  // an index or sign mistake would show first.
  ByteSet s;
  EXPECT_EQ(s, ByteSet::None());
  s.Add('a');
  s.Add(255);
  s.Add(0);
  EXPECT_TRUE(s.Contains('a'));
  EXPECT_TRUE(s[255]);
  EXPECT_TRUE(s.Contains(0));
  EXPECT_FALSE(s.Contains('b'));
  s.Remove('a');
  EXPECT_FALSE(s.Contains('a'));

  ByteSet const ab = Members("ab"), bc = Members("bc");
  EXPECT_EQ(ValuesOf(ab & bc), "b");
  EXPECT_EQ(ValuesOf(ab | bc), "abc");
  EXPECT_EQ(ValuesOf(ab ^ bc), "ac");
  EXPECT_EQ(ValuesOf(ab - bc), "a");
  // The compound operators change x, so it is set back to ab before each one and every result can
  // be compared with the plain operator above.
  ByteSet x = ab;
  x &= bc;
  EXPECT_EQ(ValuesOf(x), "b");
  x = ab;
  x |= bc;
  EXPECT_EQ(ValuesOf(x), "abc");
  x = ab;
  x ^= bc;
  EXPECT_EQ(ValuesOf(x), "ac");
  x = ab;
  x -= bc;
  EXPECT_EQ(ValuesOf(x), "a");
  x = ab;
  x.Complement(bc);  // bc minus ab
  EXPECT_EQ(ValuesOf(x), "c");

  // The <= operator means "is a subset of", not an ordering by size: {a, b} and {b, c} are equally
  // large, yet neither is <= the other.
  EXPECT_TRUE(Members("b") <= ab);
  EXPECT_FALSE(ab <= bc);
  EXPECT_TRUE(ByteSet::None() <= ab);
  EXPECT_TRUE(ab <= ByteSet::All());
  EXPECT_EQ(ValuesOf(ByteSet::All()).size(), 256u);
  EXPECT_EQ(ValuesOf(ByteSet::None()).size(), 0u);

  // x still holds c from the Complement step, so AddAll is tried on a set that is not empty.
  x.AddAll();
  EXPECT_EQ(x, ByteSet::All());
  x.RemoveAll();
  EXPECT_EQ(x, ByteSet::None());
  x = ab;
  // ChangeAll flips the membership of all 256 bytes, so the two members of ab leave 254.
  x.ChangeAll();
  EXPECT_EQ(x, ~ab);
  EXPECT_EQ(ValuesOf(x).size(), 254u);
}

// Complement(other) leaves other minus the set, so against the full set it must equal ~s. The
// samples include the empty and the full set, where the two sides swap completely.
TEST(ByteSetTest, InverseAndComplementIdentities) {
  for (ByteSet const& s : {ByteSet(), Members("a"), Ascii::WhiteSpace(), Ascii::High(), ByteSet::All()}) {
    EXPECT_EQ(s | ~s, ByteSet::All());
    ByteSet c = s;
    c.Complement(ByteSet::All());
    EXPECT_EQ(c, ~s);
  }
}

// On empty data ContainsAll is true, since no byte fails, and ContainsAny is false, since no byte
// matches.
TEST(ByteSetTest, ContainsAllAndAny) {
  ByteSet const digits = Ascii::Numeric();
  EXPECT_TRUE(digits.ContainsAll(ConstData()));
  EXPECT_FALSE(digits.ContainsAny(ConstData()));
  EXPECT_TRUE(digits.ContainsAll("0123"_cd));
  EXPECT_FALSE(digits.ContainsAll("01a3"_cd));
  EXPECT_TRUE(digits.ContainsAny("ab3"_cd));
  EXPECT_FALSE(digits.ContainsAny("abc"_cd));
}

TEST(AsciiTest, NamedClasses) {
  struct Case {
    char const* name;
    // The row refers to the set itself and does not copy it, so the named sets must outlive the
    // table.
    ByteSet const& set;
    std::string values;
  };
  std::string const letters = Range('A', 'Z') + Range('a', 'z');
  Case const cases[] = {
      {"Printable", Ascii::Printable(), Range(33, 126)},
      {"Unprintable", Ascii::Unprintable(), Range(0, 32) + Range(127, 255)},
      {"PlainText", Ascii::PlainText(), Range(32, 126)},
      {"Control", Ascii::Control(), Range(0, 31) + "\x7f"},
      {"High", Ascii::High(), Range(128, 255)},
      {"Low", Ascii::Low(), Range(0, 127)},
      {"WhiteSpace", Ascii::WhiteSpace(), "\t\n\r "},
      {"LinearWhiteSpace", Ascii::LinearWhiteSpace(), "\t "},
      {"Alphabetic", Ascii::Alphabetic(), letters},
      {"Numeric", Ascii::Numeric(), Range('0', '9')},
      {"Alphanumeric", Ascii::Alphanumeric(), Range('0', '9') + letters},
      {"Punctuation", Ascii::Punctuation(), Range(33, 47) + Range(58, 64) + Range(91, 96) + Range(123, 126)},
      {"HexDigits", Ascii::HexDigits(), Range('0', '9') + "ABCDEFabcdef"},
      {"Alphabetic_", Ascii::Alphabetic_(), Range('A', 'Z') + "_" + Range('a', 'z')},
      {"Alphanumeric_", Ascii::Alphanumeric_(), Range('0', '9') + Range('A', 'Z') + "_" + Range('a', 'z')},
      {"LowercaseAlphabet", Ascii::LowercaseAlphabet(), Range('a', 'z')},
      {"UppercaseAlphabet", Ascii::UppercaseAlphabet(), Range('A', 'Z')},
      {"Newline", Ascii::Newline(), "\n\r"},
  };
  for (Case const& c : cases) {
    std::string values = c.values;
    // ValuesOf lists bytes in ascending unsigned order. Plain char may be signed, which would sort
    // 128 to 255 ahead of 0, so the comparison casts. Sorting also lets a row be put together in
    // whatever order reads best.
    std::sort(values.begin(), values.end(), [](char a, char b) { return (unsigned char)a < (unsigned char)b; });
    EXPECT_EQ(ValuesOf(c.set), values) << c.name;
  }
  EXPECT_EQ(&Ascii::Printable(), &Ascii::Printable());  // made once
}

TEST(AsciiTest, VerticalTabAndFormFeedAreNotWhiteSpace) {
  EXPECT_FALSE(Ascii::WhiteSpace().Contains('\v'));
  EXPECT_FALSE(Ascii::WhiteSpace().Contains('\f'));
  // TrimAsciiWhitespace of the core uses exactly this set.
  for (int c = 0; c < 256; ++c) {
    unsigned char const byte = static_cast<unsigned char>(c);
    // Trimming a single byte leaves nothing exactly when that byte counts as white space, so this
    // compares the two definitions byte by byte.
    EXPECT_EQ(TrimAsciiWhitespace(ConstData(&byte, 1)).empty(), Ascii::WhiteSpace().Contains(byte)) << c;
  }
}

// The underscore belongs to this class and also to Alphabetic_ and Alphanumeric_, so those classes
// overlap with it.
TEST(AsciiTest, PunctuationHasUnderscoreAndBackquoteButNoLetterDigitOrSpace) {
  ByteSet const& p = Ascii::Punctuation();
  EXPECT_TRUE(p.Contains('_'));
  EXPECT_TRUE(p.Contains('`'));
  EXPECT_FALSE(p.ContainsAny(ConstData(std::string_view(Range('A', 'Z') + Range('a', 'z') + Range('0', '9') + " "))));
}

TEST(AsciiTest, CaseTables) {
  EXPECT_TRUE(Ascii::CaseTablesAreCorrect());
  EXPECT_EQ(Ascii::lowercaseTable['A'], 'a');
  EXPECT_EQ(Ascii::lowercaseTable['a'], 'a');
  // '@' (64) and '[' (91) are the neighbours of 'A' and 'Z', so a range that is one too wide at
  // either end is caught here.
  EXPECT_EQ(Ascii::lowercaseTable['@'], '@');
  EXPECT_EQ(Ascii::lowercaseTable['['], '[');
  EXPECT_EQ(Ascii::uppercaseTable['z'], 'Z');
  EXPECT_EQ(Ascii::uppercaseTable['{'], '{');
  // 0xE9 and 0xC9 differ by 32, just as a small and a capital ASCII letter do, but bytes above 127
  // must map to themselves.
  EXPECT_EQ(Ascii::uppercaseTable[0xe9], 0xe9);
  EXPECT_EQ(Ascii::lowercaseTable[0xc9], 0xc9);
}

TEST(AsciiTest, MappingToStrings) {
  // The last two bytes are one UTF-8 character. Changing either of them would turn it into another
  // character or into invalid text.
  EXPECT_EQ(Ascii::LowerCase("Content-Length \xC3\x89"_cd), "content-length \xC3\x89");
  EXPECT_EQ(Ascii::RaiseCase("Content-Length \xC3\xA9"_cd), "CONTENT-LENGTH \xC3\xA9");
  EXPECT_EQ(Ascii::LowerCase(ConstData()), "");
}

TEST(AsciiTest, RangeFormThrowsAfterWritingWhatFits) {
  unsigned char out[3] = {'.', '.', '.'};
  // Four bytes do not fit into three: the call throws, but "abc" has already been written, so a
  // caller that catches must expect a changed output.
  EXPECT_THROW(Ascii::LowerCase("ABCD"_cd, Data(out, 3)), DataOverflow);
  EXPECT_EQ(std::memcmp(out, "abc", 3), 0);
  unsigned char wide[6] = {};
  // On success the part of the output not yet written is returned: 6 bytes less 4 leaves 2.
  Data const rest = Ascii::RaiseCase("abcd"_cd, Data(wide, 6));
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_EQ(std::memcmp(wide, "ABCD", 4), 0);
}

TEST(AsciiTest, CursorFormsAndFilters) {
  ConstBuffer input{"HeLLo WoRLD"_cd};
  // With room for only five bytes, the mapping stops when the output is full and moves the input
  // cursor by just those five, without throwing.
  BufferOfSize<5> output;
  Ascii::LowerCase(input, output);
  EXPECT_EQ(MakeString(output.Filled()), "hello");
  EXPECT_EQ(MakeString(input.Remaining()), " WoRLD");
  // Rewinding empties the output only. The input keeps its place, so the second call carries on at
  // " WoRLD".
  output.Rewind();
  Ascii::RaiseCase(input, output);
  EXPECT_EQ(MakeString(output.Filled()), " WORL");

  DataFilter& lower = Ascii::LowerCase();
  DataFilter& upper = Ascii::RaiseCase();
  EXPECT_EQ(&Ascii::LowerCase(), &Ascii::LowerCase());
  BufferOfSize<16> out;
  // Both filters append behind what the buffer already holds, so the results add up to "abcDEF".
  lower("ABC"_cd, static_cast<Buffer&>(out));
  upper("def"_cd, static_cast<Buffer&>(out));
  EXPECT_EQ(MakeString(out.Filled()), "abcDEF");
  // Each byte is mapped on its own and none is held back, so flushing adds nothing and the length
  // stays 6.
  EXPECT_TRUE(lower.Flushed());
  lower.Flush(out);
  EXPECT_EQ(out.FilledLength(), 6u);
  ConstBuffer in{"XYZ"_cd};
  Ascii::LowerCase()(in, out);  // the derived class keeps the conveniences and the cursor form
  EXPECT_EQ(MakeString(out.Filled()), "abcDEFxyz");
}

TEST(AsciiTest, IsLowercaseAndIsUppercase) {
  EXPECT_TRUE(Ascii::IsLowercase(ConstData()));
  EXPECT_TRUE(Ascii::IsUppercase(ConstData()));
  EXPECT_TRUE(Ascii::IsLowercase("abc-1 \xC3\x89"_cd));
  EXPECT_FALSE(Ascii::IsLowercase("abC"_cd));
  EXPECT_TRUE(Ascii::IsUppercase("ABC-1"_cd));
  EXPECT_FALSE(Ascii::IsUppercase("ABc"_cd));
  // Both tests only look for letters of the wrong case, so text without letters passes both. One
  // is not the negation of the other.
  EXPECT_TRUE(Ascii::IsLowercase("123"_cd) && Ascii::IsUppercase("123"_cd));
}

TEST(AsciiTest, EqualIgnoringCase) {
  EXPECT_TRUE(Ascii::EqualIgnoringCase("Content-Length"_cd, "content-length"_cd));
  // Only ASCII letters are folded, so these two stay different.
  EXPECT_FALSE(Ascii::EqualIgnoringCase("\xC3\x89"_cd, "\xC3\xA9"_cd));  // É and é in UTF-8
  EXPECT_FALSE(Ascii::EqualIgnoringCase("abc"_cd, "ab"_cd));
  EXPECT_TRUE(Ascii::EqualIgnoringCase(ConstData(), ""_cd));
  EXPECT_FALSE(Ascii::EqualIgnoringCase("@"_cd, "`"_cd));  // 64 and 96 are not letters
}

TEST(AsciiTest, CompareLowercaseAndUppercase) {
  struct Case {
    char const* a;
    char const* b;
    int lower;
    int upper;
  };
  // At the first difference the result is that of the mapped bytes; if one text is a prefix of the
  // other, the length decides with -1 or 1. Mapping matters for the underscore (95): 'a' (97)
  // gives 2 but 'A' (65) gives -30, so the two orders disagree about which text comes first.
  Case const cases[] = {
      {"ab", "abc", -1, -1},
      {"b", "A", 1, 1},  // 98 - 97 and 66 - 65
      {"", "", 0, 0},
      {"ABC", "abc", 0, 0},
      {"abc", "ab", 1, 1},
      {"a", "_", 'a' - '_', 'A' - '_'},  // underscore lies between the cases
      {"\xC3\x89", "\xC3\xA9", 0x89 - 0xA9, 0x89 - 0xA9},
  };
  for (Case const& c : cases) {
    ConstData const a(std::string_view(c.a)), b(std::string_view(c.b));
    EXPECT_EQ(Ascii::CompareLowercase(a, b), c.lower) << c.a << " vs " << c.b;
    EXPECT_EQ(Ascii::CompareUppercase(a, b), c.upper) << c.a << " vs " << c.b;
  }
}

TEST(AsciiTest, CompareLowercaseZeroTerminated) {
  EXPECT_EQ(Ascii::CompareLowercase("Hello", "hELLO"), 0);
  EXPECT_EQ(Ascii::CompareLowercase("b", "A"), 1);
  EXPECT_EQ(Ascii::CompareLowercase("", ""), 0);
  // Here the end of the shorter text counts as a zero byte, so the result is 0 - 'c', or -99,
  // where the ConstData form gives -1. Callers should rely on the sign only.
  EXPECT_EQ(Ascii::CompareLowercase("ab", "abc"), -'c');
  EXPECT_EQ(Ascii::CompareLowercase("abc", "ab"), 'c');
  // The byte that outlives the other text is taken as a signed 8-bit value.
  EXPECT_EQ(Ascii::CompareLowercase("a", "a\xC3"), 0 - int(static_cast<signed char>(0xC3)));
  // As a signed 8-bit value 0xC3 is -61, so this gives -61 and the mirrored call above gives 61.
  EXPECT_EQ(Ascii::CompareLowercase("a\xC3", "a"), int(static_cast<signed char>(0xC3)));
  // Mid-text differences are of the mapped bytes, unsigned.
  EXPECT_EQ(Ascii::CompareLowercase("\xC3", "a"), 0xC3 - 'a');
}

TEST(AsciiTest, HexDigits) {
  EXPECT_EQ(Ascii::HexDigitValue('F'), 15u);
  EXPECT_EQ(Ascii::HexDigitValue('f'), 15u);
  EXPECT_EQ(Ascii::HexDigit(11), 'b');
  // HexDigit writes small letters, while HexDigitValue accepts either case, so each value must
  // survive the round trip both as written and in capitals.
  for (unsigned v = 0; v < 16; ++v) {
    unsigned char const digit = Ascii::HexDigit(v);
    EXPECT_TRUE(Ascii::HexDigits().Contains(digit));
    EXPECT_EQ(Ascii::HexDigitValue(digit), v);
    EXPECT_EQ(Ascii::HexDigitValue(Ascii::ToUppercase(digit)), v);
  }
  EXPECT_EQ(Ascii::HexDigit(0), '0');
  EXPECT_EQ(Ascii::HexDigit(9), '9');
  // Ten is the first value written as a letter, so together with 9 it marks the step between the
  // two runs of digits.
  EXPECT_EQ(Ascii::HexDigit(10), 'a');
}
