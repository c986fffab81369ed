#pragma once
// A loopback server that answers each request it reads with the next scripted reply, one
// connection at a time, and records what it was sent. A reply is sent in the pieces given (a
// short pause between them, so that the client reads them apart); it may keep the connection
// open, close it, or stall until the client closes or the server is stopped; instead of a reply
// the server may reset the connection once it has read the header block, leaving the body unread.
// A connection whose first byte opens a TLS record is recorded and closed. Bodies too long to keep
// are counted only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSockets.h"

namespace zln_test {

struct ScriptedReply {
  std::vector<std::string> pieces;
  // Reset: no reply; the request's header block alone is read and the connection is reset.
  enum class After { Close, KeepOpen, Stall, Reset } after = After::Close;
  // Sent on the connection kept open, while it is idle, when the test calls SendUnasked().
  std::string unasked{};
};

struct ReceivedRequest {
  int connection;
  // The header block and the body, unless the body is longer than kLongestKeptBody.
  std::string text;
  // The body's bytes that were read.
  std::size_t bodyLength = 0;
};

class ScriptedHttpServer {
 public:
  static constexpr std::size_t kLongestKeptBody = 64 * 1024;

  // A positive receiveBuffer fixes the receive buffer of every connection (see BindOnLoopback).
  // "{port}" in a reply stands for the server's own port.
  explicit ScriptedHttpServer(std::vector<ScriptedReply> replies, int receiveBuffer = 0)
      : m_replies(std::move(replies)) {
    m_listener = zln_test::BindOnLoopback(m_port, 8, receiveBuffer);
    for (ScriptedReply& reply : m_replies) {
      for (std::string& piece : reply.pieces) {
        for (std::size_t at; (at = piece.find("{port}")) != std::string::npos;) {
          piece.replace(at, 6, std::to_string(m_port));
        }
      }
    }
    m_thread = std::thread([this] { Serve(); });
  }

  ~ScriptedHttpServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }

  std::uint16_t Port() const { return m_port; }

  std::vector<ReceivedRequest> Requests() const {
    std::lock_guard const guard(m_lock);
    return m_requests;
  }

  bool SawTLS() const { return m_sawTLS; }

  // Waits up to `limit` for a client to close (or shut down) a connection; true once one has.
  bool WaitForClientClose(std::chrono::milliseconds limit) const {
    std::unique_lock guard(m_lock);
    return m_closedChanged.wait_for(guard, limit, [this] { return m_clientClosed > 0; });
  }

  // What a client sent after its last request, up to the end of its connection.
  std::string Leftover() const {
    std::lock_guard const guard(m_lock);
    return m_leftover;
  }

  // Asks for the unasked bytes of the reply that kept its connection open to go out on that
  // connection; true once their send has returned (on loopback they are then in the client's
  // receive buffer), false when none went out within the time.
  bool SendUnasked(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock guard(m_lock);
    m_unaskedWanted = true;
    m_unaskedChanged.notify_all();
    return m_unaskedChanged.wait_for(guard, limit, [this] { return m_unaskedSent; });
  }

 private:
  // Waits for the descriptor to be readable; false when the server stops first.
  bool WaitReadable(int descriptor) const {
    while (!m_stop) {
      pollfd entry{descriptor, POLLIN, 0};
      if (::poll(&entry, 1, 20) > 0) return true;
    }
    return false;
  }

  // The header block of one request and the body length it announces. False when the peer
  // closed first.
  bool ReadHeaderBlock(int descriptor, std::string& pending, std::string& request, std::size_t& length) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!pending.empty() && pending[0] == '\x16') {
        m_sawTLS = true;
        return false;
      }
      if (!WaitReadable(descriptor)) return false;
      char bytes[4096];
      ssize_t const count = ::recv(descriptor, bytes, sizeof bytes, 0);
      if (count <= 0) {
        std::lock_guard const guard(m_lock);
        m_leftover = pending;
        NoteClientClosed();
        return false;
      }
      pending.append(bytes, std::size_t(count));
    }
    length = 0;
    if (std::size_t const at = pending.find("Content-Length: "); at != std::string::npos && at < end) {
      length = std::stoul(pending.substr(at + 16));
    }
    request = pending.substr(0, end + 4);
    pending.erase(0, end + 4);
    return true;
  }

  // The body, appended to the request when it is short enough to keep. False when the peer
  // closed first.
  bool ReadBody(int descriptor, std::string& pending, std::size_t length, std::string& request) {
    bool const keep = length <= kLongestKeptBody;
    std::size_t received = std::min(pending.size(), length);
    if (keep) request.append(pending, 0, received);
    pending.erase(0, received);
    std::vector<char> bytes(64 * 1024);
    while (received < length) {
      if (!WaitReadable(descriptor)) return false;
      ssize_t const count = ::recv(descriptor, bytes.data(), std::min(bytes.size(), length - received), 0);
      if (count <= 0) {
        std::lock_guard const guard(m_lock);
        NoteClientClosed();
        return false;
      }
      if (keep) request.append(bytes.data(), std::size_t(count));
      received += std::size_t(count);
    }
    return true;
  }

  // Waits for the test to ask for the unasked bytes, or for the server to stop.
  void SendUnaskedWhenAsked(int descriptor, std::string const& bytes) {
    std::unique_lock guard(m_lock);
    while (!m_unaskedWanted && !m_stop) m_unaskedChanged.wait_for(guard, std::chrono::milliseconds(20));
    if (!m_unaskedWanted) return;
    ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    m_unaskedWanted = false;
    m_unaskedSent = true;
    m_unaskedChanged.notify_all();
  }

  void Serve() {
    int connection = 0;
    std::size_t next = 0;
    while (!m_stop) {
      if (!WaitReadable(m_listener)) return;
      int const descriptor = ::accept(m_listener, nullptr, nullptr);
      if (descriptor < 0) continue;
      ++connection;
      std::string pending;
      std::string request;
      std::size_t length = 0;
      bool open = true;
      while (open && ReadHeaderBlock(descriptor, pending, request, length)) {
        bool const reset = next < m_replies.size() && m_replies[next].after == ScriptedReply::After::Reset;
        if (!reset && !ReadBody(descriptor, pending, length, request)) break;
        {
          std::lock_guard const guard(m_lock);
          m_requests.push_back({connection, request, reset ? 0 : length});
        }
        if (next >= m_replies.size()) break;
        ScriptedReply const& reply = m_replies[next++];
        if (reset) {
          // A close with a zero linger time resets the connection.
          linger const abort{1, 0};
          ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          break;
        }
        for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
          if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          // Before a close the last piece is held back and goes out with the end of sending, so that a
          // client that has read it finds the connection closed.
          bool const last = i + 1 == reply.pieces.size() && reply.after == ScriptedReply::After::Close;
          ::send(descriptor, reply.pieces[i].data(), reply.pieces[i].size(), MSG_NOSIGNAL | (last ? MSG_MORE : 0));
        }
        // The held-back piece goes out with the end of sending: a close alone would reset the
        // connection, losing it, when the client has sent bytes not read here.
        if (reply.after == ScriptedReply::After::Close) ::shutdown(descriptor, SHUT_WR);
        if (reply.after == ScriptedReply::After::Stall) {
          while (!m_stop) {
            pollfd entry{descriptor, POLLIN, 0};
            char bytes[512];
            if (::poll(&entry, 1, 10) > 0 && ::recv(descriptor, bytes, sizeof bytes, 0) <= 0) {
              std::lock_guard const guard(m_lock);
              NoteClientClosed();
              break;
            }
          }
        }
        open = reply.after == ScriptedReply::After::KeepOpen;
        if (open && !reply.unasked.empty()) SendUnaskedWhenAsked(descriptor, reply.unasked);
      }
      ::close(descriptor);
    }
  }

  // Called with m_lock held.
  void NoteClientClosed() {
    ++m_clientClosed;
    m_closedChanged.notify_all();
  }

  std::vector<ScriptedReply> m_replies;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_sawTLS{false};
  mutable std::mutex m_lock;
  std::vector<ReceivedRequest> m_requests;
  std::string m_leftover;
  int m_clientClosed = 0;
  mutable std::condition_variable m_closedChanged;
  bool m_unaskedWanted = false;
  bool m_unaskedSent = false;
  std::condition_variable m_unaskedChanged;
  std::thread m_thread;
};

}  // namespace zln_test
