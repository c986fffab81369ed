#include "Processes/ToolRunner/ToolRunner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "tests/TestRoot.h"

namespace tool_runner_test {

using namespace std::chrono_literals;
using Clock = ToolProcess::Clock;

// A fixture root whose "/usr/bin/zlntool" is the test-built helper program.
class ToolRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-toolrunner-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/usr/bin");
    std::filesystem::copy_file(ZLN_TOOL_HELPER, m_root + "/usr/bin/zlntool");
    m_savedRoot = SystemRoot::Path();
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    SystemRoot::Reset(m_savedRoot.empty() ? "/" : m_savedRoot);
    std::filesystem::remove_all(m_root);
  }

  static std::vector<std::string> Lines(std::string const& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  std::string m_root;
  std::string m_savedRoot;
};

// The child ended and was reaped: no such process remains, not even a zombie.
bool Gone(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

TEST_F(ToolRunnerTest, ArgumentsArriveAsTheyStandWithoutAShell) {
  std::vector<std::string> const arguments = {"args", "a b", "$(touch x)", "'\"\\%", "*", "; rm -rf /", ""};
  ToolOutput const result = RunTool("/usr/bin/zlntool", arguments, 4096, 5s);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(result.truncated);
  std::vector<std::string> expected(arguments.begin() + 1, arguments.end());
  EXPECT_EQ(Lines(result.output), expected);
}

TEST_F(ToolRunnerTest, TheChildGetsOnlyTheFixedEnvironment) {
  setenv("ZLN_TOOL_SECRET", "kept from children", 1);
  ToolOutput const result = RunTool("/usr/bin/zlntool", {"env"}, 4096, 5s);
  unsetenv("ZLN_TOOL_SECRET");
  EXPECT_EQ(Lines(result.output), (std::vector<std::string>{"LC_ALL=C", "PATH=/usr/bin:/bin:/usr/sbin:/sbin"}));
}

TEST_F(ToolRunnerTest, AddedEnvironmentEntriesFollowTheFixedOnes) {
  ToolOutput const result = RunTool("/usr/bin/zlntool", {"env"}, {"KRB5CCNAME=MEMORY:"}, 4096, 5s);
  EXPECT_EQ(Lines(result.output),
            (std::vector<std::string>{"LC_ALL=C", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", "KRB5CCNAME=MEMORY:"}));
}

TEST_F(ToolRunnerTest, TheChildInheritsNoDescriptorOfTheAgent) {
  // A descriptor without close-on-exec, as a careless part of the agent might leave open.
  int const leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ToolOutput const result = RunTool("/usr/bin/zlntool", {"fds"}, 4096, 5s);
  close(leaked);
  std::vector<std::string> fds = Lines(result.output);
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(ToolRunnerTest, TheChildGetsAllThreeStandardDescriptorsWhenTheAgentLacksSome) {
  // An agent started with standard input and error closed: the pipe's read end takes 0, and
  // /dev/null is opened in the child on the free 2.
  int const savedIn = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  int const savedErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedIn, 0);
  ASSERT_GE(savedErr, 0);
  close(STDIN_FILENO);
  close(STDERR_FILENO);
  ToolOutput result;
  try {
    result = RunTool("/usr/bin/zlntool", {"fds"}, 4096, 5s);
  } catch (...) {
  }
  dup2(savedIn, STDIN_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedIn);
  close(savedErr);
  std::vector<std::string> fds = Lines(result.output);
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(ToolRunnerTest, StandardInputIsEmptyAndStandardErrorIsDropped) {
  EXPECT_EQ(RunTool("/usr/bin/zlntool", {"stdin"}, 4096, 5s).output, "0\n");
  EXPECT_EQ(RunTool("/usr/bin/zlntool", {"stderr"}, 4096, 5s).output, "out\n");
}

TEST_F(ToolRunnerTest, ExitStatusAndMissingProgram) {
  EXPECT_EQ(RunTool("/usr/bin/zlntool", {"exit", "3"}, 4096, 5s).exitStatus, 3);
  // The path resolves under the root: the real system's program of that name is not run.
  EXPECT_EQ(RunTool("/bin/true", {}, 4096, 5s).exitStatus, 127);
  EXPECT_THROW(RunTool("usr/bin/zlntool", {}, 4096, 5s), InvalidSystemRoot);
}

TEST_F(ToolRunnerTest, OutputIsBoundedButReadToTheEnd) {
  // Far more than a pipe holds: the tool must not be left blocked on a full pipe.
  ToolOutput const result = RunTool("/usr/bin/zlntool", {"bytes", "1000000", "end"}, 1000, 10s);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.output, std::string(1000, 'x'));
  EXPECT_EQ(result.exitStatus, 0);
  ToolOutput const exact = RunTool("/usr/bin/zlntool", {"bytes", "1000"}, 1000, 10s);
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.output.size(), 1000u);
}

TEST_F(ToolRunnerTest, LinesAreSplitAndOverLongLinesDropped) {
  struct Case {
    std::vector<std::string> arguments;
    std::size_t maxLine;
    std::vector<std::string> lines;
  };
  std::vector<Case> const cases = {
      {{"args", "one", "two"}, 10, {"one", "two"}},
      {{"args", "exactly10!", "eleven....."}, 10, {"exactly10!"}},
      {{"args", "", "x"}, 10, {"", "x"}},
      // A last line without an end of line counts; an over-long one is dropped too.
      {{"bytes", "5"}, 10, {"xxxxx"}},
      {{"bytes", "11"}, 10, {}},
      // Longer than a read: the dropped line's bytes do not run into the next line.
      {{"bytes", "200000", "\nnext\n"}, 1000, {"next"}},
      {{"bytes", "200000", "\nnext\n"}, 200000, {std::string(200000, 'x'), "next"}},
  };
  for (Case const& c : cases) {
    ToolProcess process("/usr/bin/zlntool", c.arguments);
    std::vector<std::string> lines;
    std::string line;
    while (process.ReadLine(line, c.maxLine, Clock::now() + 5s)) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << c.arguments[0] << " " << c.arguments.at(1).size();
    EXPECT_EQ(process.Finish(Clock::now() + 5s), 0);
  }
}

TEST_F(ToolRunnerTest, AHangingToolIsEndedAtTheDeadlineAndReaped) {
  for (char const* mode : {"hang", "stubborn"}) {
    ToolProcess process("/usr/bin/zlntool", {mode});
    pid_t const pid = process.Pid();
    std::string line;
    ASSERT_TRUE(process.ReadLine(line, 100, Clock::now() + 5s));
    EXPECT_EQ(line, "started");
    auto const start = Clock::now();
    EXPECT_THROW(process.ReadLine(line, 100, Clock::now() + 200ms), ToolTimedOut);
    EXPECT_LT(Clock::now() - start, 3s) << mode;
    EXPECT_TRUE(Gone(pid)) << mode;
  }
}

TEST_F(ToolRunnerTest, AToolThatLingersAfterItsOutputIsEndedAndReaped) {
  ToolProcess process("/usr/bin/zlntool", {"linger"});
  pid_t const pid = process.Pid();
  std::string line;
  ASSERT_TRUE(process.ReadLine(line, 100, Clock::now() + 5s));
  EXPECT_FALSE(process.ReadLine(line, 100, Clock::now() + 5s));
  EXPECT_THROW(process.Finish(Clock::now() + 100ms), ToolTimedOut);
  EXPECT_TRUE(Gone(pid));
}

TEST_F(ToolRunnerTest, GivingUpAToolEndsAndReapsIt) {
  pid_t pid = -1;
  {
    ToolProcess process("/usr/bin/zlntool", {"stubborn"});
    pid = process.Pid();
    std::string line;
    ASSERT_TRUE(process.ReadLine(line, 100, Clock::now() + 5s));
  }
  EXPECT_TRUE(Gone(pid));
}

TEST_F(ToolRunnerTest, ACheckpointThatThrowsEndsTheWaitAndTheTool) {
  struct Interrupted {};
  pid_t pid = -1;
  int checks = 0;
  auto const start = Clock::now();
  try {
    ToolProcess process("/usr/bin/zlntool", {"hang"});
    pid = process.Pid();
    process.SetCheckpoint([&checks, start] {
      ++checks;
      if (Clock::now() - start > 300ms) throw Interrupted();
    });
    std::string line;
    while (process.ReadLine(line, 100, Clock::now() + 20s)) {
    }
    ADD_FAILURE() << "the hanging tool's output ended";
  } catch (Interrupted const&) {
  }
  EXPECT_LT(Clock::now() - start, 3s);
  // Asked while waiting, not only once.
  EXPECT_GE(checks, 3);
  EXPECT_TRUE(Gone(pid));
}

}  // namespace tool_runner_test
