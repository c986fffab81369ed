#include "Processes/ToolRunner/OwnedChildren.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Files/SystemRoot.h"
#include "Processes/ToolRunner/ToolRunner.h"
#include "tests/TestRoot.h"

namespace owned_children_test {

using namespace std::chrono_literals;

void Reap(int) { owned_children::ReapUnownedChildren(); }

// A fixture root whose "/usr/bin/zlntool" is the test-built helper program, and a SIGCHLD
// handler that reaps as a program reaping its children does.
class OwnedChildrenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-ownedchildren-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/usr/bin");
    std::filesystem::copy_file(ZLN_TOOL_HELPER, m_root + "/usr/bin/zlntool");
    m_savedRoot = SystemRoot::Path();
    SystemRoot::Reset(m_root);
    struct sigaction action {};
    action.sa_handler = &Reap;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ASSERT_EQ(sigaction(SIGCHLD, &action, &m_savedAction), 0);
  }
  void TearDown() override {
    sigaction(SIGCHLD, &m_savedAction, nullptr);
    SystemRoot::Reset(m_savedRoot.empty() ? "/" : m_savedRoot);
    std::filesystem::remove_all(m_root);
  }

  std::string m_root;
  std::string m_savedRoot;
  struct sigaction m_savedAction {};
};

// A child of this process that exits at once, owned by nobody.
pid_t StartStray() {
  pid_t const pid = fork();
  if (pid == 0) _exit(0);
  return pid;
}

// The stray was reaped by the handler within a few seconds: it is no longer this process's child.
bool ReapedByTheHandler(pid_t pid) {
  auto const giveUp = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < giveUp) {
    if (waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST_F(OwnedChildrenTest, AToolsExitStatusIsLeftToItsRunner) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(RunTool("/usr/bin/zlntool", {"exit", "3"}, 4096, 5s).exitStatus, 3);
  }
}

TEST_F(OwnedChildrenTest, AStrayChildIsReaped) {
  pid_t const stray = StartStray();
  ASSERT_GT(stray, 0);
  EXPECT_TRUE(ReapedByTheHandler(stray));
  EXPECT_FALSE(owned_children::IsOwned(stray));
}

TEST_F(OwnedChildrenTest, AStrayHeldUpByAnUnreapedToolIsReapedOnceTheToolIs) {
  ToolProcess tool("/usr/bin/zlntool", {"exit", "5"});
  EXPECT_TRUE(owned_children::IsOwned(tool.Pid()));
  std::string line;
  EXPECT_FALSE(tool.ReadLine(line, 100, ToolProcess::Clock::now() + 5s));
  pid_t const toolPid = tool.Pid();
  pid_t const stray = StartStray();
  ASSERT_GT(stray, 0);
  EXPECT_EQ(tool.Finish(ToolProcess::Clock::now() + 5s), 5);
  EXPECT_FALSE(owned_children::IsOwned(toolPid));
  EXPECT_TRUE(ReapedByTheHandler(stray));
}

TEST_F(OwnedChildrenTest, ATooManyToOwnIsNotStarted) {
  // Numbers far above any process id the kernel hands out stand for owned children.
  std::vector<pid_t> taken;
  for (pid_t fake = 1 << 30; taken.size() < 10'000 && owned_children::Own(fake); ++fake) taken.push_back(fake);
  ASSERT_LT(taken.size(), 10'000u);
  EXPECT_THROW(ToolProcess("/usr/bin/zlntool", {"exit", "0"}), ToolRunFailed);
  for (pid_t const fake : taken) owned_children::Release(fake);
  EXPECT_EQ(RunTool("/usr/bin/zlntool", {"exit", "4"}, 4096, 5s).exitStatus, 4);
}

TEST(OwnedChildren, AChildSeenWhileAStartIsCountedIsLeftForLater) {
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_DFL;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  pid_t stray = -1;
  {
    owned_children::Starting const starting;
    stray = StartStray();
    ASSERT_GT(stray, 0);
    // Give the child time to end, then reap as a handler would: it is not taken yet.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(stray), &info, WEXITED | WNOWAIT), 0);
    owned_children::ReapUnownedChildren();
    EXPECT_EQ(waitid(P_PID, id_t(stray), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, stray);
  }
  owned_children::ReapUnownedChildren();
  siginfo_t info{};
  EXPECT_EQ(waitid(P_PID, id_t(stray), &info, WEXITED | WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  sigaction(SIGCHLD, &saved, nullptr);
}

}  // namespace owned_children_test
