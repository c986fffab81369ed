/*
 * Checks version vectors of up to 128 unsigned components: their comparisons, checksum and hash,
 * and their text, binary, SQLite and JSON forms. Trailing zeroes carry no meaning for equality or
 * for the written forms, so many cases pair a short vector with a zero-padded one. Relations run
 * on views of chosen length, since a whole ManyVersion has a fixed number of components and cannot
 * show the effect of length. Reading tests start from targets that already hold numbers, which
 * exposes components left over from before.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/DataReader.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONWriter.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersionBinder.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersionJSON.h"
#include "Strings/TextReceivers.h"

namespace {

// Registered during static initialization, so GoogleTest runs SetUp once before the first test.
// GoogleTest also takes ownership of the object and deletes it.
class OpenSSLInitialized : public ::testing::Environment {
 public:
  void SetUp() override { InitializeOpenSSL(kFIPSOff, false); }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OpenSSLInitialized);

// A view of exactly the listed components, as callers cut them from longer arrays.
struct View {
  View(std::initializer_list<std::uint32_t> c) : components(c) {}
  // Implicit, so that a View can be passed wherever a reference is expected. The result points
  // into the vector and is valid only while the View lives; a temporary View lasts until the end
  // of the full expression.
  operator ConstManyVersionRef() const {  // NOLINT
    return ConstManyVersionRef(components.data(), components.data() + components.size());
  }
  std::vector<std::uint32_t> components;
};

std::string Text(ConstManyVersionRef v) {
  ManyVersionText const text = ManyVersionToText(v);
  return std::string(text.c_str(), text.size());
}

std::string Record(ConstManyVersionRef v) {
  std::string bytes;
  StringReceiver receiver(bytes);
  DataSerialize(receiver, v);
  return bytes;
}

// Borrows the bytes without copying, so the string must outlive every use of the result, including
// a reader built on it.
ConstData Bytes(std::string const& s) {
  auto const* p = reinterpret_cast<unsigned char const*>(s.data());
  return ConstData(p, p + s.size());
}

// Holds the expected answers for a against b in that order; the relations are not symmetric, so
// swapping the views may change them.
struct RelationCase {
  char const* name;
  View a;
  View b;
  bool equal;
  bool lessOrEqual;
  bool dominates;
  bool strictlyDominates;
};

void PrintTo(RelationCase const& c, std::ostream* os) { *os << c.name; }

class ManyVersionRelationTest : public testing::TestWithParam<RelationCase> {};

TEST_P(ManyVersionRelationTest, ComparesUnderZeroPadding) {
  RelationCase const& c = GetParam();
  EXPECT_EQ(c.a == c.b, c.equal);
  EXPECT_EQ(c.a <= c.b, c.lessOrEqual);
  EXPECT_EQ(Dominates(c.a, c.b), c.dominates);
  EXPECT_EQ(StrictlyDominates(c.a, c.b), c.strictlyDominates);
}

// The order "<=" is decided by the first difference, so {1, 3} is greater than {1, 2, 9}.
// Dominance needs every component to be at least as great: {2, 5} against {1, 9} fails at 5 < 9
// although it is the greater in order. Length matters to StrictlyDominates alone: {1, 2, 0} equals
// {1, 2} and still strictly dominates it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManyVersionRelationTest,
    testing::Values(RelationCase{"TrailingZeroes", {1, 2}, {1, 2, 0, 0}, true, true, true, false},
                    RelationCase{"ShorterFirst", {1, 2}, {1, 10}, false, true, false, false},
                    RelationCase{"PaddedTail", {1, 2}, {1, 2, 0, 1}, false, true, false, false},
                    RelationCase{"GreaterEarlier", {1, 3}, {1, 2, 9}, false, false, false, false},
                    RelationCase{"ZeroTailOfLeft", {1, 2, 0}, {1, 2}, true, true, true, true},
                    RelationCase{"AllAhead", {2, 9}, {1, 5}, false, false, true, true},
                    RelationCase{"OneBehind", {2, 5}, {1, 9}, false, false, false, false},
                    RelationCase{"Itself", {2, 5}, {2, 5}, true, true, true, false},
                    RelationCase{"AheadAtEnd", {2, 6}, {2, 5}, false, false, true, true},
                    RelationCase{"LongerAhead", {2, 5, 1}, {2, 5}, false, false, true, true},
                    RelationCase{"EmptyNeverAhead", {}, {}, true, true, true, false},
                    RelationCase{"BehindLater", {3, 1}, {2, 5}, false, false, false, false},
                    RelationCase{"RightLongerNonZero", {2, 6}, {2, 5, 1}, false, false, false, false}));

// Both arrays have the full number of components whatever the initializer lists, so the difference
// in length that counts for views cannot arise here.
TEST(ManyVersionTest, WholeArraysOfEqualVersionsDoNotStrictlyDominate) {
  ManyVersion const a{2, 5, 0};
  ManyVersion const b{2, 5};
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(StrictlyDominates(a, b));
  EXPECT_FALSE(StrictlyDominates(b, a));
}

// The shorter side is padded with zeroes, giving max(1,2), max(7,3) and max(0,4). Both argument
// orders are tried because either side may be the longer one.
TEST(ManyVersionTest, SupTakesTheGreaterComponent) {
  EXPECT_TRUE(Sup(View{1, 7}, View{2, 3, 4}) == View({2, 7, 4}));
  EXPECT_TRUE(Sup(View{2, 3, 4}, View{1, 7}) == View({2, 7, 4}));
}

// The plain numbers decide only when both lists are empty. With {1} and {1, 0} the numbers 3 and 4
// are ignored, and an empty list never matches a non-zero one even if the numbers agree.
TEST(ManyVersionTest, SameVersionsFallsBackToThePlainNumbers) {
  EXPECT_TRUE(SameVersions(3, View{}, 3, View{}));
  EXPECT_FALSE(SameVersions(3, View{}, 4, View{}));
  EXPECT_TRUE(SameVersions(3, View{1}, 4, View{1, 0}));
  EXPECT_FALSE(SameVersions(3, View{}, 3, View{1}));
}

// The literal pins the checksum, because values already stored must keep matching. Trailing zeroes
// have to be left out of it, or equal versions would have different checksums.
TEST(ManyVersionTest, ChecksumMatchesTheStoredFormat) {
  EXPECT_EQ(CRC(View{1, 2}), 0x7140B0B5u);
  EXPECT_EQ(CRC(View{1, 2, 0, 0}), 0x7140B0B5u);
  EXPECT_EQ(CRC(ManyVersion()), 0u);
}

TEST(ManyVersionTest, TextDropsTrailingZeroes) {
  EXPECT_EQ(Text(View{1, 2, 0, 0}), "1,2");
  // Leading zeroes stay, since a component is identified by its position.
  EXPECT_EQ(Text(View{0, 0, 7}), "0,0,7");
  EXPECT_EQ(Text(ManyVersion()), "");
  ManyVersion largest;
  // 128 components of ten digits with 127 commas between them make 1,407 characters, the longest
  // text possible, which must fill the capacity exactly.
  for (std::uint32_t& c : largest) c = 4294967295u;
  EXPECT_EQ(Text(largest).size(), ManyVersionText::Capacity());
}

TEST(ManyVersionTest, SHA1IsTakenOverTheText) {
  // Because the text drops trailing zeroes, {1, 2, 0} is hashed as "1,2" and equal versions share
  // one hash.
  EXPECT_EQ(ManyVersionToSHA1(View{1, 2, 0}), "2219fecb861ae82ba2706e49a065c8d155e9f2a6");
  EXPECT_EQ(ManyVersionToSHA1(ManyVersion()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

struct ReadCase {
  char const* name;
  std::string text;
  View expected;
};

void PrintTo(ReadCase const& c, std::ostream* os) { *os << c.name; }

class ManyVersionTextTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ManyVersionTextTest, ReadsUpToTheFirstOtherByte) {
  ReadCase const& c = GetParam();
  ManyVersion const read = TextToManyVersion(Bytes(c.text));
  EXPECT_TRUE(read == c.expected) << Text(read);
  // Fed a byte at a time, the text reads the same.
  ManyVersion pieces{9, 9, 9};
  ManyVersionMaker maker;
  DataReceiver& receiver = maker(pieces);
  receiver.Start();
  // Numbers are split across calls here, so the receiver has to carry an unfinished number from
  // one call to the next. The last number has no comma after it and is completed by ReceiveEnd.
  for (char ch : c.text) receiver.Receive(Bytes(std::string(1, ch)));
  receiver.ReceiveEnd();
  EXPECT_TRUE(pieces == c.expected) << Text(pieces);
}

// Spaces around numbers are skipped and an empty item adds no component, so "1,,2" gives two. A
// dot or a letter ends the reading and keeps what came before. Too great a number becomes
// 4294967295 and reading goes on with the next one, even when the digits exceed 128 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManyVersionTextTest,
    testing::Values(ReadCase{"Plain", "1,2,3", {1, 2, 3}}, ReadCase{"Spaces", "7, 8 ,9", {7, 8, 9}},
                    ReadCase{"Dotted", "1.2.3", {1}}, ReadCase{"Empty", "", {}},
                    ReadCase{"StopsAtLetter", "4,x,5", {4}}, ReadCase{"EmptyItems", "1,,2", {1, 2}},
                    ReadCase{"LargestComponent", "4294967295", {4294967295u}},
                    ReadCase{"Saturates", "4294967296,1", {4294967295u, 1}},
                    ReadCase{"SaturatesBeyond128Bits", "1" + std::string(60, '0') + ",2", {4294967295u, 2}}));

// The 129th number must be neither stored nor written over the last component, which keeps 128.
TEST(ManyVersionTest, NumbersPastTheLastComponentAreDropped) {
  std::string text;
  for (int i = 1; i <= 129; ++i) text += std::to_string(i) + ",";
  ManyVersion const read = TextToManyVersion(Bytes(text));
  EXPECT_EQ(read[127], 128u);
  EXPECT_EQ(Text(read).find("129"), std::string::npos);
}

TEST(ManyVersionTest, RecordHoldsTheSignificantComponents) {
  // One count byte is followed by four bytes per component, lowest byte first: 1 + 2 * 4 = 9
  // bytes. The explicit length is needed because the literal contains zero bytes.
  EXPECT_EQ(Record(View{1, 2, 0}), std::string("\x02\x01\x00\x00\x00\x02\x00\x00\x00", 9));
  EXPECT_EQ(Record(ManyVersion()), std::string("\x00", 1));
  ManyVersion read{5, 5, 5};
  std::string const record = Record(View{1, 2, 0});
  ConstDataReader reader(Bytes(record));
  DataSerialize(reader, read);
  EXPECT_TRUE(read == View({1, 2}));
  EXPECT_EQ(read[2], 0u);
}

TEST(ManyVersionTest, RecordReadingRefusesWhatDoesNotFit) {
  ManyVersion read{5};
  // The count byte says 129 and all 129 components follow, so the refusal comes from the count and
  // not from missing data.
  std::string const tooMany = "\x81" + std::string(129 * 4, '\x01');
  ConstDataReader overflowing(Bytes(tooMany));
  EXPECT_THROW(DataSerialize(overflowing, read), RequiredValueWouldOverflow);
  // Announces two components but ends after the first byte of the second.
  std::string const cut("\x02\x01\x00\x00\x00\x02", 6);
  ConstDataReader short_(Bytes(cut));
  EXPECT_ANY_THROW(DataSerialize(short_, read));
  // After both failures the target still holds its old value, so reading must not touch it before
  // the whole record has been accepted.
  EXPECT_TRUE(read == View({5}));
}

TEST(ManyVersionTest, RecordWritingRefusesAComponentPastTheLast) {
  std::vector<std::uint32_t> long_(129, 0);
  // Being non-zero, the component in position 129 cannot be dropped as a trailing zero.
  long_.back() = 1;
  std::string bytes;
  StringReceiver receiver(bytes);
  EXPECT_THROW(DataSerialize(receiver, ConstManyVersionRef(long_.data(), long_.data() + long_.size())),
               RequiredValueWouldOverflow);
}

TEST(ManyVersionTest, SQLiteColumnHoldsTheRecord) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  sqlite3_stmt* rawStatement = nullptr;
  // Both "?" and "?1" refer to parameter 1, so a single binding returns the raw record in column 0
  // and its hexadecimal form in column 1.
  ASSERT_EQ(sqlite3_prepare_v2(raw, "select ?, hex(?1)", -1, &rawStatement, nullptr), SQLITE_OK);
  // Declared after the connection and therefore destroyed before it; sqlite3_close refuses to
  // close while a statement is still open.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement, &sqlite3_finalize);
  // The bound ManyVersion is a temporary that is gone before the step below, so the binding cannot
  // go on pointing into it.
  SQLite::Binder<ManyVersion>::Bind(rawStatement, 1, ManyVersion{1, 2});
  ASSERT_EQ(sqlite3_step(rawStatement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<char const*>(sqlite3_column_text(rawStatement, 1)), "020100000002000000");
  ManyVersion read{9, 9, 9};
  SQLite::Binder<ManyVersion>::Column(rawStatement, 0, read);
  EXPECT_TRUE(read == View({1, 2}));
}

TEST(ManyVersionTest, JSONHoldsTheText) {
  UStringBuilder<UTF8> builder;
  JSONWriter writer(builder);
  writer.BeginDocument();
  // The value is written as one JSON string and not as an array, and it is read by the same rules
  // as plain text, spaces included.
  JSONSerialize(writer, ManyVersion{3, 0, 4});
  writer.EndDocument();
  EXPECT_EQ(AsStringView(builder.Ref()), "\"3,0,4\"");
  ManyVersion read;
  JSONSerialize(ParseJSONToTree(UTF8Ref("\"7, 8\"")), read);
  EXPECT_TRUE(read == View({7, 8}));
}

}  // namespace
