// Which process the launcher tells: found in a process table under the system root, so that
// names, users and order can be set up freely.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Launcher/Reveal/UIProcess.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
  int pid;
  char const* name;
  // Real and effective user ids.
  uid_t user;
  uid_t effective;
};

struct FindCase {
  char const* label;
  std::vector<Entry> entries;
  pid_t expected;
};

void PrintTo(FindCase const& c, std::ostream* out) { *out << c.label; }

class FakeProcessTable : public ::testing::TestWithParam<FindCase> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zln-launcher-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
  }
  void TearDown() override {
    SystemRoot::Reset("");
    fs::remove_all(m_root);
  }
  void Write(std::vector<Entry> const& entries) {
    fs::create_directories(m_root / "proc");
    std::ofstream(m_root / "proc/stat") << "cpu  1 2 3\nbtime 1700000000\n";
    for (Entry const& entry : entries) {
      fs::path const folder = m_root / "proc" / std::to_string(entry.pid);
      fs::create_directory(folder);
      std::ofstream(folder / "stat") << entry.pid << " (" << entry.name
                                     << ") S 1 1 1 0 1 0 0 0 0 0 1 1 0 0 20 0 1 0 100 8192 30 0\n";
      std::ofstream(folder / "status") << "Name:\t" << entry.name << "\nUid:\t" << entry.user << "\t"
                                       << entry.effective << "\t0\t0\nGid:\t0\t0\t0\t0\n";
      std::ofstream(folder / "cmdline") << std::string(entry.name) + '\0';
    }
    SystemRoot::Reset(m_root.string());
  }
  fs::path m_root;
};

TEST_P(FakeProcessTable, FindsTheFirstUIOfThisUser) {
  Write(GetParam().entries);
  EXPECT_EQ(getPID(), GetParam().expected);
}

uid_t const me = getuid();
uid_t const other = me + 1;

INSTANTIATE_TEST_SUITE_P(
    Tables, FakeProcessTable,
    ::testing::Values(
        FindCase{"nothing", {}, 0}, FindCase{"mine", {{40, "ZLNClientUI", me, me}}, 40},
        FindCase{"onlyAnotherUsers", {{40, "ZLNClientUI", other, other}}, 0},
        FindCase{"anotherUsersFirst", {{40, "ZLNClientUI", other, other}, {41, "ZLNClientUI", me, me}}, 41},
        // The effective user decides: a process started by this user running as another is not its.
        FindCase{"realUserOnly", {{40, "ZLNClientUI", me, other}}, 0},
        FindCase{"effectiveUserOnly", {{40, "ZLNClientUI", other, me}}, 40},
        FindCase{"longerName", {{40, "ZLNClientUIX", me, me}, {41, "ZLNClient", me, me}}, 0},
        FindCase{"otherCase", {{40, "zlnclientui", me, me}}, 0},
        FindCase{"lowestPidOfTwo", {{93, "ZLNClientUI", me, me}, {12, "ZLNClientUI", me, me}}, 12}));

// A table that cannot be read answers "none".
TEST_F(FakeProcessTable, AnUnreadableTableFindsNone) {
  Write({});
  fs::remove_all(m_root / "proc");
  EXPECT_EQ(getPID(), 0);
}

// Telling a process that ended, or no process at all, fails; telling a living one delivers the
// reveal signal.
TEST(RevealSignal, ReachesOnlyALivingProcess) {
  // Process id 0 would name the caller's whole process group: asked in a child that leads a group
  // of its own, so that a fault ends only that child.
  pid_t const asker = fork();
  if (asker == 0) {
    setpgid(0, 0);
    _exit(executeAppleScriptTell(0) ? 1 : 0);
  }
  ASSERT_GT(asker, 0);
  int asked = 0;
  ASSERT_EQ(waitpid(asker, &asked, 0), asker);
  EXPECT_TRUE(WIFEXITED(asked) && WEXITSTATUS(asked) == 0) << asked;

  // Blocked before the fork, so that the child holds the signal pending until it waits for it.
  sigset_t reveal, previous;
  sigemptyset(&reveal);
  sigaddset(&reveal, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &reveal, &previous), 0);
  pid_t const child = fork();
  if (child == 0) {
    alarm(10);
    int received = 0;
    _exit(sigwait(&reveal, &received) == 0 && received == SIGUSR1 ? 0 : 1);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(executeAppleScriptTell(child));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(executeAppleScriptTell(child));
}

}  // namespace
