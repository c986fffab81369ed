#pragma once
// Peer datagrams as a test sees them on the wire: a UDP socket on loopback that collects what
// arrives, the listener's own checks of one datagram, and a fixture of an agent whose datagrams
// go to that socket.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/Client/Kintra/KintraDoubles.h"

namespace kintra_test {

// A datagram as the listener checks it before Kintra sees it: the received length is L1 + L2 + 25,
// the magic and "DONE" are in place, and the command is 29.
struct Datagram {
  bool wellFormed = false;
  std::uint32_t command = 0;
  std::string kind;
  std::string text;
};

inline std::uint32_t BigEndianAt(std::string const& bytes, std::size_t at) {
  return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

inline Datagram Check(std::string const& bytes) {
  Datagram datagram;
  if (bytes.size() < 25 || bytes.compare(0, 5, "ZLNKT") != 0) return datagram;
  std::uint64_t const l1 = BigEndianAt(bytes, 13);
  std::uint64_t const l2 = BigEndianAt(bytes, 17);
  if (l1 + l2 + 25 != bytes.size() || bytes.compare(21 + l1 + l2, 4, "DONE") != 0) return datagram;
  datagram.wellFormed = true;
  datagram.command = BigEndianAt(bytes, 9);
  datagram.kind = bytes.substr(21, l1);
  datagram.text = bytes.substr(21 + l1, l2);
  return datagram;
}

// A UDP socket on a port of loopback that the system picks.
class LoopbackListener {
 public:
  explicit LoopbackListener(int family = AF_INET) : m_family(family) {
    m_fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *v4;
    } else {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      length = sizeof *v6;
    }
    if (m_fd == -1 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return;
    length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                     : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  ~LoopbackListener() {
    if (m_fd != -1) ::close(m_fd);
  }
  std::uint16_t Port() const { return m_port; }

  // Every datagram that arrives before a pause of `quiet` milliseconds; a sent datagram is on
  // loopback at once, so the pause only bounds the wait for one that never comes.
  std::vector<std::string> Received(int quiet = 200) {
    std::vector<std::string> datagrams;
    for (;;) {
      pollfd waiting{m_fd, POLLIN, 0};
      if (::poll(&waiting, 1, quiet) != 1) return datagrams;
      char room[1024];
      ssize_t const n = ::recv(m_fd, room, sizeof room, 0);
      if (n < 0) return datagrams;
      datagrams.emplace_back(room, std::size_t(n));
    }
  }

 private:
  int m_family;
  int m_fd = -1;
  std::uint16_t m_port = 0;
};

// An enabled agent whose peer datagrams go by broadcast to the loopback socket, with a clock the
// test moves.
class KintraLoopbackFixture : public KintraFixture {
 protected:
  void SetUp() override {
    KintraFixture::SetUp();
    ASSERT_NE(listener.Port(), 0);
    configuration.enabled = true;
    BroadcastOverLoopback(configuration, listener.Port());
  }
  void Advance(std::int64_t seconds) { environment.now = environment.now + TimeInterval::FromSeconds(seconds); }
  // "{kind}:{text}" of every datagram caught since the last call.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (std::string const& datagram : listener.Received(100)) {
      Datagram const d = Check(datagram);
      texts.push_back(d.kind + ":" + d.text);
    }
    return texts;
  }

  LoopbackListener listener;
};

}  // namespace kintra_test
