/*
 * Converts security identifiers between their text form and the binary record, and compares
 * records. Helpers copy each record into a byte vector, so that tests can check its layout, damage
 * single bytes and pass it back. Text without a matching record gives an empty result, whereas a
 * malformed record makes the conversion to text throw with a message describing it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Strings/SecurityIdentifier/SecurityIdentifierText.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Record(UStringRef<UTF8> const& text) {
  SizedAutoArray<unsigned char> const record = ZNConvertStringSidToSid(text);
  return Bytes(record.begin(), record.end());
}
Bytes Record(std::string_view text) { return Record(UTF8Ref(text)); }

// The vector must outlive the use of the result; a temporary passed in by a test lives until the
// end of the full expression, which covers the call.
ConstData D(Bytes const& bytes) { return ConstData(bytes.data(), bytes.data() + bytes.size()); }

std::string Text(Bytes const& record) {
  return std::string(AsStringView(ZNConvertSidToStringSid(D(record)).Ref()));
}

// Returns "no error" when nothing is thrown, so a missing exception shows up as a text mismatch.
// It also checks that both forms of the message agree.
std::string Message(Bytes const& record) {
  try {
    ZNConvertSidToStringSid(D(record));
  } catch (SIDConversionError const& e) {
    EXPECT_EQ(std::string(e.what()), std::string(AsStringView(e.uwhat())));
    return e.what();
  }
  return "no error";
}

TEST(SecurityIdentifierTextTest, TextRoundTrips) {
  for (char const* text : {"S-1-5-21-7-8-9-512", "S-1-5-18", "S-1-5-32-544", "S-2-4294967295-4294967295"}) {
    EXPECT_EQ(Text(Record(text)), text);
  }
  // Eight bytes of header and an eight-byte slot for each of the five sub-authorities 21, 7, 8, 9
  // and 512 make 48.
  EXPECT_EQ(Record("S-1-5-21-7-8-9-512").size(), 8u + 8 * 5);
}

TEST(SecurityIdentifierTextTest, RecordLayout) {
  // Revision, count, six authority bytes with the highest first, then the sub-authority 18 with
  // the lowest byte first.
  Bytes const expected = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Record("S-1-5-18"), expected);
  // 16909060 is 0x01020304 and 258 is 0x0102, so the distinct bytes reveal the opposite byte
  // orders of the two fields.
  Bytes const big = Record("S-1-16909060-258");
  EXPECT_EQ(Bytes(big.begin() + 4, big.end()), (Bytes{1, 2, 3, 4, 2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(SecurityIdentifierTextTest, ShapesWithoutARecord) {
  // The last text has 16 sub-authorities, one more than a record can hold; 15 still work below.
  for (char const* text : {"", "S-1", "S-1-", "S-1-5", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
    EXPECT_TRUE(Record(text).empty()) << text;
  }
  EXPECT_EQ(Record("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15").size(), 8u + 8 * 15);
  // A trailing hyphen gives one sub-authority 0.
  EXPECT_EQ(Text(Record("S-1-5-")), "S-1-5-0");
}

TEST(SecurityIdentifierTextTest, Equality) {
  Bytes const a = Record("S-1-5-21-7-8-9-512");
  EXPECT_TRUE(ZNEqualSid(D(a), D(Record("S-1-5-21-7-8-9-512"))));
  EXPECT_FALSE(ZNEqualSid(D(a), D(Record("S-1-5-21-7-8-9-513"))));
  EXPECT_FALSE(ZNEqualSid(D(a), ConstData()));
  EXPECT_FALSE(EqualSid(ConstData(), ConstData()));
  // The high authority bytes are printed as if zero, but compared.
  Bytes high = a;
  // Index 2 is the highest of the six authority bytes, which follow revision and count.
  high[2] = 1;
  EXPECT_EQ(Text(high), "S-1-5-21-7-8-9-512");
  EXPECT_FALSE(ZNEqualSid(D(a), D(high)));
  // A record cut short is never equal, not even to itself.
  Bytes const cut(a.begin(), a.end() - 1);
  EXPECT_FALSE(ZNEqualSid(D(cut), D(cut)));
}

TEST(SecurityIdentifierTextTest, BadRecordsAreRefusedWithTheirBytes) {
  Bytes revision3 = Record("S-1-5-18");
  revision3[0] = 3;
  EXPECT_EQ(Message(revision3),
            "BAD SID - Revision: %03 SubAuthorityCount: %01 IdentifierAuthority: %00%00%00%00%00%05");
  // The record is long enough for its 16 slots, so the refusal comes from the count and not from
  // the length. The message shows bytes in hex, hence "%10".
  Bytes count16(8 + 8 * 16, 0);
  count16[0] = 1;
  count16[1] = 16;
  EXPECT_EQ(Message(count16),
            "BAD SID - Revision: %01 SubAuthorityCount: %10 IdentifierAuthority: %00%00%00%00%00%00");
  // Two sub-authorities need 8 + 2 * 8 = 24 bytes, but there is room for one.
  Bytes const shortSlots = {1, 2, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Message(shortSlots),
            "BAD SID - Record too short: 16 bytes for 2 sub-authorities (24 bytes needed)");
  EXPECT_EQ(Message(Bytes{1, 1, 0}),
            "BAD SID - Record too short: 3 bytes for 1 sub-authorities (16 bytes needed)");
  // Without a count byte no needed size can be worked out, so the message gives just the actual
  // one.
  EXPECT_EQ(Message(Bytes{}), "BAD SID - Record too short: 0 bytes");
  EXPECT_EQ(ConvertSidToStringSid(D(Record("S-1-5-18"))).SizeInUnits(), 8u);
}

}  // namespace
