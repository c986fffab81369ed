/*
 * Checks percent-encoding and decoding through the character sets, the streaming URLEncoder and
 * URLDecoder, the whole-text functions and URLEncodedData. The streaming objects move bytes from
 * an input buffer to an output buffer and keep unfinished work between calls. Flushed tells
 * whether something is still held, and Flush writes it out. Escapes are written in lowercase hex
 * and read in either case, and a malformed escape is decoded to itself without an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "Network/URL/URLEncoding.h"
#include "URLTestText.h"
#include "tests/CaseText.h"

namespace url_encoding_test {

using url_test::Encoded;
using url_test::Str;
using url_test::U;

namespace {

std::string Members(ByteSet const& set) {
  std::string members;
  // The counter is wider than a byte, since an unsigned char would never reach 256 and the loop
  // would not end. Members come out in byte order, so the expected strings are in ASCII order too.
  for (unsigned c = 0; c < 256; ++c) {
    if (set.Contains(static_cast<unsigned char>(c))) members += static_cast<char>(c);
  }
  return members;
}

TEST(URLEncoderTest, SetsHoldTheirMembers) {
  std::string const alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Cuts the digits, capitals and small letters out of alnum, because "_" lies between the
  // capitals and the small letters in ASCII.
  EXPECT_EQ(Members(URLEncoder::Unreserved()),
            "-." + alnum.substr(0, 10) + alnum.substr(10, 26) + "_" + alnum.substr(36) + "~");
  EXPECT_EQ(Members(URLEncoder::SubDelims()), "!$&'()*+,;=");
  EXPECT_EQ(Members(URLEncoder::GenDelims()), "#/:?@[]");
  EXPECT_EQ(URLEncoder::Reserved(), URLEncoder::GenDelims() | URLEncoder::SubDelims());
  // Taking away the sets already checked leaves what this one adds. The "%" among it is why text
  // that is already escaped passes through unchanged.
  ByteSet extra = URLEncoder::PChar() - URLEncoder::Unreserved() - URLEncoder::SubDelims();
  EXPECT_EQ(Members(extra), "%:@");
  EXPECT_EQ(Members(URLEncoder::Query() - URLEncoder::PChar()), "/?");
  EXPECT_EQ(URLEncoder::Fragment(), URLEncoder::Query());
  EXPECT_EQ(Members(URLEncoder::PChar() - URLEncoder::SegmentNc()), ":");
  EXPECT_EQ(Members(URLEncoder::Regname() - URLEncoder::Unreserved() - URLEncoder::SubDelims()), "%");
  EXPECT_EQ(Members(URLEncoder::UserInfo() - URLEncoder::Unreserved() - URLEncoder::SubDelims()), "%:");
  ByteSet const plain = URLEncoder::PlainTextNoPercent();
  // Printable ASCII runs from 0x20 to 0x7e, which is 95 characters, and "%" is left out.
  EXPECT_EQ(Members(plain).size(), 94u);
  EXPECT_FALSE(plain.Contains('%'));
  EXPECT_FALSE(plain.Contains(0x7F));
  EXPECT_TRUE(plain.Contains(' '));
}

struct EncodeCase {
  char const* text;
  // A function and not a set: it is called in the test body, so building the table needs no set to
  // exist yet.
  ByteSet const& (*set)();
  char const* encoded;
};

void PrintTo(EncodeCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class URLEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(URLEncodeTest, EncodesOutsideTheSet) {
  EncodeCase const& c = GetParam();
  std::string const text = c.text;
  EXPECT_EQ(Str(URLEncodeBytes(ConstData(text), c.set()).Ref()), c.encoded);
  // The length is worked out without encoding and must be exact: "a b/c" has 5 bytes and becomes
  // 9, as each of its two escapes adds 2.
  EXPECT_EQ(URLEncoder::EncodedLength(U(text), c.set()), std::string(c.encoded).size());
}

// "x%41" stays as it is under the sets that contain "%", but under Unreserved the percent sign
// itself is escaped and gives "x%2541".
INSTANTIATE_TEST_SUITE_P(Table, URLEncodeTest,
                         ::testing::Values(EncodeCase{"", &URLEncoder::Unreserved, ""},
                                           EncodeCase{"a b/c", &URLEncoder::Unreserved, "a%20b%2fc"},
                                           EncodeCase{"\xc3\xa9\x7f", &URLEncoder::Unreserved, "%c3%a9%7f"},
                                           EncodeCase{"x%41", &URLEncoder::PChar, "x%41"},
                                           EncodeCase{"x%41", &URLEncoder::Query, "x%41"},
                                           EncodeCase{"x%41", &URLEncoder::UserInfo, "x%41"},
                                           EncodeCase{"x%41", &URLEncoder::Regname, "x%41"},
                                           EncodeCase{"x%41", &URLEncoder::Unreserved, "x%2541"},
                                           EncodeCase{"a:b/c?d#e", &URLEncoder::SegmentNc,
                                                      "a%3ab%2fc%3fd%23e"},
                                           EncodeCase{"a:b/c?d#e", &URLEncoder::Query, "a:b/c?d%23e"}));

// The same escape, written through an output of one byte per call.
TEST(URLEncoderTest, AnEscapeSpansCallsWhenTheOutputIsFull) {
  URLEncoder encoder(URLEncoder::Unreserved());
  std::string const text = "a /";
  ConstBuffer input{ConstData(text)};
  std::string out;
  unsigned char byte;
  // Goes on after the input has ended while digits are still held. The bound of 20 calls ends the
  // test if the encoder makes no progress.
  for (int i = 0; i < 20 && (!input.AtEnd() || !encoder.Flushed()); ++i) {
    Buffer one(Data(&byte, &byte + 1));
    encoder(input, one);
    if (one.FilledLength() == 1) out += static_cast<char>(byte);
    // At this point the "%" is out and the digits "20" have to wait in the encoder for the next
    // calls.
    if (out == "a%") {
      EXPECT_FALSE(encoder.Flushed());
    }
  }
  EXPECT_EQ(out, "a%20%2f");

  // Flush writes the pending digits as far as there is room.
  URLEncoder flushed(URLEncoder::Unreserved());
  ConstBuffer one{ConstData(std::string_view(" "))};
  // Room for one byte takes only the "%", which leaves both digits for Flush.
  Buffer room(Data(&byte, &byte + 1));
  flushed(one, room);
  EXPECT_FALSE(flushed.Flushed());
  unsigned char rest[2];
  Buffer tail(Data(rest, rest + 2));
  flushed.Flush(tail);
  EXPECT_TRUE(flushed.Flushed());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 2), "20");
}

TEST(URLEncoderTest, IsEncoded) {
  // Only membership in the set is checked, or "%" followed by digits: the escape "%2" is
  // incomplete and still passes.
  EXPECT_TRUE(URLEncoder::IsEncoded(U("a%2"), URLEncoder::Unreserved()));
  EXPECT_TRUE(URLEncoder::IsEncoded(U(""), URLEncoder::Unreserved()));
  EXPECT_FALSE(URLEncoder::IsEncoded(U("a b"), URLEncoder::Unreserved()));
  EXPECT_FALSE(URLEncoder::IsEncoded(U("a/b"), URLEncoder::PChar()));
}

struct DecodeCase {
  char const* text;
  char const* decoded;
};

void PrintTo(DecodeCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.text); }

class URLDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Whole, then byte by byte into an output of one byte: both give the same.
TEST_P(URLDecodeTest, DecodesEscapesAndCopiesTheRest) {
  DecodeCase const& c = GetParam();
  std::string const text = c.text;
  EXPECT_EQ(Str(URLDecodeBytes(ConstData(text)).Ref()), c.decoded);

  URLDecoder decoder;
  std::string out;
  unsigned char byte;
  for (char ch : text) {
    ConstBuffer input(ConstData(reinterpret_cast<unsigned char const*>(&ch), 1));
    // Repeats for the same byte, because the decoder may first have to write out what it holds: at
    // the "g" of "%4g" it still has "%4".
    while (!input.AtEnd()) {
      Buffer one(Data(&byte, &byte + 1));
      decoder(input, one);
      if (one.FilledLength()) out += static_cast<char>(byte);
    }
  }
  // A text that ends in "%4" leaves bytes in the decoder that only Flush brings out, one per call
  // here. The bound keeps a decoder that never finishes from hanging the test.
  for (int i = 0; i < 4 && !decoder.Flushed(); ++i) {
    Buffer one(Data(&byte, &byte + 1));
    decoder.Flush(one);
    if (one.FilledLength()) out += static_cast<char>(byte);
  }
  EXPECT_TRUE(decoder.Flushed());
  EXPECT_EQ(out, c.decoded);
}

// A "%" without two hex digits after it is copied, and the byte that broke it off may start a new
// escape: "%4%41" gives "%4A". A "+" stays a plus, unlike in form data.
INSTANTIATE_TEST_SUITE_P(Table, URLDecodeTest,
                         ::testing::Values(DecodeCase{"", ""}, DecodeCase{"a%20b%2F%2f", "a b//"},
                                           DecodeCase{"100%", "100%"}, DecodeCase{"%zz", "%zz"},
                                           DecodeCase{"%%41", "%A"}, DecodeCase{"%4", "%4"},
                                           DecodeCase{"%4g", "%4g"}, DecodeCase{"%4%41", "%4A"},
                                           DecodeCase{"a+b", "a+b"}, DecodeCase{"%c3%A9", "\xc3\xa9"}));

// A decoder given "%4" decides only when the next byte arrives.
TEST(URLDecoderTest, WaitsForTheByteAfterAnEscapeStart) {
  URLDecoder decoder;
  unsigned char out[4];
  Buffer output(Data(out, out + 4));
  ConstBuffer first{ConstData(std::string_view("%4"))};
  decoder(first, output);
  // Nothing may be written yet: "%4" can still become an escape or turn out to be plain text.
  EXPECT_EQ(output.FilledLength(), 0u);
  EXPECT_FALSE(decoder.Flushed());
  ConstBuffer second{ConstData(std::string_view("1"))};
  decoder(second, output);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), output.FilledLength()), "A");
}

TEST(URLEncodedDataTest, RefusesBytesBeyondAscii) {
  std::string const text = "a\xc3\xa9";
  EXPECT_THROW(URLEncodedData(ConstData(text)), URLEncodedDataNonAscii);
}

TEST(URLEncodedDataTest, ComparesDecoded) {
  // Both sides are decoded before comparing, so "%2f" equals "/". "%4" equals "%254" because the
  // first is no complete escape and the second decodes to the same two characters. A text that is
  // only the start of the other is not equal.
  struct Case {
    char const* a;
    char const* b;
    bool equal;
  } const cases[] = {
      {"%41", "A", true},   {"%2F", "%2f", true}, {"%2f", "/", true},     {"%4", "%254", true},
      {"", "", true},       {"a", "", false},     {"%41", "%41x", false}, {"ab", "ba", false},
      {"%%41", "%A", true}, {"%", "%25", true},
  };
  for (auto const& c : cases) EXPECT_EQ(Encoded(c.a) == Encoded(c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(URLEncodedDataTest, DecodesIntoABuffer) {
  unsigned char out[8];
  Buffer output(Data(out, out + 8));
  // Returns the end of what was written: "a", a space, "%" and "4" make four bytes. The unfinished
  // escape at the end is written out as well.
  EXPECT_EQ(Encoded("a%20%4").DecodeInto(output), out + 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "a %4");
  // What does not fit is dropped.
  Buffer small(Data(out, out + 2));
  EXPECT_EQ(Encoded("abc").DecodeInto(small), out + 2);
}

TEST(URLEncodedDataTest, DecodesFromANamedCharacterSet) {
  // The escaped byte is read in the named character set, where 0xe9 is "é", and the result is
  // UTF-8. Without a name, as below, the bytes are taken as UTF-8 already.
  EXPECT_EQ(Str(Encoded("caf%e9").DecodedUTextWithEncoding(IANANamedTextEncoding("windows-1252")).Ref()),
            "caf\xc3\xa9");
  EXPECT_EQ(Str(Encoded("caf%C3%A9").DecodedUText().Ref()), "caf\xc3\xa9");
}

}  // namespace

}  // namespace url_encoding_test
