#include "Network/Sockets/Sockets.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Network/Sockets/SocketErrors.h"

namespace Sockets {

void closesocket(int descriptor) { ThrowLastSocketError(::close(descriptor)); }

int socket(int family, int type, int protocol) {
  // Close-on-exec in the same call: a child started by another thread in between would
  // otherwise inherit the descriptor.
  return static_cast<int>(ThrowLastSocketError(::socket(family, type | SOCK_CLOEXEC, protocol)));
}

void DisableInheritance(int descriptor) noexcept { ::fcntl(descriptor, F_SETFD, FD_CLOEXEC); }

void setsockopt(int descriptor, int level, int option, void const* value, socklen_t length) {
  ThrowLastSocketError(::setsockopt(descriptor, level, option, value, length));
}

void setsockopt(int descriptor, int level, int option, std::int32_t value) {
  Sockets::setsockopt(descriptor, level, option, &value, socklen_t{sizeof value});
}

void connect(int descriptor, sockaddr const* address, socklen_t length) {
  ThrowLastSocketError(::connect(descriptor, address, length));
}

void bind(int descriptor, sockaddr const* address, socklen_t length) {
  ThrowLastSocketError(::bind(descriptor, address, length));
}

void listen(int descriptor, int backlog) { ThrowLastSocketError(::listen(descriptor, backlog)); }

int accept(int descriptor, sockaddr* address, socklen_t* length) {
  return static_cast<int>(ThrowLastSocketError(::accept4(descriptor, address, length, SOCK_CLOEXEC)));
}

std::uint64_t recv(int descriptor, Buffer& buffer, int flags) {
  auto const count = static_cast<std::uint64_t>(
      ThrowLastSocketError(::recv(descriptor, buffer.Cursor(), buffer.RoomLength(), flags)));
  buffer.Advance(count);
  return count;
}

std::uint64_t send(int descriptor, ConstBuffer& buffer, int flags) {
  auto const count = static_cast<std::uint64_t>(ThrowLastSocketError(
      ::send(descriptor, buffer.Cursor(), buffer.RemainingLength(), flags | MSG_NOSIGNAL)));
  buffer.Advance(count);
  return count;
}

int poll(pollfd* descriptors, nfds_t count, int milliseconds) {
  return static_cast<int>(ThrowLastSocketError(::poll(descriptors, count, milliseconds)));
}

void shutdown(int descriptor, ShutdownType how) {
  int const system = how == ShutdownReceive ? SHUT_RD : how == ShutdownSend ? SHUT_WR : SHUT_RDWR;
  ThrowLastSocketError(::shutdown(descriptor, system));
}

void SetNonBlocking(int descriptor) {
  int on = 1;
  ThrowLastSocketError(::ioctl(descriptor, FIONBIO, &on));
}

void DisableLinger(int descriptor) {
  linger const value{1, 0};
  Sockets::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &value, socklen_t{sizeof value});
}

void StartupOnce() {}

}  // namespace Sockets

AutoSOCKET::~AutoSOCKET() {
  try {
    DisposeSOCKET(m_descriptor);
  } catch (...) {
    // A destructor must not throw; the descriptor is gone either way on this platform.
  }
}

int AutoSOCKET::Release() {
  int const descriptor = m_descriptor;
  m_descriptor = -1;
  return descriptor;
}

void AutoSOCKET::Reset(int descriptor) {
  int const old = m_descriptor;
  m_descriptor = descriptor;
  DisposeSOCKET(old);
}

void AutoSOCKET::DisposeSOCKET(int descriptor) {
  if (descriptor != -1) Sockets::closesocket(descriptor);
}
