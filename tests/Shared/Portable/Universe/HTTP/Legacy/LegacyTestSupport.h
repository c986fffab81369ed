#pragma once
// What the tests of the older serving path share: request records over one end of a socket
// pair (the test holds the other), blocking loopback clients with bounds and the TLS context of
// each run; the log port and the tool runner are the server tests'.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Logging/LogPort.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Universe/HTTP/Legacy/ConnectedSocket.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"
#include "tests/support/Relay/RelayPKI.h"
#include "tests/TestRoot.h"

namespace legacy_test {

// The server tests' log port and tool runner serve here too.
using server_test::LogLines;
using server_test::RunTool;

// A new folder under /tmp, removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string namePath = zln_test::TestRootPattern("zln-legacy-XXXXXX");
    char* const name = namePath.data();
    if (::mkdtemp(name) != nullptr) m_path = name;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TemporaryFolder(TemporaryFolder const&) = delete;
  TemporaryFolder& operator=(TemporaryFolder const&) = delete;
  std::string const& Path() const { return m_path; }

 private:
  std::string m_path;
};

inline SharedSslContext TlsContext() {
  static constexpr char kCiphers[] = "HIGH";
  return MakeSharedSslContext(server_test::PKI().ServerTLS().certificate.Get(), server_test::PKI().ServerTLS().key.Get(),
                              UStringRef<Local8Bit>(kCiphers, kCiphers + sizeof kCiphers - 1), false, false);
}

inline IPAddressUnified OutsideAddress() { return IPAddressUnified::IPv4(192, 0, 2, 7); }
inline IPAddressUnified LoopbackAddress() { return IPAddressUnified::IPv4(127, 0, 0, 1); }

// A connected pair: the first end for the server's record, the second for the test.
struct Pair {
  Pair() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
      server = ends[0];
      peer = ends[1];
    }
  }
  ~Pair() {
    if (peer != -1) ::close(peer);
  }
  int server = -1;
  int peer = -1;
};

// A record over the server end of the pair; the test keeps the peer end.
inline std::shared_ptr<HTTPRequestParameters> Request(Pair& pair, zn::HTTPServerConfiguration const& configuration,
                                                      HTTPMethod method, std::vector<std::pair<std::string, std::string>> const& fields,
                                                      IPAddressUnified const& client = OutsideAddress(),
                                                      std::string const& url = "/file") {
  auto request = std::make_shared<HTTPRequestParameters>();
  request->connection = ConnectedSocket(pair.server, SharedSslContext(), client, configuration);
  pair.server = -1;
  request->method = method;
  request->url = URL(UTF8Ref(url));
  for (auto const& [name, value] : fields) request->headers.Add(UTF8Ref(name), UTF8Ref(value));
  request->clientAddress = client;
  return request;
}

// What the peer end can read within the bound, until the other side closes or goes quiet.
inline std::string ReadAvailable(int socket, std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                                 std::chrono::seconds bound = std::chrono::seconds(10)) {
  std::string text;
  auto const end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(quiet.count())) <= 0) break;
    char buffer[65536];
    ssize_t const got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

inline bool SendAll(int socket, std::string const& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t const n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// A loopback client connected to the port; -1 on failure.
inline int Connect(int port, std::string const& address = "127.0.0.1") {
  int const socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Whether the other end has closed the connection (or reset it) within the bound.
inline bool PeerClosed(int socket, std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) {
  auto const end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    pollfd entry{socket, POLLIN, 0};
    if (::poll(&entry, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t const got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got <= 0) return true;
  }
  return false;
}

// The status code of a response text, 0 when it has none.
inline int StatusOf(std::string const& response) {
  if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
  return std::atoi(response.substr(9, 3).c_str());
}

inline std::string BodyOf(std::string const& response) {
  std::size_t const end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

inline bool HasField(std::string const& response, std::string const& line) {
  return response.substr(0, response.find("\r\n\r\n") + 2).find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace legacy_test
