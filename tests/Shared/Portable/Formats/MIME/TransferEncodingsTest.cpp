/*
 * Checks the encoders and decoders for Base64, quoted-printable, Q and percent text, and the
 * selectors that pick one by name. Most tests connect a converter to a receiver, feed it text, and
 * compare what arrived, either as one string or as the events in an EventLog. A log keeps adding
 * events, so every run needs a new or cleared one. Many inputs are also handed over in small
 * pieces, because a converter has to carry an unfinished group or escape into the next call.
 */
#include <gtest/gtest.h>

#include "EventLog.h"
#include "Formats/MIME/TransferEncodings.h"

namespace transfer_encodings_test {

using namespace mime_test;
using Events = std::vector<std::string>;

namespace {

std::string AsString(std::vector<unsigned char> const& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(Base64Encode(Bytes("abc")), "YWJj");
  // Two bytes are 16 bits: with two zero bits added they fill three digits, and one = completes
  // the group of four. A single byte, 0x61, splits into 011000 and 010000, the digits Y and Q, and
  // needs two.
  EXPECT_EQ(Base64Encode(Bytes("ab")), "YWI=");
  EXPECT_EQ(Base64Encode(Bytes("a")), "YQ==");
  EXPECT_EQ(Base64Encode(Bytes("")), "");
}

TEST(Base64, DecodingSkipsEverythingOutsideTheAlphabet) {
  EXPECT_EQ(AsString(Base64Decode(Bytes("YWJj"))), "abc");
  // The = in the middle is skipped like the blank and the break and does not end the data, so the
  // digits YWJj remain.
  EXPECT_EQ(AsString(Base64Decode(Bytes("Y W\r\nJ=j="))), "abc");
  EXPECT_EQ(AsString(Base64Decode(Bytes("YWI"))), "ab");
  EXPECT_TRUE(Base64Decoder::TableIsCorrect());
}

TEST(Base64, RoundTripsEveryByteValueCutAnywhere) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(AsString(Base64Decode(Bytes(Base64Encode(Bytes(all))))), all);
  // The encoder and decoder as filters with tiny output room still give the whole result.
  Base64Encoder encoder;
  std::string encoded;
  ConstBuffer input(Bytes(all));
  while (!input.AtEnd()) {
    // Three bytes of room are fewer than the four characters of one group, so the encoder must
    // carry the rest over to its next call.
    unsigned char room[3];
    Buffer output(Data(room, room + 3));
    encoder(input, output);
    encoded += Text(output.Filled());
  }
  // Of 256 bytes one is left after the last full group of three. Only Flush can tell that no more
  // follow and write it as two digits and two =.
  unsigned char tail[4];
  Buffer output(Data(tail, tail + 4));
  encoder.Flush(output);
  encoded += Text(output.Filled());
  EXPECT_EQ(encoded, Base64Encode(Bytes(all)));
}

TEST(Base64, DecoderRefusesAnOutputWithNoRoom) {
  Base64Decoder decoder;
  ConstBuffer input(Bytes("YWJj"));
  Buffer full;
  EXPECT_THROW(decoder(input, full), DataOverflow);
}

TEST(Base64, UrlFormUsesHyphenAndUnderscoreWithoutPadding) {
  std::string const text = "\xfb\xff\xbf?";
  // The first three bytes give the digits 62, 63, 62, 63, so both characters that differ between
  // the two alphabets appear. The last byte, 0x3F, brings in the padding.
  EXPECT_EQ(Base64Encode(Bytes(text)), "+/+/Pw==");
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  auto const url = Base64UrlEncode(UStringRef<UTF8>(begin, begin + text.size()));
  EXPECT_EQ(Text(ConstData(UStringRef<UTF8>(url))), "-_-_Pw");
  EXPECT_EQ(AsString(Base64UrlDecode(Bytes("-_-_Pw"))), text);
}

Events EncodeLines(std::string const& data) {
  EventLog log;
  LoggingLines lines(log);
  Base64EncodingLineMaker maker;
  maker(lines);
  maker.Start();
  for (char c : data) maker.Receive(ConstData(&c, 1));
  maker.ReceiveEnd();
  return log.Events();
}

TEST(Base64EncodingLineMaker, Gives64CharacterLinesAndEndsWithABreak) {
  std::string const line64 = Base64Encode(Bytes(std::string(48, 'x')));
  ASSERT_EQ(line64.size(), 64u);
  // 48 bytes fill exactly 64 characters. The full line gets its break and the end adds another.
  // Both ranges are empty because positions count the encoded characters alone. With 49 bytes the
  // last x becomes eA== and the end moves to 68.
  EXPECT_EQ(EncodeLines(std::string(48, 'x')),
            (Events{"lines start 0", "text '" + line64 + "'", "break 64-64", "break 64-64", "lines end 64"}));
  EXPECT_EQ(EncodeLines(std::string(49, 'x')),
            (Events{"lines start 0", "text '" + line64 + "'", "break 64-64", "text 'eA=='", "break 68-68",
                    "lines end 68"}));
}

// The decoder must already be connected to receivers that write to this same log, which is only
// read here.
Events DecodeLines(LineReceiver& decoder, std::string const& text, EventLog& log,
                   std::vector<std::size_t> const& cuts) {
  FeedLines(decoder, text, cuts);
  return log.Events();
}

TEST(Base64Decoders, GiveOneLineOrOneStreamOfBytes) {
  EventLog log;
  LoggingLines lines(log);
  Base64LineDecoder lineDecoder;
  // DQo= decodes to CR LF, which stays in the text and makes no break. The end is 12 because
  // positions count the encoded input with its breaks: 2 + 2 + 2 + 2 + 4.
  EXPECT_EQ(DecodeLines(lineDecoder(lines), "YW\r\nJj\r\nDQo=", log, {}),
            (Events{"lines start 0", "text 'abc\r\n'", "lines end 12"}));
  std::string bytes;
  StringReceiver collected(bytes);
  Base64DecodingDataMaker dataMaker;
  FeedLines(dataMaker(collected), "YW\nJj\n");
  EXPECT_EQ(bytes, "abc");
}

struct QPCase {
  char const* name;
  std::string text;
  std::vector<std::size_t> cuts;
  Events events;
};
void PrintTo(QPCase const& c, std::ostream* os) { *os << c.name; }

class QuotedPrintableCases : public testing::TestWithParam<QPCase> {};

TEST_P(QuotedPrintableCases, Decode) {
  EventLog log;
  LoggingLines lines(log);
  QuotedPrintableDecoder decoder;
  EXPECT_EQ(DecodeLines(decoder(lines), GetParam().text, log, GetParam().cuts), GetParam().events);
  // The same input cut anywhere gives the same lines.
  for (auto const& cuts : EveryCut(GetParam().text)) {
    // One decoder serves every run and is connected anew each time, so state left from the run
    // before would show up as a difference.
    EventLog again;
    LoggingLines againLines(again);
    EXPECT_EQ(DecodeLines(decoder(againLines), GetParam().text, again, cuts), GetParam().events);
  }
}

// Positions count the encoded text: in the first case the escape takes three places and the three
// dropped blanks count too, so the break is 8-9. Raw white space before a break goes, while an
// escaped =20 stays. Inner runs are cut to 80 bytes, so 90 spaces become 80.
INSTANTIATE_TEST_SUITE_P(
    Lines, QuotedPrintableCases,
    testing::Values(
        QPCase{"escape_and_trailing_blanks",
               "a=3Db   \nc",
               {},
               {"lines start 0", "text 'a=b'", "break 8-9", "text 'c'", "lines end 10"}},
        QPCase{"cut_escape_at_the_end", "a=3", {}, {"lines start 0", "text 'a=3'", "lines end 3"}},
        QPCase{"escape_split_after_its_digit", "=41", {2}, {"lines start 0", "text 'A'", "lines end 3"}},
        QPCase{"soft_break_joins_lines", "a=\nb", {}, {"lines start 0", "text 'ab'", "lines end 4"}},
        QPCase{"soft_break_inside_a_character",
               "caf=C3=\r\n=A9!\r\n",
               {},
               {"lines start 0", "text 'caf\xC3\xA9!'", "break 13-15", "lines end 15"}},
        QPCase{"soft_break_before_white_space",
               "a= \t\r\nb= \nc",
               {},
               {"lines start 0", "text 'abc'", "lines end 11"}},
        QPCase{"soft_break_ending_the_text", "a=", {}, {"lines start 0", "text 'a'", "lines end 2"}},
        QPCase{"cut_escape_before_a_break_is_no_soft_break",
               "a=4\nb",
               {},
               {"lines start 0", "text 'a=4'", "break 3-4", "text 'b'", "lines end 5"}},
        QPCase{"long_inner_white_space_keeps_80_bytes",
               "x_" + std::string(90, ' ') + "y=20" + std::string(3, '\t') + "z",
               {},
               {"lines start 0", "text 'x_" + std::string(80, ' ') + "y \t\t\tz'", "lines end 100"}},
        QPCase{"long_trailing_white_space_goes",
               "x\t" + std::string(90, ' ') + "\n=" + std::string(85, ' ') + "y",
               {},
               {"lines start 0", "text 'x'", "break 92-93", "text '=" + std::string(80, ' ') + "y'",
                "lines end 180"}},
        QPCase{"inner_white_space_kept",
               "a \t b=20 \n",
               {},
               {"lines start 0", "text 'a \t b '", "break 9-10", "lines end 10"}},
        QPCase{"bad_escape_is_text", "=4G=xy==41", {}, {"lines start 0", "text '=4G=xy=A'", "lines end 10"}}),
    [](testing::TestParamInfo<QPCase> const& info) { return std::string(info.param.name); });

// ReceiveEnd has to come last: until then a cut escape such as %2 could still be completed. A
// piece of 0 would keep the loop from advancing.
std::string DecodeStream(zln_detail::EscapeDecoder& decoder, std::string const& text, std::size_t piece) {
  std::string out;
  StringReceiver collected(out);
  decoder(collected);
  decoder.Start();
  for (std::size_t at = 0; at < text.size(); at += piece)
    decoder.Receive(ConstData(text.data() + at, std::min(piece, text.size() - at)));
  decoder.ReceiveEnd();
  return out;
}

TEST(EscapeDecoders, QTurnsUnderscoresIntoSpacesAndPercentKeepsCutEscapes) {
  QDecodingDataMaker q;
  PercentDecoder percent;
  for (std::size_t piece : {1u, 2u, 100u}) {
    EXPECT_EQ(DecodeStream(q, "a_b=20c", piece), "a b c");
    EXPECT_EQ(DecodeStream(percent, "a%2Fb", piece), "a/b");
    EXPECT_EQ(DecodeStream(percent, "a%2", piece), "a%2");
    // The first % is followed by another, so it is plain text, and the second one starts %41, an
    // A.
    EXPECT_EQ(DecodeStream(percent, "a_%%41%x", piece), "a_%A%x");
  }
}

std::string DecodeBody(char const* encoding, std::string const& text) {
  std::string out;
  StringReceiver collected(out);
  TransferDecodingDataMaker selector;
  FeedLines(selector(ConstData(std::string_view(encoding)), collected), text);
  return out;
}

TEST(TransferDecodingSelectors, PickTheDecoderByTheExactLowerCaseName) {
  EXPECT_EQ(DecodeBody("7bit", "a\nb"), "a\r\nb");
  EXPECT_EQ(DecodeBody("Base64", "YWJj"), "YWJj");
  EXPECT_EQ(DecodeBody("base64", "YW\nJj"), "abc");
  EXPECT_EQ(DecodeBody("quoted-printable", "a=3D \nb"), "a=\r\nb");

  EventLog log;
  LoggingLines lines(log);
  TransferDecodingLineMaker lineMaker;
  FeedLines(lineMaker(Bytes("base64"), lines), "YQ1i");
  // YQ1i is a, CR, b. Here a decoded CR does become a break, unlike the CR LF in
  // Base64LineDecoder, and positions count decoded bytes.
  EXPECT_EQ(log.Events(), (Events{"lines start 0", "text 'a'", "break 1-2", "text 'b'", "lines end 3"}));
  log.Clear();
  TransferDecoder decoder;
  FeedLines(decoder(Bytes("8bit"), lines), "x=41");
  EXPECT_EQ(log.Events(), (Events{"lines start 0", "text 'x=41'", "lines end 4"}));
}

}  // namespace

}  // namespace transfer_encodings_test
