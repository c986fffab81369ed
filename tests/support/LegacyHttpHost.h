#pragma once
// A host loop of the older serving path, for tests only (no part of the agent drives it): one
// thread accepts on a loopback port (or any address given), reads each request head with the
// server's parser into an HTTPRequestParameters, hands it to the test's handler, and pumps the
// writing connection pool (AddSocketsForSelect, Select, PumpSockets). Every request it made is
// kept, so a test can see whether its connection stayed open.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/ThreadGroup.h"
#include "Network/Address/IPAddressText.h"
#include "Universe/HTTP/Legacy/ConnectedSocket.h"
#include "Universe/HTTP/Legacy/LegacyPlugIn.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

namespace legacy_host {

using Handler = std::function<void(std::shared_ptr<HTTPRequestParameters> const&, WritingHTTPConnectionPool&)>;

// Reads a request head from the connection (within five seconds) into a record; null when the
// peer closed or sent no request. What followed the head stays as the body's first bytes.
inline std::shared_ptr<HTTPRequestParameters> ReadRequest(ConnectedSocket connection) {
  auto request = std::make_shared<HTTPRequestParameters>();
  request->clientAddress = connection.ClientAddress();
  request->connection = std::move(connection);
  zn::HttpRequest head;
  std::string pending;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline && pending.size() < zn::kHeaderSectionLimit) {
    if (!request->connection.IsSSLPending() && !SelectReadSocket(request->connection.Descriptor(), TimeInterval(50'000))) {
      continue;
    }
    unsigned char storage[4096];
    Buffer buffer{Data(storage, storage + sizeof storage)};
    request->connection.Read(buffer);
    pending.append(reinterpret_cast<char const*>(storage), buffer.FilledLength());
    boost::system::error_code ec;
    std::size_t const used = zn::HttpRequestParse(ConstData(std::string_view(pending)), head, ec);
    pending.erase(0, used);
    if (!ec) {
      request->method = head.method;
      request->url = head.target;
      request->headers = head.headers;
      request->leftover = pending;
      return request;
    }
    if (ec != make_error_code(zn::HttpRequestParseError::incomplete)) return nullptr;
  }
  return nullptr;
}

class Host {
 public:
  // Listens on the address (loopback by default) at a port the system picks.
  explicit Host(zn::HTTPServerConfiguration const& configuration, std::string const& address = "127.0.0.1",
                SharedSslContext tls = SharedSslContext())
      : m_configuration(configuration), m_pool(configuration), m_tls(std::move(tls)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || ::listen(m_listener, 16) != 0) {
      ::close(m_listener);
      m_listener = -1;
      return;
    }
    socklen_t length = sizeof where;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&where), &length);
    m_port = ntohs(where.sin_port);
  }
  ~Host() {
    Stop();
    if (m_listener != -1) ::close(m_listener);
  }

  bool Listening() const { return m_listener != -1; }
  int Port() const { return m_port; }
  WritingHTTPConnectionPool& Pool() { return m_pool; }
  HTTPStopFlag& StopFlag() { return m_stopFlag; }
  ThreadGroup& Threads() { return m_threads; }

  // Starts the loop; the handler runs on the host thread for every request.
  void Start(Handler handler) {
    m_handler = std::move(handler);
    m_thread = std::thread([this] { Loop(); });
  }
  // Sets the stop flag, ends the loop and waits for the plug-in threads.
  void Stop() {
    m_stopFlag = true;
    m_running = false;
    if (m_thread.joinable()) m_thread.join();
    m_threads.JoinAll();
    m_pool.CloseAll();
  }
  std::vector<std::shared_ptr<HTTPRequestParameters>> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  std::size_t RequestCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.size();
  }

 private:
  void Loop() {
    while (m_running) {
      SocketSet set;
      set.AddReadSocket(m_listener);
      m_pool.AddSocketsForSelect(set);
      try {
        set.Select(TimeInterval(10'000));
      } catch (...) {
        continue;  // interrupted: poll again
      }
      if (set.ReadyForRead(m_listener)) Accept();
      m_pool.PumpSockets(set, TimeMark::Now());
    }
  }

  void Accept() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int const accepted = ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (accepted == -1) return;
    auto const* bytes = reinterpret_cast<unsigned char const*>(&peer.sin_addr);
    IPAddressUnified const client = IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
    std::shared_ptr<HTTPRequestParameters> request;
    try {
      request = ReadRequest(ConnectedSocket(accepted, m_tls, client, m_configuration));
    } catch (...) {
      return;
    }
    if (!request) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_requests.push_back(request);
    }
    try {
      m_handler(request, m_pool);
    } catch (...) {
      request->connection.Reset();
    }
  }

  zn::HTTPServerConfiguration const& m_configuration;
  WritingHTTPConnectionPool m_pool;
  SharedSslContext m_tls;
  int m_listener = -1;
  int m_port = 0;
  Handler m_handler;
  HTTPStopFlag m_stopFlag{false};
  ThreadGroup m_threads;
  std::atomic<bool> m_running{true};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<std::shared_ptr<HTTPRequestParameters>> m_requests;
};

}  // namespace legacy_host
