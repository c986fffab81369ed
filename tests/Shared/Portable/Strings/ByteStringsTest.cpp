/*
 * Exercises the operations on raw bytes: checking them as UTF-8 or UTF-16, viewing or copying them
 * as text, hexadecimal, and the splitting, comparing and joining shared with text strings. Test
 * data is held in byte vectors, which B wraps as views and BytesOf turns back into vectors for
 * comparison. Refusals are expected as exceptions, whose type depends on the operation that was
 * asked for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Strings/ByteStrings.h"
#include "tests/UStringText.h"

namespace byte_strings_test {

namespace {

using Bytes = std::vector<unsigned char>;

// The view owns nothing, so the vector must outlive it. A temporary such as B({1, 2}) lasts until
// the end of the full expression, long enough for a call but not for a stored view.
UStringRef<Binary8Bit> B(Bytes const& bytes) {
  return UStringRef<Binary8Bit>(bytes.data(), bytes.data() + bytes.size());
}

// The bytes of UTF-16 units in the machine's byte order.
Bytes Of16(std::u16string const& units) {
  Bytes bytes(units.size() * 2);
  // An empty vector's data() may be null, which memcpy does not allow even for a length of zero.
  if (!units.empty()) std::memcpy(bytes.data(), units.data(), bytes.size());
  return bytes;
}

template <typename S>
Bytes BytesOf(S const& s) {
  // Goes by SizeInBytes rather than the unit count, so UTF-16 text yields both bytes of each unit.
  auto const* p = reinterpret_cast<unsigned char const*>(s.begin());
  return Bytes(p, p + s.SizeInBytes());
}

using zln_test::Text;

TEST(ByteStringsTest, ExceptionMessages) {
  EXPECT_STREQ(BinaryManipulationNotSupported().what(), "Operation not supported for Binary data.");
  NotValidHEX const notHex;
  EXPECT_EQ(Text(notHex.uwhat()), "Input is not valid hexadecimal.");
  EXPECT_FALSE(notHex.HasFurtherText());
  UnrepresentableBinaryStringU8 const u8;
  EXPECT_STREQ(u8.what(), "UnrepresentableBinaryStringU8");
  EXPECT_NE(dynamic_cast<UnrepresentableBinaryString const*>(&u8), nullptr);
}

TEST(ByteStringsTest, IsUTF8) {
  // The lone 0xe9 opens a three-byte sequence that never comes, and the lone 0x80 is a
  // continuation byte with nothing before it.
  struct Case {
    Bytes bytes;
    bool utf8;
  } const cases[] = {
      {{}, true},
      {{'a', 'b'}, true},
      {{0xc3, 0xa9}, true},
      {{0xe9}, false},
      {{0xed, 0xa0, 0x80}, false},  // an encoded surrogate
      {{0x80}, false},
      {{0xf0, 0x9f, 0x98, 0x80}, true},
  };
  for (Case const& c : cases) EXPECT_EQ(IsUTF8(B(c.bytes)), c.utf8) << ::testing::PrintToString(c.bytes);
}

TEST(ByteStringsTest, UTF8Views) {
  Bytes const e{0xc3, 0xa9};
  UStringRef<UTF8> const view = MakeUTF8Ref(B(e));
  // The view starts at the vector's own address, while the copy below must start elsewhere.
  EXPECT_EQ(view.begin(), e.data());
  EXPECT_EQ(view.SizeInUnits(), 2u);
  AutoUString<UTF8> const copy = ToUTF8(B(e));
  EXPECT_NE(copy.begin(), e.data());
  EXPECT_EQ(BytesOf(copy), e);
  UStringRef<Binary8Bit> const back = MakeBinary8Bit8Ref(view);
  EXPECT_EQ(back.begin(), e.data());
  EXPECT_EQ(back.SizeInUnits(), 2u);

  Bytes const bad{0xe9};
  EXPECT_THROW(MakeUTF8Ref(B(bad)), UnrepresentableBinaryStringU8);
  EXPECT_THROW(ToUTF8(B(bad)), UnrepresentableBinaryStringU8);
}

TEST(ByteStringsTest, IsUTF16) {
  // A pair split across the 512-unit chunks the units are read in.
  std::u16string straddling(511, u'a');
  // The 511 letters fill indexes 0 to 510, so the high surrogate is the last unit of the first
  // chunk and the low one opens the second. A check that forgot the pending half between chunks
  // would refuse this text.
  straddling += u"\U0001F600";
  // One literal below is split before its A because a hex escape takes in every hex digit that
  // follows it.
  struct Case {
    Bytes bytes;
    bool utf16;
  } const cases[] = {
      {{}, true},
      {{'A', 0, 'B'}, false},  // three bytes
      {Of16(u"A"), true},
      {Of16(u"\xD800"), false},
      {Of16(u"\xDE00"), false},
      {Of16(u"\xD800"
            u"A"),
       false},
      {Of16(u"\xD83D\xDE00"), true},
      {Of16(straddling), true},
  };
  for (Case const& c : cases) EXPECT_EQ(IsUTF16(B(c.bytes)), c.utf16) << c.bytes.size() << " bytes";
}

TEST(ByteStringsTest, UTF16Views) {
  std::u16string const units = u"A\u00e9\U0001F600";
  Bytes const bytes = Of16(units);
  UStringRef<UTF16> const view = MakeUTF16Ref(B(bytes));
  EXPECT_EQ(static_cast<void const*>(view.begin()), static_cast<void const*>(bytes.data()));
  EXPECT_EQ(std::u16string(view.begin(), view.end()), units);
  EXPECT_TRUE(MakeUTF16Ref(B(Bytes())).empty());

  // Units cannot be read where they stand at an odd address; the copy can be made.
  Bytes shifted(1);
  // One byte in front moves the units to an odd address, since the vector's storage itself starts
  // at an aligned one.
  shifted.insert(shifted.end(), bytes.begin(), bytes.end());
  UStringRef<Binary8Bit> const odd(shifted.data() + 1, shifted.data() + shifted.size());
  EXPECT_THROW(MakeUTF16Ref(odd), UnrepresentableBinaryStringU16);
  AutoUString<UTF16> const copy = ToUTF16(odd);
  EXPECT_EQ(std::u16string(copy.begin(), copy.end()), units);

  Bytes const lone = Of16(u"\xD800");
  EXPECT_THROW(MakeUTF16Ref(B(lone)), UnrepresentableBinaryStringU16);
  // Copying lifts only the demand for alignment; a lone surrogate is refused here as well.
  EXPECT_THROW(ToUTF16(B(lone)), UnrepresentableBinaryStringU16);

  std::u16string const text = u"x\u00e9";
  AutoUString<Binary8Bit> const raw = ToBinary8Bit(UStringRef<UTF16>(text.data(), text.data() + text.size()));
  // The units come out as their plain bytes in machine order, with no conversion to another
  // encoding.
  EXPECT_EQ(BytesOf(raw), Of16(text));
}

TEST(ByteStringsTest, ConvertFromUTF16) {
  struct Case {
    Bytes bytes;
    std::string utf8;
  } const cases[] = {
      {{}, ""},
      {{0x41, 0x00}, "A"},
      {Of16(u"\u00e9\u20ac"), "\xc3\xa9\xe2\x82\xac"},
      {Of16(u"\U0001F600"), "\xf0\x9f\x98\x80"},
  };
  for (Case const& c : cases) EXPECT_EQ(Text(ConvertFromUTF16(B(c.bytes))), c.utf8);

  std::u16string straddling(511, u'a');
  straddling += u"\U0001F600";
  // The pair becomes one four-byte sequence, 515 bytes in all, although its halves are read in
  // different chunks.
  EXPECT_EQ(Text(ConvertFromUTF16(B(Of16(straddling)))), std::string(511, 'a') + "\xf0\x9f\x98\x80");
}

TEST(ByteStringsTest, ConvertFromUTF16RefusesWhatIsNotUTF16) {
  // The vectors hold exactly these bytes, so a read past the last one would be caught.
  Bytes const refused[] = {Of16(u"\xD800"), Of16(u"A\xDC00"), {0x41, 0x00, 0x42}, {0x41}};
  for (Bytes const& bytes : refused) {
    try {
      ConvertFromUTF16(B(bytes));
      // Reached only when nothing was thrown, which makes a silent conversion a failure.
      ADD_FAILURE() << bytes.size() << " bytes converted";
    } catch (BinaryManipulationNotSupported const& e) {
      EXPECT_EQ(Text(e.uwhat()), "Operation not supported for Binary data.");
    }
  }
}

TEST(ByteStringsTest, LocalString) {
  // The zero in the middle shows that the length comes from the view and not from a search for a
  // terminator.
  Bytes const bytes{'a', 0, 0xe9};
  AutoNullTerminated<Local8Bit> const local = MakeBinaryLocalString(B(bytes));
  ASSERT_EQ(local.SizeInUnits(), 3u);
  EXPECT_EQ(std::memcmp(local.Get(), bytes.data(), 3), 0);
  // The terminator stands behind the three counted units and is not part of the size.
  EXPECT_EQ(local.Get()[3], '\0');
  EXPECT_EQ(MakeBinaryLocalString(B(Bytes())).Get()[0], '\0');
}

TEST(ByteStringsTest, Hexadecimal) {
  EXPECT_EQ(Text(MakeHexFromBinary8Bit(B({0x00, 0xab}))), "00ab");
  EXPECT_EQ(Text(MakeHexFromBinary8Bit(B({}))), "");
  // Digits are accepted in either case, even mixed within one byte, while the output above is
  // lower case.
  for (char const* hex : {"00ab", "00AB", "00aB"}) {
    EXPECT_EQ(BytesOf(MakeBinary8BitFromHex(UTF8Ref(hex))), Bytes({0x00, 0xab})) << hex;
  }
  EXPECT_TRUE(MakeBinary8BitFromHex(UTF8Ref("")).empty());

  Bytes all(256);
  // Covers every byte value, so each digit occurs in both the high and the low position; 256 bytes
  // give 512 digits.
  for (unsigned i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  AutoUString<UTF8> const hex = MakeHexFromBinary8Bit(B(all));
  EXPECT_EQ(hex.SizeInUnits(), 512u);
  EXPECT_EQ(BytesOf(MakeBinary8BitFromHex(hex)), all);

  // "0" and "abc" fail by their odd length. "00 1" has an even four characters and fails by its
  // space, and "0g" and "g0" put the bad digit in each position.
  for (char const* bad : {"0", "0g", "g0", "00 1", "0x", "abc"}) {
    try {
      MakeBinary8BitFromHex(UTF8Ref(bad));
      ADD_FAILURE() << bad;
    } catch (NotValidHEX const& e) {
      EXPECT_EQ(Text(e.uwhat()), "Input is not valid hexadecimal.") << bad;
    }
  }
}

TEST(ByteStringsTest, EndsWith) {
  Bytes const text{1, 2, 3};
  EXPECT_TRUE(EndsWith(B(text), B({2, 3})));
  EXPECT_TRUE(EndsWith(B(text), B({1, 2, 3})));
  // A suffix longer than the text must answer false before anything is compared, or the comparison
  // would start ahead of the text.
  EXPECT_FALSE(EndsWith(B(text), B({1, 2, 3, 4})));
  EXPECT_FALSE(EndsWith(B(text), B({1, 2})));
  EXPECT_TRUE(EndsWith(B(text), B({})));
  EXPECT_TRUE(EndsWith(B({}), B({})));
}

TEST(ByteStringsTest, FamilyOperationsAsOnText) {
  Bytes const text{'a', ',', 0xff, ',', ' ', 'b'};
  // The pieces are views into text, so text has to outlive them. With the third argument false
  // nothing is trimmed, and the last piece keeps its space.
  std::vector<UStringRef<Binary8Bit>> const pieces = Split(B(text), B({','}), false, false);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(Bytes(pieces[1].begin(), pieces[1].end()), Bytes({0xff}));
  EXPECT_EQ(Bytes(pieces[2].begin(), pieces[2].end()), Bytes({' ', 'b'}));

  // Unsigned byte order, a proper prefix first.
  EXPECT_TRUE(B({0x01}) < B({0xff}));
  EXPECT_TRUE(B({0x01}) < B({0x01, 0x00}));
  EXPECT_FALSE(B({0xff}) < B({0x01}));

  AutoUString<Binary8Bit> joined = B({0x00}) + B({0xff});
  joined += static_cast<unsigned char>(0x80);
  EXPECT_EQ(BytesOf(joined), Bytes({0x00, 0xff, 0x80}));
  try {
    // The string has three units, so index 3 is the first one out of range.
    joined[3];
    ADD_FAILURE();
  } catch (std::out_of_range const& e) {
    EXPECT_STREQ(e.what(), "operator[] range error");
  }
}

// Trimming presupposes text; bytes refuse it, also inside Split, before any piece is made.
TEST(ByteStringsTest, TrimmingIsRefused) {
  // Even the empty input and the one without whitespace are refused, so the outcome does not
  // depend on there being something to trim.
  for (Bytes const& bytes : {Bytes(), Bytes({' ', 'a', ' '}), Bytes({'a'})}) {
    EXPECT_THROW(TrimAsciiWhitespace(B(bytes)), BinaryManipulationNotSupported);
    EXPECT_THROW(Split(B(bytes), B({','}), true, false), BinaryManipulationNotSupported);
    EXPECT_THROW(Split(B(bytes), B({','}), true, true), BinaryManipulationNotSupported);
  }
}

}  // namespace

}  // namespace byte_strings_test
