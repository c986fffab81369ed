#pragma once
// Loopback sockets for the test servers and probes: every one on 127.0.0.1, on a port the system
// picks, so the tests never reach beyond the machine nor collide with each other.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zln_test {

inline sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A socket bound to a loopback port of the system's choice, listening when backlog is positive
// (a bound socket that does not listen refuses connections, and no other program takes its
// port meanwhile); the descriptor, or -1. A positive receiveBuffer fixes the receive buffer of
// the connections it accepts, which then no longer grows as they are read.
inline int BindOnLoopback(std::uint16_t& port, int backlog, int receiveBuffer = 0) {
  int const bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  if (bound == -1 ||
      (receiveBuffer > 0 && ::setsockopt(bound, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) ||
      ::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (backlog > 0 && ::listen(bound, backlog) != 0) ||
      ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (bound != -1) ::close(bound);
    return -1;
  }
  port = ntohs(address.sin_port);
  return bound;
}

// A socket connected to a loopback port; the descriptor, or -1.
inline int ConnectToLoopback(std::uint16_t port) {
  int const connected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in const address = LoopbackAddress(port);
  if (connected != -1 && ::connect(connected, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
    ::close(connected);
    return -1;
  }
  return connected;
}

}  // namespace zln_test
