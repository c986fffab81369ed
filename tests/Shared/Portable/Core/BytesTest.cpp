// Byte ranges: comparisons, searches, splitting, ropes, endian readers and
// writers, fixed-capacity copies.

#include "Core/Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Copies the pieces into strings, so that a whole split result is compared by content with one
// expected vector.
std::vector<std::string> Strings(std::vector<ConstData> const& pieces) {
  std::vector<std::string> result;
  for (ConstData const& piece : pieces) result.push_back(MakeString(piece));
  return result;
}

ConstData Inverted() {
  // Static, because the returned range points into these bytes after the function has returned.
  static unsigned char const bytes[] = {'a', 'b', 'c', 'd'};
  return ConstData(bytes + 3, bytes + 1);  // end before begin
}

}  // namespace

TEST(ConstDataTest, MadeFromPointersLengthsAndText) {
  char const text[] = "hello";
  EXPECT_EQ(ConstData(text, 5).size(), 5u);
  EXPECT_EQ(ConstData(text, 0).size(), 0u);  // a literal 0 is a length, never a null end
  EXPECT_EQ(ConstData(text, 0).begin(), reinterpret_cast<unsigned char const*>(text));
  EXPECT_EQ(ConstData(text, text + 3).size(), 3u);
  EXPECT_EQ(ConstData(std::string_view("abc")), "abc"_cd);
  // The terminating zero of the literal is not counted.
  EXPECT_EQ(LiteralData("abc").size(), 3u);
  EXPECT_EQ(ConstData(UTF8Ref("xyz")), "xyz"_cd);
  EXPECT_TRUE(ConstData().empty());
  EXPECT_EQ(ConstData().size(), 0u);
}

// Size, searches, comparisons and copies must all treat a range whose end lies before its begin as
// an empty one.
TEST(ConstDataTest, InvertedRangeIsEmptyAndNeverFails) {
  ConstData const r = Inverted();
  EXPECT_EQ(r.size(), 0u);
  EXPECT_TRUE(r.empty());
  EXPECT_TRUE(r == ConstData());
  EXPECT_TRUE(r == ""_cd);
  EXPECT_TRUE(r.StartsWith(ConstData()));
  EXPECT_TRUE(r.EndsWith(ConstData()));
  EXPECT_FALSE(r.StartsWith("b"_cd));
  for (int c = 0; c < 256; ++c) EXPECT_EQ(r.PositionOf(static_cast<unsigned char>(c)), npos);
  EXPECT_EQ(r.PositionOf("c"_cd), npos);
  EXPECT_TRUE(r.PositionsOf("b"_cd).empty());
  EXPECT_EQ(MakeString(r), "");
  EXPECT_EQ(Compare(r, ConstData()), 0);
  EXPECT_EQ(TrimAsciiWhitespace(r).size(), 0u);
  int iterations = 0;
  // A loop that runs until begin equals end would never meet an end that lies behind it, so
  // iteration needs a valid pair of pointers for this range too.
  for (unsigned char c : r) iterations += c;
  EXPECT_EQ(iterations, 0);
  unsigned char room[4] = {};
  EXPECT_EQ((r >> Data(room, 4)).size(), 0u);
}

// The result is the difference of the first bytes that differ, or -1 or 1 when one text is the
// start of the other. CompareReversed does the same from the last byte backwards.
TEST(ConstDataTest, CompareSigns) {
  struct Case {
    char const* a;
    char const* b;
    int compare;
    int reversed;
  };
  // Read backwards, "abc" against "ab" compares c with b at once, where the forward comparison
  // finds a prefix. "xbc" against "bc" is the opposite case: forwards the first bytes differ,
  // backwards one is a suffix of the other.
  Case const cases[] = {
      {"abc", "abd", -1, -1},       // the byte difference c - d
      {"ab", "abc", -1, 'b' - 'c'}, // shorter prefix is less; reversed: b against c
      {"abc", "ab", 1, 'c' - 'b'},
      {"abc", "abc", 0, 0},
      {"", "", 0, 0},
      {"", "a", -1, -1},
      {"a", "", 1, 1},
      {"xbc", "bc", 'x' - 'b', 1},  // suffix order: bc is a suffix of xbc
      {"bc", "xbc", 'b' - 'x', -1},
      {"a\xff", "a\x01", 254, 254},  // unsigned bytes
      {"\x01", "\xff", -254, -254},
  };
  for (Case const& c : cases) {
    ConstData const a(std::string_view(c.a)), b(std::string_view(c.b));
    EXPECT_EQ(Compare(a, b), c.compare) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareReversed(a, b), c.reversed) << c.a << " vs " << c.b;
    // The operators must agree with the sign of Compare.
    EXPECT_EQ(a < b, c.compare < 0) << c.a << " vs " << c.b;
    EXPECT_EQ(a == b, c.compare == 0) << c.a << " vs " << c.b;
  }
}

TEST(ConstDataTest, StartsEndsContains) {
  ConstData const r = "hello world"_cd;
  EXPECT_TRUE(r.StartsWith("hello"_cd));
  EXPECT_TRUE(r.StartsWith(""_cd));
  EXPECT_FALSE(r.StartsWith("world"_cd));
  EXPECT_FALSE("he"_cd.StartsWith("hello"_cd));
  EXPECT_TRUE(r.EndsWith("world"_cd));
  EXPECT_FALSE(r.EndsWith("hello"_cd));
  EXPECT_FALSE("ld"_cd.EndsWith("world"_cd));
  EXPECT_TRUE(r.Contains("o w"_cd));
  EXPECT_FALSE(r.Contains("ow"_cd));
  EXPECT_TRUE(r.Contains(static_cast<unsigned char>('w')));
  EXPECT_FALSE(r.Contains(static_cast<unsigned char>('z')));
}

// The two searches disagree on an empty needle, so Contains cannot be replaced by a test of
// PositionOf against npos.
TEST(ConstDataTest, ContainsEmptyIsTrueWhilePositionOfEmptyIsMinusOne) {
  ConstData const r = "abc"_cd;
  EXPECT_TRUE(r.Contains(ConstData()));
  EXPECT_EQ(r.PositionOf(ConstData()), npos);
  EXPECT_EQ(r.PositionOf(ConstData()), std::uint64_t(-1));
  EXPECT_TRUE(ConstData().Contains(ConstData()));
}

TEST(ConstDataTest, PositionOf) {
  ConstData const r = "abcabcd"_cd;
  EXPECT_EQ(r.PositionOf("abc"_cd), 0u);
  // The b at 1 is followed by "ca", so the search has to give up that candidate and go on to 4.
  EXPECT_EQ(r.PositionOf("bcd"_cd), 4u);
  EXPECT_EQ(r.PositionOf("cd"_cd), 5u);
  EXPECT_EQ(r.PositionOf("abcabcd"_cd), 0u);
  EXPECT_EQ(r.PositionOf("abcabcde"_cd), npos);  // longer than the range
  EXPECT_EQ(r.PositionOf("abd"_cd), npos);
  EXPECT_EQ(r.PositionOf(static_cast<unsigned char>('c')), 2u);
  EXPECT_EQ(r.PositionOf(static_cast<unsigned char>('z')), npos);
  // The needle's first byte occurs often, the rest only at the end.
  std::string hay(1000, 'a');
  hay += "ab";
  // Every a before position 1000 is followed by another a, so a thousand candidates fail on their
  // second byte.
  EXPECT_EQ(ConstData(std::string_view(hay)).PositionOf("ab"_cd), 1000u);
  EXPECT_EQ(ConstData(std::string_view(hay)).PositionOf("b"_cd), 1001u);
}

TEST(ConstDataTest, PositionOfAgreesWithStdSearch) {
  // Small alphabets make candidates frequent; lengths cross the 16-byte steps and the blocks.
  std::uint32_t seed = 12345;
  // A linear congruential generator whose 32-bit arithmetic wraps, giving bits 16 to 30 of the
  // state. The fixed seed makes a failing round repeatable.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 3000; ++round) {
    std::size_t const length = next() % 1200;
    // Never zero: std::search finds an empty needle at the start, while PositionOf answers npos. A
    // needle may be longer than the text, and both then report no match.
    std::size_t const needleLength = 1 + next() % 20;
    // An alphabet of one letter makes both strings runs of a, where every position with enough
    // text left is a match.
    unsigned const alphabet = 1 + next() % 4;
    std::string hay(length, 'a'), needle(needleLength, 'a');
    for (char& c : hay) c = char('a' + next() % alphabet);
    for (char& c : needle) c = char('a' + next() % alphabet);
    auto const it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    std::uint64_t const expected = it == hay.end() ? npos : std::uint64_t(it - hay.begin());
    EXPECT_EQ(ConstData(std::string_view(hay)).PositionOf(ConstData(std::string_view(needle))), expected)
        << hay << " / " << needle;
  }
}

// The search goes on behind a match, not one byte further. In "aaaaa" it finds 0 and 2, and the
// single a left at 4 is too short.
TEST(ConstDataTest, PositionsOfDoNotOverlap) {
  EXPECT_EQ("aaaa"_cd.PositionsOf("aa"_cd), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ("aaaaa"_cd.PositionsOf("aa"_cd), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_TRUE("a"_cd.PositionsOf("aa"_cd).empty());
  EXPECT_TRUE("abc"_cd.PositionsOf(""_cd).empty());
  EXPECT_EQ("x,y,,z"_cd.PositionsOf(","_cd), (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_EQ("abab"_cd.PositionsOf("ab"_cd), (std::vector<std::uint64_t>{0, 2}));
}

// The first flag trims the pieces and the second keeps empty ones. The five pieces of ",a,,b,"
// include the empty ones before the first comma, between the two in the middle and after the last.
TEST(ConstDataTest, SplitInBothModes) {
  ConstData const r = ",a,,b,"_cd;
  EXPECT_EQ(Strings(r.Split(","_cd, false, false)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Strings(r.Split(","_cd, false, true)), (std::vector<std::string>{"", "a", "", "b", ""}));
  // Splitting an empty range gives one empty piece even when empty pieces are dropped, so the
  // result is not an empty vector.
  EXPECT_EQ(Strings(""_cd.Split(","_cd, false, false)), (std::vector<std::string>{""}));
  EXPECT_EQ(Strings(""_cd.Split(","_cd, false, true)), (std::vector<std::string>{""}));
  EXPECT_EQ(Strings("a,b"_cd.Split(""_cd)), (std::vector<std::string>{"a,b"}));
  EXPECT_EQ(Strings("a"_cd.Split("::"_cd)), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Strings("a::b::c"_cd.Split("::"_cd)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ConstDataTest, SplitWithTrim) {
  EXPECT_EQ(Strings(" a , b "_cd.Split(","_cd, true, false)), (std::vector<std::string>{"a", "b"}));
  // The middle piece is a lone space, which trimming makes empty. It stays because empty pieces
  // are kept.
  EXPECT_EQ(Strings(" a , , b "_cd.Split(","_cd, true, true)), (std::vector<std::string>{"a", "", "b"}));
  // A short range is trimmed as a whole.
  EXPECT_EQ(Strings(" "_cd.Split(",,"_cd, true, false)), (std::vector<std::string>{""}));
  // An empty separator gives the whole range, trimmed.
  EXPECT_EQ(Strings("\t x \r\n"_cd.Split(""_cd, true, false)), (std::vector<std::string>{"x"}));
}

// White space here means space, tab, carriage return and line feed. The leading variant leaves the
// end of the text alone.
TEST(ConstDataTest, TrimAsciiWhitespace) {
  EXPECT_EQ(MakeString(TrimAsciiWhitespace(" \t\r\nab c\n \t"_cd)), "ab c");
  EXPECT_EQ(MakeString(TrimLeadingAsciiWhitespace(" \t\r\nab c\n "_cd)), "ab c\n ");
  EXPECT_EQ(MakeString(TrimAsciiWhitespace("   "_cd)), "");
  // Vertical tab, form feed and bytes from 0x80 up are not white space.
  EXPECT_EQ(MakeString(TrimAsciiWhitespace("\vx\f"_cd)), "\vx\f");
  EXPECT_EQ(MakeString(TrimAsciiWhitespace("\xa0x\x85"_cd)), "\xa0x\x85");
}

TEST(ConstDataTest, MakeStringAndCopyIntoRoom) {
  EXPECT_EQ(MakeString(ConstData()), "");
  // The expected string needs its length, as the constructor without one would stop at the zero
  // byte.
  EXPECT_EQ(MakeString("a\0b"_cd), std::string("a\0b", 3));
  unsigned char room[3] = {};
  // Reading into room returns the bytes that did not fit, while writing into room, further down,
  // returns the room left: 8 - 3 = 5.
  ConstData const rest = "hello"_cd >> Data(room, 3);
  EXPECT_EQ(MakeString(rest), "lo");
  EXPECT_EQ(std::memcmp(room, "hel", 3), 0);
  unsigned char big[8] = {};
  EXPECT_TRUE(("hi"_cd >> Data(big, 8)).empty());
  Data const left = Data(big, 8) << "abc"_cd;
  EXPECT_EQ(left.size(), 5u);
  EXPECT_EQ((Data(room, 3) << "abcdef"_cd).size(), 0u);  // cut without error
  EXPECT_EQ(std::memcmp(room, "abc", 3), 0);
}

TEST(RopeTest, CopiesPiecesCutToRoom) {
  ConstData const pieces[] = {"abc"_cd, "de"_cd, ""_cd, "fgh"_cd};
  ConstDataRopeReference const rope(pieces);
  EXPECT_EQ(rope.TotalLength(), 8u);
  EXPECT_EQ(TotalLength(rope), 8u);
  EXPECT_EQ(MakeString(rope), "abcdefgh");

  unsigned char room[4] = {'.', '.', '.', '.'};
  // The first piece takes three of the four bytes and "de" is cut to its d. Nothing of "fgh" is
  // copied.
  Data const rest = Data(room, 4) << rope;  // pieces that no longer fit are dropped
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(std::memcmp(room, "abcd", 4), 0);

  unsigned char wide[10] = {};
  EXPECT_EQ((Data(wide, 10) << rope).size(), 2u);
  EXPECT_EQ(std::memcmp(wide, "abcdefgh", 8), 0);
}

namespace {
// Doubles every byte.
class Doubler : public Translator {
 public:
  // Has to agree with what Translate writes when there is room for everything: two bytes for each
  // input byte.
  std::uint32_t TranslatedLength(ConstData piece) const override { return std::uint32_t(2 * piece.size()); }
  Data Translate(Data room, ConstData piece) const override {
    for (unsigned char c : piece) {
      // Stops before a pair that would not fit whole, so an odd last byte of the room stays
      // unwritten and is part of the room returned.
      if (room.size() < 2) break;
      room[0] = room[1] = c;
      room = room.From(2);
    }
    return room;
  }
};
}  // namespace

TEST(RopeTest, TranslatedRope) {
  Doubler const doubler;
  // An item without a translator is copied as it stands, so the total is 4 + 1 + 2 = 7.
  Translated const items[] = {Translated("ab"_cd, doubler), Translated("-"_cd), Translated("c"_cd, doubler)};
  TranslatedRopeReference const rope(items);
  EXPECT_EQ(rope.TotalLength(), 7u);
  EXPECT_EQ(MakeString(rope), "aabb-cc");
  EXPECT_EQ(&Translator::None(), &Translator::None());
  EXPECT_EQ(Translator::None().TranslatedLength("xyz"_cd), 3u);

  unsigned char room[5] = {};
  // The five bytes are used up by "aabb" and the dash, so the last item gets no room.
  EXPECT_TRUE((Data(room, 5) << rope).empty());
  EXPECT_EQ(std::memcmp(room, "aabb-", 5), 0);
}

TEST(EndianTest, BigEndianReadsAndThrowsLeavingVariable) {
  unsigned char const bytes[] = {0x00, 0x00, 0x01, 0x02};
  unsigned int value = 7;
  ConstData rest = ConstData(bytes, 4) >> BigEndian<4>(value);
  // The last two bytes are 01 02, and 1 * 256 + 2 = 258.
  EXPECT_EQ(value, 258u);
  EXPECT_TRUE(rest.empty());

  value = 7;
  // The length is checked before the variable is set, so it keeps its 7.
  EXPECT_THROW(ConstData(bytes, 3) >> BigEndian<4>(value), ConstDataTooSmall);
  EXPECT_EQ(value, 7u);

  unsigned char b = 0;
  unsigned short s = 0;
  // Each read returns the rest for the next one: one byte 00, then the two bytes 00 01, which make
  // 1, and one byte is left.
  rest = ConstData(bytes, 4) >> BigEndian<1>(b) >> BigEndian<2>(s);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(rest.size(), 1u);

  unsigned char const eight[] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned long long u = 0;
  ConstData(eight, 8) >> BigEndian<8>(u);
  EXPECT_EQ(u, 0x0102030405060708ull);
}

TEST(EndianTest, LittleEndianReads) {
  // The lowest byte comes first, so these bytes are 0xfffffffffffffffe, which is -2 as a signed
  // number.
  unsigned char const eight[] = {0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  long long v = 0;
  EXPECT_TRUE((ConstData(eight, 8) >> LittleEndian<8>(v)).empty());
  EXPECT_EQ(v, -2);
  long long w = 5;
  EXPECT_THROW(ConstData(eight, 7) >> LittleEndian<8>(w), ConstDataTooSmall);
  EXPECT_EQ(w, 5);
}

TEST(EndianTest, Writes) {
  unsigned char room[8] = {};
  Data rest = Data(room, 8) << BigEndian<4>(258u);
  EXPECT_EQ(rest.size(), 4u);
  unsigned char const expected[] = {0, 0, 1, 2};
  EXPECT_EQ(std::memcmp(room, expected, 4), 0);

  // A 64-bit value written with width 4 loses its high half without error.
  long long const big = 0x1122334455667788ll;
  // The four low bytes are kept, highest first, so 0x55667788 is written.
  Data(room, 8) << BigEndian<4>(big);
  unsigned char const low[] = {0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(std::memcmp(room, low, 4), 0);

  Data(room, 8) << LittleEndian<8>(big);
  unsigned char const little[] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(room, little, 8), 0);

  unsigned short const s = 0xabcd;
  // Each write returns the room behind it, so the two integers fill the three bytes without a gap.
  rest = Data(room, 3) << BigEndian<2>(s) << BigEndian<1>(static_cast<unsigned char>(0xef));
  EXPECT_TRUE(rest.empty());
  unsigned char const three[] = {0xab, 0xcd, 0xef};
  EXPECT_EQ(std::memcmp(room, three, 3), 0);

  Data(room, 4) << LittleEndian<4>(0x01020304u);
  unsigned char const le4[] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(room, le4, 4), 0);
}

TEST(EndianTest, LittleEndianLongLongIntoSevenBytesThrows) {
  // The nines show a partial write, also in the eighth byte, which lies outside the room given.
  unsigned char room[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_THROW(Data(room, 7) << LittleEndian<8>(1ll), DataTooSmall);
  for (unsigned char c : room) EXPECT_EQ(c, 9);  // nothing written
}

TEST(EndianTest, RoundTrip) {
  unsigned char room[8];
  // The values cover no bits, the lowest one, a full low byte, the highest bit alone and all bits,
  // so lost or sign-extended bytes would show.
  for (unsigned long long v : {0ull, 1ull, 0xffull, 0x8000000000000000ull, ~0ull}) {
    Data(room, 8) << BigEndian<8>(v);
    // Starts at 1 so that reading back the value 0 proves that the variable was really written.
    unsigned long long big = 1;
    ConstData(room, 8) >> BigEndian<8>(big);
    EXPECT_EQ(big, v);
    Data(room, 8) << LittleEndian<8>(v);
    unsigned long long little = 1;
    ConstData(room, 8) >> LittleEndian<8>(little);
    EXPECT_EQ(little, v);
  }
}

TEST(ConstDataOfCapacityTest, SixteenFitsSeventeenThrows) {
  std::string const sixteen(16, 'x');
  ConstDataOfCapacity<16> const copy{ConstData(std::string_view(sixteen))};
  EXPECT_EQ(copy.size(), 16u);
  EXPECT_EQ(ConstData(copy), ConstData(std::string_view(sixteen)));
  // A zero byte follows the content even at full capacity, so the storage holds one byte more than
  // the 16 and c_str ends in the right place.
  EXPECT_EQ(copy.begin()[16], 0);
  EXPECT_EQ(std::string(copy.c_str()), sixteen);

  std::string const seventeen(17, 'x');
  EXPECT_THROW(ConstDataOfCapacity<16>{ConstData(std::string_view(seventeen))}, ConstDataCapacityExceeded);
}

TEST(ConstDataOfCapacityTest, FromRope) {
  ConstData const pieces[] = {"ab"_cd, "cd"_cd};
  ConstDataOfCapacity<4> const copy{ConstDataRopeReference(pieces)};
  EXPECT_EQ(MakeString(copy), "abcd");
  EXPECT_EQ(copy.begin()[4], 0);
  ConstData const more[] = {"ab"_cd, "cde"_cd};
  // The lengths of the pieces count together: 2 + 3 = 5 is over the capacity of 4, although each
  // piece would fit alone.
  EXPECT_THROW(ConstDataOfCapacity<4>{ConstDataRopeReference(more)}, ConstDataCapacityExceeded);
  ConstDataOfCapacity<4> const empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_STREQ(empty.c_str(), "");
}

TEST(BytesExceptionTest, TextIsTheTypeName) {
  ConstDataTooSmall const a;
  DataTooSmall const b;
  ConstDataCapacityExceeded const c;
  DataOverflow const d;
  EXPECT_STREQ(a.what(), "ConstDataTooSmall");
  EXPECT_STREQ(b.what(), "DataTooSmall");
  EXPECT_STREQ(c.what(), "ConstDataCapacityExceeded");
  EXPECT_STREQ(d.what(), "DataOverflow");
  // uwhat gives the same text in a form from which a byte range can be made.
  EXPECT_EQ(MakeString(ConstData(a.uwhat())), "ConstDataTooSmall");
  try {
    // Needs no initial value, since the read from an empty range throws before v is used.
    unsigned int v;
    ConstData() >> BigEndian<4>(v);
    FAIL();
  } catch (DebuggableException const& e) {
    // Caught as the common base class, the exception still reports the name of its own type.
    EXPECT_STREQ(e.what(), "ConstDataTooSmall");
  }
}
