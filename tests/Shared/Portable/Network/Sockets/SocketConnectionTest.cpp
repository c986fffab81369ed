// Sockets against listeners of their own on the loopback interface.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "Network/Address/IPAddressText.h"
#include "Network/Sockets/SocketBuilder.h"
#include "Network/Sockets/SocketErrors.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/SocketUnified.h"
#include "Network/Sockets/Sockets.h"

namespace socket_connection_test {

namespace {

// Also what a builder ends up with when no close behaviour is set, as the first builder test
// checks.
constexpr auto kStream = static_cast<SocketUnified::SocketCloseBehavior>(0);
constexpr auto kDatagram = static_cast<SocketUnified::SocketCloseBehavior>(2);

// A socket bound to a port the system picks on the loopback address of the family.
struct Listener {
  explicit Listener(int family, int type = SOCK_STREAM) : fd(::socket(family, type | SOCK_CLOEXEC, 0)) {
    // Zeroed so that the port is 0, which makes bind pick a free one.
    sockaddr_storage address{};
    socklen_t length;
    if (family == AF_INET6) {
      auto& a = reinterpret_cast<sockaddr_in6&>(address);
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      length = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in&>(address);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof a;
    }
    // The checks in here are EXPECT and not ASSERT, because ASSERT returns from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    // Datagram sockets cannot listen. For streams the kernel completes connections into the
    // backlog by itself, which lets a test connect first and accept afterwards on the same thread.
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(fd, 4), 0);
    }
    // Overwrites the address with the one really bound; until then the chosen port is unknown.
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                    : reinterpret_cast<sockaddr_in&>(address).sin_port);
  }
  ~Listener() {
    // The descriptor is -1 if the socket could not be created, and then there is nothing to close.
    if (fd != -1) ::close(fd);
  }
  int fd;
  std::uint16_t port = 0;
};

// A port that nobody listens on: bound, then let go.
std::uint16_t FreePort() {
  Listener const listener(AF_INET);
  return listener.port;
}

// The count includes the entries for . and .. and the descriptor that opendir itself holds. These
// are the same on each call, so compare two counts and do not read one as a number of open files.
int OpenDescriptorCount() {
  int count = 0;
  if (DIR* const dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

SocketIPAddressNode Loopback4(std::uint16_t port, bool map) {
  return SocketIPAddressNode(IPAddressUnified::IPv4(127, 0, 0, 1), port, map);
}

TEST(SocketBuilder, DefaultsToAnIPv4StreamWithoutADescriptor) {
  // Finish() without Create() gives a socket that has its settings but no descriptor, which is why
  // its error code is EBADF.
  AutoPtr<SocketUnified> const socket = SocketBuilder().Finish();
  EXPECT_EQ(socket->Family(), AF_INET);
  EXPECT_EQ(socket->Timeout(), TimeInterval::FromSeconds(30));
  EXPECT_EQ(socket->SocketType(), SOCK_STREAM);
  EXPECT_EQ(socket->Protocol(), IPPROTO_TCP);
  EXPECT_TRUE(socket->UsesCombinedStack());
  EXPECT_EQ(socket->Descriptor(), -1);
  EXPECT_EQ(socket->ErrorCode(), EBADF);
  EXPECT_EQ(socket->CloseBehavior(), kStream);
  EXPECT_EQ(socket->Address().Family(), AF_INET);
  EXPECT_EQ(socket->Address().Length(), sizeof(sockaddr_in));
}

TEST(SocketBuilder, ChainsItsSetters) {
  AutoPtr<SocketUnified> const socket = SocketBuilder()
                                            .IPv6()
                                            .Timeout(TimeInterval(0))
                                            .Datagram()
                                            .UseCombinedStack(false)
                                            .Create()
                                            .CloseBehavior(kDatagram)
                                            .Finish();
  EXPECT_EQ(socket->Family(), AF_INET6);
  EXPECT_EQ(socket->SocketType(), SOCK_DGRAM);
  // Datagram() also replaces the default IPPROTO_TCP, which would not fit SOCK_DGRAM; 0 lets the
  // system choose the protocol for the type.
  EXPECT_EQ(socket->Protocol(), 0);
  EXPECT_NE(socket->Descriptor(), -1);
  EXPECT_EQ(socket->ErrorCode(), 0);
  EXPECT_FALSE(socket->IsCombined());
}

TEST(SocketUnified, ACombinedStackSocketReachesIPv4Loopback) {
  Listener const listener(AF_INET);
  AutoPtr<SocketUnified> const socket = SocketBuilder().Finish();
  // There is no descriptor yet: ConnectSocket opens one itself.
  ASSERT_TRUE(socket->ConnectSocket(Loopback4(listener.port, true)));
  EXPECT_TRUE(socket->IsConnected());
  EXPECT_TRUE(socket->IsCombined());
  // The socket was built as AF_INET. Connecting on the combined stack turns it into an IPv6 socket
  // that reaches IPv4 through the mapped address.
  EXPECT_EQ(socket->Family(), AF_INET6);
  EXPECT_EQ(socket->ErrorCode(), 0);
  // The combined descriptor is kept for either family.
  int const descriptor = socket->Descriptor();
  EXPECT_TRUE(socket->ReopenSocketWithNewFamily(AF_INET));
  EXPECT_EQ(socket->Descriptor(), descriptor);
  int const accepted = ::accept(listener.fd, nullptr, nullptr);
  EXPECT_NE(accepted, -1);
  ::close(accepted);
}

TEST(SocketUnified, ReopensWithAnotherFamilyWithoutTheCombinedStack) {
  AutoPtr<SocketUnified> const socket = SocketBuilder().UseCombinedStack(false).Create().Finish();
  ASSERT_NE(socket->Descriptor(), -1);
  EXPECT_EQ(socket->Family(), AF_INET);
  // Without the combined stack one descriptor cannot serve both families, so this has to replace
  // it with a new one.
  ASSERT_TRUE(socket->ReopenSocketWithNewFamily(AF_INET6));
  EXPECT_EQ(socket->Family(), AF_INET6);
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Asks the system for the descriptor's family, since Family() alone could change without the
  // descriptor being replaced.
  ASSERT_EQ(::getsockname(socket->Descriptor(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.ss_family, AF_INET6);
}

TEST(SocketUnified, ARefusedConnectLeavesNoDescriptorOpen) {
  std::uint16_t const port = FreePort();
  // Taken after FreePort() has closed its listener, so that descriptor is not part of the count.
  int const before = OpenDescriptorCount();
  {
    AutoPtr<SocketUnified> const socket = SocketBuilder().Finish();
    EXPECT_FALSE(socket->ConnectSocket(Loopback4(port, true)));
    // The reason for the failure has to outlast the closing of the descriptor; it must not turn
    // into the EBADF of a socket that was never opened.
    EXPECT_EQ(socket->ErrorCode(), ECONNREFUSED);
    EXPECT_EQ(socket->Descriptor(), -1);
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
  // Destroying the socket after the failed connect must not change the count either.
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(SocketUnified, ShutdownForGoodFromAnotherThreadEndsABlockedReceive) {
  Listener const listener(AF_INET);
  AutoPtr<SocketUnified> const socket = SocketBuilder().Finish();
  ASSERT_TRUE(socket->ConnectSocket(Loopback4(listener.port, true)));
  int const accepted = ::accept(listener.fd, nullptr, nullptr);
  // The ASSERT checks stand before the thread starts: returning from the test with a thread still
  // joinable would end the whole process.
  ASSERT_NE(accepted, -1);
  std::thread watchdog([&] {
    // Once the receive blocks (or is about to): shutting down ends it either way.
    socket->ShutdownSocket(kStream, true);
  });
  char byte;
  // The peer sends nothing, so the shutdown alone can end this call. It gives 0 if the stream is
  // shut down, or -1 if the descriptor is no longer usable, hence the check for at most 0.
  ssize_t const received = ::recv(socket->Descriptor(), &byte, 1, 0);
  // Joined before the state is checked, so that the other thread's call has finished.
  watchdog.join();
  EXPECT_LE(received, 0);
  EXPECT_TRUE(socket->IsShutDownForGood());
  // The listener is still open, so the refusal comes from the socket's own state. Connecting,
  // reopening and creating must all leave it without a descriptor from here on.
  EXPECT_FALSE(socket->ConnectSocket(Loopback4(listener.port, true)));
  EXPECT_EQ(socket->Descriptor(), -1);
  EXPECT_FALSE(socket->ReopenSocketWithNewFamily(AF_INET));
  EXPECT_EQ(socket->CreateSocketInternal(), EBADF);
  EXPECT_EQ(socket->Descriptor(), -1);
  ::close(accepted);
}

TEST(SocketUnified, SendsDatagramsAndSwitchesBroadcastOn) {
  Listener const receiver(AF_INET, SOCK_DGRAM);
  AutoPtr<SocketUnified> const socket = SocketBuilder()
                                            .Timeout(TimeInterval(0))
                                            .Datagram()
                                            .UseCombinedStack(true)
                                            .Create()
                                            .CloseBehavior(kDatagram)
                                            .Finish();
  EXPECT_TRUE(socket->SetBroadcast(true));
  EXPECT_TRUE(socket->IsBroadcast());
  // The destination is mapped because the combined socket is an IPv6 one, while the receiver is
  // plain IPv4.
  EXPECT_EQ(socket->DoSendTo("ping", 4, 0, Loopback4(receiver.port, true)), 4);
  EXPECT_EQ(socket->ErrorCode(), 0);
  // Zeroed and longer than the four bytes received, so the text stays terminated for EXPECT_STREQ.
  char bytes[8] = {};
  EXPECT_EQ(::recv(receiver.fd, bytes, sizeof bytes, 0), 4);
  EXPECT_STREQ(bytes, "ping");

  AutoPtr<SocketUnified> const closed = SocketBuilder().Datagram().Finish();
  // Unlike ConnectSocket, sending does not open a descriptor: without Create() it fails with
  // EBADF.
  EXPECT_EQ(closed->DoSendTo("ping", 4, 0, Loopback4(receiver.port, true)), -1);
  EXPECT_EQ(closed->ErrorCode(), EBADF);
  EXPECT_FALSE(closed->SetBroadcast(true));
}

TEST(SocketIPAddressNode, CarriesTheZoneAsTheScopeAndFindsTheNextFamily) {
  // The two leading bytes and the last one make fe80::1, a link-local address, which needs a scope
  // to say which interface it belongs to.
  IPAddressUnified::Bytes linkLocal{0xfe, 0x80};
  linkLocal[15] = 1;
  SocketIPAddressNode const zoned(IPAddressUnified::IPv6(linkLocal, ConstData("3"_cd)), 7, false);
  EXPECT_EQ(zoned.Address().v6.sin6_scope_id, 3u);
  // The zone is rebuilt from the numeric scope id, so a number comes back as it went in.
  EXPECT_EQ(zoned.IPAddress().Zone(), "3"_cd);
  // A zone may name the interface instead: the scope is that interface's index.
  SocketIPAddressNode const named(IPAddressUnified::IPv6(linkLocal, ConstData("lo"_cd)), 7, false);
  EXPECT_EQ(named.Address().v6.sin6_scope_id, ::if_nametoindex("lo"));
  EXPECT_NE(named.Address().v6.sin6_scope_id, 0u);
  SocketIPAddressNode const unknown(IPAddressUnified::IPv6(linkLocal, "no-such-if"_cd), 7, false);
  // A zone that names no interface leaves the scope at 0, which means none is chosen; building the
  // node does not fail.
  EXPECT_EQ(unknown.Address().v6.sin6_scope_id, 0u);

  SocketIPAddressList list;
  ASSERT_TRUE(list.AddNew(IPAddressUnified::IPv4(10, 0, 0, 1), 1, true));
  ASSERT_TRUE(list.AddNew(IPAddressUnified::IPv6(linkLocal), 1, false));
  // An address without a family is refused, and nothing is added.
  ASSERT_FALSE(list.AddNew(IPAddressUnified(), 1, false));
  SocketIPAddressNode* const mapped = list.FirstNode();
  // The mapped node is stored as AF_INET6, the same as the node after it, so by stored family
  // there is no other. With true a mapped address counts as IPv4, and the next node differs.
  EXPECT_EQ(mapped->NextOfDifferentFamily(false), nullptr);
  EXPECT_EQ(mapped->NextOfDifferentFamily(true), mapped->NextNode());

  addrinfo entry{};
  entry.ai_family = AF_UNIX;
  EXPECT_FALSE(list.AddNew(entry, 1, false));
  EXPECT_EQ(list.Count(), 2u);
  SocketIPAddressNode const copy(*mapped);
  // A copy belongs to no list, though it keeps the address and the fact that it is mapped.
  EXPECT_EQ(copy.Owner(), nullptr);
  EXPECT_TRUE(copy.IsMapped());
}

// An error number and the what() text of the exception it has to raise.
struct ErrorCase {
  char const* name;
  int code;
  char const* type;
};
void PrintTo(ErrorCase const& c, std::ostream* out) { *out << c.name; }

class SocketErrorChoice : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SocketErrorChoice, FollowsTheErrorNumber) {
  try {
    ThrowSocketError(GetParam().code);
  } catch (DebuggableException const& e) {
    EXPECT_STREQ(e.what(), GetParam().type);
  }
}

// Codes with an exception of their own give its name as the text. EAGAIN has none here and gets
// the general message, built from the error's symbol and the system's description.
INSTANTIATE_TEST_SUITE_P(Codes, SocketErrorChoice,
                         ::testing::Values(ErrorCase{"Interrupted", EINTR, "SocketBusyError"},
                                           ErrorCase{"InProgress", EINPROGRESS, "SocketBusyError"},
                                           ErrorCase{"TooManyFiles", EMFILE, "SocketFileLimit"},
                                           ErrorCase{"AddressInUse", EADDRINUSE, "SocketAddrInUse"},
                                           ErrorCase{
                                               "TryAgain", EAGAIN,
                                               "Socket Error: EAGAIN: Resource temporarily unavailable"}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Sockets, SendIgnoresAnEmptyRestAndFailsOnAGonePeerWithoutASignal) {
  // A connected pair of local sockets, so neither a port nor a listener is needed.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  AutoSOCKET const mine(pair[0]);
  unsigned char const bytes[] = {1, 2, 3};
  ConstBuffer sent(ConstData(bytes, 3));
  EXPECT_EQ(Sockets::send(mine.Get(), sent, 0), 3u);
  // send moves the buffer's position past what was sent, so a caller can loop on the same buffer
  // until it is at the end.
  EXPECT_TRUE(sent.AtEnd());
  // With nothing left the result is 0, not an error.
  EXPECT_EQ(Sockets::send(mine.Get(), sent, 0), 0u);

  unsigned char room[8];
  Buffer received(Data(room, sizeof room));
  // Marks two bytes as filled, so recv has to write behind them: three received bytes start at
  // room[2] and make the filled length 5.
  received.Advance(2);
  AutoSOCKET const peer(pair[1]);
  EXPECT_EQ(Sockets::recv(peer.Get(), received, 0), 3u);
  EXPECT_EQ(received.FilledLength(), 5u);
  EXPECT_EQ(room[2], 1);

  // The value 7 is no known shutdown type. It still has to shut the receiving side at least, or
  // the send below would succeed.
  Sockets::shutdown(peer.Get(), static_cast<Sockets::ShutdownType>(7));
  ConstBuffer again(ConstData(bytes, 3));
  try {
    // Writing to a stream whose peer has gone raises SIGPIPE by default, which would end the test
    // process; the wrapper has to turn it into an EPIPE exception.
    Sockets::send(mine.Get(), again, 0);
    FAIL() << "sent to a peer that has gone";
  } catch (SocketError const& e) {
    EXPECT_EQ(e.Code(), EPIPE);
  }
}

TEST(Sockets, WrapsListenAcceptAndOptions) {
  AutoSOCKET const server(Sockets::socket(AF_INET, SOCK_STREAM, 0));
  // The caller passed plain SOCK_STREAM, so the wrapper adds close-on-exec itself; the same is
  // checked for accept below.
  EXPECT_NE(::fcntl(server.Get(), F_GETFD) & FD_CLOEXEC, 0);
  Sockets::setsockopt(server.Get(), SOL_SOCKET, SO_REUSEADDR, 1);
  // Port 0 lets the system choose; getsockname below reads the choice.
  SocketIPAddressNode const any = Loopback4(0, false);
  Sockets::bind(server.Get(), any.SocketAddress(), any.Length());
  Sockets::listen(server.Get(), 2);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(::getsockname(server.Get(), reinterpret_cast<sockaddr*>(&bound), &length), 0);

  AutoSOCKET const client(Sockets::socket(AF_INET, SOCK_STREAM, 0));
  // Nodes take the port in host order, while sockaddr_in keeps it in network order.
  SocketIPAddressNode const target = Loopback4(ntohs(bound.sin_port), false);
  Sockets::connect(client.Get(), target.SocketAddress(), target.Length());
  AutoSOCKET const accepted(Sockets::accept(server.Get(), nullptr, nullptr));
  EXPECT_NE(::fcntl(accepted.Get(), F_GETFD) & FD_CLOEXEC, 0);
  Sockets::DisableLinger(accepted.Get());
  // The client never sends, so on a blocking socket the recv below would wait forever.
  // Non-blocking, it fails at once and the wrapper throws.
  Sockets::SetNonBlocking(accepted.Get());
  unsigned char room[4];
  Buffer nothing(Data(room, sizeof room));
  EXPECT_THROW(Sockets::recv(accepted.Get(), nothing, 0), SocketError);
  pollfd ready{client.Get(), POLLOUT, 0};
  // A timeout of 0 makes poll return at once, and a connected socket with an empty send buffer is
  // ready for writing.
  EXPECT_EQ(Sockets::poll(&ready, 1, 0), 1);
  // Connecting already gave the client a local address, so binding it again is an error.
  EXPECT_THROW(Sockets::bind(client.Get(), any.SocketAddress(), any.Length()), SocketError);
  EXPECT_THROW(Sockets::closesocket(-1), SocketError);
}

}  // namespace

}  // namespace socket_connection_test
