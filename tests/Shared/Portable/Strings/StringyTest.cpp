/*
 * Tests Stringy, a string that can be null as well as empty and that keeps short texts inside the
 * object. StoredCount includes the terminating zero, so the null string has 0 and the empty one 1.
 * Because == treats those two as equal, many expectations compare the output of Show, which writes
 * them differently. Operations that leave no text, such as trimming blanks or taking a part past
 * the end, are expected to give the null string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Strings/Stringy.h"

namespace {

// "null" for the null string, else the text in quotes.
std::string Show(Stringy const& s) {
  if (s.IsNull()) return "null";
  std::string quoted(1, '\'');
  // The length is passed along so that the text is not cut at a zero byte.
  quoted.append(s.AsChar(), s.Length());
  quoted += '\'';
  return quoted;
}

TEST(StringyTest, NullAndEmptyDifferOnlyWhereSaid) {
  Stringy const null;
  Stringy const empty("");
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.StoredCount(), 0u);
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(empty.StoredCount(), 1u);
  EXPECT_EQ(empty, null);
  EXPECT_EQ(empty.Compare(null), 0);

  // The copy constructor keeps the empty string; assignment makes it null.
  Stringy const copy(empty);
  EXPECT_EQ(copy.StoredCount(), 1u);
  Stringy assigned("x");
  // Assigning an empty Stringy gives the null string, while assigning the literal "" below stores
  // one byte, the terminator.
  assigned = empty;
  EXPECT_TRUE(assigned.IsNull());
  assigned = "";
  EXPECT_EQ(assigned.StoredCount(), 1u);
  assigned = static_cast<char const*>(nullptr);
  EXPECT_TRUE(assigned.IsNull());

  // Two null strings are not equal here, although CompareNoCase gives 0 for them. Code that may
  // meet null strings cannot swap one call for the other.
  EXPECT_FALSE(null.EqualIgnoringCase(null));
  EXPECT_TRUE(empty.EqualIgnoringCase(copy));
  EXPECT_EQ(null.CompareNoCase(null), 0);
  // CompareNoCase puts null before empty, whereas Compare above calls them equal.
  EXPECT_EQ(null.CompareNoCase(empty), -1);
  EXPECT_EQ(empty.CompareNoCase(null), 1);
}

TEST(StringyTest, TextsOfUpTo127BytesStayInside) {
  // 127 characters and the terminator make 128 bytes, the most that stays inside; one more
  // character moves the text out.
  std::string const text127(127, 'a');
  Stringy inside(text127.c_str());
  EXPECT_EQ(inside.StoredCount(), 128u);
  EXPECT_TRUE(inside.IsInline());
  Stringy const outside((text127 + "b").c_str());
  EXPECT_EQ(outside.StoredCount(), 129u);
  EXPECT_FALSE(outside.IsInline());

  // The 128th character forces the text out of the object, and the characters already there must
  // come along.
  inside += 'b';
  EXPECT_FALSE(inside.IsInline());
  EXPECT_EQ(inside, outside);
  Stringy const copied(outside);
  EXPECT_EQ(copied, outside);
  Stringy moved(std::move(inside));
  EXPECT_EQ(moved, outside);
  EXPECT_EQ(moved.Left(3), "aaa");
  // A short part of an outside text is stored inside again.
  EXPECT_TRUE(moved.Left(3).IsInline());
}

TEST(StringyTest, Construction) {
  EXPECT_EQ(Show(Stringy("abcdef", 3u)), "'abc'");
  EXPECT_EQ(Show(Stringy(reinterpret_cast<unsigned char const*>("xy"), 2u)), "'xy'");
  // A count of zero gives the null string, not an empty one.
  EXPECT_EQ(Show(Stringy("abc", 0u)), "null");
  EXPECT_EQ(Show(Stringy(ConstData(std::string_view("pq")))), "'pq'");
  EXPECT_EQ(Show(Stringy(ConstData())), "null");
  EXPECT_EQ(Show(Stringy(-42)), "'-42'");
  EXPECT_EQ(Show(Stringy(0u)), "'0'");
  EXPECT_EQ(Show(Stringy(18446744073709551615ULL)), "'18446744073709551615'");
  // With the terminator added, this count no longer fits in 32 bits, so it must be refused before
  // the one-character source is read.
  EXPECT_THROW(Stringy("x", 0xffffffffu), StringyLengthTooLong);

  Stringy const ab("ab");
  EXPECT_EQ(ab[0], 'a');
  EXPECT_EQ(ab[2], '\0');
  // An index beyond the terminator gives a zero as well, and so does any index tried on the null
  // string below.
  EXPECT_EQ(ab[3], '\0');
  EXPECT_EQ(Stringy()[0], '\0');
}

TEST(StringyTest, AppendingNothingKeepsTheNullString) {
  // Empty, null and zero-character additions all count as nothing, so none of them turns null into
  // an empty string.
  Stringy s;
  s += Stringy("");
  s += "";
  s += '\0';
  s += ConstData();
  s += static_cast<char const*>(nullptr);
  EXPECT_TRUE(s.IsNull());
  s += "ab";
  s += Stringy("c");
  s += 'd';
  s += ConstData(std::string_view("e"));
  EXPECT_EQ(s, "abcde");
  // Source and target are the same object, so the append must take the old length and text before
  // it changes them.
  s += s;
  EXPECT_EQ(s, "abcdeabcde");
  EXPECT_EQ(Stringy("x") + Stringy("y") + 'z', "xyz");
}

TEST(StringyTest, Comparisons) {
  Stringy const a("a"), b("b"), upperA("A");
  EXPECT_LT(Stringy().Compare(a), 0);
  EXPECT_GT(a.Compare(Stringy("")), 0);
  EXPECT_TRUE(a < b && b > a && a <= a && a >= a && a != b && a == "a" && "a" == a && "b" > a && a < "b");
  EXPECT_TRUE(a.EqualIgnoringCase(upperA));
  EXPECT_FALSE(a.EqualIgnoringCase(Stringy("ab")));
  EXPECT_EQ(a.CompareNoCase(upperA), 0);
  EXPECT_LT(Stringy("abc").CompareNoCase(Stringy("ABD")), 0);

  Stringy const text("Hello world");
  EXPECT_TRUE(text.Contains("lo w"));
  EXPECT_FALSE(text.Contains("LO"));
  // A null needle is found even in the null string, while the empty needle is not found there.
  EXPECT_TRUE(text.Contains(nullptr));
  EXPECT_TRUE(Stringy().Contains(nullptr));
  EXPECT_FALSE(Stringy().Contains(""));
  EXPECT_TRUE(text.StartsWith("Hell"));
  EXPECT_TRUE(text.StartsWith(""));
  EXPECT_TRUE(Stringy().StartsWith(nullptr));
  EXPECT_FALSE(text.StartsWith("hell"));
  // A prefix longer than the text cannot match, even though the text agrees with its beginning.
  EXPECT_FALSE(Stringy("He").StartsWith("Hell"));
  EXPECT_TRUE(text.StartsWithIgnoringCase("hELL"));
  EXPECT_TRUE(text.StartsWithIgnoringCase(Stringy("HELLO ")));
  EXPECT_TRUE(text.StartsWithIgnoringCase(Stringy()));
}

TEST(StringyTest, PartsAreClippedAndEmptyPartsNull) {
  Stringy const s("abcdef");
  struct Case {
    Stringy part;
    char const* expected;
  };
  // A negative start is moved to 0 and the count is kept, so Mid(-5, 2) gives two characters. A
  // count that is too large is cut, and a negative one gives null.
  Case const cases[] = {
      {s.Mid(1, 2), "'bc'"}, {s.Mid(-5, 2), "'ab'"},    {s.Mid(4, 100), "'ef'"},
      {s.Mid(6, 1), "null"}, {s.Mid(2, -1), "null"},    {s.Mid(3), "'def'"},
      {s.Mid(9), "null"},    {s.Left(2), "'ab'"},       {s.Left(-1), "null"},
      {s.Right(2), "'ef'"},  {s.Right(99), "'abcdef'"}, {Stringy().Mid(0, 3), "null"},
  };
  for (Case const& c : cases) EXPECT_EQ(Show(c.part), c.expected);
}

TEST(StringyTest, TrimmingAndSearching) {
  struct Case {
    char const* text;
    char const* trimmedLeft;
    char const* stripped;
  };
  // The second column is the result of trimming the front only, the third of both ends. A text of
  // nothing but white space becomes null.
  Case const cases[] = {
      {" \t a b \r\n", "'a b \r\n'", "'a b'"},
      {" \t\r\n", "null", "null"},
      {"\x01 a ", "'\x01 a '", "'\x01 a'"},  // another control character stops the stripping
      {"x", "'x'", "'x'"},
  };
  for (Case const& c : cases) {
    Stringy left(c.text), both(c.text);
    left.TrimLeft();
    both.StripLeadingAndTrailingWhite();
    EXPECT_EQ(Show(left), c.trimmedLeft) << c.text;
    EXPECT_EQ(Show(both), c.stripped) << c.text;
  }

  Stringy s("a/b/ c ");
  // In "a/b/ c " the separators are at 1 and 3.
  EXPECT_EQ(s.Find('/'), 1u);
  EXPECT_EQ(s.FindFromRight('/'), 3u);
  // This is the value of npos, the largest 32-bit number.
  EXPECT_EQ(s.Find('z'), 0xffffffffu);
  EXPECT_EQ(Stringy().FindFromRight('a'), Stringy::npos);
  // The part after the last separator is " c ", which is stripped as well.
  EXPECT_EQ(Show(s.SubstringAfterLastSeparator('/')), "'c'");
  EXPECT_EQ(Show(Stringy("a/b/ ").SubstringAfterLastSeparator('/')), "null");
  // Without a separator the answer is null, not the whole text.
  EXPECT_EQ(Show(Stringy("abc").SubstringAfterLastSeparator('/')), "null");
  EXPECT_EQ(s.Replace('/', '|'), 2u);
  EXPECT_EQ(s, "a|b| c ");
  s.MakeUpper();
  EXPECT_EQ(s, "A|B| C ");
  s.MakeLower();
  EXPECT_EQ(s, "a|b| c ");
}

TEST(StringyTest, SplitSeparatedStrings) {
  struct Case {
    char const* text;
    char separator;
    unsigned maximum;
    bool strip;
    std::vector<std::string> expected;
  };
  // An empty piece is stored as null, also when stripping is what emptied it. With a maximum of 2,
  // "a,b,c" loses its third piece; it is not joined to the second. A zero separator turns
  // splitting off, so the text comes back whole, while an empty or null text gives no piece.
  Case const cases[] = {
      {"a,b", ',', 10, false, {"'a'", "'b'"}},
      {",a", ',', 10, false, {"null", "'a'"}},
      {"a,,", ',', 10, false, {"'a'", "null", "null"}},
      {" a , b ", ',', 10, true, {"'a'", "'b'"}},
      {" a , ", ',', 10, true, {"'a'", "null"}},
      {"a,b,c", ',', 2, false, {"'a'", "'b'"}},
      {"a,b", '\0', 10, false, {"'a,b'"}},
      {"", ',', 10, false, {}},
      {nullptr, ',', 10, false, {}},
      {"a,b", ',', 0, false, {}},
  };
  for (Case const& c : cases) {
    // The array already holds an element, to show that pieces are added behind it and that the
    // returned count covers only the new ones.
    std::vector<Stringy> parts{Stringy("kept")};
    unsigned const count =
        Stringy::SplitSeparatedStringsIntoArray(c.text, c.separator, parts, c.maximum, c.strip);
    EXPECT_EQ(count, c.expected.size());
    // Must stop the test on a mismatch, because the loop below indexes parts by the expected size.
    ASSERT_EQ(parts.size(), c.expected.size() + 1);
    EXPECT_EQ(parts[0], "kept");
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(Show(parts[i + 1]), c.expected[i]) << i;
  }
}

}  // namespace
