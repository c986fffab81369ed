#pragma once
// The agent's asynchronous HTTP server: its settings record, the I/O pool, the TCP and
// Unix-domain listeners and the server object that owns them with the router, the TLS context,
// the trust store of client certificates and the metrics. Only the server's manager and the
// session include this header: it brings in Asio.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl/context.hpp>

#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Universe/HTTP/Metrics/Metrics.h"
#include "Universe/HTTP/FileServing/ReadContentType.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"
#include "Universe/HTTP/ZnHttp/Server/BufferSlab.h"
#include "Universe/HTTP/ZnHttp/Server/ConnectionShares.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

class FileLocation;

namespace zn {

// The system path of the local socket; it resolves under the system root.
inline constexpr char kLocalSocketPath[] = "/private/var/run/znclienthttpipc.sock";

// The access rules of request validation: 0 any connection for handlers that do not insist on
// HTTPS; 1 TLS on TCP, client certificates where handlers ask; 2 TLS on TCP and a valid client
// certificate unless the handler waives it. Local-socket and loopback peers are exempt.
using HttpServerTransport = int;

// Set by the manager to end a run; a waiter sees it at once. It stays set until Reset.
class StopEvent {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // True when set within the time.
  bool WaitFor(std::chrono::milliseconds time);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_set = false;
};

class io_context_pool {
 public:
  // 0: twice the hardware thread count (at least one).
  explicit io_context_pool(std::size_t count);
  io_context_pool(io_context_pool const&) = delete;
  io_context_pool& operator=(io_context_pool const&) = delete;

  // One thread per context; returns when all have ended.
  void Run();
  // Releases the work guards: each loop ends when it has no more work.
  void Stop();
  void post_each(std::function<void(boost::asio::io_context&)> const& task);
  boost::asio::io_context& Next();
  std::size_t Size() const { return m_contexts.size(); }
  boost::asio::io_context& At(std::size_t index) { return *m_contexts[index]; }

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> m_contexts;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_guards;
  std::atomic<std::size_t> m_next{0};
};

class AnyStream;
class HttpServer;

// What a session reaches its server through once it may outlive it: work on another pool can
// hold a session after the server is gone, and its end must then touch nothing of it.
struct HttpServerPresence {
  std::shared_mutex mutex;
  HttpServer* server = nullptr;
};

class HttpListener {
 public:
  HttpListener(io_context_pool& pool, HttpServer& server, HTTPServerConfiguration const& configuration)
      : m_pool(pool), m_server(&server), m_configuration(configuration) {}
  virtual ~HttpListener() = default;
  virtual void Listen() = 0;
  virtual void Close() = 0;

  bool CanAccept() const;
  void LaunchHttpSession(AnyStream stream, bool tlsAllowed, ConnectionShares::Id share);
  void Log(boost::system::error_code const& ec, char const* what) const;

 protected:
  // The end of one accept: an error is logged (a cancel is not), a socket becomes a session.
  // `address` is the remote address's text, empty for the local socket (ConnectionShares).
  void Accepted(boost::system::error_code const& ec, std::function<AnyStream()> const& stream, bool tlsAllowed,
                std::string const& address);
  // Closes the acceptor on its own thread, errors ignored.
  template <typename Acceptor>
  static void CloseOn(Acceptor& acceptor) {
    boost::asio::dispatch(acceptor.get_executor(), [&acceptor] {
      boost::system::error_code ignored;
      acceptor.close(ignored);
    });
  }

  io_context_pool& m_pool;
  HttpServer* m_server;
  HTTPServerConfiguration const& m_configuration;
};

class TcpHttpListener : public HttpListener {
 public:
  TcpHttpListener(io_context_pool& pool, HttpServer& server, HTTPServerConfiguration const& configuration);
  void Bind(boost::asio::ip::tcp::endpoint const& endpoint, boost::system::error_code& ec);
  void Listen() override;
  void Close() override;
  boost::asio::ip::tcp::endpoint LocalEndpoint() const;
  // Options of an accepted socket: the defaults serve, so none is set.
  static void SetSocketOptions(boost::asio::ip::tcp::socket&, boost::system::error_code&) {}

 private:
  void DoAccept();
  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::ip::tcp::endpoint m_peer;
  bool m_accepting = false;
};

class DomainSocketHttpListener : public HttpListener {
 public:
  DomainSocketHttpListener(io_context_pool& pool, HttpServer& server, HTTPServerConfiguration const& configuration);
  // Replaces a stale socket file; any other file there fails the bind. The socket is made
  // with mode 0600; a path longer than a socket address holds is refused.
  void Bind(std::string const& path, boost::system::error_code& ec);
  void Listen() override;
  void Close() override;

 private:
  void DoAccept();
  boost::asio::local::stream_protocol::acceptor m_acceptor;
  bool m_accepting = false;
};

class HttpServer {
 public:
  // Members of the throttle groups that file responses join; names compare ASCII
  // case-insensitively. A group goes when its last member leaves, so that names sent by peers
  // cannot pile up.
  class ThrottleGroupsCounts {
   public:
    void AddToGroup(std::string const& name);
    void RemoveFromGroup(std::string const& name);
    std::uint64_t Count(std::string const& name) const;
    std::size_t GroupCount() const;

   private:
    static std::string Key(std::string const& name);
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, std::uint64_t> m_counts;
  };

  // Called after a valid client certificate; may refuse the peer by setting the error.
  using PeerCheck = std::function<void(AnyStream&, HttpRequestHandler const&, boost::system::error_code&)>;

  HttpServer(io_context_pool& pool, SharedSslContext tls, HTTPServerConfiguration const& configuration,
             HttpServerTransport transport, MetricsCollectorRegistry& registry);
  // The same, then the trust store from the masthead (LoadTrustedCertsFromMasthead): a
  // masthead that cannot be loaded fails the construction.
  HttpServer(FileLocation const& masthead, io_context_pool& pool, SharedSslContext tls,
             HTTPServerConfiguration const& configuration, HttpServerTransport transport,
             MetricsCollectorRegistry& registry);
  ~HttpServer();
  HttpServer(HttpServer const&) = delete;
  HttpServer& operator=(HttpServer const&) = delete;

  void Bind(StopEvent& stop, boost::system::error_code& ec);
  void Start();
  void Stop();
  void AbortAllConnections();

  // The trusted certificates of client chains (the masthead's root, registrars and owners and
  // the custom root); replaces the store atomically.
  void SetTrustedCertificates(std::vector<x509_st*> const& certificates);
  // The store from the masthead's signer chains and the custom root, through the installed
  // MastheadTrustPort; throws when none is installed or the masthead cannot be loaded.
  void LoadTrustedCertsFromMasthead(FileLocation const& masthead);
  AutoX509_STORE TrustStore() const;

  std::set<boost::asio::ip::tcp::endpoint> MakeEndpoints() const;
  // The ciphers of the TLS context at "debug"; nothing without a context.
  void LogTLSCiphers() const;
  // A 64 KiB block from the calling thread's slab (16 x BufferSlabMultiplier blocks, made on
  // the thread's first call), or from the heap when the slab has none free. Given back on the
  // same thread with Dispose.
  BufferSlabBase::Buffer AcquirePooledBuffer();

  // The histograms of a route's request parsing and handling times, for a session that keeps
  // them across its requests.
  HistogramMetric& SessionAcceptTimeMetric(std::string const& labels);
  HistogramMetric& HandlerProcessingTimeMetric(std::string const& labels);
  void TrackSessionEnded();
  // The connection waits for its next head.
  void TrackSessionIdle(ConnectionShares::Id share, bool proven);
  ConnectionShares& Shares() { return m_shares; }
  std::shared_ptr<HttpServerPresence> const& SessionPresence() const { return m_presence; }

  void ValidateRequest(AnyStream& stream, HttpRequestHandler const& handler, boost::system::error_code& result);
  bool CheckPeerCertificateValidity(AnyStream& stream);
  void SetAdditionalPeerCheck(PeerCheck check) { m_peerCheck = std::move(check); }

  // Bytes per second each connection may use under ThrottleKBPS: 0 when there is no limit,
  // else the limit shared by the active connections, at least 1.
  std::uint64_t SessionThrottleLimit() const;
  ThrottleGroupsCounts& ThrottleGroups() { return m_throttleGroups; }
  ReadContentType const& ContentTypes() const { return m_contentTypes; }

  HttpRequestRouter& Router() { return m_router; }
  HttpServerCoreMetrics& Metrics() { return m_metrics; }
  HTTPServerConfiguration const& Configuration() const { return m_configuration; }
  std::shared_ptr<boost::asio::ssl::context> TlsContext() const;
  std::vector<std::unique_ptr<HttpListener>> const& Listeners() const { return m_listeners; }
  // Where the local socket is made; by default the system path under the system root.
  void SetLocalSocketPath(std::string path) { m_localSocketPath = std::move(path); }

 private:
  io_context_pool& m_pool;
  HTTPServerConfiguration const& m_configuration;
  std::shared_ptr<boost::asio::ssl::context> m_tls;
  mutable std::mutex m_storeMutex;
  AutoX509_STORE m_store;
  std::vector<std::unique_ptr<HttpListener>> m_listeners;
  ThrottleGroupsCounts m_throttleGroups;
  ReadContentType m_contentTypes;
  HttpRequestRouter m_router;
  HttpServerTransport m_transport;
  PeerCheck m_peerCheck;
  HttpServerCoreMetrics m_metrics;
  std::string m_localSocketPath;
  ConnectionShares m_shares;
  std::shared_ptr<HttpServerPresence> m_presence = std::make_shared<HttpServerPresence>();
};

// The histogram bounds of the two server time metrics, in seconds.
std::vector<double> const& MetricTimesBuckets();

}  // namespace zn
