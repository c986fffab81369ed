#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Core/Streams/LineReceiver.h"
#include "Recorders.h"
#include "tests/CaseText.h"

namespace line_receiver_test {

namespace {

using ::testing::ElementsAre;
using Calls = std::vector<std::string>;
using zln_test::RecordingDataReceiver;
using zln_test::RecordingLineReceiver;

// The calls a LineMaker makes for the pieces, with "|" where one Receive ends and the next begins.
Calls Split(std::vector<std::string> const& pieces, unsigned long long start = 0) {
  RecordingLineReceiver lines;
  LineMaker maker(lines);
  maker.Start(start);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) lines.calls.push_back("|");
    maker.Receive(ConstData(pieces[i]));
  }
  maker.ReceiveEnd();
  return lines.calls;
}

struct LineCase {
  std::vector<std::string> pieces;
  Calls calls;
};

// The pieces in turn, escaped: "a\r" "\nb".
void PrintTo(LineCase const& c, std::ostream* os) {
  if (c.pieces.empty()) *os << "no piece";
  char const* separator = "";
  for (std::string const& piece : c.pieces) {
    *os << separator << zln_test::CaseText(piece);
    separator = " ";
  }
}

class LineMakerTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineMakerTest, CallSequence) { EXPECT_EQ(Split(GetParam().pieces), GetParam().calls); }

INSTANTIATE_TEST_SUITE_P(
    Breaks, LineMakerTest,
    ::testing::Values(
        LineCase{{"a\r\nb"}, {"Start(0)", "Text(a)", "Break(1,3)", "Text(b)", "End(4)"}},
        // The CR LF split between two pieces is one break, reported during the second Receive.
        LineCase{{"a\r", "\nb"}, {"Start(0)", "Text(a)", "|", "Break(1,3)", "Text(b)", "End(4)"}},
        LineCase{{"a\n\rb"}, {"Start(0)", "Text(a)", "Break(1,2)", "Break(2,3)", "Text(b)", "End(4)"}},
        LineCase{{"a\n", "\rb"},
                 {"Start(0)", "Text(a)", "|", "Break(1,2)", "Break(2,3)", "Text(b)", "End(4)"}},
        LineCase{{"\r\r"}, {"Start(0)", "Break(0,1)", "Break(1,2)", "End(2)"}},
        LineCase{{"\r", "\r", "\n"}, {"Start(0)", "|", "Break(0,1)", "|", "Break(1,3)", "End(3)"}},
        // A CR ending the stream is reported by ReceiveEnd.
        LineCase{{"a\r"}, {"Start(0)", "Text(a)", "Break(1,2)", "End(2)"}},
        // An empty piece between CR and LF does not decide the break.
        LineCase{{"a\r", "", "\n"}, {"Start(0)", "Text(a)", "|", "|", "Break(1,3)", "End(3)"}},
        // A line spanning pieces arrives in as many pieces.
        LineCase{{"ab", "cd\n"}, {"Start(0)", "Text(ab)", "|", "Text(cd)", "Break(4,5)", "End(5)"}},
        LineCase{{}, {"Start(0)", "End(0)"}}));

TEST(LineMakerTest, StartPositionShiftsEveryPosition) {
  EXPECT_EQ(Split({"a\r", "\nb"}, 100),
            Calls({"Start(100)", "Text(a)", "|", "Break(101,103)", "Text(b)", "End(104)"}));
}

// The calls without the piece markers, consecutive texts joined: what a line consumer sees.
Calls Lines(Calls calls) {
  Calls joined;
  for (std::string const& call : calls) {
    if (call == "|") continue;
    if (call.rfind("Text(", 0) == 0 && !joined.empty() && joined.back().rfind("Text(", 0) == 0) {
      joined.back() = joined.back().substr(0, joined.back().size() - 1) + call.substr(5);
    } else {
      joined.push_back(call);
    }
  }
  return joined;
}

TEST(LineMakerTest, AnySplitGivesTheSameLines) {
  // Long enough for the eight-byte scan, with breaks at every offset within a word.
  std::string const text = "first line\r\nx\n\r\r\nlonger line without break for the scan\rz\r";
  Calls const whole = Lines(Split({text}));
  for (std::size_t i = 0; i <= text.size(); ++i) {
    for (std::size_t j = i; j <= text.size(); ++j) {
      Calls const split = Lines(Split({text.substr(0, i), text.substr(i, j - i), text.substr(j)}));
      ASSERT_EQ(split, whole) << "split at " << i << " and " << j;
    }
  }
  EXPECT_EQ(whole.back(), "End(" + std::to_string(text.size()) + ")");
}

TEST(LineMakerTest, LongLineIsPassedAsOneSlice) {
  std::string const text(1000, 'x');
  EXPECT_EQ(Split({text + "\n"}), Calls({"Start(0)", "Text(" + text + ")", "Break(1000,1001)", "End(1001)"}));
}

// Records a line handed over whole as "Line(text,start,end)".
class WholeLineRecorder : public RecordingLineReceiver {
 public:
  void ReceiveLine(ConstData text, Range<unsigned long long> lineBreak) override {
    calls.push_back("Line(" + MakeString(text) + "," + std::to_string(lineBreak.Start()) + "," +
                    std::to_string(lineBreak.End()) + ")");
  }
};

// A line goes whole when its piece holds a byte after its break; a break ending a piece waits.
TEST(LineMakerTest, HandsOverWholeLinesWherePiecesShowTheBreak) {
  struct Case {
    std::vector<std::string> pieces;
    Calls calls;
  };
  Case const cases[] = {
      {{"ab\r\ncd\n"}, {"Start(0)", "Line(ab,2,4)", "Text(cd)", "Break(6,7)", "End(7)"}},
      {{"a\r\n", "b\nc"}, {"Start(0)", "Line(a,1,3)", "Line(b,4,5)", "Text(c)", "End(6)"}},
      {{"\n\r\n\rx"}, {"Start(0)", "Line(,0,1)", "Line(,1,3)", "Line(,3,4)", "Text(x)", "End(5)"}},
      {{"ab\r", "\ncd"}, {"Start(0)", "Text(ab)", "Break(2,4)", "Text(cd)", "End(6)"}},
      {{"ab\r", "x\r"}, {"Start(0)", "Text(ab)", "Break(2,3)", "Text(x)", "Break(4,5)", "End(5)"}},
      {{"a", "b\rc\n"}, {"Start(0)", "Text(a)", "Line(b,2,3)", "Text(c)", "Break(4,5)", "End(5)"}},
  };
  for (Case const& c : cases) {
    WholeLineRecorder lines;
    LineMaker maker(lines);
    maker.Start();
    for (std::string const& piece : c.pieces) maker.Receive(ConstData(piece));
    maker.ReceiveEnd();
    EXPECT_EQ(lines.calls, c.calls) << c.pieces.front();
  }
}

// Breaks at every place of lines longer than the scan's two-block step, in one piece and in two.
TEST(LineMakerTest, FindsEveryBreakOfLongLines) {
  for (std::size_t at = 0; at < 70; ++at) {
    for (char const breakByte : {'\r', '\n'}) {
      std::string text(80, 'x');
      text[at] = breakByte;
      Calls const expected = {"Start(0)", "Text(" + text.substr(0, at) + ")",
                              "Break(" + std::to_string(at) + "," + std::to_string(at + 1) + ")",
                              "Text(" + text.substr(at + 1) + ")", "End(80)"};
      Calls whole = Split({text});
      whole.erase(std::remove(whole.begin(), whole.end(), "Text()"), whole.end());
      Calls wanted = expected;
      wanted.erase(std::remove(wanted.begin(), wanted.end(), "Text()"), wanted.end());
      EXPECT_EQ(whole, wanted) << at;
      EXPECT_EQ(Lines(Split({text.substr(0, 7), text.substr(7)})), Lines(whole)) << at;
    }
  }
}

// Takes whole lines by runs while they begin with "x", recording each run as "Run(text,position)".
class RunTaker : public RecordingLineReceiver {
 public:
  std::size_t ReceiveLines(ConstData text, unsigned long long position) override {
    unsigned char const* p = text.begin();
    while (p != text.end() && *p == 'x') {
      unsigned char const* const lineBreak = FindLineBreak(p, text.end());
      if (lineBreak == text.end() || lineBreak + 1 == text.end()) break;
      p = lineBreak + (*lineBreak == '\r' && lineBreak[1] == '\n' ? 2 : 1);
    }
    if (p == text.begin()) return 0;
    calls.push_back("Run(" + MakeString(ConstData(text.begin(), p)) + "," + std::to_string(position) + ")");
    return std::size_t(p - text.begin());
  }
};

// Runs are offered only at line starts, and the lines after a run keep their positions.
TEST(LineMakerTest, OffersRunsOfLinesAtLineStarts) {
  struct Case {
    std::vector<std::string> pieces;
    Calls calls;
  };
  Case const cases[] = {
      {{"x1\nx2\r\nab\nx3\ry"},
       {"Start(0)", "Run(x1\nx2\r\n,0)", "Text(ab)", "Break(9,10)", "Run(x3\r,10)", "Text(y)", "End(14)"}},
      {{"ax", "x\nx\n"}, {"Start(0)", "Text(ax)", "|", "Text(x)", "Break(3,4)", "Text(x)", "Break(5,6)", "End(6)"}},
      {{"x\r", "\nx\n", "x"}, {"Start(0)", "Text(x)", "|", "Break(1,3)", "Text(x)", "|", "Break(4,5)", "Text(x)", "End(6)"}},
  };
  for (Case const& c : cases) {
    RunTaker lines;
    LineMaker maker(lines);
    maker.Start();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      if (i != 0) lines.calls.push_back("|");
      maker.Receive(ConstData(c.pieces[i]));
    }
    maker.ReceiveEnd();
    EXPECT_EQ(lines.calls, c.calls) << c.pieces.front();
  }
}

// The receiver that ignores everything says so; one that handles lines does not.
TEST(LineReceiverTest, OnlyTheIgnoringReceiverIgnoresTheRest) {
  EXPECT_TRUE(LineReceiver::Ignore().IgnoresRest());
  EXPECT_FALSE(RecordingLineReceiver().IgnoresRest());
}

TEST(LineListMakerTest, EveryBreakEndsAnElement) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } const cases[] = {
      {"x\n", {"x", ""}},
      {"", {""}},
      {"a\r\nb", {"a", "b"}},
      {std::string(100, 'y') + "\n" + std::string(70, 'z'), {std::string(100, 'y'), std::string(70, 'z')}},
  };
  for (Case const& c : cases) {
    std::vector<CopiedUString<UTF8>> list = {CopiedUString<UTF8>(UTF8Ref("stale"))};
    LineListMaker lister(list);
    LineMaker maker(lister);
    StartReceiveAndEnd(maker, ConstData(c.text));
    std::vector<std::string> got;
    for (auto const& line : list) got.emplace_back(AsStringView(line.Ref()));
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST(LineFlattenerTest, BreaksBecomeTheSeparator) {
  std::string flat;
  StringReceiver out(flat);
  LineFlattener flattener;
  LineMaker maker(flattener(LineFlattener::space, out));
  StartReceiveAndEnd(maker, "a\r\nb\nc"_cd);
  EXPECT_EQ(flat, "a b c");

  StartReceiveAndEnd(maker(flattener(LineFlattener::nothing, out)), "a\r\nb\nc"_cd);
  EXPECT_EQ(flat, "abc");

  RecordingDataReceiver recorder;
  StartReceiveAndEnd(maker(flattener(LineFlattener::crlf, recorder)), "a\nb"_cd);
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive(a)", "Receive(\r\n)", "Receive(b)", "End"));
}

TEST(LineAppenderTest, PassesLinesWithoutPositions) {
  RecordingLineReceiver target;
  LineAppender appender;
  LineMaker maker(appender(target));
  StartReceiveAndEnd(maker, "a\r\nb"_cd);
  EXPECT_THAT(target.calls, ElementsAre("Text(a)", "Break(0,0)", "Text(b)"));
}

// Keeps at most eight bytes, lower-cased, breaks as spaces.
class SmallLineBufferer : public LineBufferer {
 public:
  SmallLineBufferer()
      : LineBufferer(Data(m_storage, sizeof m_storage), LineBufferer::space, Ascii::LowerCase()) {}
  void ReceiveEnd(unsigned long long) override { text = MakeString(Buffered()); }
  std::string text;

 private:
  unsigned char m_storage[8];
};

TEST(LineBuffererTest, FiltersTextAndDropsWhatDoesNotFit) {
  SmallLineBufferer bufferer;
  LineMaker maker(bufferer);
  StartReceiveAndEnd(maker, "AB\r\nCD\nEFGHIJ"_cd);
  EXPECT_EQ(bufferer.text, "ab cd ef");
  StartReceiveAndEnd(maker, "X"_cd);
  EXPECT_EQ(bufferer.text, "x");
}

class RangeOnly : public LineClockRangeMaker {
 public:
  using LineClockRangeMaker::LineClockRangeMaker;
  void Receive(ConstData) override {}
  void ReceiveLineBreak(Range<unsigned long long>) override {}
};

TEST(LineClockRangeMakerTest, RecordsTheExtent) {
  Range<unsigned long long> extent;
  RangeOnly ranger(extent);
  LineMaker maker(ranger);
  maker.Start(10);
  maker.Receive("ab\r"_cd);
  EXPECT_EQ(extent, Range<unsigned long long>(10, 10));
  maker.ReceiveEnd();
  EXPECT_EQ(extent, Range<unsigned long long>(10, 13));
}

}  // namespace

}  // namespace line_receiver_test
