// Replacing a file while the process may die at any moment: a child replaces one file in a loop
// (through a replacing sink and a temporary file in turn) and is killed at a random moment; the
// file must then hold the old bytes or the new ones, whole. While the child runs, the parent
// keeps opening the file, which must never be missing or short.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>

#include "FileTestFolder.h"
#include "Files/FileDataSinks.h"
#include "Files/TemporaryFiles.h"

namespace file_replacement_test {

namespace {

constexpr std::size_t kFileSize = 200 * 1024;
constexpr int kTrials = 100;
// How long the parent waits for the child to start before the trial fails.
constexpr int kStartTimeoutMilliseconds = 10000;
// Long enough to cover a few replacements, with their syncs, after the child started.
constexpr auto kLongestPause = std::chrono::microseconds(15000);

// The two versions of the file: the child writes the new one first, then the old, and so on.
std::string const g_old(kFileSize, 'a');
std::string const g_new(kFileSize, 'b');

// Runs in the forked child until it is killed; never returns into the test framework.
[[noreturn]] void ReplaceForever(FileLocation const& destination, FileLocation const& folder, int progress) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string const* const contents[2] = {&g_new, &g_old};
  char const running = 1;
  try {
    FileReplacingDataSink sink;
    [[maybe_unused]] ssize_t const started = ::write(progress, &running, 1);
    for (unsigned int round = 0;; ++round) {
      std::string const& bytes = *contents[round % 2];
      if (round % 4 < 2) {
        StartReceiveAndEnd(sink(destination, folder), ConstData(std::string_view(bytes)));
      } else {
        TemporaryFile file(folder);
        FileWriter(file.Path(), 0) << ConstData(std::string_view(bytes));
        file.CommitReplacing(destination);
      }
    }
  } catch (...) {
    ::_exit(1);
  }
}

bool WaitForStart(int progress) {
  pollfd ready{progress, POLLIN, 0};
  if (::poll(&ready, 1, kStartTimeoutMilliseconds) != 1) return false;
  char byte = 0;
  return ::read(progress, &byte, 1) == 1;
}

// The size of the file as a reader opening it now finds it; -1 when it is missing.
long long SizeSeenByAReader(std::string const& path) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return -1;
  struct stat info {};
  long long const size = ::fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
  ::close(fd);
  return size;
}

// The whole file in one read (it is never longer than the versions); "" when it is missing.
std::string WholeFile(std::string const& path) {
  std::string bytes(kFileSize + 1, '\0');
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return "";
  std::size_t done = 0;
  for (ssize_t count; done < bytes.size() && (count = ::read(fd, bytes.data() + done, bytes.size() - done)) > 0;)
    done += static_cast<std::size_t>(count);
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

class FileReplacementTest : public zln_test::FileTestFolder {};

TEST_F(FileReplacementTest, AKilledReplacementLeavesTheOldOrTheNewFileWhole) {
  MakeFile("destination", g_old);
  MakeFolder("work");
  FileLocation const destination = Location("destination");
  FileLocation const folder = Location("work");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long long> pause(0, kLongestPause.count());
  int brokenAfterKill = 0;
  int missedByReaders = 0;

  for (int trial = 0; trial < kTrials; ++trial) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    pid_t const child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      ::close(pipeEnds[0]);
      ReplaceForever(destination, folder, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    bool const started = WaitForStart(pipeEnds[0]);
    if (started) {
      auto const until = std::chrono::steady_clock::now() + std::chrono::microseconds(pause(random));
      while (std::chrono::steady_clock::now() < until)
        if (SizeSeenByAReader(PathOf("destination")) != static_cast<long long>(kFileSize)) ++missedByReaders;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipeEnds[0]);
    ASSERT_TRUE(started) << "trial " << trial << ": the child did not start in time";
    ASSERT_TRUE(WIFSIGNALED(status)) << "trial " << trial << ": the child failed to replace the file";

    std::string const content = WholeFile(PathOf("destination"));
    if (content != g_old && content != g_new) ++brokenAfterKill;
  }
  EXPECT_EQ(brokenAfterKill, 0) << "trials that left the file missing or partial";
  EXPECT_EQ(missedByReaders, 0) << "looks of a reader that found the file missing or short";
}

}  // namespace

}  // namespace file_replacement_test
