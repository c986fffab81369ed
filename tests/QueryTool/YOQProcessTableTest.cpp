#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/QueryTool/YOQTestSupport.h"
#include "tests/TestRoot.h"

// yoq refreshes its view of the running programs before every typed question, so that a program
// started while the user types is seen by the next answer.

namespace yoq_process_table_test {

namespace fs = std::filesystem;
using yoq_test::ThisProgramFolder;
using yoq_test::YoqPath;
using yoq_test::ReadAll;

class YOQProcessTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(YoqPath())) << YoqPath();
    std::string patternPath = zln_test::TestRootPattern("yoqproctableXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = fs::canonical(pattern);
    m_root = m_folder / "root";
    fs::create_directory(m_root);
    // The running processes are read from the root's "/proc": the machine's own, here.
    fs::create_directory_symlink("/proc", m_root / "proc");
    // An installed program, as its desktop entry announces it, under a name no other test runs.
    fs::create_directories(m_root / "usr" / "bin");
    fs::create_directories(m_root / "usr" / "share" / "applications");
    fs::copy_file("/bin/sleep", m_root / "usr" / "bin" / "zlnprobe");
    std::ofstream(m_root / "usr" / "share" / "applications" / "zlnprobe.desktop")
        << "[Desktop Entry]\nExec=/usr/bin/zlnprobe\n";
  }
  void TearDown() override {
    if (m_probe > 0) {
      ::kill(m_probe, SIGKILL);
      ::waitpid(m_probe, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // Starts the installed program and waits (a bounded time) until the kernel lists it by name.
  void StartProbe() {
    std::string const path = (m_root / "usr" / "bin" / "zlnprobe").string();
    char arg0[] = "zlnprobe";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(::posix_spawn(&m_probe, path.c_str(), nullptr, nullptr, argv, environ), 0);
    fs::path const comm = fs::path("/proc") / std::to_string(m_probe) / "comm";
    for (int i = 0; i < 250 && ReadAll(comm) != "zlnprobe\n"; ++i) ::usleep(20000);
    ASSERT_EQ(ReadAll(comm), "zlnprobe\n");
  }

  fs::path m_folder;
  fs::path m_root;
  pid_t m_probe = -1;
};

TEST_F(YOQProcessTableTest, AProgramStartedBetweenTwoTypedQuestionsIsSeenByTheSecond) {
  // A terminal, so that every answer is written as soon as it is made.
  termios settings{};
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS8 | CREAD;
  settings.c_lflag = ICANON | ISIG;
  settings.c_cc[VEOF] = 4;
  settings.c_cc[VINTR] = 3;
  settings.c_cc[VMIN] = 1;
  ::cfsetspeed(&settings, B38400);
  int master = -1;
  pid_t const child = ::forkpty(&master, nullptr, &settings, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("ZLN_ROOT", m_root.c_str(), 1);
    // The C locale keeps the line editor out: the typed lines are read as they come.
    ::setenv("LC_ALL", "C", 1);
    ::setenv("TERM", "dumb", 1);
    std::string const yoq = YoqPath().string();
    ::execl(yoq.c_str(), yoq.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  bool closed = false;
  auto readUntil = [&](std::string const& wanted, std::size_t from) {
    for (int i = 0; i < 100 && !closed && seen.find(wanted, from) == std::string::npos; ++i) {
      pollfd ready{master, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t const n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) {
        closed = true;
        break;
      }
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen.find(wanted, from) != std::string::npos;
  };
  std::string const question = "exists running application \"zlnprobe\"\r";
  EXPECT_TRUE(readUntil("Q: ", 0)) << seen;
  ASSERT_EQ(::write(master, question.data(), question.size()), static_cast<ssize_t>(question.size()));
  EXPECT_TRUE(readUntil("A: False", 0)) << seen;
  EXPECT_TRUE(readUntil("\nQ: ", seen.find("A: False"))) << seen;
  std::size_t const second = seen.size();
  StartProbe();
  ASSERT_EQ(::write(master, question.data(), question.size()), static_cast<ssize_t>(question.size()));
  EXPECT_TRUE(readUntil("A: True", second)) << seen;
  EXPECT_TRUE(readUntil("\nQ: ", second)) << seen;
  ASSERT_EQ(::write(master, "\x04", 1), 1);
  readUntil("never written", seen.size());
  int status = 0;
  if (!closed) ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(master);
}

TEST_F(YOQProcessTableTest, QuestionFilesSeeTheProgramsRunningWhenTheRunStarts) {
  StartProbe();
  std::ofstream(m_folder / "probe.yoq") << "Q: exists running application \"zlnprobe\"\n";
  std::string const command = "cd '" + m_folder.string() + "' && ZLN_ROOT='" + m_root.string() +
                              "' LC_ALL=C.UTF-8 '" + YoqPath().string() + "' probe.yoq -o out.yoq >stdout 2>stderr";
  int const status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(m_folder / "stderr");
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), "Q: exists running application \"zlnprobe\"\nA: True\n\n");
}

}  // namespace yoq_process_table_test
