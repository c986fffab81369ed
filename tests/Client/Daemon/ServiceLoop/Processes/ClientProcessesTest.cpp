#include "Client/Daemon/ServiceLoop/Processes/ClientProcesses.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Files/SystemRoot.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "tests/TestRoot.h"

namespace client_processes_test {

namespace {

namespace fs = std::filesystem;

class ClientProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-processes-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  std::string Program(std::string const& name, std::string const& body) const {
    std::string const path = m_root + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::string Read(std::string const& path) const {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void FakeProcess(int pid, std::string const& name) const {
    fs::create_directories(m_root + "/proc/" + std::to_string(pid));
    std::ofstream(m_root + "/proc/" + std::to_string(pid) + "/comm") << name << "\n";
  }

  std::string m_root;
};

// Counts the sleeps instead of waiting them.
struct CountedWait {
  int sleeps = 0;
  LaunchWait Wait(std::uint32_t attempts) {
    return LaunchWait{attempts, [this](std::uint32_t milliseconds) {
                        EXPECT_EQ(milliseconds, 1000u);
                        ++sleeps;
                        usleep(20'000);
                      }};
  }
};

TEST_F(ClientProcessesTest, AProgramThatExitsWithAnyStatusCounts) {
  std::string const program = Program("exits", "echo \"$0|$1|$#\" > \"$(dirname \"$0\")/args\"; exit 3");
  CountedWait wait;
  EXPECT_TRUE(LaunchProcessAndJoin(program, "-selfstop", wait.Wait(240)));
  EXPECT_EQ(Read(m_root + "/args"), program + "|-selfstop|1\n");
  EXPECT_LT(wait.sleeps, 100);
}

TEST_F(ClientProcessesTest, AProgramKilledByASignalDoesNot) {
  std::string const program = Program("killed", "kill -9 $$");
  CountedWait wait;
  EXPECT_FALSE(LaunchProcessAndJoin(program, "x", wait.Wait(240)));
}

TEST_F(ClientProcessesTest, AProgramThatCannotRunEndsItsChildWithStatusOne) {
  // The child's exec fails and it exits 1: an exit all the same.
  CountedWait wait;
  EXPECT_TRUE(LaunchProcessAndJoin(m_root + "/missing", "x", wait.Wait(240)));
}

TEST_F(ClientProcessesTest, AProgramStillRunningAfterTheLastQueryIsAFailureAndKeepsRunning) {
  std::string const program = Program("slow", "sleep 2; touch \"$(dirname \"$0\")/done\"");
  CountedWait wait;
  EXPECT_FALSE(LaunchProcessAndJoin(program, "x", wait.Wait(3)));
  EXPECT_EQ(wait.sleeps, 2);
  EXPECT_FALSE(fs::exists(m_root + "/done"));
  // Released: nobody owns it any more, and it finishes on its own.
  for (int i = 0; i < 100 && !fs::exists(m_root + "/done"); ++i) usleep(50'000);
  EXPECT_TRUE(fs::exists(m_root + "/done"));
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST_F(ClientProcessesTest, TheChildIsOwnedWhileWaitedForAndReleasedAfter) {
  // A reaper that runs while the child is waited for must leave it to its starter.
  std::string const program = Program("owned", "sleep 0.3; exit 0");
  bool reaperRan = false;
  LaunchWait wait{240, [&](std::uint32_t) {
                    owned_children::ReapUnownedChildren();
                    reaperRan = true;
                    usleep(20'000);
                  }};
  EXPECT_TRUE(LaunchProcessAndJoin(program, "x", wait));
  EXPECT_TRUE(reaperRan);
}

TEST_F(ClientProcessesTest, TheChildInheritsNoDescriptorAboveTheStandardThree) {
  // Opened without close-on-exec, as a descriptor of some other part of the agent may be.
  int const marker = ::open((m_root + "/marker").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(marker, 3);
  std::string const program = Program("fds", "ls -l /proc/$$/fd > \"$(dirname \"$0\")/listing\"");
  CountedWait wait;
  EXPECT_TRUE(LaunchProcessAndJoin(program, "x", wait.Wait(240)));
  ::close(marker);
  std::string const listed = Read(m_root + "/listing");
  EXPECT_NE(listed.find("/listing"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("marker"), std::string::npos) << listed;
}

TEST_F(ClientProcessesTest, AnotherAgentInTheProcessListIsFound) {
  FakeProcess(static_cast<int>(getpid()), "ZLNAgent");
  FakeProcess(7, "launchd");
  bool running = true;
  EXPECT_TRUE(ClientIsRunning(running));
  EXPECT_FALSE(running);
  FakeProcess(4242, "ZLNAgent");
  EXPECT_TRUE(ClientIsRunning(running));
  EXPECT_TRUE(running);
}

TEST_F(ClientProcessesTest, AnUnreadableProcessListAnswersFalse) {
  bool running = true;
  EXPECT_FALSE(ClientIsRunning(running));
  EXPECT_FALSE(running);
}

TEST_F(ClientProcessesTest, StopClientRunsTheControlScriptWithSelfstop) {
  std::string const script = SystemRoot::Resolve(kClientControlScript);
  fs::create_directories(fs::path(script).parent_path());
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" > \"" << m_root << "/stop-args\"\n";
  fs::permissions(script, fs::perms::owner_all);
  CountedWait wait;
  EXPECT_TRUE(StopClient(wait.Wait(240)));
  EXPECT_EQ(Read(m_root + "/stop-args"), "-selfstop\n");
}

TEST_F(ClientProcessesTest, StartAndRestartWithAMissingScriptTryTwice) {
  int waits = 0;
  EXPECT_FALSE(StartClient([&] { ++waits; }));
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(RestartClient([&] { ++waits; }));
  EXPECT_EQ(waits, 2);
}

}  // namespace

}  // namespace client_processes_test

namespace client_processes_test {

namespace {

// The control script itself, installed in a root of its own beside a stand-in daemon that ends on
// SIGTERM.
class ControlScriptTest : public ClientProcessesTest {
 protected:
  void SetUp() override {
    ClientProcessesTest::SetUp();
    m_script = SystemRoot::Resolve(kClientControlScript);
    m_folder = fs::path(m_script).parent_path().string();
    fs::create_directories(m_folder);
    fs::copy_file(ZLN_CONTROL_SCRIPT, m_script);
    std::ofstream(m_folder + "/ZLNAgent") << "#!/bin/sh\necho $$ > \"" << m_root
                                          << "/daemon.pid\"\ntrap 'exit 0' TERM\nwhile :; do sleep 0.05; done\n";
    fs::permissions(m_folder + "/ZLNAgent", fs::perms::owner_all);
  }
  void TearDown() override {
    int const pid = DaemonPid();
    if (pid > 0) kill(pid, SIGKILL);
    ClientProcessesTest::TearDown();
  }
  int DaemonPid() const {
    std::ifstream in(m_root + "/daemon.pid");
    int pid = 0;
    in >> pid;
    return pid;
  }
  // Running, not ended: an ended process nobody has collected yet still answers kill.
  bool Alive(int pid) const {
    std::string const stat = Read("/proc/" + std::to_string(pid) + "/stat");
    std::size_t const close = stat.rfind(") ");
    return close != std::string::npos && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
  }
  int WaitForDaemon() const {
    for (int i = 0; i < 200; ++i) {
      int const pid = DaemonPid();
      if (pid > 0) return pid;
      usleep(25'000);
    }
    return 0;
  }
  bool Run(char const* argument) {
    CountedWait wait;
    return LaunchProcessAndJoin(m_script, argument, wait.Wait(60));
  }

  std::string m_script;
  std::string m_folder;
};

TEST_F(ControlScriptTest, StartThenStopBringsTheDaemonUpAndDown) {
  ASSERT_TRUE(Run("-selfstart"));
  int const pid = WaitForDaemon();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Alive(pid));
  // Detached: a session of its own.
  EXPECT_EQ(getsid(pid), pid);
  ASSERT_TRUE(Run("-selfstop"));
  // The stop waited for the end.
  EXPECT_FALSE(Alive(pid));
}

TEST_F(ControlScriptTest, StopWithoutADaemonSucceedsAndAnUnknownArgumentFails) {
  bool exited = false;
  EXPECT_TRUE(Run("-selfstop"));
  // Any exit counts for LaunchProcessAndJoin; the status is checked through the shell.
  std::string const command = "'" + m_script + "' -bogus 2>/dev/null";
  int const status = std::system(command.c_str());
  exited = WIFEXITED(status);
  EXPECT_TRUE(exited);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// Where systemd is the service manager and the agent's unit is loaded, each verb is the unit's
// systemctl job and the script starts or stops nothing itself; without the unit it does the work.
TEST_F(ControlScriptTest, UnderSystemdTheVerbsAreTheUnitsJobs) {
  fs::create_directories(m_root + "/run/systemd/system");
  std::string const tools = m_root + "/tools";
  fs::create_directories(tools);
  std::ofstream(tools + "/systemctl") << "#!/bin/sh\n"
                                      << "if [ \"$1\" = show ]; then cat \"" << m_root << "/load-state\"; exit 0; fi\n"
                                      << "echo \"$*\" >> \"" << m_root << "/systemctl-args\"\n";
  fs::permissions(tools + "/systemctl", fs::perms::owner_all);
  auto run = [&](std::string const& verb) {
    std::string const command = "ZLN_ROOT='" + m_root + "' PATH='" + tools + ":/usr/bin:/bin' '" + m_script + "' " + verb;
    int const status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::ofstream(m_root + "/load-state") << "loaded\n";
  for (char const* verb : {"-selfstop", "-selfstart", "-selfrestart"}) EXPECT_EQ(run(verb), 0) << verb;
  EXPECT_EQ(Read(m_root + "/systemctl-args"),
            "stop zln-agent.service\nstart zln-agent.service\nrestart zln-agent.service\n");
  EXPECT_EQ(DaemonPid(), 0);

  // The unit is not installed: the script starts the program itself.
  std::ofstream(m_root + "/load-state") << "not-found\n";
  EXPECT_EQ(run("-selfstart"), 0);
  EXPECT_GT(WaitForDaemon(), 0);
  EXPECT_EQ(Read(m_root + "/systemctl-args"),
            "stop zln-agent.service\nstart zln-agent.service\nrestart zln-agent.service\n");
}

}  // namespace

}  // namespace client_processes_test
