/*
 * Checks the ASN.1 stream and value helpers against short hand-written encodings and against their
 * own output. Most inputs are byte lists, and refusals are matched by exception type, so data that
 * stops early (NoMoreData) is told apart from data that is malformed. The encoder's output is
 * gathered by Collector and then run through DecodeAll, so the two directions check each other as
 * well as the fixed bytes.
 */
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <string>
#include <vector>

#include "Core/Calendar.h"
#include "Core/Exceptions/Exceptions.h"
#include "Crypto/ASN1/ASN1Stream.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Files/FileErrors.h"

namespace {

std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> bytes;
  for (int v : values) bytes.push_back(static_cast<unsigned char>(v));
  return bytes;
}

class Collector : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // Only the bytes are reset here; ended keeps its value, so after a second run it says nothing
  // about that run.
  void Start() override { bytes.clear(); }
  void Receive(ConstData data) override { bytes.insert(bytes.end(), data.begin(), data.end()); }
  void ReceiveEnd() override { ended = true; }
  std::vector<unsigned char> bytes;
  bool ended = false;
};

// Reads through a seven-byte buffer on purpose: a longer chunk has to be carried over several
// reads, and a 2500-byte string takes at least 358 of them. A read may fill only part of the
// piece, so just its filled length is appended.
std::string DecodeAll(std::vector<unsigned char> const& encoded) {
  ConstDataReader source(ConstData(encoded.data(), encoded.size()));
  ASN1IndefiniteStringDecoder decoder;
  decoder(source);
  std::string out;
  while (!decoder.Finished()) {
    BufferOfSize<7> piece;
    decoder >> piece;
    out.append(reinterpret_cast<char const*>(piece.Start()), piece.FilledLength());
  }
  return out;
}

TEST(ASN1Length, ReadsDefiniteFormsAndRefusesOthers) {
  auto read = [](std::vector<unsigned char> const& bytes) {
    ConstDataReader reader(ConstData(bytes.data(), bytes.size()));
    return ReadASN1Length(reader);
  };
  EXPECT_EQ(read(Bytes({0x05})), 5u);
  // The low seven bits of the first byte count the length bytes that follow: 0x82 announces two,
  // and 0x01 0x00 gives 256.
  EXPECT_EQ(read(Bytes({0x82, 0x01, 0x00})), 256u);
  EXPECT_EQ(read(Bytes({0x84, 0x01, 0x02, 0x03, 0x04})), 0x01020304u);
  // 0x80 alone means an indefinite length, and 0x85 announces five length bytes; both are refused
  // here. The last case announces two bytes and has one, which counts as missing data.
  EXPECT_THROW(read(Bytes({0x80})), ASN1Decode_Failed);
  EXPECT_THROW(read(Bytes({0x85, 1, 1, 1, 1, 1})), ASN1Decode_Failed);
  EXPECT_THROW(read(Bytes({0x82, 0x01})), NoMoreData);
}

TEST(ASN1Element, AppendsOneWholeElementWithLongTag) {
  // 0x1F starts a multi-byte tag: 0x81 has its high bit set and continues it, 0x01 ends it. The
  // length 0x82 0x00 0x03 is 3, so the element is 3 + 3 + 3 = 9 bytes. The second read appends the
  // two bytes of 0x05 0x00 after it, making 11.
  auto const input = Bytes({0x1F, 0x81, 0x01, 0x82, 0x00, 0x03, 'a', 'b', 'c', 0x05, 0x00});
  ConstDataReader reader(ConstData(input.data(), input.size()));
  ExpandableBuffer<512> buffer;
  ReadASN1(reader, buffer);
  EXPECT_EQ(buffer.FilledLength(), 9u);
  EXPECT_FALSE(reader.Finished());
  ReadASN1(reader, buffer);
  EXPECT_EQ(buffer.FilledLength(), 11u);
}

TEST(ASN1Element, LengthBeyondTheDataEndsWithoutReservingIt) {
  // The header claims 0x7FFFFFFF content bytes but one follows. The buffer must grow with the data
  // that arrives, not with the claimed length, hence the capacity bound of 1 MiB.
  auto const input = Bytes({0x04, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 'a'});
  ConstDataReader reader(ConstData(input.data(), input.size()));
  ExpandableBuffer<512> buffer;
  EXPECT_THROW(ReadASN1(reader, buffer), NoMoreData);
  EXPECT_LT(buffer.Capacity(), 1u << 20);

  // Under a limit, the length alone is refused: no content byte is read.
  ConstDataReader limited(ConstData(input.data(), input.size()));
  ExpandableBuffer<512> small;
  EXPECT_THROW(ReadASN1(limited, small, 0x7FFFFFFE), ASN1ElementTooLong);
  EXPECT_EQ(limited.Remaining().size(), 1u);
  // The limit is inclusive and counts content without the header: a limit equal to the claimed
  // length passes the check, and the read then fails for lack of data.
  ConstDataReader exact(ConstData(input.data(), input.size()));
  EXPECT_THROW(ReadASN1(exact, small, 0x7FFFFFFF), NoMoreData);
}

TEST(ASN1IndefiniteString, DecodesChunksUntilEndOfContents) {
  // 0xA0 0x80 opens the string, each 0x04 chunk carries its own length, and 0x00 0x00 closes it.
  auto const encoded = Bytes({0xA0, 0x80, 0x04, 0x03, 'a', 'b', 'c', 0x04, 0x02, 'd', 'e', 0x00, 0x00});
  EXPECT_EQ(DecodeAll(encoded), "abcde");
  // An empty chunk is not the end.
  EXPECT_EQ(DecodeAll(Bytes({0xA0, 0x80, 0x04, 0x00, 0x04, 0x01, 'z', 0x00, 0x00})), "z");
}

TEST(ASN1IndefiniteString, RefusesOtherOpeningsAndHeaders) {
  // In turn: a wrong opening tag, a chunk that is not an octet string, an end marker whose second
  // byte is not zero, and a chunk announcing five bytes with one present.
  EXPECT_THROW(DecodeAll(Bytes({0x30, 0x80, 0x00, 0x00})), FormatError);
  EXPECT_THROW(DecodeAll(Bytes({0xA0, 0x80, 0x05, 0x00})), FormatError);
  EXPECT_THROW(DecodeAll(Bytes({0xA0, 0x80, 0x00, 0x01})), FormatError);
  EXPECT_THROW(DecodeAll(Bytes({0xA0, 0x80, 0x04, 0x05, 'a'})), NoMoreData);
}

TEST(ASN1IndefiniteString, EncoderWritesKilobyteChunksAndReadsBack) {
  Collector out;
  ASN1IndefiniteStringEncoder encoder;
  encoder(out);
  std::string const data(2500, 'x');
  encoder.Start();
  encoder.Receive(ConstData(std::string_view(data)));
  encoder.ReceiveEnd();
  ASSERT_TRUE(out.ended);
  // 2500 bytes split into 1024 + 1024 + 452. Each chunk has a four-byte header, and the opening
  // and the end marker take two bytes each, 2516 in all.
  ASSERT_EQ(out.bytes.size(), 2u + 3 * 4 + 2500 + 2);
  EXPECT_EQ(std::vector<unsigned char>(out.bytes.begin(), out.bytes.begin() + 6),
            Bytes({0xA0, 0x80, 0x04, 0x82, 0x04, 0x00}));
  // The third chunk starts after the opening and two chunks of 1028 bytes; its length 0x01C4 is
  // 452.
  EXPECT_EQ(
      std::vector<unsigned char>(out.bytes.begin() + 2 + 2 * 1028, out.bytes.begin() + 2 + 2 * 1028 + 4),
      Bytes({0x04, 0x82, 0x01, 0xC4}));
  EXPECT_EQ(std::vector<unsigned char>(out.bytes.end() - 2, out.bytes.end()), Bytes({0x00, 0x00}));
  EXPECT_EQ(DecodeAll(out.bytes), data);

  // The encoder can be started again, and Start has to reach the collector or the first run's
  // bytes would still be there. Without content no empty chunk is written.
  encoder.Start();
  encoder.ReceiveEnd();
  EXPECT_EQ(out.bytes, Bytes({0xA0, 0x80, 0x00, 0x00}));
}

// A refused case leaves the date fields at zero, since they are compared only when valid is set.
struct TimeCase {
  char const* text;
  int type;
  bool valid;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// GoogleTest finds this by argument-dependent lookup and shows the text for a case instead of its
// raw bytes.
void PrintTo(TimeCase const& c, std::ostream* os) { *os << c.text; }

class ASN1Time : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ASN1Time, ReadsOnlyCertificateForms) {
  TimeCase const& c = GetParam();
  AutoASN1UTCTime const time(ASN1_STRING_type_new(c.type));
  // ASN1_STRING_set stores the text without checking it, so malformed times get as far as the
  // reader; -1 makes it measure the text with strlen.
  ASN1_STRING_set(time.Get(), c.text, -1);
  if (!c.valid) {
    EXPECT_THROW(ReadASN1_TIME(time.Get()), InvalidASN1_TIME);
    return;
  }
  TimeObject const read = ReadASN1_TIME(time.Get());
  EXPECT_EQ(read.date.year, std::uint32_t(c.year));
  EXPECT_EQ(int(read.date.month), c.month);
  EXPECT_EQ(read.date.day, c.day);
  EXPECT_EQ(read.time.hour, c.hour);
  EXPECT_EQ(read.time.minute, c.minute);
  EXPECT_EQ(read.time.second, c.second);
}

// Two-digit years from 50 up belong to the 1900s and those below to the 2000s, so 49 gives 2049
// and 50 gives 1950. The refused ones lack seconds, name month 13, name 31 April, end in a digit
// instead of Z, or have a letter in the seconds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ASN1Time,
    ::testing::Values(TimeCase{"491231235959Z", V_ASN1_UTCTIME, true, 2049, 12, 31, 23, 59, 59},
                      TimeCase{"500101000000Z", V_ASN1_UTCTIME, true, 1950, 1, 1, 0, 0, 0},
                      TimeCase{"20500101000000Z", V_ASN1_GENERALIZEDTIME, true, 2050, 1, 1, 0, 0, 0},
                      TimeCase{"5001010000Z", V_ASN1_UTCTIME, false},
                      TimeCase{"501301000000Z", V_ASN1_UTCTIME, false},
                      TimeCase{"500431000000Z", V_ASN1_UTCTIME, false},
                      TimeCase{"5001010000001", V_ASN1_UTCTIME, false},
                      TimeCase{"50010100000aZ", V_ASN1_UTCTIME, false}));

TEST(ASN1TimeMaking, MadeTimeReadsBack) {
  TimeObject const when(DateRecord{2, Month::March, 2031}, TimeOfDay{4, 5, 6}, TimeZone());
  AutoASN1UTCTime const time = NewASN1UTCTime(when);
  EXPECT_TRUE(ReadASN1_TIME(time.Get()) == when);
}

TEST(ASN1Values, BitsIntegersAndOctets) {
  AutoASN1BitString const bits = NewASN1BitString();
  SetBit(bits.Get(), 9, true);
  EXPECT_TRUE(GetBit(bits.Get(), 9));
  EXPECT_FALSE(GetBit(bits.Get(), 8));
  AutoASN1Integer const integer = NewASN1Integer(-77);
  EXPECT_EQ(AsLong(integer.Get()), -77);
  // A null integer reads as 0, so the result alone does not tell it from a stored zero.
  EXPECT_EQ(AsLong(nullptr), 0);
  AutoASN1OctetString const octets = NewASN1OctetString("abc"_cd);
  // The duplicate must own its bytes: replacing the original's content leaves it at "abc".
  AutoASN1OctetString const copy = DuplicateASN1OctetString(octets.Get());
  SetOctetString(octets.Get(), "xy"_cd);
  EXPECT_EQ(AsConstData(octets.Get()), "xy"_cd);
  EXPECT_EQ(AsConstData(copy.Get()), "abc"_cd);
  EXPECT_THROW(DuplicateASN1OctetString(nullptr), DuplicateASN1OctetStringFailed);
}

}  // namespace
