#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Network/Sockets/SocketUnified.h"

namespace socket_unified_test {

namespace {

constexpr auto kStream = static_cast<SocketUnified::SocketCloseBehavior>(0);
constexpr auto kWatchdog = static_cast<SocketUnified::SocketCloseBehavior>(-2300);

// A connected pair: the socket object takes one end, the test keeps the other as the peer.
class SocketUnifiedTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pair), 0); }
  void TearDown() override { ::close(m_pair[1]); }

  // Whether the peer sees the end of the stream (and not data or an error).
  bool PeerSeesEnd() const {
    char byte;
    return ::recv(m_pair[1], &byte, 1, 0) == 0;
  }

  int m_pair[2] = {-1, -1};
};

TEST_F(SocketUnifiedTest, StartsClosedWithNoOperationDone) {
  SocketUnified socket(TimeInterval::FromSeconds(30), kStream);
  ::close(m_pair[0]);
  EXPECT_EQ(socket.Descriptor(), -1);
  EXPECT_EQ(socket.ErrorCode(), EBADF);
  EXPECT_EQ(socket.Timeout(), TimeInterval::FromSeconds(30));
}

TEST_F(SocketUnifiedTest, ADuplicateOutlivesTheOwnersCloseAndSeesTheShutdown) {
  SocketUnified socket(TimeInterval::FromSeconds(30), kStream);
  EXPECT_EQ(socket.DuplicateDescriptor(), -1);
  ASSERT_TRUE(socket.AdoptDescriptor(m_pair[0]));
  int const copy = socket.DuplicateDescriptor();
  ASSERT_NE(copy, -1);
  EXPECT_NE(copy, m_pair[0]);
  EXPECT_NE(::fcntl(copy, F_GETFD) & FD_CLOEXEC, 0);
  // A shut-down from another thread reaches a reader of the copy.
  socket.ShutdownSocket(kWatchdog, true);
  char byte;
  EXPECT_EQ(::recv(copy, &byte, 1, 0), 0);
  EXPECT_EQ(socket.DuplicateDescriptor(), -1);
  // The owner's close leaves the copy the copier's.
  socket.ShutdownSocket(kStream, false);
  EXPECT_NE(::fcntl(copy, F_GETFD), -1);
  ::close(copy);
}

TEST_F(SocketUnifiedTest, ShutdownForGoodEndsTheConnectionAndLeavesTheCloseToTheOwner) {
  SocketUnified socket(TimeInterval::FromSeconds(30), kStream);
  ASSERT_TRUE(socket.AdoptDescriptor(m_pair[0]));
  socket.ShutdownSocket(kWatchdog, true);
  EXPECT_TRUE(socket.IsShutDownForGood());
  EXPECT_TRUE(PeerSeesEnd());
  // The number stays taken, so no file opened meanwhile can receive it.
  EXPECT_EQ(socket.Descriptor(), m_pair[0]);
  EXPECT_EQ(::fcntl(m_pair[0], F_GETFD) == -1, false);

  socket.ShutdownSocket(kStream, false);
  EXPECT_EQ(socket.Descriptor(), -1);
  EXPECT_EQ(socket.ErrorCode(), 0);
  EXPECT_TRUE(socket.IsShutDownForGood());
  int spare[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, spare), 0);
  EXPECT_FALSE(socket.AdoptDescriptor(spare[0]));
  EXPECT_EQ(socket.Descriptor(), -1);
  ::close(spare[0]);
  ::close(spare[1]);
}

TEST_F(SocketUnifiedTest, ShutdownWakesAThreadBlockedInARead) {
  SocketUnified socket(TimeInterval::FromSeconds(30), kStream);
  ASSERT_TRUE(socket.AdoptDescriptor(m_pair[0]));
  ssize_t received = 1;
  std::thread reader([&] {
    char byte;
    received = ::recv(socket.Descriptor(), &byte, 1, 0);
  });
  socket.ShutdownSocket(kWatchdog, true);
  reader.join();
  EXPECT_LE(received, 0);
}

TEST_F(SocketUnifiedTest, DestructionClosesTheDescriptor) {
  {
    SocketUnified socket(TimeInterval(0), kStream);
    ASSERT_TRUE(socket.AdoptDescriptor(m_pair[0]));
  }
  EXPECT_TRUE(PeerSeesEnd());
}

}  // namespace

}  // namespace socket_unified_test
