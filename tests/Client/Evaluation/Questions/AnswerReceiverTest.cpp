#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/Questions/AnswerReceiver.h"
#include "Client/Evaluation/Questions/NoMoreAnswers.h"
#include "Core/Streams/LineReceiver.h"

namespace {

// The lines picked, each break written as "\n" with its position range.
class LineRecorder : public LineReceiver {
 public:
  void Start(unsigned long long) override { text += "<start>"; }
  void Receive(ConstData piece) override { text.append(piece.AsStringView()); }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override {
    text += '@';
    text += std::to_string(lineBreak.Start());
    text += '\n';
  }
  void ReceiveEnd(unsigned long long) override { text += "<end>"; }

  std::string text;
};

struct Picked {
  std::string output;
  bool stopped = false;
  std::uint64_t lastSeek = 0;
};

// Reads the file through a line maker in pieces of the given size (0: in one piece), starting
// at the given position.
Picked Pick(std::uint64_t id, std::string_view file, std::size_t pieceSize = 0,
            unsigned long long start = 0) {
  LineRecorder recorder;
  AnswerReceiver receiver(recorder, id);
  LineMaker lines(receiver);
  Picked picked;
  try {
    lines.Start(start);
    if (pieceSize == 0) pieceSize = file.size() + 1;
    for (std::size_t at = 0; at < file.size(); at += pieceSize)
      lines.Receive(ConstData(file.substr(at, pieceSize)));
    lines.ReceiveEnd();
  } catch (NoMoreAnswers const&) {
    picked.stopped = true;
  }
  picked.output = recorder.text;
  picked.lastSeek = receiver.GetLastSeek();
  return picked;
}

struct PickCase {
  char const* name;
  std::uint64_t id;
  std::string_view file;
  std::string_view output;
  bool stopped;
  std::uint64_t lastSeek;
};

void PrintTo(PickCase const& c, std::ostream* os) { *os << c.name; }

class AnswerReceiverTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(AnswerReceiverTest, PicksTheLinesOfItsId) {
  PickCase const& c = GetParam();
  // However the file is cut into pieces, the same lines are picked.
  for (std::size_t pieceSize : {0u, 1u, 2u, 7u}) {
    Picked const picked = Pick(c.id, c.file, pieceSize);
    EXPECT_EQ(picked.output, c.output) << "pieces of " << pieceSize;
    EXPECT_EQ(picked.stopped, c.stopped) << "pieces of " << pieceSize;
    EXPECT_EQ(picked.lastSeek, c.lastSeek) << "pieces of " << pieceSize;
  }
}

std::string const kLongKind(50, 'x');
std::string const kLongLineOf3 = "3" + kLongKind + ": long\n";
std::string const kLongLineOf12 = "12" + kLongKind + ": long\n";
std::string const kFileWithLongLines = kLongLineOf3 + kLongLineOf12 + "13: z\n";
std::string const kPickedLongLine =
    "12" + kLongKind + ": long@" + std::to_string(kLongLineOf3.size() + kLongLineOf12.size() - 1) + "\n";

PickCase const kPickCases[] = {
    {"SmallerIdsSkippedHigherIdStops", 12, "3: a\n12: b\n12abc: c\n13: d\n14: e\n", "12: b@10\n12abc: c@19\n",
     true, 20},
    {"LongerNumberIsNotTheId", 12, "12: b\n123: c\n12: d\n", "12: b@5\n", true, 6},
    {"LettersAfterTheIdBelongToIt", 12, "12m: b\n12e: failed\n12f: \n",
     "12m: b@6\n12e: failed@18\n12f: @24\n", false, 25},
    {"WithoutHigherIdReadsToTheEnd", 12, "3: a\n5: b\n", "", false, 10},
    {"BreaksAreCopiedAsTheyCame", 12, "12: a\r\n12: b\r12: c", "12: a@5\n12: b@12\n12: c", false, 13},
    {"HigherIdFirstStopsAtOnce", 12, "13: a\n", "", true, 0},
    {"LineWithoutColonIsDropped", 12, "12\n12: a\n", "12: a@8\n", false, 9},
    {"ZeroIsAnId", 0, "0: a\n1: b\n", "0: a@4\n", true, 5},
};

INSTANTIATE_TEST_SUITE_P(Files, AnswerReceiverTest, ::testing::ValuesIn(kPickCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(AnswerReceiverLongLineTest, TheDecisionNeedsOnlyTheFirstFortyBytes) {
  // The kind after the id is longer than the bytes kept for the decision: the line of 3 is
  // still skipped and the line of 12 still copied whole.
  for (std::size_t pieceSize : {0u, 1u, 13u}) {
    Picked const picked = Pick(12, kFileWithLongLines, pieceSize);
    EXPECT_EQ(picked.output, kPickedLongLine) << "pieces of " << pieceSize;
    EXPECT_TRUE(picked.stopped);
    EXPECT_EQ(picked.lastSeek, kLongLineOf3.size() + kLongLineOf12.size());
  }
}

TEST(AnswerReceiverLongLineTest, AnIdTooLongForSixtyFourBitsIsAboveEveryId) {
  std::string const huge(45, '9');
  EXPECT_TRUE(Pick(18446744073709551615u, "18446744073709551615: a\n" + huge + ": b\n").stopped);
  EXPECT_TRUE(Pick(12, huge + "\n").stopped);
}

TEST(AnswerReceiverSeekTest, PositionsCountFromWhereTheReadingStarts) {
  // A caller that picks the next id goes on from where the previous one stopped.
  Picked const first = Pick(12, "13: a\n", 0, 1000);
  EXPECT_TRUE(first.stopped);
  EXPECT_EQ(first.lastSeek, 1000u);

  Picked const next = Pick(12, "12: a\n13: b\n", 0, 1000);
  EXPECT_EQ(next.output, "12: a@1005\n");
  EXPECT_EQ(next.lastSeek, 1006u);
}

TEST(AnswerReceiverSeekTest, TheOutputStreamIsNeitherStartedNorEnded) {
  EXPECT_EQ(Pick(12, "12: a").output, "12: a");
}

}  // namespace
