/*
 * Runs small question files through the whole question pipeline and compares the resulting answer
 * file byte for byte. The other tests use AnswerFile, which builds line maker, questioner and
 * asker over a real engine guard; the last one builds the same chain by hand so that it can choose
 * how the input is cut.
 */
#include "Client/Evaluation/Questions/Questioner.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/Client/Evaluation/Questions/QuestionTestSupport.h"

namespace questioner_test {

namespace {

using questions_test::AnswerFile;
using questions_test::AnswerOptions;

struct Case {
  std::string_view questions;
  std::string_view answers;
};

TEST(QuestionerTest, AnswersQuestionsOverTheBuiltInTypes) {
  // The question line is written back in one form: "q: 1+1" without a line break, and even the
  // X-Relevant-When line, come out as "Q: ", the expression, a break, the answers and one empty
  // line. A plural result such as (1;2;3) gives one A: line per value.
  Case const cases[] = {
      {"Q: 1+1\n", "Q: 1+1\nA: 2\n\n"},
      {"q: 1+1", "Q: 1+1\nA: 2\n\n"},
      {"Q:2", "Q: 2\nA: 2\n\n"},
      {"X-Relevant-When: 3\n", "Q: 3\nA: 3\n\n"},
      {"Q: (1;2;3)\n", "Q: (1;2;3)\nA: 1\nA: 2\nA: 3\n\n"},
      {"Q: \"abc\"\n", "Q: \"abc\"\nA: abc\n\n"},
      {"Q: 1\nQ: 2\n", "Q: 1\nA: 1\n\nQ: 2\nA: 2\n\n"},
      // The empty line an earlier run wrote is the answer block's own.
      {"Q: 1\nA: 1\n\nQ: 2\n", "Q: 1\nA: 1\n\nQ: 2\nA: 2\n\n"},
  };
  for (Case const& c : cases) EXPECT_EQ(AnswerFile(c.questions), c.answers) << c.questions;
}

TEST(QuestionerTest, AnswerLinesOfAnEarlierRunAreDropped) {
  EXPECT_EQ(AnswerFile("Q: 2\nA: 7\nE: wrong\nt: 55\ni: integer\na: 8\nT: 1\nI: x\ne: y\n"), "Q: 2\nA: 2\n\n");
}

TEST(QuestionerTest, OtherLinesKeepTheirNameAndColonButNotTheWhiteSpace) {
  // The limit for a field name is inclusive: the 40-byte name loses the white space after its
  // colon, the 44-byte one keeps it.
  Case const cases[] = {
      {"Subject:   hello world\n", "Subject:hello world\n"},
      // Its line break stays; the continuation's white space becomes one space.
      {"Subject:\thello\n  again\n", "Subject:hello\n again\n"},
      {"no colon here\n", "no colon here\n"},
      {"no colon at the end", "no colon at the end"},
      {"\n", "\n"},
      {":x\n", ":x\n"},
      // Too long for a field name: copied as it came.
      {"a-field-name-that-is-longer-than-forty-bytes:  x\n", "a-field-name-that-is-longer-than-forty-bytes:  x\n"},
      {"exactly-forty-bytes-of-field-name-here-x:  x\n", "exactly-forty-bytes-of-field-name-here-x:x\n"},
  };
  for (Case const& c : cases) EXPECT_EQ(AnswerFile(c.questions), c.answers) << c.questions;
}

TEST(QuestionerTest, ContinuationLinesFormOneQuestion) {
  // A break and the white space after it count as one space inside the expression. In the second
  // file the Subject line ends the question, so the answers are written before it.
  EXPECT_EQ(AnswerFile("Q: 1 +\n     2\n"), "Q: 1 + 2\nA: 3\n\n");
  EXPECT_EQ(AnswerFile("Q: (1;\n\t2)\nSubject: s\n"), "Q: (1; 2)\nA: 1\nA: 2\n\nSubject:s\n");
}

TEST(QuestionerTest, QuestionsArriveInAnyPieces) {
  std::string_view const file = "Subject: s\nQ: (1;2)\nA: 9\nQ: \"x\"\n";
  std::string const whole = AnswerFile(file);
  EXPECT_EQ(whole, "Subject:s\nQ: (1;2)\nA: 1\nA: 2\n\nQ: \"x\"\nA: x\n\n");
  // Byte by byte through the line maker.
  std::string answers;
  StringReceiver sink(answers);
  LineFlattener flattener;
  flattener(LineFlattener::lf, sink);
  questions_test::EngineGuard guard;
  unsigned char storage[256];
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  QuestionAsker asker;
  asker(flattener, guard, messages, true, false);
  Questioner questioner;
  questioner(flattener, asker);
  LineMaker lines(questioner);
  lines.Start();
  // One byte per call cuts names, breaks and expressions at every place, while Start and
  // ReceiveEnd still frame a single stream.
  for (char c : file) lines.Receive(ConstData(&c, 1));
  lines.ReceiveEnd();
  EXPECT_EQ(answers, whole);
}

}  // namespace

}  // namespace questioner_test
