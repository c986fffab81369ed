/*
 * Lets a test drive a real server in its own process over real sockets. The test sets up a
 * ServerRun and queues handlers, plug-ins or router callbacks; Start hands them to the router,
 * binds and runs the pool on a second thread, while the test's thread sends raw bytes through
 * Client or runs a command with RunTool. Whatever both threads touch needs a lock or an atomic, as
 * in LogLines and EchoHandler; plain settings belong before Start. Stop joins the pool thread
 * before the server is destroyed, and the ServerRun destructor calls it too.
 */
#pragma once
// What the server tests share: a log port that keeps the lines, a server run on its own pool
// thread, test handlers, blocking clients over TCP and the local socket, the certificates of
// each run and the curl and openssl tools.

#include <fcntl.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Logging/LogPort.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"
#include "tests/support/Relay/RelayPKI.h"
#include "tests/TestRoot.h"

namespace server_test {

// Takes the place of the installed log port for as long as it lives and puts back the one it
// found. Nested instances must therefore end in the reverse order of their making.
class LogLines : public LogPort {
 public:
  LogLines() { m_previous = InstallLogPort(this); }
  ~LogLines() override { InstallLogPort(m_previous); }
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view log, std::string_view message) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Log name and message become one string, so a search for "name|start" ties a message to its
    // log.
    m_lines.push_back(std::string(log) + "|" + std::string(message));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The copy is made under the lock, so callers can walk the lines while the server thread goes
    // on writing.
    return m_lines;
  }
  // Lines that contain the text.
  std::vector<std::string> With(std::string const& text) const {
    std::vector<std::string> found;
    for (auto const& line : Lines())
      if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
  }
  // Waits up to the bound for a line with the text.
  bool WaitFor(std::string const& text, std::chrono::seconds bound = std::chrono::seconds(10)) const {
    auto const end = std::chrono::steady_clock::now() + bound;
    // Polls every 20 ms, since nothing signals a new line. A bound of zero returns false without a
    // look at the lines.
    while (std::chrono::steady_clock::now() < end) {
      if (!With(text).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  LogPort* m_previous = nullptr;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

inline test_relay::RelayPKI const& PKI() {
  // Made on the first call and never deleted, so the raw certificate and key pointers taken from
  // it hold until the process ends.
  static test_relay::RelayPKI* const pki = new test_relay::RelayPKI;
  return *pki;
}

inline std::string TempFolder() { return zln_test::MakeTestRoot("znserver"); }

// The temporary stream is closed at the end of the statement, so the text is in the file when the
// call returns. An existing file is replaced.
inline void WriteText(std::string const& path, std::string const& text) { std::ofstream(path) << text; }

inline std::string Text(UStringRef<UTF8> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

// Answers 200 "ok <target>" with the given fields; records the last request.
class EchoHandler : public zn::HttpRequestHandler {
 public:
  bool httpsOnly = false;
  int requirement = 0;
  std::string route;
  std::vector<std::pair<std::string, std::string>> fields;
  // Atomic because the pool thread counts while the test's thread reads. The plain fields above
  // have no such guard and must be set before the server starts.
  std::atomic<int> calls{0};

  int ClientCertificateRequirement() const override { return requirement; }
  bool AcceptOnlyHttpsConnections() const override { return httpsOnly; }
  std::string MetricRoute(URLInfo const&) override { return route; }
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session, zn::HttpRequest const& request,
                               zn::HttpCompletion completion) override {
    // Counted before the answer goes out, so a client that holds the response finds its call
    // already in the count.
    ++calls;
    HTTPResponse response(200, UTF8Ref("ok " + Text(request.target.UText())));
    for (auto const& [name, value] : fields) response.headers.Add(UTF8Ref(name), UTF8Ref(value));
    session->AsyncSendResponse(std::move(response), std::move(completion));
  }
};

// A server on loopback on a port the system picks, run on its own pool thread.
class ServerRun {
 public:
  explicit ServerRun(std::size_t threads = 1) : pool(threads) {
    configuration.BindAddressList = "127.0.0.1";
    configuration.Port = 0;
    folder = TempFolder();
  }
  ~ServerRun() {
    // The server goes first because its local socket lies in the folder, and because destroying a
    // std::thread that is still joinable would end the process.
    Stop();
    zln_test::RemoveTestRoot(folder);
  }

  static constexpr char kCiphers[] = "HIGH";
  SharedSslContext TlsContext() const {
    return MakeSharedSslContext(PKI().ServerTLS().certificate.Get(), PKI().ServerTLS().key.Get(),
                                UStringRef<Local8Bit>(kCiphers, kCiphers + std::strlen(kCiphers)), false, true);
  }

  // Builds, binds and starts the server; tls: with the test hierarchy's server certificate.
  void Start(bool tls, zn::HttpServerTransport transport = 0) {
    server = std::make_unique<zn::HttpServer>(pool, tls ? TlsContext() : SharedSslContext(), configuration, transport,
                                              registry);
    server->SetLocalSocketPath(SocketPath());
    // The handlers are moved out and leave null pointers behind, hence the clear after the loop.
    // Routes queued after Start never reach this server.
    for (auto& [method, path, handler] : routes) server->Router().Add(method, path, std::move(handler));
    routes.clear();
    for (auto& [method, plugIn] : plugIns) server->Router().Register(method, std::move(plugIn));
    plugIns.clear();
    for (auto const& registration : registrations) registration(server->Router());
    registrations.clear();
    if (!trusted.empty()) server->SetTrustedCertificates(trusted);
    zn::StopEvent stop;
    server->Bind(stop, bindError);
    // A failed bind leaves the server built but no thread running, and Stop copes with that state.
    // Tests must look at bindError before they connect.
    if (bindError) return;
    server->Start();
    // The thread keeps `this`, so the ServerRun must stay where it is until Stop has joined it.
    thread = std::thread([this] { pool.Run(); });
  }
  void Stop() {
    // Makes a second call harmless, such as the destructor's after a test has stopped the server
    // itself.
    if (!server) return;
    server->Stop();
    pool.Stop();
    // The pool must have stopped and its thread ended before the server is freed, or work still
    // running could reach a dead server. A server that was built but never started has no thread
    // to join.
    if (thread.joinable()) thread.join();
    server.reset();
  }

  EchoHandler& Echo(HTTPMethod method, std::string const& path) {
    auto handler = std::make_unique<EchoHandler>();
    // The handler lives on the heap, so this reference stays good while its owning pointer moves
    // from `routes` to the router. Call before Start.
    EchoHandler& kept = *handler;
    routes.emplace_back(method, path, std::move(handler));
    return kept;
  }
  void Route(HTTPMethod method, std::string const& path, std::unique_ptr<zn::HttpRequestHandler> handler) {
    routes.emplace_back(method, path, std::move(handler));
  }

  // Needs a bound server, since with port 0 configured the real number exists only on the
  // listener. Listeners of other kinds fail the cast and are passed over; 0 means there was no TCP
  // listener.
  unsigned short Port() const {
    for (auto const& listener : server->Listeners()) {
      if (auto* tcp = dynamic_cast<zn::TcpHttpListener*>(listener.get())) return tcp->LocalEndpoint().port();
    }
    return 0;
  }
  std::string SocketPath() const { return folder + "/http.sock"; }
  // Reads the first gauge in the registry under the empty label, so at least one gauge must be
  // registered. The download tests wait on it until their idle connections are counted.
  std::uint64_t Gauge() { return registry.GetMetricsCollector<GaugeMetric>().front()->AddWithLabel("").Collect(); }
  std::string Exposition() {
    UStringBuilder<UTF8> text;
    OpenMetricsTextExposer exposer(text);
    registry.Collect(exposer);
    return Text(text.Ref());
  }

  // The server is built on the configuration, registry and pool, so these are declared before it:
  // members are destroyed in reverse order and the server goes first.
  zn::HTTPServerConfiguration configuration;
  MetricsCollectorRegistry registry;
  zn::io_context_pool pool;
  std::unique_ptr<zn::HttpServer> server;
  std::vector<std::tuple<HTTPMethod, std::string, std::unique_ptr<zn::HttpRequestHandler>>> routes;
  std::vector<std::pair<HTTPMethod, std::unique_ptr<HTTPPlugIn>>> plugIns;
  // Further routes, made on the router before the server starts.
  std::vector<std::function<void(zn::HttpRequestRouter&)>> registrations;
  // Not owned: the certificates must live at least until Start has passed them on.
  std::vector<x509_st*> trusted;
  boost::system::error_code bindError;
  std::thread thread;
  std::string folder;
};

// A blocking client with every wait bounded.
class Client {
 public:
  static Client Tcp(unsigned short port, char const* address = "127.0.0.1") {
    Client client;
    client.m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    // A failed connect leaves the descriptor at -1: IsConnected and Send then give false and the
    // reading methods return at once with nothing.
    if (::connect(client.m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) client.Close();
    return client;
  }
  static Client Local(std::string const& path) {
    Client client;
    client.m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::snprintf(to.sun_path, sizeof to.sun_path, "%s", path.c_str());
    if (::connect(client.m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) client.Close();
    return client;
  }
  Client() = default;
  // The source is left with -1, so its destructor does not close the socket that now belongs to
  // the new object.
  Client(Client&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_pending(std::move(other.m_pending)) {}
  ~Client() { Close(); }
  bool IsConnected() const { return m_fd >= 0; }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  bool Send(std::string const& text) {
    // True only if one send took the whole text. MSG_NOSIGNAL turns a write to a closed connection
    // into an error instead of a SIGPIPE that would kill the test process.
    return m_fd >= 0 && ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Reads until the bytes hold a whole response (head and Content-Length body), the peer
  // closes or the bound passes; returns what was read.
  std::string Response(int boundMs = 10000) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
      // Looks at the bytes already held before reading, so a second response that came along with
      // the first is returned by the next call without a wait.
      std::size_t const head = m_pending.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::size_t length = 0;
        std::size_t const field = m_pending.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line's end. With the
        // blank line found at 80 and a length of 5, the response is 80 + 4 + 5 = 89 bytes. Without
        // the field it ends with its head.
        if (field != std::string::npos && field < head) length = std::stoul(m_pending.substr(field + 16));
        if (m_pending.size() >= head + 4 + length) {
          std::string response = m_pending.substr(0, head + 4 + length);
          m_pending.erase(0, head + 4 + length);
          return response;
        }
      }
      if (!ReadSome(end)) {
        std::string rest = std::move(m_pending);
        m_pending.clear();
        return rest;
      }
    }
  }
  // True when the peer closes (end of stream) within the bound, with nothing more sent.
  bool ClosedWithin(int boundMs) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // Bytes received earlier but not yet taken do not count against the peer; only those that
    // arrive during this call do.
    std::size_t const before = m_pending.size();
    while (ReadSome(end)) {
    }
    return m_eof && m_pending.size() == before;
  }
  // Reads until what came holds `text`, the peer closes or the bound passes; returns what came.
  std::string ReadUntil(std::string const& text, int boundMs = 10000) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (m_pending.find(text) == std::string::npos && ReadSome(end)) {
    }
    // Takes everything, including bytes after `text`, so unlike Response it leaves nothing for the
    // next call.
    std::string rest = std::move(m_pending);
    m_pending.clear();
    return rest;
  }
  // Reads for the time given, and returns what came.
  std::string ReadFor(int ms) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ReadSome(end)) {
    }
    std::string rest = std::move(m_pending);
    m_pending.clear();
    return rest;
  }
  bool Eof() const { return m_eof; }

 private:
  bool ReadSome(std::chrono::steady_clock::time_point end) {
    if (m_fd < 0 || m_eof) return false;
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Also keeps a negative time from poll, which would take it as a wait without end. Less than a
    // full millisecond left is cut to 0 and counts as over.
    if (left.count() <= 0) return false;
    pollfd wait{m_fd, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[16384];
    ssize_t const got = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      // A receive error such as a reset counts as end of stream too. A timeout does not set the
      // flag, which is how ClosedWithin tells the two apart.
      m_eof = true;
      return false;
    }
    m_pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int m_fd = -1;
  std::string m_pending;
  bool m_eof = false;
};

// Runs a command through /bin/sh with its output in a file; returns the exit status and
// the output (stdout and stderr together).
inline int RunTool(std::string const& command, std::string& output) {
  // The process id and the address of `output` make the name, so two threads that run tools at the
  // same time, each with its own string, do not share a file.
  std::string const file = zln_test::TestRootPattern("znserver-tool-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(reinterpret_cast<std::uintptr_t>(&output)));
  // `timeout` ends a command that hangs after 20 seconds and then exits with 124, which the caller
  // sees as a failure.
  int const status = std::system(("timeout 20 " + command + " > " + file + " 2>&1").c_str());
  std::ifstream in(file);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ::unlink(file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string PEM(x509_st* certificate) { return test_relay::CertificatePEM(certificate); }

}  // namespace server_test
