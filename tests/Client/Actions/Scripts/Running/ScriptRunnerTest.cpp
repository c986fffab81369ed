#include "Client/Actions/Scripts/Running/ScriptRunner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Core/PortableThread.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "tests/Client/Actions/Scripts/Running/SigChldHandlers.h"
#include "tests/TestRoot.h"

namespace {

// One folder for the program's scripts, removed when it ends.
std::string TestFolder() {
  static zln_test::TestRoot const folder("zln-scripts");
  return folder.Path();
}

std::string Slurp(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Writes the script and runs it on a script thread, waiting at most ten seconds.
ScriptWorkerResult RunScript(std::string const& text, std::string const& name) {
  std::string const path = TestFolder() + "/" + name;
  std::uint16_t lines = 0;
  WriteScriptFile(FileLocation(UTF8Ref(path)), NormaliseScriptLineBreaks(text, lines));
  auto block = std::make_shared<ScriptThreadParameters>();
  block->scriptPath = path;
  PortableThread* const thread =
      PortableThread::CreatePortableThread(&WaitForScriptThreadFunction, new std::shared_ptr<ScriptThreadParameters>(block));
  EXPECT_NE(thread, nullptr);
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread != nullptr && !thread->IsCompleted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(thread == nullptr || thread->IsCompleted()) << "the script did not end in time";
  if (thread != nullptr) thread->Abandon();
  std::filesystem::remove(path);
  return block->result;
}

struct BreakCase {
  char const* text;
  char const* written;
  std::uint16_t lines;
};
void PrintTo(BreakCase const& c, std::ostream* os) { *os << "\"" << c.written << "\""; }

class ScriptLineBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(ScriptLineBreaks, BecomeLineFeedsAndCountOneLineMoreThanBreaks) {
  std::uint16_t lines = 99;
  EXPECT_EQ(NormaliseScriptLineBreaks(GetParam().text, lines), GetParam().written);
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Texts, ScriptLineBreaks,
                         ::testing::Values(BreakCase{"", "", 1}, BreakCase{"a", "a", 1},
                                           BreakCase{"a\r\nb\r\n", "a\nb\n", 3}, BreakCase{"a\rb", "a\nb", 2},
                                           BreakCase{"a\n\rb", "a\n\nb", 3}, BreakCase{"\r\r\n\n", "\n\n\n", 4}));

TEST(ScriptFile, IsCreatedNewForItsOwnerOnly) {
  std::string const path = TestFolder() + "/__zln-mode";
  std::filesystem::remove(path);
  mode_t const mask = ::umask(0);
  WriteScriptFile(FileLocation(UTF8Ref(path)), "#!/bin/sh\nexit 0\n");
  ::umask(mask);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(Slurp(path), "#!/bin/sh\nexit 0\n");
  // Never through a name that exists, nor through a link.
  EXPECT_THROW(WriteScriptFile(FileLocation(UTF8Ref(path)), "x"), ScriptTranscodingError);
  EXPECT_EQ(Slurp(path), "#!/bin/sh\nexit 0\n");
  std::string const link = path + "-link";
  std::filesystem::remove(link);
  std::filesystem::create_symlink(path + "-target", link);
  EXPECT_THROW(WriteScriptFile(FileLocation(UTF8Ref(link)), "x"), ScriptTranscodingError);
  EXPECT_FALSE(std::filesystem::exists(path + "-target"));
  std::filesystem::remove(link);
  std::filesystem::remove(path);
}

TEST(ScriptFile, AFileThatCannotBeWrittenWholeIsRemoved) {
  std::string const path = TestFolder() + "/__zln-short";
  std::filesystem::remove(path);
  // In a child of its own: the file size limit makes the write stop short.
  pid_t const pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool threw = false;
    try {
      WriteScriptFile(FileLocation(UTF8Ref(path)), "#!/bin/sh\nexit 0\n");
    } catch (ScriptTranscodingError const&) {
      threw = true;
    }
    ::_exit(threw ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the short write was not reported";
  EXPECT_FALSE(std::filesystem::exists(path));
}

struct ExitCase {
  char const* script;
  bool valid;
  std::int32_t code;
};
void PrintTo(ExitCase const& c, std::ostream* os) { *os << c.script; }

class ScriptExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ScriptExit, GivesTheSignedExitCodeOrNone) {
  ScriptWorkerResult const result = RunScript(GetParam().script, "__zln-exit");
  EXPECT_EQ(result.error, WorkerErrorNone);
  EXPECT_EQ(result.exitCodeValid, GetParam().valid);
  if (GetParam().valid) { EXPECT_EQ(result.exitCode, GetParam().code); }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptExit,
                         ::testing::Values(ExitCase{"#!/bin/sh\r\necho one\r\nexit 3\r\n", true, 3},
                                           ExitCase{"#!/bin/sh\nexit 255\n", true, -1},
                                           ExitCase{"#!/bin/sh\nexit 0\n", true, 0},
                                           ExitCase{"#!/bin/sh\nkill -9 $$\n", false, 0}));

TEST(ScriptRun, AScriptWithoutInterpreterLineIsAnExecFailure) {
  ScriptWorkerResult const result = RunScript("exit 0\n", "__zln-plain");
  EXPECT_EQ(result.error, WorkerErrorExecFailed);
  EXPECT_EQ(result.errorNumber, ENOEXEC);
  // The child that could not start ends with status 1; the error is what the action reports.
  EXPECT_TRUE(result.exitCodeValid);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(WorkerErrorMakeString(result.error, result.errorNumber),
            std::string("child exec() failed (errno is 8: ") + std::strerror(ENOEXEC));
}

TEST(ScriptRun, AMissingInterpreterProgramIsAnExecFailureWithErrorTwo) {
  auto block = std::make_shared<ScriptThreadParameters>();
  block->program = "/nonexistent/zln/usr/bin/osascript";
  block->scriptPath = "/nonexistent/script";
  WaitForOSAScriptThreadFunction(new std::shared_ptr<ScriptThreadParameters>(block));
  EXPECT_EQ(block->result.error, WorkerErrorExecFailed);
  EXPECT_EQ(WorkerErrorMakeString(block->result.error, block->result.errorNumber),
            "child exec() failed (errno is 2: No such file or directory");
}

TEST(ScriptRun, NoScriptFileIsAnEmptyCommand) {
  auto block = std::make_shared<ScriptThreadParameters>();
  WaitForScriptThreadFunction(new std::shared_ptr<ScriptThreadParameters>(block));
  EXPECT_EQ(block->result.error, WorkerErrorCommandEmpty);
}

std::atomic<int> g_reaped{0};
void CountingReaper(int) {
  owned_children::ReapUnownedChildren();
  g_reaped.fetch_add(1);
}

TEST(SigChldNoReap, LeavesWaitedChildrenAloneAndPutsTheReaperBack) {
  running_action_test::InstalledSigChldHandler const reaper(&CountingReaper);
  pid_t stray = 0;
  {
    SigChldNoReap const noReap;
    EXPECT_NE(running_action_test::InstalledSigChldHandler::Current(), &CountingReaper);
    EXPECT_NE(running_action_test::InstalledSigChldHandler::Current(), SIG_IGN);
    // A script waited for meanwhile keeps its status.
    ScriptWorkerResult const result = RunScript("#!/bin/sh\nexit 4\n", "__zln-reaper");
    EXPECT_TRUE(result.exitCodeValid);
    EXPECT_EQ(result.exitCode, 4);
    // A child nobody waits for finishes while the reaper is away.
    stray = ::fork();
    if (stray == 0) ::_exit(0);
    ASSERT_GT(stray, 0);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(stray), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == stray)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(running_action_test::InstalledSigChldHandler::Current(), &CountingReaper);
  // The stray was reaped when the action's handler went.
  EXPECT_EQ(::waitpid(stray, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
