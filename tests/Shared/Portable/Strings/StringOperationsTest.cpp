/*
 * Tests the free functions that build, cut, search and compare text views, across UTF-8, UTF-16,
 * UTF-32, Local8Bit and Binary8Bit units. Small helpers turn literals and standard strings into
 * views and copy results back, so expectations can be written as plain text. The views do not own
 * their text, so a test that compares pointers or keeps views keeps the storage in a named string
 * or uses literals. Larger sets of inputs sit in local tables walked by one loop, which streams
 * the input or the row index into the failure message. One test reserves address space to get a
 * view of 2^32 bytes without filling any memory.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Strings/SharedUString.h"
#include "Strings/StringOperations.h"
#include "Strings/Transcoder.h"

namespace string_operations_test {

namespace {

using U8 = UStringRef<UTF8>;

// The view points into the argument's storage, so that storage must outlive it. Two calls on the
// same string give equal pointers, which the pointer comparisons below rely on.
U8 R(std::string_view text) { return UTF8Ref(text); }

// Copies the bytes out, so the result of a temporary such as a concatenation can be compared after
// the temporary is gone. Owning UTF-8 strings are accepted too, through their conversion to a
// view.
std::string S(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// Keeps order and empty pieces, so one comparison checks the number of pieces as well as their
// contents.
std::vector<std::string> Strings(std::vector<U8> const& views) {
  std::vector<std::string> result;
  for (U8 const& view : views) result.push_back(S(view));
  return result;
}

// E cannot be deduced from E::Unit, so callers name it, as in Of<UTF16>(text). In return, literals
// and standard strings convert to the parameter implicitly.
template <typename E>
UStringRef<E> Of(std::basic_string_view<typename E::Unit> text) {
  return UStringRef<E>(text.data(), text.data() + text.size());
}

UStringRef<UTF16> R16(std::u16string_view text) { return Of<UTF16>(text); }

// The UTF-32 unit is unsigned int rather than char32_t, so U"" literals do not fit here and the
// texts come from Wide32.
UStringRef<UTF32> R32(std::basic_string_view<unsigned int> text) { return Of<UTF32>(text); }

// Widens char by char, which is right for ASCII only: where char is signed, a byte above 0x7F
// would turn into a huge unsigned value.
std::basic_string<unsigned int> Wide32(std::string_view ascii) {
  return std::basic_string<unsigned int>(ascii.begin(), ascii.end());
}

// Binary units are unsigned char, so the pointer has to be cast; reading char storage through
// unsigned char is allowed by the aliasing rules.
UStringRef<Binary8Bit> RB(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<Binary8Bit>(p, p + text.size());
}

// --- Building --------------------------------------------------------------------------------

TEST(StringOperationsTest, Concatenation) {
  AutoUString<UTF8> const ab = R("ab") + R("cd");
  EXPECT_EQ(S(ab), "abcd");
  // Four bytes fit into the buffer inside the object.
  EXPECT_TRUE(ab.Body().IsInline());
  std::string const long1(40, 'x'), long2(50, 'y');
  AutoUString<UTF8> const joined = R(long1) + R(long2);
  EXPECT_EQ(S(joined), long1 + long2);
  EXPECT_EQ(joined.CapacityInUnits(), 90u);  // built in one allocation of the final size
  // Null views count as empty texts when joined.
  EXPECT_EQ(S(U8() + U8()), "");
  // S takes UTF-8 only, so wide results are rebuilt from their iterators and compared unit by
  // unit.
  AutoUString<UTF16> const wide = R16(u"\u00e9") + R16(u"x");
  EXPECT_EQ(std::u16string(wide.begin(), wide.end()), u"\u00e9x");
  // Owning strings take part as views.
  CopiedUString<UTF8> const copied(R("left"));
  EXPECT_EQ(S(copied + R("-right")), "left-right");
}

// The separator goes only between pieces: three pieces take two separators, one piece takes none,
// and an empty container gives an empty text.
TEST(StringOperationsTest, Join) {
  std::vector<U8> const abc{R("a"), R("b"), R("c")};
  EXPECT_EQ(S(Join(abc, R(", "))), "a, b, c");
  EXPECT_EQ(S(Join(std::vector<U8>(), R(", "))), "");
  EXPECT_EQ(S(Join(std::vector<U8>{R("only")}, R(", "))), "only");

  std::vector<CopiedUString<UTF8>> const copies{CopiedUString<UTF8>(R("x")), CopiedUString<UTF8>(R("y"))};
  EXPECT_EQ(S(Join(copies, R("+"))), "x+y");
  // Sets give their ascending order; upper case sorts before lower case.
  std::set<CopiedUString<UTF8>> const set{CopiedUString<UTF8>(R("b")), CopiedUString<UTF8>(R("a")),
                                          CopiedUString<UTF8>(R("B"))};
  EXPECT_EQ(S(Join(set, R("|"))), "B|a|b");
  // An empty separator just runs the pieces together: "z" and "zz" give "zzz".
  std::set<U8> const views{R("zz"), R("z")};
  EXPECT_EQ(S(Join(views, R(""))), "zzz");

  // The set holds views only, so these strings must stay alive until the join is done. "b" goes in
  // first, yet "a" comes out first, because views are ordered by their text.
  std::u16string const a16 = u"a", b16 = u"b";
  std::set<UStringRef<UTF16>> const wide{R16(b16), R16(a16)};
  AutoUString<UTF16> const joined16 = Join(wide, R16(u"-"));
  EXPECT_EQ(std::u16string(joined16.begin(), joined16.end()), u"a-b");
}

TEST(StringOperationsTest, Split) {
  struct Case {
    std::string text, separator;
    bool trim, keepEmpty;
    std::vector<std::string> expected;
  };
  // Trimming comes before the test for emptiness: the middle piece of " a ,  , b " is two spaces,
  // which trim to nothing and are then dropped unless keepEmpty is set. With keepEmpty a trailing
  // separator yields a last empty piece, and an empty text yields one empty piece instead of none.
  // An empty separator never matches, so "abc" comes back whole.
  Case const cases[] = {
      {"a,b,", ",", false, false, {"a", "b"}},
      {"a,b,", ",", false, true, {"a", "b", ""}},
      {"a,,b", ",", false, false, {"a", "b"}},
      {"a,,b", ",", false, true, {"a", "", "b"}},
      {" a , b ", ",", true, false, {"a", "b"}},
      {" a ,  , b ", ",", true, false, {"a", "b"}},
      {" a ,  , b ", ",", true, true, {"a", "", "b"}},
      {"abc", ",", false, false, {"abc"}},
      {"abc", "", false, false, {"abc"}},
      {"", ",", false, false, {}},
      {"", ",", false, true, {""}},
      {"a::b::c", "::", false, false, {"a", "b", "c"}},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Strings(Split(R(c.text), R(c.separator), c.trim, c.keepEmpty)), c.expected) << c.text;
  }
  std::string const text = "k=v";
  std::vector<U8> const pieces = Split(R(text), R("="), false, false);
  ASSERT_EQ(pieces.size(), 2u);
  // "k" is at offset 0 and "=" at 1, so the second piece must start at offset 2 of the original
  // storage.
  EXPECT_EQ(pieces[1].begin(), R(text).begin() + 2);  // views into the argument, not copies

  std::basic_string<unsigned int> const wide = Wide32("x;y");
  std::basic_string<unsigned int> const semicolon = Wide32(";");
  EXPECT_EQ(Split(R32(wide), R32(semicolon), false, false).size(), 2u);
}

TEST(StringOperationsTest, SplitPair) {
  auto const [key, value] = SplitPair(R("key=value"), R("="));
  EXPECT_EQ(S(key), "key");
  EXPECT_EQ(S(value), "value");
  // Without a separator both halves are null, and the text is not handed back as the key.
  auto const [none1, none2] = SplitPair(R("key"), R("="));
  EXPECT_TRUE(none1.IsNull());
  EXPECT_TRUE(none2.IsNull());
  // Here the separator is found at offset 0, so the key is empty but not null. Callers can use
  // IsNull to tell this from a missing separator.
  auto const [empty, v] = SplitPair(R("=v"), R("="));
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(S(v), "v");
  // An empty separator counts as not found.
  EXPECT_TRUE(SplitPair(R("a=b"), R("")).first.IsNull());
  // Only the first separator cuts; later ones stay in the second half.
  auto const [first, rest] = SplitPair(R("a=b=c"), R("="));
  EXPECT_EQ(S(rest), "b=c");
}

TEST(StringOperationsTest, Replace) {
  struct Case {
    std::string text, from, to, expected;
  };
  // An empty search text changes nothing, and an empty replacement deletes the matches. In the
  // first row the match at offset 0 uses up two units, and the single "a" left over cannot match
  // again.
  Case const cases[] = {
      {"aaa", "aa", "b", "ba"},  // left to right, no overlap
      {"aaa", "", "b", "aaa"},  {"abcabc", "b", "", "acac"},
      {"x", "x", "xx", "xx"},  // replacement text is not searched again
      {"", "a", "b", ""},       {"hello world", "o", "0", "hell0 w0rld"},
  };
  for (Case const& c : cases) EXPECT_EQ(S(Replace(R(c.text), R(c.from), R(c.to))), c.expected) << c.text;
  // Every unit matches and doubles, so the result needs 400 units, twice the size of the input.
  std::string const many(200, 'a');
  EXPECT_EQ(S(Replace(R(many), R("a"), R("bb"))), std::string(400, 'b'));
  AutoUString<Local8Bit> const local = Replace(Of<Local8Bit>("a-b"), Of<Local8Bit>("-"), Of<Local8Bit>("+"));
  EXPECT_EQ(std::string(local.begin(), local.end()), "a+b");
}

TEST(StringOperationsTest, RemoveLineBreaks) {
  // A "\r\n" pair becomes one space, and so does a lone "\r" or "\n".
  EXPECT_EQ(S(RemoveLineBreaks(R("a\r\nb\rc\nd"))), "a b c d");
  EXPECT_EQ(S(RemoveLineBreaks(R("a\n\nb"))), "a  b");
  // Only "\r" followed by "\n" forms a pair. In the opposite order they are two breaks and give
  // two spaces.
  EXPECT_EQ(S(RemoveLineBreaks(R("a\n\rb"))), "a  b");
  // The last "\r" has no unit after it to look at, and must still be replaced without reading past
  // the end.
  EXPECT_EQ(S(RemoveLineBreaks(R("end\r"))), "end ");
  EXPECT_EQ(S(RemoveLineBreaks(R(""))), "");
  AutoUString<UTF16> const wide = RemoveLineBreaks(R16(u"\u00e9\r\nx"));
  EXPECT_EQ(std::u16string(wide.begin(), wide.end()), u"\u00e9 x");
  std::basic_string<unsigned int> const text32 = Wide32("p\nq");
  AutoUString<UTF32> const wide32 = RemoveLineBreaks(R32(text32));
  EXPECT_EQ(std::basic_string<unsigned int>(wide32.begin(), wide32.end()), Wide32("p q"));
  AutoUString<Local8Bit> const local = RemoveLineBreaks(Of<Local8Bit>("l\r\nm"));
  EXPECT_EQ(std::string(local.begin(), local.end()), "l m");
  char16_t const lone[] = {u'a', char16_t(0xD800)};
  EXPECT_THROW(RemoveLineBreaks(UStringRef<UTF16>(lone, lone + 2)), InvalidTextEncoding);
}

// --- Trims -----------------------------------------------------------------------------------

TEST(StringOperationsTest, TrimsTouchOnlyTabLineFeedReturnAndSpace) {
  struct Case {
    std::string text, both, leading, trailing;
  };
  // Each row gives the text, then the result of trimming both ends, the front only and the back
  // only. White space between other characters stays, as in "a b".
  Case const cases[] = {
      {" \t a b \r\n", "a b", "a b \r\n", " \t a b"},
      {" \t ", "", "", ""},
      {"\xC2\xA0x", "\xC2\xA0x", "\xC2\xA0x", "\xC2\xA0x"},  // a no-break space is not ASCII
      {"\v x \f", "\v x \f", "\v x \f", "\v x \f"},          // nor are VT and FF in the set
      {"x", "x", "x", "x"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(S(TrimAsciiWhitespace(R(c.text))), c.both) << c.text;
    EXPECT_EQ(S(TrimLeadingAsciiWhitespace(R(c.text))), c.leading) << c.text;
    EXPECT_EQ(S(TrimTrailingAsciiWhitespace(R(c.text))), c.trailing) << c.text;
  }
  std::string const spaces = "   ";
  U8 const allWhite = TrimAsciiWhitespace(R(spaces));
  EXPECT_TRUE(allWhite.empty());
  EXPECT_EQ(allWhite.begin(), R(spaces).end());  // the empty view at the text's end
  // An empty input comes back as a null view, not merely an empty one.
  EXPECT_TRUE(TrimTrailingAsciiWhitespace(R("")).IsNull());
  // Trimming from the back runs down to the start of the text, so this empty view sits at the
  // beginning, while the one above sits at the end.
  EXPECT_EQ(TrimTrailingAsciiWhitespace(R(spaces)).begin(), R(spaces).begin());
  std::u16string const wide = u" \u00a0x\t";
  UStringRef<UTF16> const trimmed16 = TrimAsciiWhitespace(R16(wide));
  EXPECT_EQ(std::u16string(trimmed16.begin(), trimmed16.end()), u"\u00a0x");
  // Byte 0xE9 is negative where char is signed; it must not be taken for white space.
  auto const local = TrimAsciiWhitespace(Of<Local8Bit>("\xE9 x "));
  EXPECT_EQ(std::string(local.begin(), local.end()), "\xE9 x");
}

TEST(StringOperationsTest, TrimToLeadingWhitespaceAndTrailingNewline) {
  // Everything before the first white space is dropped and the white space itself is kept.
  EXPECT_EQ(S(TrimToLeadingAsciiWhitespace(R("key value"))), " value");
  // A non-ASCII byte stops the scan as well, so the view starts at 0xC3 although that is not a
  // space.
  EXPECT_EQ(S(TrimToLeadingAsciiWhitespace(R("ab\xC3\xA9"))), "\xC3\xA9");
  // With nothing to stop at, the scan uses up the whole text.
  EXPECT_EQ(S(TrimToLeadingAsciiWhitespace(R("word"))), "");
  // The whole run of line feeds and returns at the end goes, not just one line break; the next
  // case shows that spaces and tabs stay.
  EXPECT_EQ(S(TrimTrailingAsciiNewline(R("line\r\n\n"))), "line");
  EXPECT_EQ(S(TrimTrailingAsciiNewline(R("line \t"))), "line \t");
  EXPECT_TRUE(TrimTrailingAsciiNewline(R("")).IsNull());
  EXPECT_TRUE(TrimTrailingAsciiNewline(R("\n")).empty());
}

// --- Characters ------------------------------------------------------------------------------

TEST(StringOperationsTest, CharacterCounting) {
  // The literal is in two parts because a hex escape takes in all hex digits that follow, so an
  // "a" directly after \xA9 would become part of it. The text has three bytes and two characters.
  std::string const accented =
      "\xC3\xA9"
      "a";
  EXPECT_EQ(CharLength(R(accented)), 2u);
  EXPECT_EQ(CharLength(R("\xE2")), 1u);      // a cut-short character still counts
  EXPECT_EQ(CharLength(R("\x80\x80")), 1u);  // a stray continuation byte leads two bytes
  EXPECT_EQ(CharLength(R("")), 0u);
  // Gives the byte offset at which the character of that index starts: the two-byte character puts
  // index 1 at byte 2, and index 2 is the end, byte 3. A larger index is held at the end.
  EXPECT_EQ(CharBytePosition(R(accented), 1), 2u);
  EXPECT_EQ(CharBytePosition(R(accented), 2), 3u);
  EXPECT_EQ(CharBytePosition(R(accented), 9), 3u);
  EXPECT_EQ(CharBytePosition(R(accented), 0), 0u);
  // The text ends inside a four-byte character: the position stays within the text.
  EXPECT_EQ(CharBytePosition(R("a\xF0\x9F"), 2), 3u);
  // The other direction counts the characters that start before the offset. Offset 1 lies inside
  // the first character, which has already started, so the answer is 1. Offsets beyond the end
  // count the whole text.
  EXPECT_EQ(CharPosFromOffset(R(accented), 1), 1u);
  EXPECT_EQ(CharPosFromOffset(R(accented), 3), 2u);
  EXPECT_EQ(CharPosFromOffset(R(accented), 100), 2u);
  EXPECT_EQ(CharPosFromOffset(R(""), 5), 0u);

  // The middle character takes a surrogate pair, so there are four units but three characters, and
  // character 2 starts at unit 1 + 2 = 3.
  std::u16string const wide = u"a\U0001F600b";
  EXPECT_EQ(CharLength(R16(wide)), 3u);
  EXPECT_EQ(CharBytePosition(R16(wide), 2), 3u);
  // The cut leaves "a" and half a pair. Stepping over a full pair would reach unit 3, so the
  // position is held at the size, 2.
  EXPECT_EQ(CharBytePosition(R16(wide.substr(0, 2)), 2), 2u);
  // Offset 2 falls between the two halves of the pair; "a" and the pair have both started, which
  // makes 2.
  EXPECT_EQ(CharPosFromOffset(R16(wide), 2), 2u);
}

// --- Search ----------------------------------------------------------------------------------

TEST(StringOperationsTest, FindAndRFind) {
  std::string const text = "abcabc";
  U8 const t = R(text);
  EXPECT_EQ(Find(t, R("bc")), t.begin() + 1);
  EXPECT_EQ(Find(t, R("x")), t.end());
  // An empty needle counts as not found here, unlike in StringHelpers::find, which gives 0 for it.
  EXPECT_EQ(Find(t, R("")), t.end());
  EXPECT_EQ(Find(R(""), R("a")), R("").end());
  EXPECT_EQ(Find(t, R("abcabcd")), t.end());
  // The backward search reports the start of the last match, and it too uses end() for "not
  // found", not begin(), which is a valid match position, as the next line shows.
  EXPECT_EQ(RFind(t, R("bc")), t.begin() + 4);
  EXPECT_EQ(RFind(t, R("abcabc")), t.begin());
  EXPECT_EQ(RFind(t, R("")), t.end());
  EXPECT_EQ(RFind(t, R("abcabca")), t.end());
  EXPECT_EQ(RFind(t, R("x")), t.end());

  // The first unit of the needle also occurs at offset 0, but "a" follows it there, so the search
  // must go on to offset 2.
  std::u16string const wide = u"\u00e9a\u00e9b";
  std::u16string const needle = u"\u00e9b";
  EXPECT_EQ(Find(R16(wide), R16(needle)), R16(wide).begin() + 2);
}

TEST(StringOperationsTest, PrefixesSuffixesAndContainment) {
  EXPECT_TRUE(StartsWith(R("abc"), R("ab")));
  EXPECT_TRUE(StartsWith(R("abc"), R("")));
  EXPECT_FALSE(StartsWith(R("ab"), R("abc")));
  EXPECT_FALSE(StartsWith(R("abc"), R("b")));
  EXPECT_TRUE(StartsWith(RB("\x00\x01"), RB("")));
  EXPECT_TRUE(EndsWith(RB("abc"), RB("bc")));
  EXPECT_FALSE(EndsWith(RB("bc"), RB("abc")));
  // The empty text contains the empty text, although Find reports an empty needle as not found.
  EXPECT_TRUE(Contains(RB(""), RB("")));
  EXPECT_FALSE(Contains(RB(""), RB("a")));
  EXPECT_TRUE(Contains(RB("xyz"), RB("yz")));
  EXPECT_FALSE(Contains(RB("xyz"), RB("zy")));
  EXPECT_TRUE(StartsWithIgnoringCase(R("Content-Type: x"), R("content-type")));
  EXPECT_TRUE(StartsWithIgnoringCase(R(""), R("")));
  EXPECT_FALSE(StartsWithIgnoringCase(R("Con"), R("content")));
  // The bytes 0x89 and 0xA9 differ only in bit 0x20, just as "A" and "a" do. Folding must
  // therefore be limited to ASCII letters and not simply flip that bit.
  EXPECT_FALSE(StartsWithIgnoringCase(R("\xC3\x89t\xC3\xA9"), R("\xC3\xA9t")));
}

// --- Comparison ------------------------------------------------------------------------------

TEST(StringOperationsTest, EqualityAcrossTheFamily) {
  // Three kinds of owning string and plain views compare with one another by content.
  AutoUString<UTF8> const a = R("same") + R("");
  CopiedUString<UTF8> const b(R("same"));
  SharedUString<UTF8> const shared(R("same"));
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(R("same") == a);
  EXPECT_TRUE(shared == b);
  EXPECT_FALSE(a != b);
  EXPECT_TRUE(R("same") != R("sam"));
  EXPECT_TRUE(U8() == R(""));  // two empty texts are equal whatever their pointers
  EXPECT_TRUE(R("\xFF") != R("\x7F"));
}

TEST(StringOperationsTest, Order) {
  EXPECT_TRUE(R("B") < R("a"));  // 66 is below 97
  // When one text is a prefix of the other, the shorter one comes first.
  EXPECT_TRUE(R("ab") < R("abc"));
  EXPECT_FALSE(R("abc") < R("abc"));
  EXPECT_TRUE(R("") < R("a"));
  EXPECT_FALSE(R("a") < R(""));
  EXPECT_TRUE(R("\x7F") < R("\x80"));  // units are unsigned
  EXPECT_TRUE(RB("\x01") < RB("\xFE"));
  // The map orders its keys with operator<, so "a" comes first although it is inserted second.
  std::map<CopiedUString<UTF8>, int> const map{{CopiedUString<UTF8>(R("b")), 2},
                                               {CopiedUString<UTF8>(R("a")), 1}};
  EXPECT_EQ(S(map.begin()->first), "a");
}

TEST(StringOperationsTest, Compare) {
  struct Case {
    std::string a, b;
    std::int32_t compare, ignoringCase;
  };
  // The result is the difference of the first differing units, taken as unsigned: 0xFF against
  // 0x01 gives 255 - 1 = 254, where signed units would give -2. If one text is a prefix of the
  // other, the result is -1 or 1. Ignoring case, "ABC" and "abd" first differ at the third letter,
  // so the result is -1 and not 'A' - 'a' = -32.
  Case const cases[] = {
      {"abc", "abd", 'c' - 'd', 'c' - 'd'},
      {"ABC", "abd", 'A' - 'a', 'c' - 'd'},
      {"abc", "ABC", 'a' - 'A', 0},
      {"ab", "abc", -1, -1},
      {"abc", "ab", 1, 1},
      {"abc", "abc", 0, 0},
      {"\xFF", "\x01", 254, 254},
      // With an empty side only the sign of the size difference counts.
      {"", "abc", -1, -1},
      {"abc", "", 1, 1},
      {"", "", 0, 0},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Compare(R(c.a), R(c.b)), c.compare) << c.a << " " << c.b;
    EXPECT_EQ(CompareIgnoreCase(R(c.a), R(c.b)), c.ignoringCase) << c.a << " " << c.b;
  }
  EXPECT_LT(CompareIgnoreCase(R("ABC"), R("abd")), 0);
}

// Address space for a text that is never read: only its size matters.
class ReservedRange {
 public:
  // PROT_NONE makes any access to the pages fault, so a comparison that read the text would crash
  // the test. MAP_NORESERVE asks the system not to set aside swap space for the range.
  explicit ReservedRange(std::size_t size)
      : m_size(size),
        m_begin(mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~ReservedRange() {
    if (m_begin != MAP_FAILED) munmap(m_begin, m_size);
  }
  // A copy would unmap the same range a second time in its destructor.
  ReservedRange(ReservedRange const&) = delete;
  ReservedRange& operator=(ReservedRange const&) = delete;

  // mmap reports failure as MAP_FAILED, which is not a null pointer.
  bool Valid() const { return m_begin != MAP_FAILED; }
  // Call this only when Valid() holds; the view may be used only while this object lives.
  U8 View() const {
    auto const* begin = static_cast<unsigned char const*>(m_begin);
    return U8(begin, begin + m_size);
  }

 private:
  std::size_t m_size;
  void* m_begin;
};

TEST(StringOperationsTest, OrderOfAnEmptyTextAgainstAHugeOne) {
  // A size difference of 2^32 cut to 32 bits would call the texts equal.
  ReservedRange const huge(std::size_t(1) << 32);
  // Ends the test here if the mapping failed, before a view is made from a bad address.
  ASSERT_TRUE(huge.Valid());
  EXPECT_EQ(Compare(R(""), huge.View()), -1);
  EXPECT_EQ(Compare(huge.View(), R("")), 1);
  EXPECT_EQ(CompareIgnoreCase(R(""), huge.View()), -1);
  // A null view on the empty side gives the same answer as an empty one.
  EXPECT_EQ(CompareIgnoreCase(huge.View(), U8()), 1);
}

TEST(StringOperationsTest, EqualIgnoringCase) {
  EXPECT_TRUE(EqualIgnoringCase(R("Hello"), R("hELLO")));
  // Both texts are seven bytes long, so the sizes do not settle it: the bytes 0xC3 0x9F must be
  // found to differ from "SS". The literal is split because "e" is a hex digit.
  EXPECT_FALSE(EqualIgnoringCase(R("Stra\xC3\x9F"
                                   "e"),
                                 R("STRASSE")));  // only ASCII letters fold
  EXPECT_TRUE(EqualIgnoringCase(R(""), U8()));
  EXPECT_FALSE(EqualIgnoringCase(R(""), R("a")));
  EXPECT_FALSE(EqualIgnoringCase(R("a"), R("ab")));
  SharedUString<UTF8> const shared(R("Key"));
  EXPECT_TRUE(EqualIgnoringCase(shared, R("KEY")));
  EXPECT_TRUE(EqualIgnoringCase(CopiedUString<UTF8>(R("x")), CopiedUString<UTF8>(R("X"))));
}

// --- StringHelpers ---------------------------------------------------------------------------

TEST(StringOperationsTest, StringHelpersSearches) {
  U8 const t = R("abcabc");
  struct Case {
    std::uint64_t actual, expected;
  };
  // For find, the third argument is the first offset to try and the fourth limits how much of the
  // needle is used. For rfind, it is the last offset at which a match may start: "bc" from 3 skips
  // the match at 4 and gives 1. The find_last_of calls walk down from their offset, and 100 is
  // brought back to the last unit.
  Case const cases[] = {
      {StringHelpers::find(t, R("bc")), 1},
      {StringHelpers::find(t, R("bc"), 2), 4},
      {StringHelpers::find(t, R("bc"), 5), npos},
      {StringHelpers::find(t, R("bx"), 0, 1), 1},  // only the first unit of the needle
      {StringHelpers::find(t, R("x")), npos},
      {StringHelpers::find(R("abc"), R(""), 10), 0},  // an empty needle is found at 0
      {StringHelpers::find(R(""), R("a")), npos},
      {StringHelpers::find(t, R("bc"), 7), npos},
      {StringHelpers::rfind(t, R("bc")), 4},
      {StringHelpers::rfind(t, R("bc"), 3), 1},
      {StringHelpers::rfind(t, R("bc"), 0), npos},
      {StringHelpers::rfind(t, R("ab"), 0), 0},
      {StringHelpers::rfind(R("abc"), R("")), 3},  // an empty needle gives the size
      {StringHelpers::rfind(R("ab"), R("abc")), npos},
      {StringHelpers::find_first_of(t, R("cb")), 1},
      {StringHelpers::find_first_of(t, R("cb"), 3), 4},
      {StringHelpers::find_first_of(t, R("cb"), 0, 1), 2},
      {StringHelpers::find_first_of(t, R("")), npos},
      {StringHelpers::find_first_of(t, R("a"), 7), npos},
      {StringHelpers::find_first_of(R(""), R("a")), npos},
      {StringHelpers::find_last_of(t, R("ab")), 4},
      {StringHelpers::find_last_of(t, R("ab"), 2), 1},
      {StringHelpers::find_last_of(t, R("a"), 100), 3},
      {StringHelpers::find_last_of(t, R("x")), npos},
      {StringHelpers::find_last_of(R(""), R("a")), npos},
  };
  // The rows hold computed results without their inputs, so the index is what identifies a failing
  // one.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
  EXPECT_EQ(StringHelpers::compare(R(""), R("a")), -1);
  EXPECT_EQ(StringHelpers::compare(R("a"), R("")), 1);
  EXPECT_EQ(StringHelpers::compare(R("b"), R("a")), 1);
  EXPECT_EQ(StringHelpers::compare(R("abc"), R("abc")), 0);
}

}  // namespace

}  // namespace string_operations_test
