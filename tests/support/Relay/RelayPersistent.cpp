/*
 * Plays the relay's end of an agent's persistent connection. A connection thread gets the reply's
 * head from Answer and then stays in Hold until one side ends the connection, while the test's
 * thread writes bytes, asks for a close or waits for a change. One mutex guards the state both
 * threads share, and m_changed wakes the waiting calls. The test reaches only the newest held
 * descriptor.
 */
#include "tests/support/Relay/RelayPersistent.h"

#include <poll.h>
#include <cerrno>
#include <sys/socket.h>

#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

bool RelayPersistent::Handles(RecordedRequest const& request) {
  std::string const path = request.target.substr(0, request.target.find('?'));
  return request.method == "GET" && path == "/" && request.Header("x-zln-persistent-header") == "1";
}

void RelayPersistent::SetHeartbeatFrequency(std::string value) {
  std::lock_guard const lock(m_mutex);
  m_heartbeat = std::move(value);
}

void RelayPersistent::SetRefused(bool refused) {
  std::lock_guard const lock(m_mutex);
  m_refused = refused;
}

bool RelayPersistent::Refused() const {
  std::lock_guard const lock(m_mutex);
  return m_refused;
}

bool RelayPersistent::WaitForConnections(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_mutex);
  // A connection answered 200 counts once the relay holds it, so that Write goes to it.
  return m_changed.wait_for(lock, limit, [&] { return m_ids.size() >= count && m_held + m_refusals >= count; });
}

std::size_t RelayPersistent::Connections() const {
  std::lock_guard const lock(m_mutex);
  return m_ids.size();
}

std::vector<std::string> RelayPersistent::ComputerIds() const {
  std::lock_guard const lock(m_mutex);
  return m_ids;
}

std::string RelayPersistent::Answer(RecordedRequest const& request) {
  std::lock_guard const lock(m_mutex);
  m_ids.push_back(request.Header("x-zelnor-itclient-computerid"));
  m_changed.notify_all();
  if (m_refused) ++m_refusals;
  if (m_refused) return "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::string head = "HTTP/1.0 200 OK\r\n";
  if (!m_heartbeat.empty()) head += "x-zelnor-persistent-hb-frequency: " + m_heartbeat + "\r\n";
  return head + "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n";
}

// The descriptor is only borrowed: Hold never closes it, so the caller still owns it on return.
// The poll limit of 20 ms bounds how long a set stopping flag or a close request can go unnoticed.
void RelayPersistent::Hold(int descriptor, std::atomic<bool> const& stopping) {
  {
    std::lock_guard const lock(m_mutex);
    m_descriptor = descriptor;
    m_closeAsked = false;
    ++m_held;
    m_changed.notify_all();
  }
  char sink[512];
  while (!stopping) {
    {
      std::lock_guard const lock(m_mutex);
      if (m_closeAsked) break;
    }
    pollfd polled{descriptor, POLLIN, 0};
    int const ready = ::poll(&polled, 1, 20);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // The agent's end of the TLS session, or its close of the connection.
    ssize_t const got = ::recv(descriptor, sink, sizeof sink, 0);
    if (got <= 0) break;
  }
  std::lock_guard const lock(m_mutex);
  // An older connection that ends late leaves the newest one alone.
  if (m_descriptor == descriptor) m_descriptor = -1;
  m_changed.notify_all();
}

bool RelayPersistent::Write(std::string const& bytes) {
  std::lock_guard const lock(m_mutex);
  if (m_descriptor == -1) return false;
  // The lock is kept through the send, so Hold cannot return and let its caller reuse the
  // descriptor meanwhile. MSG_NOSIGNAL turns a broken connection into a false result instead of a
  // SIGPIPE; a partial send is false too.
  return ::send(m_descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void RelayPersistent::Close() {
  std::lock_guard const lock(m_mutex);
  if (m_descriptor == -1) return;
  m_closeAsked = true;
  ::shutdown(m_descriptor, SHUT_RDWR);
}

bool RelayPersistent::WaitForClosedByAgent(std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_mutex);
  // Already true before the first Hold, so wait for a connection first. An end brought about by
  // Close counts as well.
  return m_changed.wait_for(lock, limit, [&] { return m_descriptor == -1; });
}

}  // namespace test_relay
