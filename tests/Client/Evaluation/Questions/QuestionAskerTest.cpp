#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/Questions/QuestionAsker.h"
#include "tests/Client/Evaluation/Questions/QuestionTestSupport.h"

namespace question_asker_test {

namespace {

using questions_test::AnswerFile;
using questions_test::AnswerOptions;

TEST(QuestionAskerTest, ErrorsBecomeErrorLines) {
  struct Case {
    std::string_view questions;
    std::string_view answers;
  };
  Case const cases[] = {
      {"Q: 1 +\n", "Q: 1 +\nE: This expression could not be parsed.\n\n"},
      {"Q: \"abc\n", "Q: \"abc\nE: A string constant had no ending quotation mark.\n\n"},
      // The message is escaped like an answer.
      {"Q: \"%zz\"\n", "Q: \"%zz\"\nE: A string constant had an improper %25-sequence.\n\n"},
      {"Q: it\n", "Q: it\nE: \"It\" used outside of \"whose\" clause.\n\n"},
      {"Q: (1;\"a\")\n", "Q: (1;\"a\")\nE: Incompatible types.\n\n"},
      {"Q: 1 + \"a\"\n", "Q: 1 + \"a\"\nE: The operator \"plus\" is not defined.\n\n"},
  };
  for (Case const& c : cases) EXPECT_EQ(AnswerFile(c.questions), c.answers) << c.questions;
}

TEST(QuestionAskerTest, WithoutShowingErrorsABadQuestionLeavesAnEmptyLine) {
  AnswerOptions options;
  options.showErrors = false;
  EXPECT_EQ(AnswerFile("Q: 1 +\n", options), "Q: 1 +\n\n");
  EXPECT_EQ(AnswerFile("Q: 1 +\nQ: 2\n", options), "Q: 1 +\n\nQ: 2\nA: 2\n\n");
}

TEST(QuestionAskerTest, AnswersEscapeControlBytesPercentAndDelete) {
  // Bytes of 128 and above are left as they are: the answer file is in the local code page.
  EXPECT_EQ(AnswerFile("Q: \"a%25b%0ac%7fd%09e\"\n"), "Q: \"a%25b%0ac%7fd%09e\"\nA: a%25b%0ac%7fd%09e\n\n");
  EXPECT_EQ(AnswerFile("Q: \"\xc3\xa9\"\n"), "Q: \"\xc3\xa9\"\nA: \xc3\xa9\n\n");
}

TEST(QuestionAskerTest, AnswersGoOutInTheChosenCharacterSet) {
  CharacterSet latin1("ISO-8859-1", CharacterSet::StopOnInvalidCharacter, true);
  CharacterSet ascii("US-ASCII", CharacterSet::StopOnInvalidCharacter, true);
  AnswerOptions options;
  options.outputSet = &latin1;
  EXPECT_EQ(AnswerFile("Q: \"caf\xc3\xa9\"\n", options), "Q: \"caf\xc3\xa9\"\nA: caf\xe9\n\n");
  // Escaping applies to the converted bytes.
  EXPECT_EQ(AnswerFile("Q: \"\xc3\xa9%09\"\n", options), "Q: \"\xc3\xa9%09\"\nA: \xe9%09\n\n");
  options.outputSet = &ascii;
  EXPECT_EQ(AnswerFile("Q: \"caf\xc3\xa9\"\n", options),
            "Q: \"caf\xc3\xa9\"\nE: Transcoding Failure of result\n\n");
  // Messages go out through the same set.
  EXPECT_EQ(AnswerFile("Q: 1 + \"a\"\n", options),
            "Q: 1 + \"a\"\nE: The operator \"plus\" is not defined.\n\n");
}

TEST(QuestionAskerTest, TheEchoCanGoElsewhereWhileItsLineBreakStays) {
  std::vector<CopiedUString<UTF8>> echoed;
  LineListMaker echo(echoed);
  echo.Start(0);
  AnswerOptions options;
  options.echoReceiver = &echo;
  EXPECT_EQ(AnswerFile("Q: 2+3\n", options), "Q: \nA: 5\n\n");
  echo.ReceiveEnd(0);
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(AsStringView(echoed[0].Ref()), "2+3");
}

TEST(QuestionAskerTest, ShowsTheTypeBeforeCoercion) {
  AnswerOptions options;
  options.showType = true;
  EXPECT_EQ(AnswerFile("Q: 1+1\n", options), "Q: 1+1\nA: 2\nI: integer\n\n");
  EXPECT_EQ(AnswerFile("Q: \"a\"\n", options), "Q: \"a\"\nA: a\nI: string\n\n");
}

TEST(QuestionAskerTest, TimingAddsATimeLineInMicroseconds) {
  AnswerOptions options;
  options.timing = true;
  std::string const answers = AnswerFile("Q: 5\n", options);
  ASSERT_EQ(answers.rfind("Q: 5\nA: 5\nT: ", 0), 0u) << answers;
  std::string const rest = answers.substr(std::string_view("Q: 5\nA: 5\nT: ").size());
  ASSERT_GE(rest.size(), 3u);
  EXPECT_EQ(rest.substr(rest.size() - 2), "\n\n");
  for (char c : rest.substr(0, rest.size() - 2)) EXPECT_TRUE(c >= '0' && c <= '9') << rest;
}

TEST(QuestionAskerTest, WithoutEvaluationOnlyTheQuestionIsCopied) {
  AnswerOptions options;
  options.evaluate = false;
  EXPECT_EQ(AnswerFile("Q: 1+1\nQ: 2\n", options), "Q: 1+1\nQ: 2\n");
}

TEST(QuestionAskerTest, WithoutEchoOnlyTheAnswersFollowTheQuestionMark) {
  AnswerOptions options;
  options.echo = false;
  EXPECT_EQ(AnswerFile("Q: 1+1\n", options), "Q: A: 2\n\n");
}

}  // namespace

}  // namespace question_asker_test
