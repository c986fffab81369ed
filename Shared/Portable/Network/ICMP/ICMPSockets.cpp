#include "Network/ICMP/ICMPSockets.h"

#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "Network/Sockets/SocketErrors.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/Sockets.h"

namespace {
// The magnitude of any interval, INT64_MIN included, without overflow.
std::uint64_t Magnitude(std::int64_t microseconds) {
  return microseconds < 0 ? 0 - static_cast<std::uint64_t>(microseconds)
                          : static_cast<std::uint64_t>(microseconds);
}
}  // namespace

std::int32_t AsIntMillisecond(TimeInterval interval) {
  std::uint64_t const magnitude = Magnitude(interval.Microseconds());
  std::int32_t const milliseconds =
      magnitude < 2'147'483'647'001ull ? static_cast<std::int32_t>(magnitude / 1000) : 2'147'483'647;
  return interval.Microseconds() < 0 ? -milliseconds : milliseconds;
}

timeval AsTimeVal(TimeInterval interval) {
  std::uint64_t const magnitude = Magnitude(interval.Microseconds());
  timeval value{2'147'483'647, 999'999};
  if (magnitude < 2'147'483'647'000'001ull) {
    value.tv_sec = static_cast<time_t>(magnitude / 1'000'000);
    value.tv_usec = static_cast<suseconds_t>(magnitude % 1'000'000);
  }
  if (interval.Microseconds() < 0) {
    value.tv_sec = -value.tv_sec;
    value.tv_usec = -value.tv_usec;
  }
  return value;
}

FamiliedSocket::FamiliedSocket(std::int16_t family) : m_family(family) {
  try {
    m_descriptor = MacintoshPlatform::OpenICMPSocket(family);
  } catch (SocketError const& e) {
    m_errorCode = e.Code();
  }
}

FamiliedSocket::~FamiliedSocket() {
  if (m_descriptor == -1) return;
  try {
    MacintoshPlatform::CloseICMPSocket(m_descriptor);
  } catch (...) {
    // A failed close leaves nothing to undo: the descriptor is gone either way on this system.
  }
  m_descriptor = -1;
}

AutoICMPSocket::~AutoICMPSocket() {
  if (m_descriptor == -1) return;
  try {
    MacintoshPlatform::CloseICMPSocket(m_descriptor);
  } catch (...) {
    // As in FamiliedSocket: nothing to undo.
  }
}

namespace MacintoshPlatform {

int OpenICMPSocket(std::int16_t family) {
  if (family != AF_INET && family != AF_INET6) throw SocketError(EAFNOSUPPORT);
  int const protocol = family == AF_INET ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
  errno = 0;
  int const descriptor =
      SocketHelpers::createASocketForMe(family, TimeInterval(0), SOCK_RAW, protocol, false);
  // The error number says why (no privilege, no such protocol), which a bare failure would not.
  if (descriptor == -1) throw SocketError(errno != 0 ? errno : -1);
  return descriptor;
}

void CloseICMPSocket(int descriptor) { Sockets::closesocket(descriptor); }

void Bind(int descriptor, SocketIPAddressNode const& node) {
  Sockets::bind(descriptor, node.SocketAddress(), node.Length());
}

void Send(int descriptor, IPAddressUnified const& destination, ConstData message, std::uint8_t) {
  SocketIPAddressNode const node(destination, 0, false);
  ThrowLastSocketError(::sendto(descriptor, message.begin(), message.size(), MSG_NOSIGNAL,
                                node.SocketAddress(), node.Length()));
}

void InsertIPV6Checksum(int, IPAddressUnified const&, Data) {}

void SetOutgoingTimeToLive(int descriptor, bool isIPv6, std::uint8_t hopLimit) {
  if (isIPv6) {
    Sockets::setsockopt(descriptor, IPPROTO_IPV6, IPV6_UNICAST_HOPS, std::int32_t{hopLimit});
  } else {
    Sockets::setsockopt(descriptor, IPPROTO_IP, IP_TTL, std::int32_t{hopLimit});
  }
}

void SetReceiveTimeout(int descriptor, TimeInterval timeout) {
  timeval const value = AsTimeVal(timeout);
  Sockets::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &value, socklen_t{sizeof value});
}

bool GetUsAnAnswer(std::vector<SharingPtr<FamiliedSocket>> const& sockets, Buffer& buffer,
                   TimeInterval timeout, UnifiedSockAddr& sender) {
  std::int32_t const milliseconds =
      timeout == TimeInterval(std::numeric_limits<std::int64_t>::max()) ? 0 : AsIntMillisecond(timeout);
  fd_set set;
  FD_ZERO(&set);
  int highestPlusOne = 0;
  for (SharingPtr<FamiliedSocket> const& socket : sockets)
    if (socket && socket->Descriptor() != -1)
      SocketHelpers::addToFDSet(socket->Descriptor(), set, highestPlusOne);
  // A negative wait would be refused by select: it means no waiting.
  std::int32_t const wait = milliseconds < 0 ? 0 : milliseconds;
  timeval limit{wait / 1000, (wait % 1000) * 1000};
  int const ready = ::select(highestPlusOne, &set, nullptr, nullptr, &limit);
  if (ready == -1) ThrowLastSocketError();
  if (ready == 0) return false;
  for (SharingPtr<FamiliedSocket> const& socket : sockets) {
    if (!socket) continue;
    int const descriptor = socket->Descriptor();
    if (descriptor < 0 || descriptor >= highestPlusOne || !FD_ISSET(descriptor, &set)) continue;
    return Receive(descriptor, buffer, sender);
  }
  return false;
}

bool Receive(int descriptor, Buffer& buffer, UnifiedSockAddr& sender) {
  socklen_t length = sizeof(sockaddr_in6);
  static_assert(sizeof(UnifiedSockAddr) >= sizeof(sockaddr_in6));
  ssize_t const count =
      ::recvfrom(descriptor, buffer.Cursor(), buffer.RoomLength(), 0, &sender.generic, &length);
  if (count == -1) {
    int const error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return false;
    throw SocketError(error);
  }
  buffer.Advance(static_cast<std::uint64_t>(count));
  return true;
}

std::uint16_t ICMPProcessIdentifier() {
  static std::uint16_t const identifier = static_cast<std::uint16_t>(::getpid());
  return identifier;
}

}  // namespace MacintoshPlatform
