#pragma once
// What the command listener's tests share: datagram builders, a UDP sender on loopback, a free
// port, and a recording stand-in for the IO manager.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Daemon/CommandListener/ListenerDatagrams.h"

namespace listener_test_support {

using Bytes = std::vector<std::uint8_t>;

inline void Append(Bytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
inline void Append32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline Bytes Header10(std::uint32_t sequence, std::uint32_t id, std::uint32_t argument) {
  Bytes bytes;
  Append(bytes, "ZLN10");
  Append32(bytes, sequence);
  Append32(bytes, id);
  Append32(bytes, argument);
  Append(bytes, "DONE");
  return bytes;
}

inline Bytes Header11(std::uint32_t sequence, std::uint32_t id, std::uint32_t argument, std::uint32_t argument2) {
  Bytes bytes;
  Append(bytes, "ZLN11");
  Append32(bytes, sequence);
  Append32(bytes, id);
  Append32(bytes, argument);
  Append32(bytes, argument2);
  Append(bytes, "DONE");
  return bytes;
}

// "ZLN13" or "ZLNKT"; the payload bytes count up from 0. The declared lengths may differ from
// what is sent by the two adjustments.
inline Bytes TextForm(std::string_view magic, std::uint32_t sequence, std::uint32_t id, std::string const& text,
                      std::size_t payload, std::int32_t declaredTextExtra = 0, std::string_view trailer = "DONE") {
  Bytes bytes;
  Append(bytes, magic);
  Append32(bytes, sequence);
  Append32(bytes, id);
  Append32(bytes, static_cast<std::uint32_t>(text.size() + declaredTextExtra));
  Append32(bytes, static_cast<std::uint32_t>(payload));
  Append(bytes, text);
  for (std::size_t i = 0; i < payload; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  Append(bytes, trailer);
  return bytes;
}

// "ZLN13" with the text and the payload as given.
inline Bytes TextDatagram(std::uint32_t sequence, std::uint32_t id, std::string const& text, std::string const& payload) {
  Bytes bytes;
  Append(bytes, "ZLN13");
  Append32(bytes, sequence);
  Append32(bytes, id);
  Append32(bytes, static_cast<std::uint32_t>(text.size()));
  Append32(bytes, static_cast<std::uint32_t>(payload.size()));
  Append(bytes, text);
  Append(bytes, payload);
  Append(bytes, "DONE");
  return bytes;
}

inline Bytes WolfRequestBytes(std::uint32_t sequence, std::array<std::uint8_t, 4> subnet, std::uint8_t prefix,
                              std::vector<MACAddress> const& addresses, std::uint32_t id = 20,
                              std::uint32_t declaredCount = UINT32_MAX) {
  Bytes bytes;
  Append(bytes, "ZLN12");
  Append32(bytes, sequence);
  Append32(bytes, id);
  bytes.insert(bytes.end(), subnet.begin(), subnet.end());
  bytes.push_back(prefix);
  Append32(bytes, declaredCount == UINT32_MAX ? static_cast<std::uint32_t>(addresses.size()) : declaredCount);
  for (std::size_t i = 0; i < 20; ++i) {
    MACAddress const address = i < addresses.size() ? addresses[i] : 0;
    for (int shift = 40; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(address >> shift));
  }
  Append(bytes, "DONE");
  return bytes;
}

// Whether a socket of the type binds the port (0: any) on every address, v4 and v6; the port
// bound, or 0 when it did not bind.
inline std::uint16_t BindsPort(int type, std::uint16_t port) {
  int const s = ::socket(AF_INET6, type, 0);
  int const off = 0;
  ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(port);
  bool const bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  socklen_t length = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(s);
  return bound ? ntohs(address.sin6_port) : 0;
}

// A port that nothing listens on at the moment.
inline std::uint16_t FreePort() { return BindsPort(SOCK_DGRAM, 0); }

// A port free for UDP (the listener) and for TCP (the HTTP server takes the same number), so that
// another program's connection or server on that TCP port does not stand in a server's way.
inline std::uint16_t FreeUdpAndTcpPort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint16_t const port = FreePort();
    if (BindsPort(SOCK_STREAM, port) == port) return port;
  }
  return FreePort();
}

// A UDP socket that sends from a loopback address (or the given one) to a port.
class Sender {
 public:
  explicit Sender(bool ipv6 = false, char const* from = nullptr) : m_ipv6(ipv6) {
    m_socket = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    if (from != nullptr && !ipv6) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      m_bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
  }
  ~Sender() { ::close(m_socket); }
  Sender(Sender const&) = delete;
  Sender& operator=(Sender const&) = delete;

  bool Bound() const { return m_bound; }
  bool Send(Bytes const& bytes, std::uint16_t port, char const* to = nullptr) const {
    ssize_t sent = -1;
    if (m_ipv6) {
      sockaddr_in6 target{};
      target.sin6_family = AF_INET6;
      target.sin6_port = htons(port);
      target.sin6_addr = in6addr_loopback;
      sent = ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    } else {
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(port);
      ::inet_pton(AF_INET, to != nullptr ? to : "127.0.0.1", &target.sin_addr);
      sent = ::sendto(m_socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    }
    return sent == static_cast<ssize_t>(bytes.size());
  }

 private:
  bool m_ipv6;
  int m_socket;
  bool m_bound = true;
};

class RecordingIO : public ListenerIOPort {
 public:
  void ITListenerCommand(ControlCommand const& command) override { commands.push_back(command); }
  void ITListenerLog(std::string const& text) override { lines.push_back(text); }
  int Logged(std::string const& text) const {
    int count = 0;
    for (std::string const& line : lines)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }
  std::vector<ControlCommand> commands;
  std::vector<std::string> lines;
};

// A forwarder of 10.1.2.0/24 (adapter 10.1.2.7, ten packets a second, its activity logged) that
// takes wake requests from the relay addresses given.
inline ClientWOLForwardingParameters TestForwarder(std::vector<IPAddressUnified> relays) {
  ClientWOLForwardingParameters forwarding;
  forwarding.forwardingEnabled = true;
  forwarding.debugLogging = true;
  forwarding.adapterAddress = IPAddressUnified::IPv4(10, 1, 2, 7);
  forwarding.subnetAddress = IPAddressUnified::IPv4(10, 1, 2, 0);
  forwarding.subnetMask = IPAddressUnified::IPv4(255, 255, 255, 0);
  forwarding.packetsPerSecond = 10;
  forwarding.relayAddresses = std::move(relays);
  return forwarding;
}

// Runs reading passes until the condition holds, at most two seconds.
inline bool PumpUntil(ITListener& listener, Instant now, std::function<bool()> const& done) {
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    listener.GetPendingMessage(now);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

constexpr std::uint32_t kSentinelSequence = 0xfeedf00d;
// A command that ends a run of datagrams: once it arrives, everything sent before it was read.
inline Bytes Sentinel(std::uint32_t n = 0) { return Header11(kSentinelSequence + n, 4, 0, 0); }
inline bool IsSentinel(ControlCommand const& command) { return command.sequence >= kSentinelSequence; }

}  // namespace listener_test_support
