#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/GuardReceivers/Output/OutputEncoded.h"

namespace {

// Every piece the output receives, in order; breaks and stream ends are recorded too, so that
// a test sees anything the encoder should never send.
class PieceRecorder : public LineReceiver {
 public:
  void Start(unsigned long long) override { pieces.push_back("<start>"); }
  void Receive(ConstData piece) override { pieces.emplace_back(piece.AsStringView()); }
  void ReceiveLineBreak(Range<unsigned long long>) override { pieces.push_back("<break>"); }
  void ReceiveEnd(unsigned long long) override { pieces.push_back("<end>"); }

  std::vector<std::string> pieces;
};

struct EncodeCase {
  char const* name;
  std::string_view input;
  bool encodeHighBytes;
  std::vector<std::string> pieces;
};

void PrintTo(EncodeCase const& c, std::ostream* os) { *os << c.name; }

class OutputEncodedTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(OutputEncodedTest, WritesTheExpectedPieces) {
  EncodeCase const& c = GetParam();
  PieceRecorder recorder;
  OutputEncoded(ConstData(c.input), recorder, c.encodeHighBytes);
  EXPECT_EQ(recorder.pieces, c.pieces);
}

using namespace std::string_view_literals;

EncodeCase const kEncodeCases[] = {
    {"PlainTextInOnePiece", "plain text ~!", false, {"plain text ~!"}},
    {"Empty", "", true, {}},
    {"LineFeed", "a\nb", false, {"a", "%0a", "b"}},
    {"Percent", "50%", false, {"50", "%25"}},
    {"AlreadyEscapedTextIsEscapedAgain", "%0a", false, {"%25", "0a"}},
    {"ControlBytesAtTheEdges", "\x01x\x1f", false, {"%01", "x", "%1f"}},
    {"NulByte", "a\0b"sv, false, {"a", "%00", "b"}},
    {"SpaceIsNotControl", " \x20", false, {"  "}},
    {"Delete", "\x7f", false, {"%7f"}},
    {"TildeBeforeDeleteStays", "\x7e\x7f\x7e", false, {"~", "%7f", "~"}},
    {"HighBytesPassWithoutTheFlag", "caf\xc3\xa9\x80\xff", false, {"caf\xc3\xa9\x80\xff"}},
    {"HighBytesEscapedWithTheFlag", "caf\xc3\xa9", true, {"caf", "%c3", "%a9"}},
    {"LowestAndHighestHighBytes", "\x80\xff", true, {"%80", "%ff"}},
    {"FlagLeavesAsciiAlone", "a\tb", true, {"a", "%09", "b"}},
};

INSTANTIATE_TEST_SUITE_P(Bytes, OutputEncodedTest, ::testing::ValuesIn(kEncodeCases),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
