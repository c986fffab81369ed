/*
 * Checks case mapping, composition to NFC and the comparisons built on them, mostly on UTF-8 text
 * and in places on UTF-16. Tables pair each input with its exact expected result, chosen so that
 * results grow, shrink or change order. Text that is not valid UTF-8 must raise
 * InvalidTextEncoding instead of being repaired.
 */
#include <gtest/gtest.h>

#include <string>

#include "Strings/CaseMapping.h"
#include "Strings/CharacterSet.h"
#include "Strings/Transcoder.h"
#include "tests/UStringText.h"

namespace case_mapping_test {

namespace {

using zln_test::Text;

// Only a view, so callers keep the string in a named variable.
UStringRef<UTF16> R16(std::u16string const& text) {
  return UStringRef<UTF16>(text.data(), text.data() + text.size());
}

std::string Repeat(std::string const& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CaseMappingTest, FullMappingsUnderTheRootLocale) {
  // U+0390 takes two bytes and its upper case three code points of two bytes each. Thirty of them
  // grow from 60 to 180 bytes and fifty from 100 to 300, so the mapping has to enlarge its buffer
  // and finish the whole text.
  struct Case {
    std::string text, upper, lower;
  } const cases[] = {
      {"", "", ""},
      {"Stra\u00dfe", "STRASSE", "stra\u00dfe"},  // one letter becomes two
      {"\u00c0b\u00e9", "\u00c0B\u00c9", "\u00e0b\u00e9"},
      {"\u0130", "\u0130", "i\u0307"},
      // Longer results than the room made from the input's size (inline, and on the heap).
      {Repeat("\u0390", 30), Repeat("\u0399\u0308\u0301", 30), Repeat("\u0390", 30)},
      {Repeat("\u0390", 50), Repeat("\u0399\u0308\u0301", 50), Repeat("\u0390", 50)},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Text(ToUpper(UTF8Ref(c.text))), c.upper) << c.text;
    EXPECT_EQ(Text(ToLower(UTF8Ref(c.text))), c.lower) << c.text;
  }
  AutoUString<UTF8> const owned(UTF8(), UTF8Ref("\u00df").begin(), UTF8Ref("\u00df").end());
  EXPECT_EQ(Text(ToUpper(owned)), "SS");
  CopiedUString<UTF8> const copied(UTF8Ref("\u00c9"));
  EXPECT_EQ(Text(ToLower(copied)), "\u00e9");
  EXPECT_EQ(Text(ToUpper(CopiedUString<UTF8>(UTF8Ref("a")))), "A");
  EXPECT_EQ(Text(ToLower(AutoUString<UTF8>(UTF8(), UTF8Ref("B").begin(), UTF8Ref("B").end()))), "b");
}

TEST(CaseMappingTest, CaseMapFollowsItsLocale) {
  CaseMap const turkish("tr");
  EXPECT_EQ(Text(turkish.ToUpper(UTF8Ref("i"))), "\u0130");
  EXPECT_EQ(Text(turkish.ToLower(UTF8Ref("I"))), "\u0131");
  // The empty name selects the root locale, not the locale of the process.
  CaseMap const root("");
  EXPECT_EQ(Text(root.ToUpper(UTF8Ref("i"))), "I");
  EXPECT_EQ(Text(root.ToLower(UTF8Ref("I"))), "i");
  EXPECT_TRUE(root.ToUpper(UStringRef<UTF8>()).empty());
}

TEST(CaseMappingTest, CaseMapThatCannotBeOpened) {
  // ICU keeps a locale name in a fixed field; a longer one cannot be opened.
  std::string const overlong(300, 'a');
  try {
    CaseMap const map(overlong.c_str());
    ADD_FAILURE() << "opened";
  } catch (ICUResult const& e) {
    // The constructor reports failure by throwing the ICU result, so a CaseMap that exists has
    // been opened.
    EXPECT_FALSE(e.IsSuccess());
    EXPECT_EQ(e.FunctionName(), "ucasemap_open");
    EXPECT_EQ(std::string(e.what()), "UErrorCode=15 [U_BUFFER_OVERFLOW_ERROR] in ucasemap_open");
  }
}

TEST(CaseMappingTest, CanonicalNFC) {
  // Results may be shorter or longer than the input: e with U+0301 goes from three bytes to two,
  // while U+0958 goes from three to six.
  struct Case {
    std::string text, nfc;
  } const cases[] = {
      {"", ""},
      {"e\u0301", "\u00e9"},
      {"caf\u00e9", "caf\u00e9"},
      {"\u212b", "\u00c5"},               // a singleton
      {"\u0958", "\u0915\u093c"},         // excluded from composition: one unit becomes two
      {"\u1100\u1161", "\uac00"},         // conjoining jamo
      {"a\u0307\u0323", "\u1ea1\u0307"},  // marks reordered, then composed
      {Repeat("x", 100) + "e\u0301", Repeat("x", 100) + "\u00e9"},  // behind a long prefix in NFC
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Text(CanonicalNFC(UTF8Ref(c.text))), c.nfc) << c.text;
    // The same bytes tagged as local text must give the same result, which shows that they are
    // read as UTF-8.
    EXPECT_EQ(
        Text(Local8BitCanonicalNFC(UStringRef<Local8Bit>(c.text.data(), c.text.data() + c.text.size()))),
        c.nfc)
        << c.text;
  }
  std::u16string const decomposed = u"A\u030a";
  AutoUString<UTF16> const composed = CanonicalNFC(R16(decomposed));
  EXPECT_EQ(std::u16string(composed.begin(), composed.end()), u"\u00c5");
  EXPECT_TRUE(CanonicalNFC(UStringRef<UTF16>()).empty());
}

TEST(CaseMappingTest, CanonicalNFCRefusesInvalidUTF8) {
  EXPECT_THROW(CanonicalNFC(UTF8Ref("\xe9")), InvalidTextEncoding);
  // In Latin-1 this byte would be a letter, but as UTF-8 it is an unfinished sequence.
  char const local[] = {'\xe9'};
  EXPECT_THROW(Local8BitCanonicalNFC(UStringRef<Local8Bit>(local, local + 1)), InvalidTextEncoding);
}

TEST(CaseMappingTest, ComparisonsUnderCanonicalEquivalence) {
  EXPECT_EQ(CompareNFC(UTF8Ref("\u00e9"), UTF8Ref("e\u0301")), 0);
  EXPECT_EQ(CompareIgnoreCaseNFC(UTF8Ref("\u00c9"), UTF8Ref("e\u0301")), 0);
  EXPECT_NE(CompareNFC(UTF8Ref("\u00c9"), UTF8Ref("e\u0301")), 0);
  // Folding turns the sharp s into "ss", so texts of seven and six letters compare equal.
  EXPECT_EQ(CompareIgnoreCaseNFC(UTF8Ref("STRASSE"), UTF8Ref("stra\u00dfe")), 0);
  EXPECT_LT(CompareNFC(UTF8Ref("a"), UTF8Ref("b")), 0);
  EXPECT_GT(CompareNFC(UTF8Ref("b"), UTF8Ref("a")), 0);
  EXPECT_LT(CompareNFC(UTF8Ref(""), UTF8Ref("a")), 0);
  EXPECT_EQ(CompareNFC(UStringRef<UTF8>(), UStringRef<UTF8>()), 0);
  EXPECT_LT(CompareIgnoreCaseNFC(UTF8Ref("A"), UTF8Ref("b")), 0);

  std::u16string const a = u"\u00c5", b = u"A\u030a", c = u"a\u030a";
  EXPECT_EQ(CompareNFC(R16(a), R16(b)), 0);
  // These two differ in case alone, which only the comparison below overlooks.
  EXPECT_NE(CompareNFC(R16(a), R16(c)), 0);
  EXPECT_EQ(CompareIgnoreCaseNFC(R16(a), R16(c)), 0);
}

TEST(CaseMappingTest, ComparisonsRefuseInvalidUTF8) {
  // The bad text stands on the left here and on the right in the next check, so both operands must
  // be validated.
  EXPECT_THROW(CompareNFC(UTF8Ref("\xe9"), UTF8Ref("e")), InvalidTextEncoding);
  EXPECT_THROW(CompareIgnoreCaseNFC(UTF8Ref("e"), UTF8Ref("\xe9")), InvalidTextEncoding);
}

}  // namespace

}  // namespace case_mapping_test
