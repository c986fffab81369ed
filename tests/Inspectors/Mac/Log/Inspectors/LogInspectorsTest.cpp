// The log phrases over a fixture root whose journal tool is the test-built fake.

#include "Inspectors/Mac/Log/Inspectors/LogInspectors.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Files/SystemRoot.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"
#include "tests/TestRoot.h"

namespace log_inspectors_test {

using namespace std::chrono_literals;

class LogInspectorsTest : public ::testing::Test {
 protected:
  // Every test gets a root of its own, so it may change the journal or remove the tool. SystemRoot
  // is shared by the whole process, which is why TearDown resets it.
  void SetUp() override {
    std::string folderPath = zln_test::TestRootPattern("zln-loginspectors-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_root = folder;
    std::filesystem::create_directories(m_root + "/usr/bin");
    // copy_file takes the permissions along, so the copy can be run.
    std::filesystem::copy_file(ZLN_FAKE_JOURNAL, m_root + "/usr/bin/journalctl");
    SystemRoot::Reset(m_root);
    // The fake prints all of these lines whatever its arguments are, so picking the process and
    // the message is left to the code under test. Fields are left out on purpose: only the first
    // line has SYSLOG_IDENTIFIER, the third has no time, and the fourth has neither time, process
    // number nor priority.
    std::ofstream(m_root + "/journal.jsonl", std::ios::binary)
        << R"({"__REALTIME_TIMESTAMP":"1700000000000000","_COMM":"sshd","SYSLOG_IDENTIFIER":"sshd","_PID":"812",)"
        << R"("PRIORITY":"6","MESSAGE":"Accepted publickey for root"})" << '\n'
        << R"({"__REALTIME_TIMESTAMP":"1700000100000000","_COMM":"sshd","_PID":"813","PRIORITY":"5",)"
        << R"("MESSAGE":"Failed password for invalid user"})" << '\n'
        << R"j({"_COMM":"cron","_PID":"90","PRIORITY":"5","MESSAGE":"(root) CMD (true)"})j" << '\n'
        << R"({"_COMM":"kernel","MESSAGE":"it's 100% \\ fine"})" << '\n';
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::error_code ignored;
    // The form with an error code does not throw, so a folder that cannot be removed does not
    // break the clean-up.
    std::filesystem::remove_all(m_root, ignored);
  }

  // Turns a DebuggableException into a text that begins with "E: ", so that a question that fails
  // shows its reason in the comparison. The budget is far above the 20 of the interruption test,
  // so that it does not cut a question short.
  static std::string Evaluate(std::string const& text) {
    evaluation_test::BudgetContext const patient(1'000'000'000);
    try {
      return evaluation_test::Evaluate(patient, text);
    } catch (DebuggableException const& e) {
      return "E: " + std::string(AsStringView(e.uwhat()));
    }
  }

  std::string m_root;
};

TEST_F(LogInspectorsTest, AnswersOverTheJournal) {
  struct Question {
    char const* text;
    char const* answer;
  };
  // The time 1700000000 is 14 Nov 2023 22:13:20 UTC. "sshd;s;accepted" finds nothing because "s"
  // minds the case of "Accepted"; a filter with 0 days or the unknown option "i" gives no searches
  // rather than an error. The failed login has no SYSLOG_IDENTIFIER, so its sender is empty, and
  // the cron line without a time reads as 1 Jan 2001.
  Question const questions[] = {
      {R"(composed messages of searches since boot "sshd;c;ACCEPTED" of local os log store)",
       "Accepted publickey for root"},
      {R"((process identifier of it, log level of it, time generated of it = time "14 Nov 2023 22:13:20 +0000") of searches since boot "sshd;c;accepted" of local os log store)",
       "812, Info, True"},
      {R"((number of searches since boot "sshd;s;accepted" of it, number of searches since days "0;sshd;c;x" of it, number of searches since boot "sshd;i;x" of it) of local os log store)",
       "0, 0, 0"},
      {R"((exists os log store "local", exists os log store "Local", exists os log store "LOCAL", exists os log store " local"))",
       "True, True, False, False"},
      {R"(log levels of searches since boot "sshd;s;" of local os log store)", "Info|Default"},
      {R"((process name of it, sender of it, subsystem of it, category of it, activity identifier of it, thread identifier of it) of searches since boot "sshd;s;Failed" of local os log store)",
       "sshd, (  ), (  ), (  ), 0, 0"},
      {R"(time generated of searches since boot "cron;s;" of local os log store = time "1 Jan 2001 00:00:00 +0000")",
       "True"},
      // The filter's quote, "%" (written "%25" in the language) and backslash are searched for as written.
      {R"(composed messages of searches since boot "kernel;s;'s 100%25 \ fine" of local os log store)",
       "it's 100% \\ fine"},
      {R"(number of searches since days "7;sshd;cd;ACCEPTED" of local os log store)", "1"},
  };
  // The search over 7 days finds an entry of 2023 because the start time is only handed to the
  // tool, and the fake does not apply it.
  for (Question const& question : questions) EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
}

// The journal writes a field that is not UTF-8 as an array of its bytes.
TEST_F(LogInspectorsTest, BytesThatAreNotUTF8ReadAsQuestionMarks) {
  // Appended to the four lines of SetUp. 104, 105, 32, 255, 33 are "hi ", a byte that UTF-8 never
  // uses, and "!", so just that one byte becomes "?".
  std::ofstream(m_root + "/journal.jsonl", std::ios::binary | std::ios::app)
      << R"({"_COMM":"tool","SYSLOG_IDENTIFIER":[116,255],"_PID":"7","MESSAGE":[104,105,32,255,33]})" << '\n';
  EXPECT_EQ(Evaluate(R"((composed message of it, sender of it, process identifier of it) of searches since )"
                     R"(boot "tool;s;" of local os log store)"),
            "hi ?!, t?, 7");
}

TEST_F(LogInspectorsTest, NoJournalToolNoStore) {
  // SetUp put the tool in place; removing it alone is enough for both phrases to find no store.
  std::filesystem::remove(m_root + "/usr/bin/journalctl");
  EXPECT_EQ(Evaluate(R"((exists local os log store, exists os log store "local"))"), "False, False");
}

TEST_F(LogInspectorsTest, AnInterruptedSearchEndsTheJournalTool) {
  // The fake looks for this file after it has printed the journal, and then waits forever. The
  // search can end only because the budget runs out.
  std::ofstream(m_root + "/journal-hangs") << "";
  // Each check while the search waits takes one of these; the evaluation itself takes a few.
  evaluation_test::BudgetContext const hurried(20);
  auto const start = std::chrono::steady_clock::now();
  // Goes past the fixture's Evaluate, which has its own large budget. The interruption has to come
  // out as an exception, not as a count of the entries read so far.
  EXPECT_THROW(evaluation_test::Evaluate(hurried, R"(number of searches since boot "sshd;s;" of local os log store)"),
               InspectorInterruption);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // The search had started the tool before it was interrupted.
  EXPECT_TRUE(std::filesystem::exists(m_root + "/journal-arguments"));
  // The tool was ended and reaped: no child of this process is left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// Numbers without a name of their own, such as 3 and 6, read as "Default". (1ll << 32) + 2 reads
// as "Info" like 2, so only the low 32 bits of the level count.
TEST(LogLevelTexts, EveryLevel) {
  std::pair<std::int64_t, char const*> const levels[] = {{0, "Default"}, {1, "Debug"}, {2, "Info"},
                                                          {3, "Default"}, {4, "Error"}, {5, "Fault"},
                                                          {6, "Default"}, {(1ll << 32) + 2, "Info"}};
  for (auto const& [level, text] : levels) EXPECT_STREQ(entryLogLevelToString(level), text) << level;
}

}  // namespace log_inspectors_test
