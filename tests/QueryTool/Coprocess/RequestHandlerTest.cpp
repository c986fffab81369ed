#include <gtest/gtest.h>

#include <string>

#include "Processes/QueryRequest/FastQuestionEvaluationData.h"
#include "QueryTool/Coprocess/YOQChildRequestHandler.h"
#include "QueryTool/Coprocess/YOQEvalContext.h"
#include "QueryTool/Coprocess/YoqTimingInspectorInterrupterPortHelper.h"

// The request handler answering in this process, on a context of its own: what the tool adds
// to the engine's values when it writes them into a reply.

namespace request_handler_test {

FastQuestionEvaluationData Question(std::string const& text) {
  FastQuestionEvaluationData data;
  data.question = text;
  data.workTime = 500;
  data.sleepTime = 1;
  return data;
}

std::string Reply(YOQChildRequestHandler& handler, std::string const& question) {
  return std::string(handler.Answer(Question(question)).Bytes().AsStringView());
}

std::string const kTooLarge = std::string("E: ") + YOQChildRequestHandler::kReplyTooLarge + "\r\n";

// "\r\n" and six lines of six bytes make 38 bytes: a reply of just the limit is whole, one byte
// less drops the line that crosses it for the error line, and the handler answers on.
TEST(YOQChildRequestHandlerTest, AReplyPastItsLimitEndsInAnErrorLineInPlaceOfTheRest) {
  YoqTimingInspectorInterrupterPortHelper helper;
  YOQEvalContext context(helper);
  std::string const six = "\r\nA: 1\r\nA: 2\r\nA: 3\r\nA: 4\r\nA: 5\r\nA: 6\r\n";
  {
    YOQChildRequestHandler handler(context, {}, 38);
    EXPECT_EQ(Reply(handler, "(1;2;3;4;5;6)"), six);
    EXPECT_EQ(Reply(handler, "integers in (1, 100)"), six + kTooLarge);
    EXPECT_EQ(Reply(handler, "\"1%0d%0a\""), "\r\nA: 1%0d%0a\r\n");
  }
  {
    YOQChildRequestHandler handler(context, {}, 37);
    EXPECT_EQ(Reply(handler, "(1;2;3;4;5;6)"), six.substr(0, 32) + kTooLarge);
    // A first value past the limit leaves the error line alone.
    EXPECT_EQ(Reply(handler, "concatenation of (\"x\"; \"x\") of (integers in (1, 40))"), "\r\n" + kTooLarge);
    EXPECT_EQ(Reply(handler, "1"), "\r\nA: 1\r\n");
  }
}

}  // namespace request_handler_test
