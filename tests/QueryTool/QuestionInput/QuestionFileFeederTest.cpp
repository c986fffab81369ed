/*
 * Checks how question files and answers change encoding on their way through the tool's line
 * streams. File pieces pass through a LineMaker into the feeder, which converts with the
 * transcoder and sends questions to one receiver and error lines to another. Recorders stand at
 * both ends and flatten the calls into one string, so a single comparison covers text, breaks and
 * order. Further tests take the transcoder in both directions, the receiver that converts answers
 * back, and the choice of encoding for a locale.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Core/Streams/LineReceiver.h"
#include "QueryTool/QuestionInput/QuestionFileFeeder.h"
#include "QueryTool/QuestionInput/YOQLineTranscoder.h"
#include "QueryTool/QuestionInput/YOQLocalText.h"
#include "QueryTool/QuestionInput/YOQLocalTextReceiver.h"
#include "Strings/CharacterSet.h"

namespace {

// A line stream written down: "[start]", the text, "\n" for each break, "[end]".
class Recorder : public LineReceiver {
 public:
  void Start(unsigned long long) override { text += "[start]"; }
  void Receive(ConstData piece) override { text.append(piece.AsStringView()); }
  // The range is ignored, so CR, LF and CRLF all look alike in the record.
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "\n"; }
  void ReceiveEnd(unsigned long long) override { text += "[end]"; }

  // Grows over the recorder's whole life. A second Start does not clear it, which is how a
  // restarted stream shows up in the expectations.
  std::string text;
};

struct FeederCase {
  char const* name;
  char const* local;
  char const* content;
  // The file as the reads deliver it.
  std::vector<std::string> pieces;
  std::string questions;
  // An empty string here also means that neither Start nor ReceiveEnd reached the output, as
  // either would leave its mark.
  std::string output;
};

// GoogleTest finds this by its name and prints the case name on failure instead of the raw bytes
// of the struct.
void PrintTo(FeederCase const& c, std::ostream* os) { *os << c.name; }

class QuestionFileFeederTest : public ::testing::TestWithParam<FeederCase> {};

TEST_P(QuestionFileFeederTest, FeedsWholeConvertedLines) {
  FeederCase const& c = GetParam();
  YOQLineTranscoder transcoder(c.local, c.content);
  Recorder questions;
  Recorder output;
  QuestionFileFeeder feeder(questions, output, transcoder);
  // The order of construction follows the references: the recorders and transcoder come before the
  // feeder, and the feeder before the LineMaker that drives it.
  LineMaker lines(feeder);
  lines.Start();
  // Piece borders carry no meaning. C3 and A9 arriving in separate reads must still become one
  // character, so conversion has to wait for the whole line.
  for (std::string const& piece : c.pieces) lines.Receive(ConstData(std::string_view(piece)));
  lines.ReceiveEnd();
  EXPECT_EQ(questions.text, c.questions);
  EXPECT_EQ(output.text, c.output);
}

// The expected message ends with the offending byte as eight hex digits, so FF appears as
// \x000000FF.
std::string const kRestricted =
    "E: Relevance expressions are restricted to VKF character set. Invalid character: ";

// A line that cannot be converted yields an error and a fresh [start] with no [end] before it, and
// the following lines go on as usual. A last line without a break still gets one. The zero byte
// case passes explicit lengths, 7 for the input and 7 + 7 + 5 = 19 for the record, because a plain
// literal would be cut at the zero.
INSTANTIATE_TEST_SUITE_P(
    Files, QuestionFileFeederTest,
    ::testing::Values(
        FeederCase{"EveryKindOfBreak",
                   "UTF-8",
                   "UTF-8",
                   {"Q: 1\r\nQ: 2\rQ: 3\n\nQ: 4"},
                   "[start]Q: 1\nQ: 2\nQ: 3\n\nQ: 4\n[end]",
                   ""},
        FeederCase{"AnEmptyFile", "UTF-8", "UTF-8", {}, "[start][end]", ""},
        FeederCase{"AZeroByteStaysInItsLine",
                   "UTF-8",
                   "UTF-8",
                   {std::string("Q: a\0b\n", 7)},
                   std::string("[start]Q: a\0b\n[end]", 19),
                   ""},
        FeederCase{
            "Latin1IntoUtf8", "ISO-8859-1", "UTF-8", {"Q: \"\xE9\"\n"}, "[start]Q: \"\xC3\xA9\"\n[end]", ""},
        FeederCase{"ACharacterSplitBetweenReads",
                   "UTF-8",
                   "windows-1252",
                   {"Q: \"\xC3", "\xA9\"\n"},
                   "[start]Q: \"\xE9\"\n[end]",
                   ""},
        FeederCase{"AMalformedLineDropsItsQuestion",
                   "UTF-8",
                   "windows-1252",
                   {"Q: 1\n \xFF\nQ: 2\n"},
                   "[start]Q: 1\n[start]Q: 2\n[end]",
                   kRestricted + "\\x000000FF\n"},
        FeederCase{"ACharacterTheContentSetLacksDropsItsQuestion",
                   "ISO-8859-1",
                   "US-ASCII",
                   {"Q: 1\n\xE9\nQ: 2"},
                   "[start]Q: 1\n[start]Q: 2\n[end]",
                   kRestricted + "\\x000000E9\n"}),
    [](::testing::TestParamInfo<FeederCase> const& info) { return std::string(info.param.name); });

// Each accented letter is one byte in Latin-1 and two in UTF-8, so four bytes become six and then
// four again.
TEST(YOQLineTranscoderTest, ConvertsBackWhatItConverted) {
  YOQLineTranscoder transcoder("ISO-8859-1", "UTF-8");
  AutoUString<IANANamedTextEncoding> content;
  ASSERT_TRUE(transcoder.Convert(ConstData(std::string_view("d\xE9j\xE0")), content).IsSuccess());
  EXPECT_EQ(ConstData(content.Ref()).AsStringView(), "d\xC3\xA9j\xC3\xA0");
  AutoUString<IANANamedTextEncoding> local;
  ASSERT_TRUE(transcoder.ConvertBack(ConstData(content.Ref()), local).IsSuccess());
  EXPECT_EQ(ConstData(local.Ref()).AsStringView(), "d\xE9j\xE0");
  // The euro sign is U+20AC, beyond Latin-1's last character U+00FF. The result string still holds
  // the earlier text here, so the check below shows that a failure empties it.
  CharacterSetResult const euro = transcoder.ConvertBack(ConstData(std::string_view("\xE2\x82\xAC")), local);
  EXPECT_FALSE(euro.IsSuccess());
  EXPECT_TRUE(local.empty());
}

// Each piece is converted by itself, and one that cannot be converted goes on with its bytes
// unchanged, here E2 82 AC.
TEST(YOQLocalTextReceiverTest, PassesPiecesOnInTheLocalEncodingOrAsTheyCame) {
  YOQLineTranscoder transcoder("ISO-8859-1", "UTF-8");
  Recorder target;
  YOQLocalTextReceiver receiver(target, transcoder);
  receiver.Start(0);
  receiver.Receive(ConstData(std::string_view("Note:")));
  receiver.Receive(ConstData(std::string_view("d\xC3\xA9j\xC3\xA0")));
  receiver.ReceiveLineBreak(Range<unsigned long long>(0, 0));
  // Not in Latin-1: never lost.
  receiver.Receive(ConstData(std::string_view("\xE2\x82\xAC")));
  receiver.ReceiveEnd(0);
  EXPECT_EQ(target.text, "[start]Note:d\xE9j\xE0\n\xE2\x82\xAC[end]");
}

TEST(YOQLocalTextTest, TheAsciiLocaleReadsEveryByteAsACharacter) {
  struct Case {
    char const* codeset;
    char const* encoding;
  };
  // The first name is what the C locale reports for ASCII. Latin-1 gives all 256 byte values a
  // character, so no input byte is malformed under it. An empty codeset falls back to UTF-8, and
  // the other names pass through unchanged.
  Case const cases[] = {
      {"ANSI_X3.4-1968", "ISO-8859-1"}, {"UTF-8", "UTF-8"}, {"ISO-8859-15", "ISO-8859-15"}, {"", "UTF-8"}};
  for (Case const& c : cases)
    EXPECT_EQ(YOQLocalText::EncodingNameForCodeset(c.codeset), c.encoding) << c.codeset;
}

}  // namespace
