// One plug-in program as a child: its input notifications, the waits for its end and its end
// by force.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <chrono>
#include <string>
#include <vector>

#include "Client/Downloads/Plugins/DownloadPluginBaseProcess.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "tests/Client/Downloads/Plugins/PluginTestSupport.h"

namespace base_process_test {

class RecordingHandler : public UnixDownloadPluginBaseProcessFailureHandler {
 public:
  void operator()(UStringRef<UTF8> const& errorText) override { errors.emplace_back(AsStringView(errorText)); }
  std::vector<std::string> errors;
};

DownloadPluginTimings Quick() {
  DownloadPluginTimings timings;
  timings.poll = std::chrono::milliseconds(20);
  timings.killGrace = std::chrono::milliseconds(200);
  return timings;
}

class BaseProcessTest : public ::testing::Test {
 protected:
  void Start(std::string const& body, bool pipe = true) {
    std::string const program = scratch.Script("plugin", body);
    process.StartProcess(FileLocation(UTF8Ref(program)), UTF8Ref(""), handler, pipe);
  }

  plugin_test::Scratch scratch;
  RecordingHandler handler;
  DownloadPluginBaseProcess process{Quick()};
  DownloadPluginBaseProcess::ClientDownloadPluginStatus keepGoing{0};
};

TEST_F(BaseProcessTest, AnEndedPluginIsCollectedAndReleased) {
  Start("exit 3\n");
  pid_t const pid = process.ProcessId();
  ASSERT_NE(pid, 0);
  EXPECT_TRUE(owned_children::IsOwned(pid));
  EXPECT_TRUE(process.Wait(keepGoing, DownloadPluginBaseProcess::kNoLimit));
  EXPECT_FALSE(process.Running());
  EXPECT_EQ(process.ProcessId(), 0);
  EXPECT_FALSE(owned_children::IsOwned(pid));
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_TRUE(handler.errors.empty());
  // Without a process the wait is over at once.
  EXPECT_TRUE(process.Wait(keepGoing, 0));
}

TEST_F(BaseProcessTest, TheLooksAreCountedAndEndTheWait) {
  Start("touch '@REC@/started'\nwhile :; do sleep 0.05; done\n");
  ASSERT_TRUE(plugin_test::AwaitFile(scratch.Records() + "/started"));
  EXPECT_FALSE(process.Wait(keepGoing, 0));
  EXPECT_FALSE(process.Wait(keepGoing, 3));
  EXPECT_TRUE(process.Running());
  pid_t const pid = process.ProcessId();
  process.Kill();
  EXPECT_FALSE(process.Running());
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_FALSE(owned_children::IsOwned(pid));
}

TEST_F(BaseProcessTest, AStatusOtherThanKeepGoingEndsTheWait) {
  Start("while :; do sleep 0.05; done\n");
  DownloadPluginBaseProcess::ClientDownloadPluginStatus paused{1};
  EXPECT_FALSE(process.Wait(paused, DownloadPluginBaseProcess::kNoLimit));
  EXPECT_TRUE(process.Running());
}

TEST_F(BaseProcessTest, NotifyWritesOneLineToTheInput) {
  Start("read line\nprintf '%s|' \"$line\" > '@REC@/got'\n");
  EXPECT_TRUE(process.Notify("CancelAndExit"));
  EXPECT_TRUE(process.Wait(keepGoing, DownloadPluginBaseProcess::kNoLimit));
  EXPECT_EQ(plugin_test::ReadAll(scratch.Records() + "/got"), "CancelAndExit|");
}

TEST_F(BaseProcessTest, NotifyWithoutAPipeWritesNothing) {
  Start("read line || touch '@REC@/eof'\n", false);
  EXPECT_FALSE(process.Notify("CancelAndExit"));
  EXPECT_TRUE(process.Wait(keepGoing, DownloadPluginBaseProcess::kNoLimit));
}

TEST_F(BaseProcessTest, NotifyingAPluginThatHasGoneFailsWithoutASignal) {
  Start("exec 0<&-\nexit 0\n");
  EXPECT_TRUE(process.Wait(keepGoing, DownloadPluginBaseProcess::kNoLimit));
  // The reading end is gone: the write fails with EPIPE, and SIGPIPE does not end the test.
  EXPECT_FALSE(process.Notify("CancelAndExit"));
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(BaseProcessTest, AProgramThatCannotRunCallsTheHandlerAndLeavesNoProcess) {
  process.StartProcess(FileLocation(UTF8Ref(scratch.Path("missing program"))), UTF8Ref("a b"), handler, true);
  EXPECT_FALSE(process.Running());
  EXPECT_EQ(handler.errors, std::vector<std::string>{"ENOENT: No such file or directory"});
  EXPECT_FALSE(process.Notify("CancelAndExit"));
  EXPECT_TRUE(process.Wait(keepGoing, 0));
}

TEST_F(BaseProcessTest, ReleasingARunningPluginEndsIt) {
  pid_t pid = 0;
  {
    DownloadPluginBaseProcess running{Quick()};
    std::string const program = scratch.Script("plugin", "trap '' TERM\nwhile :; do sleep 0.05; done\n");
    running.StartProcess(FileLocation(UTF8Ref(program)), UTF8Ref(""), handler, true);
    pid = running.ProcessId();
    ASSERT_NE(pid, 0);
  }
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_FALSE(owned_children::IsOwned(pid));
}

TEST_F(BaseProcessTest, KillGivesAPluginThatHeedsSIGTERMItsGracefulEnd) {
  Start("trap 'touch \"@REC@/terminated\"; exit 0' TERM\ntouch '@REC@/started'\nwhile :; do sleep 0.05; done\n");
  ASSERT_TRUE(plugin_test::AwaitFile(scratch.Records() + "/started"));
  process.Kill();
  EXPECT_TRUE(std::filesystem::exists(scratch.Records() + "/terminated"));
  EXPECT_FALSE(process.Running());
}

TEST_F(BaseProcessTest, WhenNoMoreChildrenCanBeOwnedTheStartFailsAndLeavesNone) {
  // Every slot taken by process ids that no process of this test has.
  std::vector<pid_t> taken;
  for (pid_t fake = 0x3ffff000; owned_children::Own(fake); ++fake) taken.push_back(fake);
  std::string const program = scratch.Script("plugin", "touch '@REC@/ran'\nsleep 5\n");
  try {
    process.StartProcess(FileLocation(UTF8Ref(program)), UTF8Ref(""), handler, true);
    ADD_FAILURE() << "started";
  } catch (ExceptionPL const& e) {
    EXPECT_STREQ(e.what(), "Failed to create plugin process");
  }
  for (pid_t const fake : taken) owned_children::Release(fake);
  EXPECT_FALSE(process.Running());
  // The child was killed and collected: this test has no child left, not even a zombie.
  pid_t const left = waitpid(-1, nullptr, WNOHANG);
  int const error = errno;
  EXPECT_EQ(left, -1);
  EXPECT_EQ(error, ECHILD);
}

}  // namespace base_process_test
