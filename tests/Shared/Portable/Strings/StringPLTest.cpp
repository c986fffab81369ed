/*
 * Tests StringPL, an owning character string, through its shared block for empty strings, its
 * length and capacity, and its editing, searching and comparing. Buffer lengths count the
 * terminating zero, so "abc" has length 3 and buffer length 4. Several cases pass a string a
 * pointer into its own text, which works only if the old text is read before it is released or
 * overwritten. Negative positions raise an exception, while counts that reach past the end are cut
 * to what is there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Strings/StringPL.h"

namespace string_pl_test {

namespace {

// Goes by the stored length, not by the first zero byte, so embedded zeros show up in comparisons.
std::string Bytes(StringPL const& s) { return std::string(s.AsChar(), s.GetLength()); }

TEST(StringPLTest, EmptyStringsShareOneBlock) {
  // A null pointer gives the empty string even with a count of 5.
  StringPL const a, b(nullptr), c("", 0u), d(nullptr, 5u), e("");
  for (StringPL const* s : {&a, &b, &c, &d, &e}) {
    EXPECT_EQ(s->AsChar(), a.AsChar());
    EXPECT_EQ(s->GetLength(), 0u);
    // The one byte is the terminating zero.
    EXPECT_EQ(s->GetBufferLength(), 1u);
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_STREQ(*s, "");
  }
  // The shared block is never written.
  StringPL f;
  f.MakeEmpty();
  f.MakeUpper();
  f.SetStringLength(0);
  EXPECT_EQ(f.AsChar(), a.AsChar());
  // A buffer length of 1 leaves room for the terminator only, so length 1 is already out of range.
  EXPECT_THROW(f.SetStringLength(1), StringPLOutOfBoundsException);
}

TEST(StringPLTest, ConstructionAndAssignment) {
  StringPL const abc("abc");
  EXPECT_EQ(abc.GetLength(), 3u);
  EXPECT_EQ(abc.GetBufferLength(), 4u);
  EXPECT_EQ(Bytes(StringPL("abcdef", 3u)), "abc");
  // Copied as strncpy copies: zero-padded to the count, which is the length.
  EXPECT_EQ(Bytes(StringPL("ab", 4u)), std::string("ab\0\0", 4));

  StringPL s(abc);
  // A copy of a non-empty string gets a block of its own.
  EXPECT_NE(s.AsChar(), abc.AsChar());
  EXPECT_EQ(s, abc);
  // The source is the string's own block, so it must be copied before that block is given up. The
  // next assignment also starts one character in.
  s = s.AsChar();
  EXPECT_EQ(s, "abc");
  s = s.AsChar() + 1;
  EXPECT_EQ(s, "bc");
  s = static_cast<char const*>(nullptr);
  EXPECT_TRUE(s.IsEmpty());
  s = abc;
  EXPECT_EQ(s, "abc");
  StringPL moved(std::move(s));
  EXPECT_EQ(moved, "abc");
}

TEST(StringPLTest, IndexesOutsideTheStringRaise) {
  StringPL const s("abc");
  EXPECT_EQ(s.GetAt(2), 'c');
  EXPECT_THROW(s.GetAt(3), StringPLOutOfBoundsException);
  EXPECT_THROW(s.GetAt(-1), StringPLOutOfBoundsException);
  // Caught through the base class to check that what() is overridden and gives the type's name.
  try {
    s.GetAt(3);
  } catch (std::exception const& e) {
    EXPECT_STREQ(e.what(), "StringPLOutOfBoundsException");
  }

  // A start equal to the length is allowed and gives an empty part; one past that raises. A count
  // that is too large is cut, but a negative one raises.
  EXPECT_EQ(s.Mid(3), "");
  EXPECT_EQ(s.Mid(3, 5), "");
  EXPECT_EQ(s.Mid(1, 10), "bc");
  EXPECT_THROW(s.Mid(4), StringPLOutOfBoundsException);
  EXPECT_THROW(s.Mid(-1, 1), StringPLOutOfBoundsException);
  EXPECT_THROW(s.Mid(0, -1), StringPLOutOfBoundsException);
  EXPECT_EQ(s.Left(2), "ab");
  EXPECT_EQ(s.Left(10), "abc");
  EXPECT_EQ(s.Right(2), "bc");
  EXPECT_EQ(s.Right(10), "abc");

  EXPECT_THROW(s.Find("a", -1), StringPLOutOfBoundsException);
  EXPECT_THROW(s.ReverseFind('a', -1), StringPLOutOfBoundsException);
  // The block size is checked before anything is allocated.
  EXPECT_THROW(StringPL("x", 4294967287u), StringPLOutOfBoundsException);
}

TEST(StringPLTest, AppendingDoublesTheCapacity) {
  StringPL s("abc");
  // Five characters and the terminator need 6 bytes, so the capacity of 4 doubles to 8.
  s += "de";
  EXPECT_EQ(s, "abcde");
  EXPECT_EQ(s.GetBufferLength(), 8u);
  // Seven characters and the terminator fill the 8 bytes exactly, so nothing grows.
  s.Append("xyz", 2);
  EXPECT_EQ(s, "abcdexy");
  EXPECT_EQ(s.GetBufferLength(), 8u);
  s.Append("q", 10);  // a text shorter than the count ends first
  EXPECT_EQ(s, "abcdexyq");
  EXPECT_EQ(s.GetBufferLength(), 16u);
  // The appended text lies in the block that has to grow: 16 characters and the terminator need 17
  // bytes, so 16 becomes 32.
  s += s.AsChar();
  EXPECT_EQ(s, "abcdexyqabcdexyq");
  EXPECT_EQ(s.GetLength(), 16u);
  EXPECT_EQ(s.GetBufferLength(), 32u);

  StringPL empty;
  // Growth starts from the shared block's buffer length of 1, which doubles to 2.
  empty += "a";
  EXPECT_EQ(empty.GetBufferLength(), 2u);
  EXPECT_EQ(StringPL("ab") + "cd", "abcd");
  s += nullptr;
  EXPECT_EQ(s.GetLength(), 16u);
}

TEST(StringPLTest, Format) {
  StringPL s;
  s.Format("%d-%s", 7, "x");
  EXPECT_EQ(s, "7-x");
  EXPECT_EQ(s.GetBufferLength(), 64u);

  // 200 characters and the terminator need 201 bytes, for which 128 is too small and 256 is
  // enough.
  std::string const long200(200, 'z');
  s.Format("%s", long200.c_str());
  EXPECT_EQ(Bytes(s), long200);
  EXPECT_EQ(s.GetBufferLength(), 256u);

  // The capacity is kept when larger; the arguments may be the string itself.
  s.Format("%s|%s", s.Left(3).AsChar(), s.AsChar() + 197);
  EXPECT_EQ(s, "zzz|zzz");
  EXPECT_EQ(s.GetBufferLength(), 256u);
  // Both arguments point into the text being replaced, so the result must be complete before the
  // old text is overwritten.
  s.Format("%s%s", s.AsChar(), s.AsChar());
  EXPECT_EQ(s, "zzz|zzzzzz|zzz");

  // Outside text goes through "%s", so a "%" in it is only a character.
  char const* const outside = "100% %n";
  s.Format("%s", outside);
  EXPECT_EQ(s, outside);
}

TEST(StringPLTest, Searching) {
  StringPL const s("abcabc");
  EXPECT_EQ(s.Find("bc"), 1);
  EXPECT_EQ(s.Find("bc", 2), 4);
  EXPECT_EQ(s.Find("bc", 5), -1);
  // A start beyond the end just finds nothing, whereas a negative start raises.
  EXPECT_EQ(s.Find("bc", 50), -1);
  EXPECT_EQ(s.Find(""), 0);
  EXPECT_EQ(s.Find('c', 3), 5);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(s.ReverseFind('a'), 3);
  // The second argument is the number of characters left out at the end. Leaving out 3 searches
  // "abc" and gives 0; leaving out 6 leaves nothing to search.
  EXPECT_EQ(s.ReverseFind('a', 3), 0);
  EXPECT_EQ(s.ReverseFind('a', 6), -1);
  EXPECT_EQ(s.FindNoCase("BC"), 1);
  EXPECT_EQ(s.FindNoCase("BC", 2), 4);
  EXPECT_EQ(s.FindNoCase("abcabcx"), -1);
  EXPECT_TRUE(s.Contains("ca"));
  EXPECT_FALSE(s.Contains("CA"));
  EXPECT_TRUE(s.ContainsNoCase("CA"));
}

TEST(StringPLTest, Replacing) {
  struct Case {
    char const* text;
    char const* from;
    char const* to;
    bool ignoringCase;
    char const* expected;
    int count;
  };
  // The count is the number of replacements made. An empty search text matches nowhere and gives
  // 0, and an empty replacement deletes, so "aa" ends up empty with a count of 2.
  Case const cases[] = {
      {"abcabc", "bc", "X", false, "aXaX", 2}, {"aaa", "aa", "b", false, "ba", 1},
      {"abc", "BC", "bcbc", true, "abcbc", 1},  // the replacement is not searched again
      {"aBcbC", "bc", "-", true, "a--", 2},    {"abc", "BC", "x", false, "abc", 0},
      {"abc", "", "x", false, "abc", 0},       {"aa", "a", "", false, "", 2},
  };
  for (Case const& c : cases) {
    StringPL s(c.text);
    EXPECT_EQ(c.ignoringCase ? s.ReplaceNoCase(c.from, c.to) : s.Replace(c.from, c.to), c.count) << c.text;
    EXPECT_EQ(s, c.expected) << c.text;
  }
}

TEST(StringPLTest, CaseAndComparison) {
  StringPL s("aBc1");
  s.MakeUpper();
  EXPECT_EQ(s, "ABC1");
  s.MakeLower();
  EXPECT_EQ(s, "abc1");
  s.MakeEmpty();
  EXPECT_EQ(s.GetLength(), 0u);
  // Emptying keeps the string's own block: four characters and the terminator, hence still 5.
  EXPECT_EQ(s.GetBufferLength(), 5u);
  EXPECT_STREQ(s, "");

  StringPL const abc("abc");
  EXPECT_EQ(abc.Compare("abc"), 0);
  EXPECT_LT(abc.Compare("abd"), 0);
  // A null pointer sorts before a non-empty text.
  EXPECT_GT(abc.Compare(nullptr), 0);
  EXPECT_TRUE(abc.Equals("abc"));
  EXPECT_EQ(abc.CompareNoCase("ABC"), 0);
  EXPECT_TRUE(abc.EqualsIgnoringCase("AbC"));
  EXPECT_FALSE(abc.Equals("AbC"));

  StringPL const abd("abd");
  EXPECT_TRUE(abc < abd && abc <= abd && abd > abc && abd >= abc && abc != abd);
  // The operators must also work with the plain C string on the left-hand side.
  EXPECT_TRUE(abc == "abc" && "abc" == abc && abc < "b" && "b" > abc && "abc" <= abc && abc >= "abc");
  EXPECT_TRUE("abd" != abc && abc != "abd" && !(abc > "abd") && "abd" >= abc);
}

TEST(StringPLTest, SetStringLengthWritesTheHeaderOnly) {
  StringPL s("abc");
  s.SetStringLength(2);
  EXPECT_EQ(s.GetLength(), 2u);
  // The part is cut to the stored length of 2, although the "c" is still in the buffer.
  EXPECT_EQ(s.Left(5), "ab");
  // No terminator is written at the new length, so reading up to the zero byte still gives all
  // three characters.
  EXPECT_STREQ(s.AsChar(), "abc");
  // The buffer length of 4 leaves room for three characters and the terminator.
  EXPECT_THROW(s.SetStringLength(4), StringPLOutOfBoundsException);
}

}  // namespace

}  // namespace string_pl_test
