// Ranged downloads on loopback: the handler-driven GET against the curl tool ("curl -r"), both
// fetching the same four 16 MiB ranges of one 64 MiB resource from one server thread that
// answers each "Range: bytes=a-b" request with 206 and exactly those bytes. curl runs as a child
// process, so its side includes starting the program. The pair is timed in alternating passes
// (counter "ratio"; "ns/value" is the time of one range on the measured side).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Formats/MIME/MessageReader.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Network/Sockets/HttpHandlerBase.h"
#include "PairedRatio.h"

namespace {

constexpr std::size_t kResourceSize = 64 << 20;
constexpr std::size_t kRangesPerPass = 4;
constexpr std::size_t kRangeSize = 16 << 20;

class RangeServer {
 public:
  RangeServer() : m_resource(kResourceSize) {
    for (std::size_t i = 0; i < m_resource.size(); ++i) m_resource[i] = static_cast<char>(i * 31 + 7);
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~RangeServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }
  std::uint16_t Port() const { return m_port; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd entry{m_listener, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      int const connection = ::accept(m_listener, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t const count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, static_cast<std::size_t>(count));
      }
      std::size_t first = 0;
      std::size_t last = m_resource.size() - 1;
      std::size_t const range = request.find("bytes=");
      if (range != std::string::npos) {
        first = std::strtoul(request.c_str() + range + 6, nullptr, 10);
        last = std::strtoul(request.c_str() + request.find('-', range) + 1, nullptr, 10);
      }
      std::string const head = "HTTP/1.0 206 Partial Content\r\nContent-Length: " + std::to_string(last - first + 1) +
                               "\r\nContent-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                               std::to_string(m_resource.size()) + "\r\n\r\n";
      ::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
      std::size_t sent = first;
      while (sent <= last) {
        ssize_t const count = ::send(connection, m_resource.data() + sent, last + 1 - sent, MSG_NOSIGNAL);
        if (count <= 0) break;
        sent += static_cast<std::size_t>(count);
      }
      ::close(connection);
    }
  }

  std::vector<char> m_resource;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

// Asks for one range and counts the body bytes.
class RangeHandler : public HttpHandlerBase {
 public:
  RangeHandler(std::string url, std::size_t first, std::size_t last)
      : m_url(std::move(url)), m_range("bytes=" + std::to_string(first) + "-" + std::to_string(last)) {}

  UStringRef<UTF8> GetURL() const override { return UTF8Ref(m_url); }
  void ProcessRequestHeader(MessageReceiver& header) override {
    DataReceiver& value = header.StartField(0, ConstData(std::string_view("Range")));
    value.Start();
    value.Receive(ConstData(std::string_view(m_range)));
    value.ReceiveEnd();
    header.EndField(0);
  }
  void ProcessResponseHeader(UStringRef<UTF8> const&) override {}
  void SetHttpStatus(unsigned) override {}
  void SetContentLength(unsigned long long) override {}
  void SetHeadersProcessed() override {}
  void ReceiveStart() override {}
  void Receive(ConstData piece) override { received += static_cast<std::int64_t>(piece.size()); }
  void ReceiveEnd() override {}
  void ReportProgress(UStringRef<UTF8> const&) override {}
  bool GetStop() override { return false; }

  std::int64_t received = 0;

 private:
  std::string m_url;
  std::string m_range;
};

__attribute__((noinline)) std::int64_t OurPass(std::string const& url) {
  std::int64_t total = 0;
  AuthenticationHandler auth;
  for (std::size_t i = 0; i < kRangesPerPass; ++i) {
    RangeHandler handler(url, i * kRangeSize, (i + 1) * kRangeSize - 1);
    HttpGet(handler, auth, TimeInterval(30'000'000), false);
    total += handler.received;
  }
  return total;
}

__attribute__((noinline)) std::int64_t CurlPass(std::string const& url) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < kRangesPerPass; ++i) {
    std::string const command = "curl -s -r " + std::to_string(i * kRangeSize) + "-" +
                                std::to_string((i + 1) * kRangeSize - 1) + " -o /dev/null -w '%{size_download}' " + url;
    std::FILE* const pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char text[64] = {};
    std::size_t const count = std::fread(text, 1, sizeof text - 1, pipe);
    text[count] = '\0';
    if (::pclose(pipe) != 0) return -1;
    total += std::strtoll(text, nullptr, 10);
  }
  return total;
}

void BM_RangedDownloads(benchmark::State& state) {
  InitializeOpenSSL(kFIPSOff, false);
  RangeServer server;
  std::string const url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/resource";
  std::int64_t const expected = static_cast<std::int64_t>(kRangesPerPass * kRangeSize);
  PairedRatio::Run(state, static_cast<std::int64_t>(kRangesPerPass), expected, [&] { return OurPass(url); },
                   [&] { return CurlPass(url); });
}
BENCHMARK(BM_RangedDownloads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
