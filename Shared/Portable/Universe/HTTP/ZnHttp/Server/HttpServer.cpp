/*
 * Runs the HTTP server: a pool of single-threaded I/O contexts, listeners for TCP and for a local
 * socket, and the server object that sessions share. Bind creates the listeners, Start sets them
 * accepting, and each accepted connection passes through ConnectionShares before its session is
 * posted to the context of its own socket. Accepting pauses when no newcomer could be admitted,
 * and TrackSessionEnded or TrackSessionIdle starts it again. ValidateRequest decides whether a
 * request's connection is good enough for its handler, using the trust store and a verdict kept
 * with the TLS session. Stop closes the listeners and cancels the sessions, but the pool's threads
 * end only after the pool's own Stop.
 */
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include "Core/Ascii/Ascii.h"
#include "Core/Logging/LogPort.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509Stores.h"
#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"
#include "Network/HTTP/Get/IndirectRevocationPort.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Universe/HTTP/ZnHttp/HttpErrors.h"
#include "Universe/HTTP/ZnHttp/Server/AnyStream.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"
#include "Universe/HTTP/ZnHttp/Server/MastheadTrustPort.h"

namespace zn {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The record's plain members have no initial values of their own, so a new setting must be given
// one here or it starts undefined.
void HTTPServerConfiguration::SetDefaults() {
  ServePeers = true;
  Port = 52311;
  MaxConnections = 2048;
  HostName.clear();
  BindAddressList.clear();
  LogFile = "/var/log/ZLNRelay.log";
  MaxRequestLineLength = 32768;
  KeepAliveTimeOut = std::chrono::seconds(900);
  UnprovenTimeOut = std::chrono::seconds(10);
  ReadTimeOut = std::chrono::seconds(60);
  WriteTimeOut = std::chrono::seconds(300);
  RootPath = "/var/opt/ZLNRelay/wwwrootzln";
  ThrottleKBPS = 0;
  UseHttpsUrls = false;
  RequireTLS13 = false;
  DetectTls = false;
  CipherList = "HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1";
  SetSSLDefaults();
  SendBackChannel = false;
  DynamicThrottleMaxKBPS = 0;
  DynamicThrottleMinKBPS = 0;
  DynamicThrottlePercentage = 0;
  ConnectionLogFolder.reset();
  ConnectionLogRetention = 0;
  UseKeepAlive = true;
  ServeFiles = true;
  MaxActiveFileDownloads = 0;
  UseSecureHeaders = false;
  CrossOriginHeaders = false;
  ContentTypesFile.clear();
  RequestClientCertificate = true;
  ListenOnLocalSocket = false;
  IoThreadCount = 0;
  SSLPreMasterSecretPath.clear();
  SSLPreMasterSecretOutputFileMaxlen = 52428800;
  BufferSlabMultiplier = 1;
}

// Also turns UseHttpsUrls off, so a caller that wants it on must set it after this call.
void HTTPServerConfiguration::SetSSLDefaults() {
  UseHttpsUrls = false;
  CertificateFile = "/var/opt/ZLNRelay/certfile.pem";
  PrivateKeyFile = "/var/opt/ZLNRelay/private.key";
}

std::vector<double> const& MetricTimesBuckets() {
  static std::vector<double> const buckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
  return buckets;
}

// ---------------------------------------------------------------------------------------------

void StopEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Changed under the mutex, so that a waiter that has just seen false cannot miss the
    // notification before it sleeps. The event stays set, for later waiters too, until Reset.
    m_set = true;
  }
  m_changed.notify_all();
}

void StopEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set = false;
}

bool StopEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_set;
}

bool StopEvent::WaitFor(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Returns true at once when the event is already set and false when the time runs out; the
  // predicate absorbs spurious wake-ups.
  return m_changed.wait_for(lock, time, [this] { return m_set; });
}

// ---------------------------------------------------------------------------------------------

io_context_pool::io_context_pool(std::size_t count) {
  // hardware_concurrency may answer 0 when it does not know, which then counts as 1: 8 processors
  // give 16 contexts, an unknown number gives 2.
  if (count == 0) count = 2 * std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < count; ++i) {
    // The hint of 1 matches Run, which gives each context one thread; handlers of one context
    // therefore never overlap.
    m_contexts.push_back(std::make_unique<asio::io_context>(1));
    // Without the guard, run() would return as soon as its context had no work, and the thread
    // would end.
    m_guards.push_back(asio::make_work_guard(*m_contexts.back()));
  }
}

// Blocks the caller until every context has run out of work, which cannot happen before Stop drops
// the guards.
void io_context_pool::Run() {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < m_contexts.size(); ++i) {
    threads.emplace_back([this, i] {
      // The system's name of a thread holds at most 15 characters: "io_pool worker" and the
      // index stand for "io_context_pool worker (i)".
      pthread_setname_np(pthread_self(), ("io_pool wrk " + std::to_string(i)).substr(0, 15).c_str());
      // An exception from a handler leaves run(), which may simply be called again; the loop keeps
      // the context's other connections served. A normal return ends the thread.
      for (;;) {
        try {
          m_contexts[i]->run();
          return;
        } catch (std::exception const& error) {
          if (IsLogged("critical")) LogPortStream("critical") << "io_context_pool: " << error.what();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

// Cancels nothing: a pending accept or a live session still keeps its thread running, so those
// have to be ended as well before Run can return.
void io_context_pool::Stop() {
  for (auto& guard : m_guards) guard.reset();
}

void io_context_pool::post_each(std::function<void(asio::io_context&)> const& task) {
  for (auto& context : m_contexts) {
    // Each context gets its own copy of the task and runs it on its own thread; this call does not
    // wait for any of them.
    asio::post(*context, [task, &context = *context] { task(context); });
  }
}

asio::io_context& io_context_pool::Next() {
  std::size_t const index = m_next.load(std::memory_order_relaxed);
  // With three contexts, index 2 is followed by 0. Callers at the same moment may get the same
  // context, which affects only how evenly work is spread, since no index outside the vector is
  // ever stored.
  m_next.store(index + 1 >= m_contexts.size() ? 0 : index + 1, std::memory_order_relaxed);
  return *m_contexts[index];
}

// ---------------------------------------------------------------------------------------------

bool HttpListener::CanAccept() const {
  // The active count includes connections that were told to give way but have not ended yet,
  // because only TrackSessionEnded lowers it.
  return m_server->Shares().CanAdmit(m_server->Metrics().activeConnections.Collect());
}

void HttpListener::LaunchHttpSession(AnyStream stream, bool tlsAllowed, ConnectionShares::Id share) {
  // Read before the capture below moves the stream away. The session is then created and run on
  // the thread that serves its socket, not on the listener's.
  auto executor = stream.get_executor();
  asio::post(executor, [server = m_server, stream = std::move(stream), tlsAllowed, share]() mutable {
    auto session = std::make_shared<HttpServerSession>(std::move(stream), server->TlsContext(), *server,
                                                       server->Configuration());
    session->AttachShare(share);
    session->Run(tlsAllowed);
  });
}

// The stream comes as a factory, so the socket is wrapped only once the accept is known to have
// succeeded.
void HttpListener::Accepted(boost::system::error_code const& ec, std::function<AnyStream()> const& stream,
                            bool tlsAllowed, std::string const& address) {
  if (ec) {
    // An aborted accept is the normal result of closing the listener and is not logged.
    if (ec != asio::error::operation_aborted) Log(ec, "accept");
    return;
  }
  m_server->Metrics().acceptedSockets.Increment();
  ConnectionShares::Decision const decision =
      m_server->Shares().Admit(address, m_server->Metrics().activeConnections.Collect());
  if (decision.verdict == ConnectionShares::Verdict::refuse) {
    // Every slot was taken meanwhile and none can give way: closed at once.
    if (IsLogged("debug")) LogPortStream("debug") << address << ": (accept) Refused: every connection slot is held.";
    AnyStream const refused = stream();
    return;
  }
  // The slot is taken here, before the next accept asks CanAccept; the session gives it back.
  m_server->Metrics().activeConnections.Increment();
  LaunchHttpSession(stream(), tlsAllowed, decision.id);
}

void HttpListener::Log(boost::system::error_code const& ec, char const* what) const {
  if (IsLogged("critical")) LogPortStream("critical") << what << ": " << ec.message();
}

namespace {
std::chrono::nanoseconds Nanoseconds(Microseconds time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time);
}
}  // namespace

TcpHttpListener::TcpHttpListener(io_context_pool& pool, HttpServer& server,
                                 HTTPServerConfiguration const& configuration)
    : HttpListener(pool, server, configuration), m_acceptor(pool.Next()) {}

// Opens, configures and binds in that order, because the options must be in place before bind. The
// first failing step is logged and leaves its error in ec.
void TcpHttpListener::Bind(tcp::endpoint const& endpoint, boost::system::error_code& ec) {
  if (m_acceptor.open(endpoint.protocol(), ec)) return Log(ec, "open");
  if (m_acceptor.set_option(asio::socket_base::reuse_address(true), ec)) return Log(ec, "set_option reuse_address");
  if (endpoint.address().is_v6() && SocketHelpers::IsCombinedIPV6AndIPV4Stack()) {
    auto const v6 = endpoint.address().to_v6();
    // The unspecified address without a zone, or a mapped IPv4 address, makes the socket take IPv4
    // peers as well; any other IPv6 address is bound for IPv6 alone.
    bool const both = (v6.is_unspecified() && v6.scope_id() == 0) || v6.is_v4_mapped();
    if (m_acceptor.set_option(asio::ip::v6_only(!both), ec)) return Log(ec, "set_option v6_only");
  }
  if (m_acceptor.non_blocking(true, ec)) return Log(ec, "set_option non_blocking");
  if (m_acceptor.bind(endpoint, ec)) return Log(ec, "bind");
  if (m_acceptor.listen(128, ec)) return Log(ec, "listen");
  ec = {};
}

tcp::endpoint TcpHttpListener::LocalEndpoint() const {
  // An acceptor that is not open gives a default endpoint instead of an error.
  boost::system::error_code ignored;
  return m_acceptor.local_endpoint(ignored);
}

void TcpHttpListener::Listen() {
  // Listen is also called from session threads. Dispatching to the acceptor's executor keeps
  // DoAccept, and with it m_accepting, on a single thread.
  asio::dispatch(m_acceptor.get_executor(), [this] { DoAccept(); });
}

void TcpHttpListener::Close() { CloseOn(m_acceptor); }

void TcpHttpListener::DoAccept() {
  // One accept at a time: a Listen while one is pending changes nothing, nor one while no
  // connection could be admitted.
  if (!m_acceptor.is_open() || m_accepting || !CanAccept()) return;
  m_accepting = true;
  // The new socket belongs to the next context of the pool, while this handler runs on the
  // acceptor's. m_peer is one member reused by every accept, so it must be read before the next
  // accept starts.
  m_acceptor.async_accept(m_pool.Next(), m_peer, [this](boost::system::error_code ec, tcp::socket socket) {
    m_accepting = false;
    Accepted(ec, [&] {
      return AnyStream(std::move(socket), m_peer, Nanoseconds(m_configuration.ReadTimeOut),
                       Nanoseconds(m_configuration.WriteTimeOut));
    }, true, ec ? std::string() : RemoteAddressText(m_peer.address()));
    // Accepting goes on after other errors as well. When it stops here because nobody can be
    // admitted, a later Listen from TrackSessionEnded or TrackSessionIdle resumes it.
    if (ec != asio::error::operation_aborted && CanAccept()) DoAccept();
  });
}

DomainSocketHttpListener::DomainSocketHttpListener(io_context_pool& pool, HttpServer& server,
                                                   HTTPServerConfiguration const& configuration)
    : HttpListener(pool, server, configuration), m_acceptor(pool.Next()) {}

// Prepares the path, binds with owner-only access and starts listening last, so nobody can connect
// before the socket's owner and mode are settled.
void DomainSocketHttpListener::Bind(std::string const& path, boost::system::error_code& ec) {
  ec = {};
  // The terminating zero needs a byte too: with the 108 bytes of Linux the longest path is 107
  // characters.
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    ec = asio::error::name_too_long;
    return Log(ec, "bind");
  }
  // The socket's folder is made when missing (a system folder of another platform's layout that
  // this machine does not have), readable by all, writable by its owner alone.
  // A folder that cannot be made fails the bind below.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  struct stat status {};
  // lstat looks at the name itself, so a symbolic link counts as something else and is not
  // removed, even when it leads to a socket.
  if (lstat(path.c_str(), &status) == 0) {
    // A socket left by an earlier run is replaced; anything else stays and fails the bind.
    if (S_ISSOCK(status.st_mode) && unlink(path.c_str()) != 0) {
      ec = boost::system::error_code(errno, boost::system::system_category());
      return;
    }
  }
  asio::local::stream_protocol::endpoint const endpoint(path);
  if (m_acceptor.open(endpoint.protocol(), ec)) return Log(ec, "open");
  if (m_acceptor.non_blocking(true, ec)) return Log(ec, "set_option non_blocking");
  // The socket is made private to its owner at bind: no moment in which others could connect.
  mode_t const previous = umask(0177);
  m_acceptor.bind(endpoint, ec);
  // The mask applies to the whole process, so it is put back before ec is examined; returning on
  // an error first would leave it in force.
  umask(previous);
  if (ec) return Log(ec, "bind");
  // Only root can give the socket to root's user and group; any other user keeps it as created.
  if (geteuid() == 0 && chown(path.c_str(), 0, 0) != 0) {
    ec = boost::system::error_code(errno, boost::system::system_category());
    return;
  }
  if (m_acceptor.listen(128, ec)) return Log(ec, "listen");
}

void DomainSocketHttpListener::Listen() {
  asio::dispatch(m_acceptor.get_executor(), [this] { DoAccept(); });
}

void DomainSocketHttpListener::Close() { CloseOn(m_acceptor); }

// Works as in the TCP listener, but without TLS and with an empty address, so these connections
// are never picked to give way.
void DomainSocketHttpListener::DoAccept() {
  if (!m_acceptor.is_open() || m_accepting || !CanAccept()) return;
  m_accepting = true;
  m_acceptor.async_accept(m_pool.Next(), [this](boost::system::error_code ec, asio::local::stream_protocol::socket socket) {
    m_accepting = false;
    Accepted(ec, [&] {
      return AnyStream(std::move(socket), Nanoseconds(m_configuration.ReadTimeOut),
                       Nanoseconds(m_configuration.WriteTimeOut));
    }, false, std::string());
    if (ec != asio::error::operation_aborted && CanAccept()) DoAccept();
  });
}

// ---------------------------------------------------------------------------------------------

HttpServer::HttpServer(io_context_pool& pool, SharedSslContext tls, HTTPServerConfiguration const& configuration,
                       HttpServerTransport transport, MetricsCollectorRegistry& registry)
    : m_pool(pool),
      m_configuration(configuration),
      m_store(NewX509_STORE()),
      m_contentTypes(FileLocation(UTF8Ref(configuration.ContentTypesFile))),
      m_transport(transport),
      m_peerCheck([](AnyStream&, HttpRequestHandler const&, boost::system::error_code& ec) { ec = {}; }),
      m_metrics(registry),
      m_localSocketPath(SystemRoot::Resolve(kLocalSocketPath)),
      m_shares(configuration.MaxConnections) {
  if (!tls.IsEmpty()) {
    // The asio context takes over the handle it is given and frees it when destroyed; the extra
    // reference leaves the caller's own intact. Without a TLS context m_tls stays null.
    SSL_CTX_up_ref(tls.Get());
    m_tls = std::make_shared<asio::ssl::context>(tls.Get());
  }
  X509_STORE_set_verify_cb(m_store.Get(), IgnoreTimeErrorsWhenVerifying);
  // Sessions may outlive the server. They reach it through this shared record, which the
  // destructor clears.
  m_presence->server = this;
}

HttpServer::HttpServer(FileLocation const& masthead, io_context_pool& pool, SharedSslContext tls,
                       HTTPServerConfiguration const& configuration, HttpServerTransport transport,
                       MetricsCollectorRegistry& registry)
    : HttpServer(pool, std::move(tls), configuration, transport, registry) {
  // The other constructor has finished by now, so if this throws the destructor still runs and
  // clears the presence record.
  LoadTrustedCertsFromMasthead(masthead);
}

HttpServer::~HttpServer() {
  // Before any member goes: a session ending meanwhile, or ended by what the members hold,
  // finds no server.
  std::unique_lock const lock(m_presence->mutex);
  // Taking the lock exclusively first waits for whoever is using the server through the record at
  // this moment.
  m_presence->server = nullptr;
}

void HttpServer::LoadTrustedCertsFromMasthead(FileLocation const& masthead) {
  MastheadTrustPort* const port = MastheadTrustPort::Installed();
  if (port == nullptr) {
    throw std::logic_error("The HTTP server cannot trust a masthead: no masthead trust source is installed");
  }
  std::vector<AutoX509> const certificates = port->TrustedCertificates(masthead);
  // Borrowed pointers: the certificates vector has to stay alive until SetTrustedCertificates
  // returns.
  std::vector<x509_st*> raw;
  raw.reserve(certificates.size());
  for (AutoX509 const& certificate : certificates) {
    if (!certificate.IsEmpty()) raw.push_back(certificate.Get());
  }
  SetTrustedCertificates(raw);
}

void HttpServer::LogTLSCiphers() const {
  if (!m_tls || !IsLogged("debug")) return;
  std::string ciphers;
  for (auto const& name : GetSupportedTLSCiphers(m_tls->native_handle())) {
    if (!ciphers.empty()) ciphers += ' ';
    ciphers.append(AsStringView(name.Ref()));
  }
  if (!m_configuration.BindAddressList.empty()) {
    LogPortStream("debug") << "HTTPS server bound to " << m_configuration.BindAddressList << " on port "
                           << m_configuration.Port << " uses the following TLS ciphers: " << ciphers;
  } else {
    LogPortStream("debug") << "HTTPS server on port " << m_configuration.Port
                           << " uses the following TLS ciphers: " << ciphers;
  }
}

namespace {
// A multiplier beyond this would ask for gigabytes per thread.
constexpr std::uint64_t kMaxSlabMultiplier = 64;

// The calling thread's slab, abandoned when the thread ends.
struct ThreadSlab {
  PooledBufferSlab* slab = nullptr;
  ~ThreadSlab() {
    if (slab != nullptr) slab->Abandon();
  }
};
}  // namespace

// Each thread creates its slab on first use and takes later blocks from the same one. The slab
// belongs to the thread, not to the server, so its size is fixed by the first server that asks on
// that thread.
BufferSlabBase::Buffer HttpServer::AcquirePooledBuffer() {
  thread_local ThreadSlab owner;
  if (owner.slab == nullptr) {
    // A setting of 0 counts as 1. That gives 16 blocks of 64 KiB, or 1 MiB per thread; the cap of
    // 64 gives 64 MiB.
    std::uint64_t const multiplier = std::clamp<std::uint64_t>(m_configuration.BufferSlabMultiplier, 1, kMaxSlabMultiplier);
    // Must come from new, because the slab deletes itself after Abandon.
    owner.slab = new PooledBufferSlab(16 * multiplier);
  }
  return owner.slab->acquire();
}

std::shared_ptr<asio::ssl::context> HttpServer::TlsContext() const { return m_tls; }

// Builds the addresses to bind, the same port for each. A bad entry is logged and skipped,
// repeated ones collapse in the set, and a list without a usable entry gives an empty set, which
// Bind treats like a failed attempt.
std::set<tcp::endpoint> HttpServer::MakeEndpoints() const {
  std::set<tcp::endpoint> endpoints;
  if (m_configuration.BindAddressList.empty()) {
    endpoints.emplace(SocketHelpers::IsCombinedIPV6AndIPV4Stack() ? asio::ip::address(asio::ip::address_v6::any())
                                                                   : asio::ip::address(asio::ip::address_v4::any()),
                      m_configuration.Port);
    return endpoints;
  }
  std::string_view list = m_configuration.BindAddressList;
  for (;;) {
    std::size_t const end = list.find(';');
    // For the last piece end is npos, and substr then takes the rest. An empty piece, as after a
    // trailing semicolon, fails to parse and is logged.
    std::string_view piece = list.substr(0, end);
    auto const blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!piece.empty() && blank(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && blank(piece.back())) piece.remove_suffix(1);
    boost::system::error_code ec;
    auto const address = asio::ip::make_address(std::string(piece), ec);
    if (ec) {
      if (IsLogged("critical")) LogPortStream("critical") << "Illegal binding-address specification: " << piece;
    } else if (address.is_v6() && address.to_v6().is_link_local() && address.to_v6().scope_id() == 0) {
      if (IsLogged("critical")) {
        LogPortStream("critical") << "Illegal binding-address specification: " << piece
                                  << " is a link-local IPV6 address and thus requires a zone index.";
      }
    } else {
      endpoints.emplace(address, m_configuration.Port);
    }
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return endpoints;
}

// Blocks until at least one peer endpoint is bound, trying the whole list again every 30 seconds.
// With ServePeers off the loop is skipped. The local socket gets a single attempt, whose result is
// left in ec.
void HttpServer::Bind(StopEvent& stop, boost::system::error_code& ec) {
  ec = {};
  while (m_configuration.ServePeers) {
    bool added = false;
    for (auto const& endpoint : MakeEndpoints()) {
      auto listener = std::make_unique<TcpHttpListener>(m_pool, *this, m_configuration);
      listener->Bind(endpoint, ec);
      if (!ec) {
        m_listeners.push_back(std::move(listener));
        added = true;
      }
    }
    // One bound endpoint is enough; the others that failed are not tried again.
    if (added) break;
    if (IsLogged("critical")) {
      LogPortStream("critical") << "Unable to start http server: socket may already be in use on port "
                                << m_configuration.Port << ",  next retry in " << 30 << " seconds";
    }
    // Waiting on the event instead of sleeping lets a stop request end the pause at once.
    if (stop.WaitFor(std::chrono::seconds(30))) {
      ec = asio::error::operation_aborted;
      return;
    }
  }
  if (m_configuration.ListenOnLocalSocket) {
    auto listener = std::make_unique<DomainSocketHttpListener>(m_pool, *this, m_configuration);
    listener->Bind(m_localSocketPath, ec);
    if (!ec) m_listeners.push_back(std::move(listener));
  }
}

// Has an effect only after Bind, which fills the list of listeners.
void HttpServer::Start() {
  LogTLSCiphers();
  for (auto& listener : m_listeners) listener->Listen();
}

void HttpServer::Stop() {
  // Listeners go first, so that accepting ends before the running sessions are cancelled. The
  // cancelling is only posted, and sessions may still be ending when this returns.
  for (auto& listener : m_listeners) listener->Close();
  AbortAllConnections();
}

void HttpServer::SetTrustedCertificates(std::vector<x509_st*> const& certificates) {
  // The new store is filled without the lock and then swapped in whole, so a check sees either the
  // old set of certificates or the new one. Checks in progress keep the old store through their
  // own reference.
  AutoX509_STORE store = NewX509_STORE();
  for (x509_st* certificate : certificates) AddToX509_STOREIfNecessary(store.Get(), certificate);
  X509_STORE_set_verify_cb(store.Get(), IgnoreTimeErrorsWhenVerifying);
  std::lock_guard<std::mutex> lock(m_storeMutex);
  m_store = std::move(store);
}

AutoX509_STORE HttpServer::TrustStore() const {
  std::lock_guard<std::mutex> lock(m_storeMutex);
  // The reference is added under the lock; otherwise SetTrustedCertificates could free the store
  // between reading the pointer and counting the use.
  X509_STORE_up_ref(m_store.Get());
  return AutoX509_STORE(m_store.Get());
}

HistogramMetric& HttpServer::SessionAcceptTimeMetric(std::string const& labels) {
  return m_metrics.requestParsingTime.AddWithLabel(labels, MetricTimesBuckets());
}

HistogramMetric& HttpServer::HandlerProcessingTimeMetric(std::string const& labels) {
  return m_metrics.handlerProcessingTime.AddWithLabel(labels, MetricTimesBuckets());
}

void HttpServer::TrackSessionEnded() {
  // Listeners are woken only where the answer of CanAdmit can change. With a limit of 2048 that is
  // the step from 2048 to 2047, which frees a slot, and from 4096 to 4095, which allows eviction
  // again.
  std::uint64_t const before = m_metrics.activeConnections.Decrement();
  // A listener stops at the limit, or at twice the limit while given-way connections close.
  if (before == m_configuration.MaxConnections || before == 2 * std::uint64_t(m_configuration.MaxConnections)) {
    for (auto& listener : m_listeners) listener->Listen();
  }
}

void HttpServer::TrackSessionIdle(ConnectionShares::Id share, bool proven) {
  // Must precede the wake-up below: a listener that asked CanAdmit earlier would find no candidate
  // and stay stopped.
  m_shares.SetIdle(share, true);
  // At the limit the listeners may have stopped: an idle unproven connection can now give way.
  if (!proven && m_metrics.activeConnections.Collect() >= m_configuration.MaxConnections) {
    for (auto& listener : m_listeners) listener->Listen();
  }
}

std::string HttpServer::ThrottleGroupsCounts::Key(std::string const& name) {
  // Names differing only in case share one count.
  return Ascii::LowerCase(ConstData(std::string_view(name)));
}

void HttpServer::ThrottleGroupsCounts::AddToGroup(std::string const& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_counts[Key(name)];
}

void HttpServer::ThrottleGroupsCounts::RemoveFromGroup(std::string const& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_counts.find(Key(name));
  if (found == m_counts.end()) return;
  // Groups that reach zero are erased, so GroupCount covers only groups with members. Removing an
  // unknown name does nothing, and a count cannot drop below zero.
  if (--found->second == 0) m_counts.erase(found);
}

std::uint64_t HttpServer::ThrottleGroupsCounts::Count(std::string const& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto const found = m_counts.find(Key(name));
  return found == m_counts.end() ? 0 : found->second;
}

std::size_t HttpServer::ThrottleGroupsCounts::GroupCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_counts.size();
}

std::uint64_t HttpServer::SessionThrottleLimit() const {
  if (m_configuration.ThrottleKBPS == 0) return 0;
  std::uint64_t const limit = std::uint64_t(m_configuration.ThrottleKBPS) * 1024;
  std::uint64_t const active = m_metrics.activeConnections.Collect();
  if (active < 2) return limit;
  // The total is split evenly: 100 KBPS over 4 connections is 102400 / 4 = 25600 bytes per second
  // each. The floor of 1 matters because 0 is the answer for no throttle.
  return std::max<std::uint64_t>(1, limit / active);
}

void HttpServer::AbortAllConnections() {
  // The cancel runs on each context's own thread, where its sessions live. The cast selects the
  // use_service overload that takes an execution_context.
  m_pool.post_each([](asio::io_context& context) { boost::asio::use_service<HttpSessionService>(static_cast<asio::execution_context&>(context)).cancel(); });
}

// Leaves result empty when the request may go on. The exemptions are tested in order, and the
// extra peer check runs only for a valid certificate that was actually required.
void HttpServer::ValidateRequest(AnyStream& stream, HttpRequestHandler const& handler,
                                 boost::system::error_code& result) {
  result = {};
  if (m_transport == 0 && !handler.AcceptOnlyHttpsConnections()) return;
  if (stream.Kind() == 2) return;
  if (stream.Kind() == 0) {
    result = RequestValidationError::not_https;
    return;
  }
  // Done before the exemptions below because it also marks the stream as having a verified
  // certificate, which matters even where none is demanded.
  bool const valid = CheckPeerCertificateValidity(stream);
  if (stream.IsLocalhost()) return;
  int const requirement = handler.ClientCertificateRequirement();
  // Transport 2 demands a certificate even from a handler whose requirement is 0; a requirement of
  // 1 accepts the connection whatever the check found.
  if (requirement == 0 && m_transport != 2) return;
  if (requirement == 1) return;
  if (valid) {
    m_peerCheck(stream, handler, result);
    return;
  }
  result = RequestValidationError::invalid_certificate;
}

namespace {
// The verdict of the first full check rides with the TLS session (in the server's session
// cache), so that a resumed session is trusted only when its first handshake passed. A session
// resumed without a verdict (from a ticket, which does not carry it) is checked again in full.
int VerdictIndex() {
  // Registered once per process, at the first use.
  static int const index = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}
// These two values are only compared, never dereferenced. Neither is null, because null stands for
// a session without a verdict.
void* const kPassed = reinterpret_cast<void*>(std::uintptr_t(1));
void* const kFailed = reinterpret_cast<void*>(std::uintptr_t(2));
}  // namespace

// Answers whether the peer's certificate leads to a trusted one, reusing the stored verdict only
// for a resumed session. A connection without TLS or without a certificate is simply not valid.
bool HttpServer::CheckPeerCertificateValidity(AnyStream& stream) {
  AnyStream::TlsStream* tls = stream.Tls();
  if (tls == nullptr) return false;
  SSL* const ssl = tls->native_handle();
  // get1 returns a reference of our own, which AutoX509 releases.
  AutoX509 const certificate(SSL_get1_peer_certificate(ssl));
  if (certificate.IsEmpty()) return false;
  // Held for the whole check, so replacing the trusted certificates meanwhile does not pull the
  // store away.
  AutoX509_STORE const store = TrustStore();
  X509RevocationStore& revocations = X509RevocationStore::The();
  if (!revocations.IsEmpty()) {
    IndirectRevocationPort* const port = IndirectRevocationPort::Installed();
    // Asked before the stored verdict is read, so a computer revoked since its first handshake is
    // turned down on a resumed session too.
    if (port != nullptr && port->IsComputerIndirectlyRevoked(certificate.Get(), store.Get())) return false;
  }
  SSL_SESSION* const session = SSL_get_session(ssl);
  void* const verdict = session != nullptr ? SSL_SESSION_get_ex_data(session, VerdictIndex()) : nullptr;
  // Both conditions are needed: on a connection that was not resumed, each request is verified in
  // full again, even though the first one stored a verdict.
  if (SSL_session_reused(ssl) == 1 && verdict != nullptr) {
    bool const passed = verdict == kPassed;
    if (passed) stream.SetVerifiedCertificate(true);
    return passed;
  }
  bool verified = false;
  try {
    AutoX509_STORE_CTX context(store.Get(), certificate.Get(), SSL_get_peer_cert_chain(ssl));
    verified = X509_verify_cert(context.Get()) == 1;
  } catch (std::exception const&) {
    // A verification context that cannot be made verifies nothing: the answer stays false.
  }
  // A failure is stored as well, so a resumed session that carries it is rejected without another
  // verification.
  if (session != nullptr) SSL_SESSION_set_ex_data(session, VerdictIndex(), verified ? kPassed : kFailed);
  if (verified) stream.SetVerifiedCertificate(true);
  return verified;
}

}  // namespace zn
