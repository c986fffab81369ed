#pragma once
// A relay as the agent sees it: a loopback port of its own, whose connections are carried byte
// for byte to the stand-in relay behind it, so that two relays of one deployment serve the same
// signed content. Stopping it refuses its connections and ends those open; it listens again on
// the same port when restarted. Which relay a request came through is its "Host" header. Test
// support only.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Relay/RelayNotify.h"

namespace agent_life {

class RelayFront {
 public:
  explicit RelayFront(std::uint16_t backendPort) : m_backend(backendPort) { Listen(0); }
  ~RelayFront() { Stop(); }
  RelayFront(RelayFront const&) = delete;
  RelayFront& operator=(RelayFront const&) = delete;

  std::uint16_t Port() const { return m_port; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  // The "Host" header of the requests that came through this relay.
  std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

  void Stop() {
    if (!m_thread.joinable()) return;
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
    m_listener = -1;
  }
  void Restart() {
    if (m_thread.joinable()) return;
    Listen(m_port);
  }

 private:
  void Listen(std::uint16_t port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = test_relay::LoopbackAddress(port);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (m_listener >= 0) ::close(m_listener);
      throw std::runtime_error("relay front: cannot listen");
    }
    m_port = ntohs(address.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
  }

  int ConnectBackend() const {
    int const socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in const address = test_relay::LoopbackAddress(m_backend);
    if (socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0)
      return socket;
    if (socket >= 0) ::close(socket);
    return -1;
  }

  static bool WriteAll(int socket, char const* data, std::size_t size) {
    while (size > 0) {
      ssize_t const sent = ::send(socket, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= std::size_t(sent);
    }
    return true;
  }

  // One thread carries every connection; each poll waits at most 50 ms so that a stop is seen.
  void Run() {
    std::vector<std::pair<int, int>> pairs;
    while (!m_stop) {
      std::vector<pollfd> polled{{m_listener, POLLIN, 0}};
      for (auto const& [client, backend] : pairs) {
        polled.push_back({client, POLLIN, 0});
        polled.push_back({backend, POLLIN, 0});
      }
      if (::poll(polled.data(), polled.size(), 50) <= 0) continue;
      std::vector<std::pair<int, int>> kept;
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        auto const [client, backend] = pairs[i];
        bool open = true;
        for (int side = 0; side < 2 && open; ++side) {
          pollfd const& entry = polled[1 + 2 * i + side];
          if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          char buffer[16384];
          ssize_t const got = ::recv(entry.fd, buffer, sizeof buffer, 0);
          open = got > 0 && WriteAll(side == 0 ? backend : client, buffer, std::size_t(got));
        }
        if (open) {
          kept.emplace_back(client, backend);
        } else {
          ::close(client);
          ::close(backend);
        }
      }
      pairs = std::move(kept);
      if ((polled[0].revents & POLLIN) != 0) {
        int const client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          int const backend = ConnectBackend();
          if (backend >= 0)
            pairs.emplace_back(client, backend);
          else
            ::close(client);
        }
      }
    }
    for (auto const& [client, backend] : pairs) {
      ::close(client);
      ::close(backend);
    }
  }

  std::uint16_t m_backend;
  std::uint16_t m_port = 0;
  int m_listener = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace agent_life
