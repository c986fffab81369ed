/*
 * Checks SocketHelpers against the running system and the ownership rules of AutoSOCKET. Questions
 * about text, such as the ordering mode and the loopback names, run as parameterized tables. The
 * other tests open real descriptors and ask the kernel about them with getsockname, getsockopt and
 * fcntl. One test changes the descriptor limit of the whole process and puts it back at its end.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/Sockets.h"

namespace {

struct OptionText {
  char const* text;
  ResolveHostAddressesOrderingMode mode;
};
// GoogleTest finds this by argument-dependent lookup. The quotes make the empty text and the
// trailing space of "OnlyIpv4 " visible in a failure message.
void PrintTo(OptionText const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class OrderingModeOption : public ::testing::TestWithParam<OptionText> {};

TEST_P(OrderingModeOption, ReadsTheSettingText) {
  EXPECT_EQ(SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(UTF8Ref(GetParam().text)),
            GetParam().mode);
}

// Case is ignored but the text must otherwise match whole: "onlyipv4" is recognized, "OnlyIpv4 "
// with its trailing space is not. Unrecognized text, which includes "OnlyIpv6" and the empty
// string, gives IPV4ThenIPV6 and no error.
INSTANTIATE_TEST_SUITE_P(
    Texts, OrderingModeOption,
    ::testing::Values(OptionText{"", IPV4ThenIPV6}, OptionText{"Ipv4ThenIpv6", IPV4ThenIPV6},
                      OptionText{"Ipv6ThenIpv4", IPV6ThenIPV4}, OptionText{"IPV6THENIPV4", IPV6ThenIPV4},
                      OptionText{"OnlyIpv4", OnlyIPV4}, OptionText{"onlyipv4", OnlyIPV4},
                      OptionText{"OnlyIpv6", IPV4ThenIPV6}, OptionText{"OnlyIpv4 ", IPV4ThenIPV6}));

struct LocalText {
  char const* text;
  bool local;
};
void PrintTo(LocalText const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class LocalAddress : public ::testing::TestWithParam<LocalText> {};

TEST_P(LocalAddress, KnowsTheLoopbackNames) {
  EXPECT_EQ(SocketHelpers::IsLocalAddress(UTF8Ref(GetParam().text)), GetParam().local);
}

INSTANTIATE_TEST_SUITE_P(Texts, LocalAddress,
                         ::testing::Values(LocalText{"localhost", true}, LocalText{"LOCALHOST", true},
                                           LocalText{"127.0.0.1", true}, LocalText{"::1", true},
                                           LocalText{"127.0.0.2", false}, LocalText{"", false},
                                           LocalText{"localhost.", false}));

TEST(SocketHelpers, TellsThisHostsNameOnlyWhenAsked) {
  char name[512] = {};
  // One byte is held back so that the zeroed array still ends in a null when the name fills the
  // rest.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_TRUE(SocketHelpers::isLocalHostName(UTF8Ref("LocalHost"), false));
  // Holds only where the machine's own name is not "localhost", which is accepted with either
  // flag.
  EXPECT_FALSE(SocketHelpers::isLocalHostName(UTF8Ref(name), false));
  EXPECT_TRUE(SocketHelpers::isLocalHostName(UTF8Ref(name), true));
  EXPECT_FALSE(SocketHelpers::isLocalHostName(UTF8Ref(""), true));
}

TEST(SocketHelpers, OffersBothFamiliesAndTheCombinedStack) {
  EXPECT_TRUE(SocketHelpers::IsInitializedProperly());
  EXPECT_STREQ(SocketHelpers::GetStartupFailureMessage(), "");
  EXPECT_TRUE(SocketHelpers::IsProtocolFamilyAvailable(AF_INET));
  // Needs a machine with IPv6 enabled, as does the combined socket in the next test.
  EXPECT_TRUE(SocketHelpers::IsProtocolFamilyAvailable(AF_INET6));
  EXPECT_FALSE(SocketHelpers::IsProtocolFamilyAvailable(AF_UNIX));
  EXPECT_TRUE(SocketHelpers::IsCombinedIPV6AndIPV4Stack());
}

TEST(SocketHelpers, CreatesACombinedDescriptorThatAlsoServesIPv4) {
  // Asks for AF_INET, but the final true yields an AF_INET6 socket with IPV6_V6ONLY off, which
  // serves IPv4 peers through mapped addresses.
  int const fd = SocketHelpers::createASocketForMe(AF_INET, TimeInterval(0), SOCK_STREAM, IPPROTO_TCP, true);
  ASSERT_NE(fd, -1);
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.ss_family, AF_INET6);
  // Starts at 1 so that the 0 expected below can only come from getsockopt.
  int v6only = 1;
  socklen_t size = sizeof v6only;
  ASSERT_EQ(::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &size), 0);
  EXPECT_EQ(v6only, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(SocketHelpers::CloseAnySocket(fd), 0);
  EXPECT_EQ(SocketHelpers::createASocketForMe(AF_UNIX, TimeInterval(0), SOCK_STREAM, 0, false), -1);
}

TEST(SocketHelpers, LeavesDescriptorsBeyondTheSetOut) {
  fd_set set;
  FD_ZERO(&set);
  int highest = 0;
  // The third argument becomes one more than the largest descriptor, as select wants it: 5 makes
  // it 6, and the smaller 3 leaves it at 6.
  SocketHelpers::addToFDSet(5, set, highest);
  SocketHelpers::addToFDSet(3, set, highest);
  EXPECT_EQ(highest, 6);
  EXPECT_TRUE(FD_ISSET(5, &set));
  EXPECT_TRUE(FD_ISSET(3, &set));
  // FD_SETSIZE is the first number a set has no bit for. It and -1 must be skipped, since FD_SET
  // with either would write outside the set.
  SocketHelpers::addToFDSet(FD_SETSIZE, set, highest);
  SocketHelpers::addToFDSet(-1, set, highest);
  EXPECT_EQ(highest, 6);
}

TEST(SocketHelpers, KeepsTheDescriptorLimitWithinASelectSet) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Above the set's size where the hard limit allows it; a limit within it stays as it is.
  rlimit raised = saved;
  // With FD_SETSIZE at 1024 and a hard limit of 4096, the soft limit goes up to 2048 and
  // CheckFDSetSize must bring it down to 1024. With a hard limit of 512 it stays at 512.
  raised.rlim_cur = std::min(saved.rlim_max, rlim_t{2 * FD_SETSIZE});
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  SocketHelpers::CheckFDSetSize();
  rlimit lowered{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(lowered.rlim_cur, std::min(raised.rlim_cur, rlim_t{FD_SETSIZE}));
  EXPECT_EQ(lowered.rlim_max, saved.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(AutoSOCKET, ClosesWhatItHoldsAndHandsItOver) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  {
    AutoSOCKET owner(pair[0]);
    owner.Reset(pair[1]);
    // Reset must have closed the descriptor held before: fcntl fails on a number that is not open.
    EXPECT_EQ(::fcntl(pair[0], F_GETFD), -1);
    EXPECT_EQ(owner.Release(), pair[1]);
    EXPECT_EQ(owner.Get(), -1);
  }
  // Release gave the descriptor up, so the end of the block must not have closed it.
  EXPECT_NE(::fcntl(pair[1], F_GETFD), -1);
  { AutoSOCKET const owner(pair[1]); }
  EXPECT_EQ(::fcntl(pair[1], F_GETFD), -1);
}

}  // namespace
