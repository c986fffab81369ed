#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "Processes/FileDescriptors/FileDescriptors.h"

namespace file_descriptors_test {

// Open descriptors at chosen numbers, without close-on-exec, closed when the test ends.
class Descriptors {
 public:
  ~Descriptors() {
    for (int fd : m_fds) close(fd);
  }
  int OpenAt(int number) {
    int const base = open("/dev/null", O_RDONLY);
    int const fd = fcntl(base, F_DUPFD, number);
    close(base);
    m_fds.push_back(fd);
    return fd;
  }

 private:
  std::vector<int> m_fds;
};

bool CloseOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(FileDescriptors, HighestIsTheTableSize) {
  EXPECT_EQ(HighestFileDescriptor(), getdtablesize());
  int const fd = open("/dev/null", O_RDONLY);
  EXPECT_LT(fd, HighestFileDescriptor());
  close(fd);
}

TEST(FileDescriptors, MarksTheRangeFromLowToBelowHigh) {
  Descriptors open;
  int const below = open.OpenAt(200);
  int const first = open.OpenAt(210);
  int const last = open.OpenAt(219);
  int const atHigh = open.OpenAt(220);
  CloseFileDescriptors(first, atHigh, nullptr, 0);
  EXPECT_FALSE(CloseOnExec(below));
  EXPECT_TRUE(CloseOnExec(first));
  EXPECT_TRUE(CloseOnExec(last));
  EXPECT_FALSE(CloseOnExec(atHigh));
}

TEST(FileDescriptors, KeepListChangesNothing) {
  Descriptors open;
  int const fd = open.OpenAt(230);
  int const keep[] = {fd};
  CloseFileDescriptors(230, 231, keep, 1);
  EXPECT_TRUE(CloseOnExec(fd));
}

TEST(FileDescriptors, TheWholeTableReachesDescriptorsAboveAShrunkenLimit) {
  // A descriptor opened before the limit was lowered still lies above the new table size.
  Descriptors open;
  int const high = open.OpenAt(900);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 500;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  CloseFileDescriptors(3, HighestFileDescriptor(), nullptr, 0);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(CloseOnExec(high));
}

}  // namespace file_descriptors_test
