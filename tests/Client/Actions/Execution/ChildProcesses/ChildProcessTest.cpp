#include "Client/Actions/Execution/ChildProcesses/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Files/SystemRoot.h"
#include "Platform/Sessions/SessionInfo.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "tests/TestRoot.h"

namespace {

// Waits at most ten seconds for the child; its exit status, or -1 when it did not exit.
int ReapWithin(pid_t pid, int* rawStatus = nullptr) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t const done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      owned_children::Release(pid);
      if (rawStatus != nullptr) *rawStatus = status;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  owned_children::Release(pid);
  return -1;
}

void KillAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ReapWithin(pid);
}

pid_t Start(std::vector<std::string> const& argv, UnixRunAs const& runAs, ChildExecErrorReporter& reporter,
            std::pair<WorkerErrorType, int>& error) {
  reporter.init();
  return CreateUnixProcess(argv, runAs, error, reporter);
}

std::set<int> OpenDescriptors(pid_t pid) {
  std::set<int> found;
  std::string const folder = "/proc/" + std::to_string(pid) + "/fd";
  for (auto const& entry : std::filesystem::directory_iterator(folder)) found.insert(std::stoi(entry.path().filename()));
  return found;
}

void WaitForProgramName(pid_t pid, std::string const& name) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ADD_FAILURE() << "the child never ran " << name;
}

std::string StatusLine(pid_t pid, std::string const& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

TEST(ChildProcessStart, AMissingProgramReportsItsErrorNumberAndExitsWithOne) {
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  pid_t const pid = Start({"/nonexistent/zln-no-such-program"}, UnixRunAs(), reporter, error);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(owned_children::IsOwned(pid));
  EXPECT_EQ(reporter.getChildStatus(), 2);
  EXPECT_EQ(ReapWithin(pid), 1);
  EXPECT_EQ(WorkerErrorMakeString(WorkerErrorExecFailed, 2),
            std::string("child exec() failed (errno is 2: ") + std::strerror(2));
  EXPECT_EQ(WorkerErrorMakeString(WorkerErrorExecFailed, 2), "child exec() failed (errno is 2: No such file or directory");
}

TEST(ChildProcessStart, AFileWithoutInterpreterLineIsNotHandedToAShell) {
  std::string const path = ::testing::TempDir() + "zln-no-interpreter-" + std::to_string(::getpid());
  {
    std::ofstream out(path);
    out << "exit 0\n";
  }
  ::chmod(path.c_str(), 0700);
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  pid_t const pid = Start({path}, UnixRunAs(), reporter, error);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(reporter.getChildStatus(), ENOEXEC);
  EXPECT_EQ(ReapWithin(pid), 1);
  std::remove(path.c_str());
}

TEST(ChildProcessStart, AnExistingProgramAnswersAtExecAndKeepsOnlyTheStandardDescriptors) {
  // Above the standard three even when the test runs with one of them closed.
  int const opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  int const held = ::fcntl(opened, F_DUPFD, 10);
  ::close(opened);
  ASSERT_GE(held, 10);
  // The standard descriptors the test itself has, before the pipe may take a free one of them.
  bool standard[3];
  for (int fd = 0; fd < 3; ++fd) standard[fd] = ::fcntl(fd, F_GETFD) != -1;
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  pid_t const pid = Start({"sleep", "30"}, UnixRunAs(), reporter, error);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(reporter.getChildStatus(), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the answer came before the program ended";
  // The pipe's end may close before the other marked descriptors; the new program's name
  // is set after all of them.
  WaitForProgramName(pid, "sleep");
  // The program may hold a file of its own open for a moment while it starts (its locale).
  std::set<int> open = OpenDescriptors(pid);
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!open.empty() && *open.rbegin() >= 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    open = OpenDescriptors(pid);
  }
  EXPECT_EQ(open.count(held), 0u);
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(open.count(fd), standard[fd] ? 1u : 0u) << fd;
  for (int fd : open) EXPECT_LT(fd, 3) << "descriptor " << fd << " reached the program";
  EXPECT_EQ(reporter.ReadEnd() >= 0, true);
  EXPECT_EQ(reporter.WriteEnd(), -1);
  KillAndReap(pid);
  ::close(held);
}

TEST(ChildProcessStart, ACompletionOfTwoLeadsAJobThatRunsUntilItsLastMemberEnds) {
  // Orphaned members come back to this process, so their end is seen here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  UnixRunAs runAs;
  runAs.completion = UnixRunAs::CompletionJob;
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  pid_t const pid = Start({"/bin/sh", "-c", "sleep 1 & exit 0"}, runAs, reporter, error);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(reporter.getChildStatus(), 0);
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_NE(::getpgid(pid), ::getpgrp());
  EXPECT_EQ(ReapWithin(pid), 0);
  EXPECT_TRUE(JobProcessIsRunning(pid)) << "the background member still runs";
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (JobProcessIsRunning(pid) && std::chrono::steady_clock::now() < deadline) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(JobProcessIsRunning(pid));
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ChildProcessStart, WithoutACompletionTheChildStaysInTheAgentsGroup) {
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  pid_t const pid = Start({"sleep", "30"}, UnixRunAs(), reporter, error);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(reporter.getChildStatus(), 0);
  EXPECT_EQ(::getpgid(pid), ::getpgrp());
  KillAndReap(pid);
  EXPECT_FALSE(JobProcessIsRunning(0));
}

TEST(ChildProcessStart, AnUnknownUserStartsNothing) {
  UnixRunAs runAs;
  EXPECT_FALSE(runAs.setupAsLocalUser(1, "zln-no-such-user-here"));
  EXPECT_EQ(runAs.runAs, UnixRunAs::AsLocalUser);
  EXPECT_EQ(runAs.completion, 1u);
  EXPECT_EQ(runAs.error, -1);
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  EXPECT_EQ(Start({"sleep", "30"}, runAs, reporter, error), 0);
  EXPECT_EQ(error.first, WorkerErrorNoUserEntry);
  EXPECT_EQ(error.second, 0);
  EXPECT_EQ(WorkerErrorMakeString(error.first, error.second), "unknown error");
}

TEST(ChildProcessStart, NoArgumentVectorStartsNothing) {
  ChildExecErrorReporter reporter;
  reporter.init();
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  EXPECT_EQ(CreateUnixProcess(static_cast<char* const*>(nullptr), UnixRunAs(), error, reporter), 0);
  EXPECT_EQ(error.first, WorkerErrorNoCommand);
  EXPECT_EQ(WorkerErrorMakeString(error.first, error.second), "unknown error");
}

TEST(ChildProcessStart, ALocalUserRunsWithItsOwnGroupsNotTheAgents) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing the user of a child needs root";
  passwd const* const nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user \"nobody\" on this machine";
  UnixRunAs runAs;
  ASSERT_TRUE(runAs.setupAsLocalUser(1, "nobody"));
  ASSERT_NE(runAs.entry, nullptr);
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> error{WorkerErrorNone, 0};
  pid_t const pid = Start({"sleep", "30"}, runAs, reporter, error);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(reporter.getChildStatus(), 0);
  WaitForProgramName(pid, "sleep");
  std::string const uid = std::to_string(nobody->pw_uid);
  std::string const gid = std::to_string(nobody->pw_gid);
  std::istringstream uids(StatusLine(pid, "Uid:"));
  std::istringstream gids(StatusLine(pid, "Gid:"));
  std::istringstream groups(StatusLine(pid, "Groups:"));
  std::string word;
  for (int i = 0; i < 4 && uids >> word; ++i) EXPECT_EQ(word, uid);
  for (int i = 0; i < 4 && gids >> word; ++i) EXPECT_EQ(word, gid);
  while (groups >> word) EXPECT_NE(word, "0") << "root's group stayed";
  KillAndReap(pid);
}

TEST(ChildProcessStart, TheConsoleUserIsTheActiveSessionOfSeatZero) {
  zln_test::TestRoot const fixture("zln-console");
  std::string const& root = fixture.Path();
  std::filesystem::create_directories(root + "/run/systemd/sessions");
  SystemRoot::Reset(root);
  MacintoshPlatform::ShutdownSessionInfo();
  UnixRunAs runAs;
  EXPECT_FALSE(runAs.setupAsCurrentUser(2)) << "nobody is logged in";
  EXPECT_EQ(runAs.error, -1);
  EXPECT_EQ(runAs.runAs, UnixRunAs::AsConsoleUser);
  EXPECT_EQ(runAs.completion, 2u);
  EXPECT_EQ(runAs.entry, nullptr);
  {
    std::ofstream remote(root + "/run/systemd/sessions/3");
    remote << "UID=54321\nUSER=r\nSEAT=seat0\nACTIVE=1\nSTATE=active\nREMOTE=1\n";
    std::ofstream console(root + "/run/systemd/sessions/7");
    console << "UID=" << ::getuid() << "\nUSER=x\nSEAT=seat0\nACTIVE=1\nSTATE=active\nREMOTE=0\n";
  }
  MacintoshPlatform::ShutdownSessionInfo();
  passwd const* const own = ::getpwuid(::getuid());
  if (own != nullptr) {
    EXPECT_TRUE(runAs.setupAsCurrentUser(1));
    ASSERT_NE(runAs.entry, nullptr);
    EXPECT_EQ(runAs.entry->pw_uid, ::getuid());
    passwd* const held = runAs.entry;
    UnixRunAs taken(std::move(runAs));
    EXPECT_EQ(runAs.entry, nullptr);
    EXPECT_EQ(runAs.runAs, UnixRunAs::AsAgent);
    EXPECT_EQ(runAs.completion, UnixRunAs::CompletionNone);
    EXPECT_EQ(taken.runAs, UnixRunAs::AsConsoleUser);
    EXPECT_EQ(taken.completion, 1u);
    EXPECT_EQ(taken.entry, held);
    UnixRunAs assigned;
    EXPECT_FALSE(assigned.setupAsLocalUser(2, std::string_view("no\0body", 7)));
    assigned = std::move(taken);
    EXPECT_EQ(taken.entry, nullptr);
    EXPECT_EQ(taken.runAs, UnixRunAs::AsAgent);
    EXPECT_EQ(assigned.entry, held);
    EXPECT_EQ(assigned.runAs, UnixRunAs::AsConsoleUser);
    EXPECT_EQ(assigned.completion, 1u);
    EXPECT_EQ(assigned.error, 0);
  }
  SystemRoot::Reset("");
  MacintoshPlatform::ShutdownSessionInfo();
  std::filesystem::remove_all(root);
}

struct ErrorTextCase {
  WorkerErrorType type;
  char const* text;
  bool withErrno;
};
void PrintTo(ErrorTextCase const& c, std::ostream* os) { *os << "type " << c.type; }

class WorkerErrorText : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(WorkerErrorText, MatchesTheTable) {
  ErrorTextCase const& c = GetParam();
  std::string const expected =
      c.withErrno ? std::string(c.text) + " (errno is -13: " + std::strerror(-13) : std::string(c.text);
  EXPECT_EQ(WorkerErrorMakeString(c.type, -13), expected);
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, WorkerErrorText,
    ::testing::Values(ErrorTextCase{WorkerErrorType(0), "no error", false}, ErrorTextCase{WorkerErrorType(1), "unknown error", false},
                      ErrorTextCase{WorkerErrorType(2), "command empty", false},
                      ErrorTextCase{WorkerErrorType(3), "unknown error", false},
                      ErrorTextCase{WorkerErrorType(4), "fork() failed", true},
                      ErrorTextCase{WorkerErrorType(5), "child exited with unexpected signal", false},
                      ErrorTextCase{WorkerErrorType(6), "timeout reading from child pipe", false},
                      ErrorTextCase{WorkerErrorType(7), "short read from child pipe", false},
                      ErrorTextCase{WorkerErrorType(8), "pipe() failed", true},
                      ErrorTextCase{WorkerErrorType(9), "fcntl() failed", true},
                      ErrorTextCase{WorkerErrorType(10), "select() failed", true},
                      ErrorTextCase{WorkerErrorType(11), "read() from child pipe failed", true},
                      ErrorTextCase{WorkerErrorType(12), "write() to child pipe failed", true},
                      ErrorTextCase{WorkerErrorType(13), "internal error", false},
                      ErrorTextCase{WorkerErrorType(14), "child exec() failed", true},
                      ErrorTextCase{WorkerErrorType(15), "unknown error", false},
                      ErrorTextCase{WorkerErrorType(16), "process killed after timeout", false},
                      ErrorTextCase{WorkerErrorType(17), "process abandoned after timeout", false},
                      ErrorTextCase{WorkerErrorType(18), "unknown error", false},
                      ErrorTextCase{WorkerErrorType(4000000000u), "unknown error", false}));

TEST(ChildExecReporter, AShortReportIsAShortRead) {
  for (int bytes = 1; bytes <= 3; ++bytes) {
    ChildExecErrorReporter reporter;
    reporter.init();
    pid_t const pid = ::fork();
    if (pid == 0) {
      char const partial[3] = {1, 2, 3};
      (void)!::write(reporter.WriteEnd(), partial, static_cast<size_t>(bytes));
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    EXPECT_THROW(reporter.getChildStatus(), ChildExecErrorReporter::Error) << bytes;
    ::waitpid(pid, nullptr, 0);
    auto const error = ChildExecGetError(reporter);
    EXPECT_EQ(error.first, WorkerErrorShortRead);
    EXPECT_EQ(error.second, 0);
    EXPECT_EQ(WorkerErrorMakeString(error.first, error.second), "short read from child pipe");
  }
}

TEST(ChildExecReporter, ClosesBothEndsWhenItGoes) {
  int readEnd = -1;
  int writeEnd = -1;
  {
    ChildExecErrorReporter reporter;
    reporter.init();
    readEnd = reporter.ReadEnd();
    writeEnd = reporter.WriteEnd();
    ASSERT_GE(readEnd, 0);
    ASSERT_GE(writeEnd, 0);
    EXPECT_NE(::fcntl(readEnd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(writeEnd, F_GETFD) & FD_CLOEXEC, 0);
    // A second init replaces the pair.
    reporter.init();
    // The new pipe is made before the old ends are closed, so they are other numbers.
    EXPECT_EQ(::fcntl(readEnd, F_GETFD), -1);
    EXPECT_EQ(::fcntl(writeEnd, F_GETFD), -1);
    readEnd = reporter.ReadEnd();
    writeEnd = reporter.WriteEnd();
  }
  EXPECT_EQ(::fcntl(readEnd, F_GETFD), -1);
  EXPECT_EQ(::fcntl(writeEnd, F_GETFD), -1);
}

void Interrupted(int) {}

TEST(ChildExecReporter, ASignalDuringTheWaitIsNoFailure) {
  struct sigaction quiet {};
  quiet.sa_handler = &Interrupted;
  sigemptyset(&quiet.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &before), 0);
  ChildExecErrorReporter reporter;
  reporter.init();
  pid_t const pid = ::fork();
  if (pid == 0) {
    ::usleep(400000);
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv(argv[0], argv);
    ::_exit(1);
  }
  ASSERT_GT(pid, 0);
  pthread_t const waiter = ::pthread_self();
  std::thread interrupter([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::pthread_kill(waiter, SIGUSR1);
  });
  WorkerErrorType type = WorkerErrorNone;
  int number = 0;
  ChildExecCheckWorkerStatus(reporter, type, number);
  interrupter.join();
  ::waitpid(pid, nullptr, 0);
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(type, WorkerErrorNone);
  EXPECT_EQ(number, 0);
}

TEST(ChildExecReporter, TheStatusBeforeInitIsAnInternalError) {
  ChildExecErrorReporter reporter;
  WorkerErrorType type = WorkerErrorNone;
  int number = 5;
  ChildExecCheckWorkerStatus(reporter, type, number);
  EXPECT_EQ(type, WorkerErrorInternal);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(WorkerErrorMakeString(type, number), "internal error");
}

TEST(ChildExecReporter, AChildThatNeitherExecutesNorReportsTimesOut) {
  ChildExecErrorReporter reporter(200);
  EXPECT_EQ(reporter.TimeoutMilliseconds(), 200u);
  EXPECT_EQ(ChildExecErrorReporter().TimeoutMilliseconds(), 120000u);
  reporter.init();
  pid_t const pid = ::fork();
  if (pid == 0) {
    ::sleep(2);
    ::_exit(0);
  }
  ASSERT_GT(pid, 0);
  WorkerErrorType type = WorkerErrorNone;
  int number = 0;
  ChildExecCheckWorkerStatus(reporter, type, number);
  EXPECT_EQ(type, WorkerErrorPipeTimeout);
  EXPECT_EQ(WorkerErrorMakeString(type, number), "timeout reading from child pipe");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(ChildExecReporter, AReportedFailureIsAnExecFailureAndSuccessLeavesThePair) {
  ChildExecErrorReporter reporter;
  reporter.init();
  pid_t pid = ::fork();
  if (pid == 0) {
    errno = EACCES;
    ::_exit(reporter.reportChildExecFailure() ? 0 : 1);
  }
  WorkerErrorType type = WorkerErrorNone;
  int number = 0;
  ChildExecCheckWorkerStatus(reporter, type, number);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(type, WorkerErrorExecFailed);
  EXPECT_EQ(number, EACCES);

  ChildExecErrorReporter quiet;
  quiet.init();
  pid = ::fork();
  if (pid == 0) ::_exit(0);
  type = WorkerErrorForkFailed;
  number = 9;
  ChildExecCheckWorkerStatus(quiet, type, number);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(type, WorkerErrorForkFailed);
  EXPECT_EQ(number, 9);
}

}  // namespace
