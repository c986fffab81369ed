#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Owned.h"

namespace {

std::vector<int> g_disposed;

struct RecordingDisposer {
  void operator()(int handle) const noexcept { g_disposed.push_back(handle); }
};

using Recorded = Owned<int, RecordingDisposer>;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(OwnedTest, DestroyingDisposesTheHandle) {
  g_disposed.clear();
  { Recorded const owned(5); }
  { Recorded const empty; }
  // An empty owner hands its zero value to the disposer, which knows to ignore it.
  EXPECT_EQ(g_disposed, (std::vector<int>{5, 0}));
}

TEST(OwnedTest, ReleaseResetAndMove) {
  g_disposed.clear();
  Recorded owned(1);
  EXPECT_EQ(owned.Release(), 1);
  EXPECT_EQ(owned.Get(), 0);
  owned.Reset(2);
  owned.Reset(3);
  EXPECT_EQ(g_disposed, (std::vector<int>{0, 2}));
  Recorded moved(std::move(owned));
  EXPECT_EQ(moved.Get(), 3);
  EXPECT_TRUE(owned.IsEmpty());
  *moved.Receive() = 4;
  EXPECT_EQ(g_disposed, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(moved.Get(), 4);
}

TEST(OwnedTest, DisposeFDByCloseClosesRealDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  { Owned<int, DisposeFDByClose> const reading(fds[0]); }
  EXPECT_FALSE(IsOpen(fds[0]));
  DisposeFDByClose()(fds[1]);
  EXPECT_FALSE(IsOpen(fds[1]));
}

TEST(OwnedTest, DisposeFDByCloseLeavesMinusOneAndZeroAlone) {
  bool const standardInputOpen = IsOpen(0);
  DisposeFDByClose()(-1);
  DisposeFDByClose()(0);
  { Owned<int, DisposeFDByClose> const empty; }
  EXPECT_EQ(IsOpen(0), standardInputOpen);
}

TEST(OwnedTest, DisposeArgvByFreeFreesEveryString) {
  auto** argv = static_cast<char**>(std::calloc(3, sizeof(char*)));
  ASSERT_NE(argv, nullptr);
  argv[0] = strdup("worker");
  argv[1] = strdup("-qc");
  Owned<char**, DisposeArgvByFree> const owned(argv);
  DisposeArgvByFree()(nullptr);
  EXPECT_STREQ(owned.Get()[1], "-qc");
}

TEST(OwnedTest, DisposeAddrInfoByFreeFreesTheList) {
  Owned<addrinfo*, DisposeAddrInfoByFree> list;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  ASSERT_EQ(getaddrinfo("127.0.0.1", nullptr, &hints, list.Receive()), 0);
  EXPECT_NE(list.Get(), nullptr);
  DisposeAddrInfoByFree()(nullptr);
}

}  // namespace
