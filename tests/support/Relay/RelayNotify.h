#pragma once
// The relay's notifications to an agent's UDP listen port, as the stand-in relay's tests and the
// road's benchmarks send them: a "ZLN10" datagram (a sequence number, a command and its argument,
// each 32-bit big-endian, then "DONE") to the loopback, a loopback UDP port that was free a moment
// ago, and a port for an agent to listen on. Test support only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace test_relay {

// The command of a relay that has a new version of the action site: its argument is the version.
inline constexpr std::uint32_t kGatherActionCommand = 2;

inline sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// 0 when no port could be had.
inline std::uint16_t FreeUdpPort() {
  int const socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (socket < 0) return 0;
  sockaddr_in address = LoopbackAddress(0);
  socklen_t length = sizeof address;
  bool const bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(socket);
  return bound ? ntohs(address.sin_port) : 0;
}

// A port for an agent to listen on: free a moment ago for UDP (the relay's notifications) and
// for TCP (the agent serves peers on the same number), chosen below the range the system hands
// out to outgoing connections and to sockets bound to port 0, so that no connection of another
// test takes its TCP twin while the agent runs. 0 when none could be had.
inline std::uint16_t FreeListenPort() {
  unsigned low = 32768;
  if (FILE* const range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    unsigned first = 0, last = 0;
    if (std::fscanf(range, "%u %u", &first, &last) == 2 && first > 2048) low = first;
    std::fclose(range);
  }
  auto const free = [](int type, std::uint16_t port) {
    int const socket = ::socket(AF_INET, type, 0);
    if (socket < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    bool const bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return bound;
  };
  // Tests running at once start from different numbers.
  unsigned const span = low - 1024;
  unsigned const start = unsigned(::getpid()) * 7919u + unsigned(std::time(nullptr));
  for (unsigned tried = 0; tried < 512; ++tried) {
    auto const port = std::uint16_t(1024 + (start + tried * 131u) % span);
    if (free(SOCK_DGRAM, port) && free(SOCK_STREAM, port)) return port;
  }
  return 0;
}

inline std::string NotificationDatagram(std::uint32_t sequence, std::uint32_t command, std::uint32_t argument) {
  std::string datagram = "ZLN10";
  for (std::uint32_t const value : {sequence, command, argument})
    for (int shift = 24; shift >= 0; shift -= 8) datagram += char((value >> shift) & 0xFF);
  return datagram + "DONE";
}

// Whether the whole datagram was sent to the loopback port.
inline bool SendNotification(std::uint16_t port, std::uint32_t sequence, std::uint32_t command, std::uint32_t argument) {
  std::string const datagram = NotificationDatagram(sequence, command, argument);
  int const socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (socket < 0) return false;
  sockaddr_in const address = LoopbackAddress(port);
  ssize_t const sent =
      ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&address), sizeof address);
  ::close(socket);
  return sent == ssize_t(datagram.size());
}

}  // namespace test_relay
