// The query tool as the agent's coprocess: the answer lines, the request record, and real
// "yoq -qc" children that answer, fail, and are ended by a pause or shutdown.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Client/FastEvaluation/YoqExchange/YoqExchange.h"
#include "Core/BackgroundWorker.h"
#include "Processes/QueryRequest/FastQuestionEvaluationData.h"
#include "tests/TestRoot.h"

namespace yoq_exchange_test {

namespace fs = std::filesystem;

// A worker that is never launched: the tests raise its stop requests themselves.
class IdleWorker : public BackgroundWorker {
 public:
  IdleWorker() : BackgroundWorker(true) {}

 protected:
  std::uint32_t DoWork() override { return 100; }
};

class CollectedLog : public YoqExchangeLog {
 public:
  void LogDebugMessage(std::string const& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

fs::path YoqProgram() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path() / "QueryTool" / "yoq";
}

using Pairs = std::vector<std::pair<bool, std::string>>;

struct AnswerCase {
  char const* name;
  std::string answer;
  Pairs pairs;
  bool anyError;
};
void PrintTo(AnswerCase const& c, std::ostream* os) { *os << c.name; }

class YoqAnswerLines : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(YoqAnswerLines, BecomePercentEncodedPairs) {
  IdleWorker worker;
  CollectedLog log;
  YoqExchange exchange(worker, log);
  QuestionAnswer answer;
  EXPECT_EQ(exchange.ParseYOQAnswer(GetParam().answer, answer), GetParam().anyError);
  EXPECT_EQ(answer.results, GetParam().pairs);
}

std::string const k2000 = std::string(2000, 'x');
std::string const k1024 = std::string(1024, 'y');
// 1,100 bytes but only 550 characters: not cut.
std::string const kWide = [] {
  std::string text;
  for (int i = 0; i < 550; ++i) text += "\xc3\xa9";
  return text;
}();
// 2,048 bytes but exactly 1,024 characters: not cut either.
std::string const kWide1024 = [] {
  std::string text;
  for (int i = 0; i < 1024; ++i) text += "\xc3\xa9";
  return text;
}();
std::string const kWideLong = [] {
  std::string text;
  for (int i = 0; i < 1100; ++i) text += "\xc3\xa9";
  return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Lines, YoqAnswerLines,
    ::testing::Values(
        AnswerCase{"two values", "\r\nA: 1\r\nA: 2\r\n", {{false, "1"}, {false, "2"}}, false},
        AnswerCase{"empty value", "A: \r\n", {{false, ""}}, false},
        AnswerCase{"no values", "\r\n", {}, false},
        AnswerCase{"nothing", "", {}, false},
        AnswerCase{"error",
                   "E: Singular expression refers to nonexistent object.\r\n",
                   {{true, "Singular expression refers to nonexistent object."}},
                   true},
        AnswerCase{"value then error", "A: 1\r\nE: bad\r\n", {{false, "1"}, {true, "bad"}}, true},
        AnswerCase{"two bytes", "A:\r\n", {{true, "A:"}}, true},
        AnswerCase{"one byte", "E\r\n", {{true, "E"}}, true},
        AnswerCase{"long value", "A: " + k2000 + "\r\n", {{true, std::string(1021, 'x') + "..."}}, true},
        AnswerCase{"1024 is not cut", "A: " + k1024 + "\r\n", {{false, k1024}}, false},
        AnswerCase{"long in bytes only", "A: " + kWide + "\r\n", {{false, kWide}}, false},
        AnswerCase{"1024 wide characters", "A: " + kWide1024 + "\r\n", {{false, kWide1024}}, false},
        AnswerCase{"long in characters",
                   "A: " + kWideLong + "\r\n",
                   {{true, kWideLong.substr(0, 2042) + "..."}},
                   true},
        // The tool's escapes are undone before the report's own encoding: once, never twice.
        AnswerCase{"escaped line break", "A: a%0d%0ab\r\n", {{false, "a%0d%0ab"}}, false},
        AnswerCase{"escaped percent", "A: 100%25\r\n", {{false, "100%25"}}, false},
        AnswerCase{"control byte", "A: a\tb\x7f\r\n", {{false, "a%09b%7f"}}, false},
        AnswerCase{"stray percent", "A: 5%z\r\n", {{false, "5%25z"}}, false},
        AnswerCase{"percent before one digit", "A: 5%z1%1z\r\n", {{false, "5%25z1%251z"}}, false},
        AnswerCase{"last line without break", "A: 1\r\nA: 2", {{false, "1"}, {false, "2"}}, false}),
    [](auto const& info) {
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(YoqAnswerEncoding, HighBytesAreEscapedOnlyWhenTheReportIsNotUtf8) {
  IdleWorker worker;
  CollectedLog log;
  YoqExchange exchange(worker, log);
  for (bool const escape : {false, true}) {
    exchange.SetEscapeHighBytes(escape);
    QuestionAnswer answer;
    exchange.ParseYOQAnswer("A: \xc3\xa9\r\n", answer);
    EXPECT_EQ(answer.results, (Pairs{{false, escape ? "%c3%a9" : "\xc3\xa9"}}));
  }
}

TEST(YoqAnswerEncoding, ARequestIsTheSixFieldsAndNothingElse) {
  FastQuestionEvaluationData data;
  data.question = "true";
  data.workTime = 10;
  data.sleepTime = 480;
  data.interruptInterval = 600;
  data.maxQueryTime = 60;
  std::string const expected("\x04\0\0\0true\x0a\0\0\0\xe0\x01\0\0\x58\x02\0\0\x3c\0\0\0\0\0\0\0", 28);
  EXPECT_EQ(data.Encode(), expected);
}

TEST(YoqAnswerEncoding, AStopRequestEndsTheParse) {
  IdleWorker worker;
  CollectedLog log;
  YoqExchange exchange(worker, log);
  worker.Pause(0);
  QuestionAnswer answer;
  EXPECT_THROW(exchange.ParseYOQAnswer("A: 1\r\n", answer), InterruptWorkException);
  EXPECT_TRUE(answer.results.empty());
}

class YoqChild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(YoqProgram())) << YoqProgram();
    std::string patternPath = zln_test::TestRootPattern("yoqexchangeXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::create_directory(m_folder / "root");
    if (char const* root = std::getenv("ZLN_ROOT")) m_previousRoot = root;
    ::setenv("ZLN_ROOT", (m_folder / "root").c_str(), 1);
    exchange.SetProgram(YoqProgram().string());
    // Under the sanitizers the tool needs a few seconds to start.
    exchange.SetOperatorMaxQueryTime(50, 50);
    exchange.SetYoqBudgetingValues(1, 500, 60);
  }
  void TearDown() override {
    exchange.Reset();
    if (m_previousRoot) {
      ::setenv("ZLN_ROOT", m_previousRoot->c_str(), 1);
    } else {
      ::unsetenv("ZLN_ROOT");
    }
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  std::vector<QuestionAnswer> Ask(std::vector<std::string> const& expressions, bool* anyError = nullptr) {
    std::vector<QuestionAnswer> answers;
    bool const error = exchange.SubmitQuestionsToYOQ(7, expressions, true, answers);
    if (anyError) *anyError = error;
    return answers;
  }

  IdleWorker worker;
  CollectedLog log;
  YoqExchange exchange{worker, log};
  fs::path m_folder;
  std::optional<std::string> m_previousRoot;
};

TEST_F(YoqChild, AnswersEveryExpressionInOrderWithOneProcess) {
  bool anyError = false;
  // 2,000 characters of value, padded with blanks to a request of more than 65,536 bytes.
  std::string const half = "\"" + std::string(1000, 'q') + "\"";
  std::string const longExpression = half + " & " + half + std::string(70000, ' ');
  std::vector<QuestionAnswer> const answers =
      Ask({"(1;2)", "(1;2) whose (it > 5)", "(1; 1/0)", "\"a%0d%0ab\"", longExpression}, &anyError);
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0].results, (Pairs{{false, "1"}, {false, "2"}}));
  // No value is an answer without pairs, not a failure of the exchange.
  EXPECT_EQ(answers[1].results, Pairs{});
  EXPECT_EQ(answers[2].results,
            (Pairs{{false, "1"}, {true, "Singular expression refers to nonexistent object."}}));
  EXPECT_EQ(answers[3].results, (Pairs{{false, "a%0d%0ab"}}));
  // 70,000 bytes went over in two chunks and came back cut.
  EXPECT_EQ(answers[4].results, (Pairs{{true, std::string(1021, 'q') + "..."}}));
  EXPECT_TRUE(anyError);
  // One line before each chunk: the long request took two.
  ASSERT_EQ(log.lines.size(), 6u);
  EXPECT_EQ(log.lines[0], "Query - YOQ is not running, starting it.");
  EXPECT_EQ(log.lines[1], "Query - YOQ is already up and running, reusing the process.");
  EXPECT_EQ(exchange.Child().State(), ChildWorker::Manager::kRunning);
}

// A child that answers each request with the sizes of the chunks it arrived in, one answer line
// a chunk: a request of 70,000 bytes goes over as 65,536 bytes and the last 4,464.
TEST_F(YoqChild, ALongRequestGoesInChunksOfAtMost65536Bytes) {
  exchange.SetProgram(ZLN_ECHO_CHILD);
  std::vector<QuestionAnswer> const shortAnswer = Ask({"true"});
  ASSERT_EQ(shortAnswer.size(), 1u);
  ASSERT_EQ(shortAnswer[0].results.size(), 1u);
  std::string const single = shortAnswer[0].results[0].second;
  ASSERT_EQ(single.substr(single.size() - 5), " last") << single;
  std::size_t const around = std::stoul(single) - 4;  // the request's bytes besides the expression
  std::vector<QuestionAnswer> const answers =
      Ask({std::string(70000 - around, '1'), std::string(65536 - around, '2'), std::string(65537 - around, '3')});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].results, (Pairs{{false, "65536"}, {false, "4464 last"}}));
  EXPECT_EQ(answers[1].results, (Pairs{{false, "65536 last"}}));
  EXPECT_EQ(answers[2].results, (Pairs{{false, "65536"}, {false, "1 last"}}));
}

TEST_F(YoqChild, TheResponseTimeOutFollowsTheIssuersMaximumQueryTime) {
  YoqExchange plain(worker, log);
  plain.SetProgram(YoqProgram().string());
  EXPECT_EQ(plain.MaxQueryTime(true), 60u);
  EXPECT_EQ(plain.MaxQueryTime(false), 10u);
  std::vector<QuestionAnswer> answers;
  EXPECT_FALSE(plain.SubmitQuestionsToYOQ(1, {"1"}, true, answers));
  EXPECT_EQ(plain.Child().ResponseTimeout(), 70000u);
  EXPECT_FALSE(plain.SubmitQuestionsToYOQ(1, {"1"}, false, answers));
  EXPECT_EQ(plain.Child().ResponseTimeout(), 20000u);
  EXPECT_EQ(answers.size(), 2u);
  plain.Reset();
}

TEST_F(YoqChild, AProgramThatIsNotTheToolFailsTheExchange) {
  YoqExchange broken(worker, log);
  broken.SetProgram("/bin/false");
  std::vector<QuestionAnswer> answers;
  try {
    broken.SubmitQuestionsToYOQ(1, {"1"}, true, answers);
    FAIL() << "no failure";
  } catch (YoqChildError const& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Yoq child process error (", 0), 0u) << error.what();
  }
  EXPECT_EQ(broken.Child().State(), ChildWorker::Manager::kNoChild);
  EXPECT_TRUE(answers.empty());
}

TEST_F(YoqChild, APauseOrShutdownEndsALongEvaluationAtOnce) {
  for (bool const shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shutdown" : "pause");
    IdleWorker local;
    YoqExchange longRunning(local, log);
    longRunning.SetProgram(YoqProgram().string());
    longRunning.SetOperatorMaxQueryTime(50, 50);
    longRunning.SetYoqBudgetingValues(1, 500, 60);
    std::vector<QuestionAnswer> warmUp;
    longRunning.SubmitQuestionsToYOQ(1, {"1"}, true, warmUp);
    pid_t const pid = longRunning.Child().ChildPid();
    ASSERT_GT(pid, 0);
    auto running = std::async(std::launch::async, [&] {
      std::vector<QuestionAnswer> answers;
      try {
        longRunning.SubmitQuestionsToYOQ(2, {"number of integers in (1, 4000000000)"}, true, answers);
        return std::string("finished");
      } catch (YoqInterruptedException const&) {
        return std::string("interrupted");
      } catch (DebuggableException const& e) {
        return std::string(e.what());
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (shutdown) {
      local.Shutdown(0);
    } else {
      local.Pause(0);
    }
    longRunning.Child().StopNotifier().RequestStop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(running.get(), "interrupted");
    EXPECT_EQ(longRunning.Child().State(), ChildWorker::Manager::kNoChild);
    // The tool was ended, not left computing.
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = ::kill(pid, 0) != 0 || fs::exists("/proc/" + std::to_string(pid)) == false ||
             [&] {
               std::string status;
               std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
               if (!f) return true;
               char buffer[256] = {};
               std::fread(buffer, 1, sizeof buffer - 1, f);
               std::fclose(f);
               status = buffer;
               std::size_t const close = status.rfind(')');
               return close != std::string::npos && status.size() > close + 2 && status[close + 2] == 'Z';
             }();
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone);
  }
}

TEST_F(YoqChild, TheNextQueryAfterAnInterruptionStartsANewChild) {
  Ask({"1"});
  pid_t const first = exchange.Child().ChildPid();
  exchange.Reset();
  EXPECT_EQ(Ask({"2"})[0].results, (Pairs{{false, "2"}}));
  EXPECT_NE(exchange.Child().ChildPid(), first);
}

}  // namespace yoq_exchange_test
