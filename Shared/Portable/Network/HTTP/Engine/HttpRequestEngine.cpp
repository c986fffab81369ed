#include "Network/HTTP/Engine/HttpRequestEngine.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Core/PortableThread.h"
#include "Files/FileIO.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "Network/HTTP/Engine/HttpExchange.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/Sockets/SocketBuilder.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/SocketUnified.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLInfo.h"
#include "Strings/StringOperations.h"

namespace {

namespace R = HttpRequestResults;

constexpr TimeInterval kDefaultTimeout = TimeInterval(60'000'000);

// A challenge the request cannot answer ends it with the cancel code, which alone would read as
// the user's doing.
constexpr char kServerRefused[] = "authentication refused: the server's challenge (HTTP 401) could not be answered";
constexpr char kProxyRefused[] = "authentication refused: the proxy's challenge (HTTP 407) could not be answered";
constexpr std::int64_t kTickMilliseconds = 100;

std::mutex sGraceLock;
HttpWatchdogGrace sGrace;

// Where a request goes.
struct Target {
  CopiedUString<UTF8> host;
  std::uint16_t port = 0;
  CopiedUString<UTF8> path;
};

// The path to request: the URL's path with its query, or "/".
CopiedUString<UTF8> RequestPathOf(URLInfo const& info) {
  CopiedUString<UTF8> path;
  if (info.HasPath()) path = CopiedUString<UTF8>(info.Path().UText());
  if (path.empty()) path = CopiedUString<UTF8>(UTF8Ref("/"));
  if (info.HasQuery()) {
    path += UTF8Ref("?");
    path += info.Query().UText();
  }
  return path;
}

// Reads the port the URL names into `port`; false for a port above 65535, however many digits
// it has. A port that cannot be read leaves `port` as it was.
bool ReadPort(URLInfo const& info, std::uint16_t& port) {
  if (!info.HasPort()) return true;
  std::uint32_t value = 0;
  try {
    value = info.Port();
  } catch (PortNumberTooLarge const&) {
    return false;
  } catch (InvalidURLInfoUse const&) {
    // A port text that is no number leaves the scheme's port.
    return true;
  }
  if (value > 65535) return false;
  port = std::uint16_t(value);
  return true;
}

HttpRequestResult ParseRequestURL(URL const& url, Target& target, bool& https) {
  URLInfo const info(url.UText());
  if (!info.HasScheme() || !info.HasAuthority()) return R::Protocol;
  UStringRef<UTF8> const scheme = info.Scheme();
  if (EqualIgnoringCase(scheme, UTF8Ref("http"))) {
    target.port = 80;
    https = false;
  } else if (EqualIgnoringCase(scheme, UTF8Ref("https"))) {
    target.port = 443;
    https = true;
  } else {
    return R::Protocol;
  }
  target.host = CopiedUString<UTF8>(info.UnbracketedHost());
  if (!ReadPort(info, target.port)) return R::Protocol;
  try {
    target.path = RequestPathOf(info);
  } catch (...) {
    // A path with bytes outside ASCII.
    return R::Protocol;
  }
  return R::Success;
}

// The URL the exchange asked for, for resolving a relative Location against it.
URL CurrentURL(Target const& target, bool tls) {
  URLBuilder builder;
  builder.Scheme(tls ? "https" : "http").Host(target.host.Ref()).Port(target.port);
  std::string_view const path = AsStringView(target.path.Ref());
  std::size_t const query = path.find('?');
  builder.Path(UTF8Ref(path.substr(0, query)));
  if (query != std::string_view::npos) builder.Query(URLEncodedData(UTF8Ref(path.substr(query + 1))));
  return builder.Finish();
}

bool SendableTarget(Target const& target) {
  return IsSendableToken(target.host.Ref()) && IsSendableToken(target.path.Ref());
}

SharingPtr<SocketUnified> FreshSocket(TimeInterval timeout) {
  return SharingPtr<SocketUnified>(SocketBuilder()
                                       .IPv4()
                                       .Timeout(timeout)
                                       .Stream()
                                       .UseCombinedStack(true)
                                       .CloseBehavior(SocketUnified::SocketCloseBehavior(0))
                                       .Finish());
}

// A socket with the settings of the one given, not created yet.
SharingPtr<SocketUnified> SocketLike(SocketUnified const& socket) {
  return SharingPtr<SocketUnified>(new SocketUnified(socket.Family(), socket.Timeout(), socket.SocketType(),
                                                     socket.Protocol(), socket.UsesCombinedStack(), false,
                                                     socket.CloseBehavior(), socket.Address()));
}

void ShutDownForGood(SocketUnified& socket) { socket.ShutdownSocket(socket.CloseBehavior(), true); }

// What one request keeps for all its passes and exchanges.
struct Request {
  enumHttpMethod method;
  AuthenticationHandler& auth;
  HeaderHandler& headerHandler;
  std::int32_t* status;
  HttpProgressCallback progress;
  GetStopFunctor& stop;
  HttpTrustSettings trust;
  // Challenges from any other host are not answered with the credentials of this one.
  CopiedUString<UTF8> firstHost;
  // An answer to the server's challenge goes only where it was asked for: the same scheme, host
  // and port. A redirect elsewhere (or to plain http, where it would travel in the clear) goes
  // without it.
  std::uint16_t firstPort = 0;
  bool firstTls = false;
  // Where the caller wants the cause of a failure in words; may be null.
  CopiedUString<UTF8>* failureDetail = nullptr;
};

bool IsFirstOrigin(Request const& request, Target const& target, bool tls) {
  return tls == request.firstTls && target.port == request.firstPort &&
         EqualIgnoringCase(target.host.Ref(), request.firstHost.Ref());
}

void SetFailureDetail(Request const& request, UStringRef<UTF8> const& detail) {
  if (request.failureDetail != nullptr) *request.failureDetail = CopiedUString<UTF8>(detail);
}

// One exchange's description, for the hand-over.
struct ExchangeOrder {
  enumHttpMethod method;
  Target const& target;
  FileLocation const& bodyFile;
  FileLocation const& destination;
  bool useTls;
  bool isConnect;
  bool retryLastFamily;
  CopiedUString<UTF8> const& authorization;
  CopiedUString<UTF8> const& proxyAuthorization;
};

struct ExchangeReplies {
  CopiedUString<UTF8> wwwAuthenticate;
  CopiedUString<UTF8> proxyAuthenticate;
  CopiedUString<UTF8> location;
  std::int32_t httpStatus = 0;
  bool keptConnection = false;
  bool replyStarted = false;
  bool requestSent = false;
  bool relayVerified = false;
  CopiedUString<UTF8> failureDetail;
};

void SetStatus(std::int32_t* status, std::int32_t value) {
  if (status != nullptr) *status = value;
}

// How long a leaving caller waits for a destination open or write under way.
constexpr std::chrono::seconds kDestinationWriteWait{1};

// Leaves the worker behind: from here on it touches nothing of the caller's. A write to the
// destination already under way is waited for a short while; a callback the worker is in is
// not waited for.
void LeaveWorker(HttpRequestInfoShared& shared) noexcept {
  shared.cancelRequested.store(true, std::memory_order_release);
  try {
    // A file system that hangs must not hold up a stop or the watchdog. Giving up the wait
    // leaves at most the one write in flight to land: every later open or write checks the flag
    // under the lock first.
    std::unique_lock const file(shared.fileLock, kDestinationWriteWait);
    std::lock_guard const wake(shared.wakeMutex);
    shared.wake.notify_all();
  } catch (...) {
    // A mutex that cannot be taken is a broken process; the flag is set all the same.
  }
}

// However the caller leaves an exchange, by a result or by an exception out of its stop functor,
// progress callback or a copy, the worker is let go, touches nothing of the caller's from then
// on, and a worker that is not done has the connection shut down, so that one blocked in a read
// or write on its own copy of the descriptor wakes and ends.
class LeaveOnExit {
 public:
  LeaveOnExit(HttpRequestInfoShared& shared, PortableThread& thread, SocketUnified& socket)
      : m_shared(shared), m_thread(thread), m_socket(socket) {}
  LeaveOnExit(LeaveOnExit const&) = delete;
  LeaveOnExit& operator=(LeaveOnExit const&) = delete;
  ~LeaveOnExit() {
    bool done = false;
    try {
      auto const token = m_shared.lock.GetToken();
      done = m_shared.workerDone;
    } catch (...) {
    }
    LeaveWorker(m_shared);
    if (!done) {
      try {
        ShutDownForGood(m_socket);
      } catch (...) {
      }
    }
    m_thread.Abandon();
  }

 private:
  HttpRequestInfoShared& m_shared;
  PortableThread& m_thread;
  SocketUnified& m_socket;
};

// Makes the header-handler call the worker waits for, on the caller's thread, where the
// handler is sure to be alive. The handler is given the caller's descriptor of the connection,
// not the worker's own copy.
void MakeHandlerCall(HttpRequestInfoShared& shared, HeaderHandler& handler, std::int32_t descriptor) {
  HeaderHandlerCall call = HeaderHandlerCall::None;
  CopiedUString<UTF8> text;
  bool sendBack = false;
  bool failed = false;
  try {
    {
      auto const token = shared.lock.GetToken();
      call = shared.handlerCall;
      text = shared.handlerText;
    }
    if (call == HeaderHandlerCall::RequestHeader) {
      handler.ProcessRequestHeader(text);
      handler.AddSocketAddress(text, descriptor);
    } else if (call == HeaderHandlerCall::ResponseHeader) {
      handler.ProcessResponseHeader(text.Ref());
      sendBack = handler.sendBackChannel;
    }
  } catch (...) {
    failed = true;
  }
  ChangeAndWake(shared, [&] {
    shared.handlerText = text;
    shared.handlerSendBack = sendBack;
    shared.handlerFailed = failed;
    shared.handlerCall = HeaderHandlerCall::None;
  });
}

// The worker's description of one exchange.
std::unique_ptr<HttpRequestInfoWorker> WorkerFor(Request const& request, ExchangeOrder const& order) {
  AuthenticationHandler& auth = request.auth;
  return std::unique_ptr<HttpRequestInfoWorker>(new HttpRequestInfoWorker{
      .method = order.method,
      .host = order.target.host,
      .port = order.target.port,
      .path = order.target.path,
      .bodyFile = order.bodyFile,
      .destinationFile = order.destination,
      .useTls = order.useTls,
      .requireTls13 = auth.RequireTls13(),
      .isConnect = order.isConnect,
      .progressCallback = request.progress,
      .retryLastFamily = order.retryLastFamily,
      .authorization = order.authorization,
      .proxyAuthorization = order.proxyAuthorization,
      .proxyHost = CopiedUString<UTF8>(auth.ProxyServer()),
      .proxyPort = auth.ProxyPort(),
      .orderingMode = auth.OrderingMode(),
      .credentials = auth.Credentials(),
      .trust = request.trust,
      .externalSite = request.headerHandler.externalSite,
      .maximumBodyBytes = request.headerHandler.maximumBodyBytes,
  });
}

// Waits until the worker has started; false when it ended before it started (an early failure).
bool WaitForStart(HttpRequestInfoShared& shared, PortableThread& thread) {
  for (;;) {
    bool started = false;
    bool done = false;
    WaitUntil(shared, std::chrono::milliseconds(1), [&] {
      started = shared.workerStarted;
      done = shared.workerDone;
      return started || done;
    });
    if (started) return true;
    if (done || thread.IsCompleted()) return false;
  }
}

// Until the first family is resolved a stop leaves at once: false when it did.
bool WaitForResolution(Request& request, HttpRequestInfoShared& shared, PortableThread& thread) {
  for (;;) {
    bool resolved = false;
    bool done = false;
    WaitUntil(shared, std::chrono::milliseconds(kTickMilliseconds), [&] {
      resolved = shared.resolved;
      done = shared.workerDone;
      return resolved || done;
    });
    // A worker that ended without a word is found out by the watch that follows.
    if (resolved || done || thread.IsCompleted()) break;
    if (request.stop()) return false;
    request.stop.GetProcessMessages();
  }
  ChangeAndWake(shared, [&] { shared.resolvedAcknowledged = true; });
  return true;
}

// Shuts the connection down when the caller stops, or when nothing moved on it for the socket's
// time-out and the idle grace; after that the worker has the hang grace to end. Counted in ticks
// of the watch.
class ConnectionWatch {
 public:
  ConnectionWatch(SocketUnified& socket, TransferRateFloor const& floor) : m_socket(socket), m_rate(floor) {
    HttpWatchdogGrace const grace = GetHttpWatchdogGrace();
    std::int64_t const timeoutSeconds = socket.Timeout().Microseconds() / 1'000'000;
    m_idleLimit = (timeoutSeconds * 1000 + grace.idle.Microseconds() / 1000) / kTickMilliseconds;
    m_graceLimit = m_idleLimit + grace.hang.Microseconds() / 1000 / kTickMilliseconds;
  }

  void Stop() {
    if (m_socket.Descriptor() == -1) return;
    m_closed = true;
    ShutDownForGood(m_socket);
  }

  // One tick in which the worker went on without a word; false once it has hung past the grace
  // after the connection was shut down.
  bool Tick(HttpRequestInfoShared const& shared) {
    if (!m_closed && !m_rate.Observe(shared.replyBytes.load(std::memory_order_relaxed), TimeMark::Now())) {
      m_closed = true;
      m_tooSlow = true;
      ShutDownForGood(m_socket);
      m_idleTicks = m_idleLimit;
    }
    if (!m_closed && m_socket.Timeout().Microseconds() > 0) {
      std::int32_t const progress = shared.progressCount.load(std::memory_order_relaxed);
      if (progress == m_lastSeen) {
        if (++m_idleTicks >= m_idleLimit) {
          m_closed = true;
          ShutDownForGood(m_socket);
          m_idleTicks = m_idleLimit;
        }
      } else {
        m_lastSeen = progress;
        m_idleTicks = 0;
      }
    }
    return !(m_closed && ++m_idleTicks >= m_graceLimit);
  }

  // The watch shut the connection down, so the worker's result is not the exchange's.
  bool Closed() const { return m_closed; }
  // Why the watch shut the connection down, when it was for the rate floor; empty otherwise.
  std::string ClosedFor() const { return m_tooSlow ? m_rate.FailureText() : std::string(); }

 private:
  SocketUnified& m_socket;
  TransferRateWatch m_rate;
  bool m_tooSlow = false;
  std::int64_t m_idleLimit = 0;
  std::int64_t m_graceLimit = 0;
  bool m_closed = false;
  std::int64_t m_idleTicks = 0;
  std::int32_t m_lastSeen = 0;
};

// Takes over what a worker that is done reports. What went out and came in before a time-out
// decides whether the request may go again, so that much is taken also from an exchange the watch
// cut short, which ends as a time-out or by the stop.
HttpRequestResult TakeReport(Request& request, HttpRequestInfoShared& shared, SocketUnified& socket,
                             bool cutShort, std::string const& cutFor, ExchangeReplies& replies) {
  HttpRequestResult result = R::Success;
  bool stopMayCancel = false;
  {
    auto const token = shared.lock.GetToken();
    replies.replyStarted = shared.replyStarted;
    replies.requestSent = shared.requestSent;
    if (!cutShort) {
      result = shared.result;
      stopMayCancel = shared.stopMayCancel;
      replies.httpStatus = shared.httpStatus;
      replies.wwwAuthenticate = shared.wwwAuthenticate;
      replies.proxyAuthenticate = shared.proxyAuthenticate;
      replies.location = shared.location;
      replies.keptConnection = shared.keptConnection;
      replies.failureDetail = shared.failureDetail;
      replies.relayVerified = shared.relayVerified;
      if (socket.Descriptor() != -1 &&
          (result != R::Success || (shared.httpStatus != 200 && !shared.proxyKeepAlive))) {
        socket.ShutdownSocket(socket.CloseBehavior(), false);
      }
    }
  }
  // The reply the caller reads is the last exchange's: it alone tells whether that came from a
  // verified relay.
  request.auth.SetReplyFromVerifiedRelay(!cutShort && result == R::Success && replies.relayVerified);
  if (cutShort) {
    if (request.stop()) return R::Cancel;
    if (!cutFor.empty()) SetFailureDetail(request, UTF8Ref(cutFor));
    return R::SocketTimeout;
  }
  if (result != R::Success && stopMayCancel && request.stop.GetStop()) result = R::Cancel;
  if (result != R::Success && !replies.failureDetail.empty()) SetFailureDetail(request, replies.failureDetail.Ref());
  SetStatus(request.status, replies.httpStatus);
  return result;
}

// Watches a started exchange to its end, making the header-handler calls the worker asks for.
HttpRequestResult WatchExchange(Request& request, HttpRequestInfoShared& shared, PortableThread& thread,
                                SocketUnified& socket, ExchangeReplies& replies) {
  ConnectionWatch watch(socket, request.headerHandler.rateFloor);
  for (;;) {
    if (request.stop()) watch.Stop();
    bool handlerCall = false;
    bool const done = WaitUntil(shared, std::chrono::milliseconds(kTickMilliseconds), [&] {
      handlerCall = shared.handlerCall != HeaderHandlerCall::None;
      return shared.workerDone || handlerCall;
    });
    if (handlerCall) {
      MakeHandlerCall(shared, request.headerHandler, socket.Descriptor());
      continue;
    }
    if (done) return TakeReport(request, shared, socket, watch.Closed(), watch.ClosedFor(), replies);
    if (thread.IsCompleted()) {
      // The worker reports done before it ends: one that ended without a report failed on its
      // way out, and its result is lost.
      bool const reported = WaitUntil(shared, std::chrono::milliseconds(0), [&] { return shared.workerDone; });
      if (!reported) return R::ThreadException;
      continue;
    }
    request.stop.GetProcessMessages();
    if (!watch.Tick(shared)) return R::SocketHang;
  }
}

// Runs one exchange on a worker thread and watches it.
HttpRequestResult commonHttpRequestForFamily(Request& request, ExchangeOrder const& order,
                                             SharingPtr<SocketUnified> const& socket, ExchangeReplies& replies) {
  auto worker = WorkerFor(request, order);
  SharingPtr<HttpRequestInfoShared> const shared(new HttpRequestInfoShared(socket));
  if (request.progress != nullptr && !request.progress(UTF8Ref("Looking up server"))) return R::Cancel;

  auto* const arguments = new HttpExchangeArguments{std::move(worker), shared};
  PortableThread* const thread = PortableThread::CreatePortableThread(commonHttpRequestThread, arguments);
  if (thread == nullptr) {
    delete arguments;
    ShutDownForGood(*socket);
    return R::ThreadStartup;
  }
  LeaveOnExit const leave(*shared, *thread, *socket);

  if (!WaitForStart(*shared, *thread)) {
    ShutDownForGood(*socket);
    return R::ThreadStartup3;
  }
  if (!WaitForResolution(request, *shared, *thread)) return R::Cancel;
  return WatchExchange(request, *shared, *thread, *socket, replies);
}

// A 3xx that the engine follows: the next target, TLS and port. False ends the loop with
// `result` set.
bool FollowRedirect(Request& request, ExchangeReplies const& replies, bool isConnect, std::int32_t httpStatus,
                    Target& target, bool& tls, FileLocation const& destination, HttpRequestResult& result) {
  URL location;
  try {
    // Resolving drops a port too large to read: the Location's own is looked at first.
    std::uint16_t ignored = 0;
    if (!ReadPort(URLInfo(replies.location.Ref()), ignored)) {
      result = R::Protocol;
      return false;
    }
    location = URL(replies.location.Ref()) + CurrentURL(target, tls);
  } catch (...) {
    // A Location that is no URL (bytes outside ASCII among them) leads nowhere.
    result = R::Protocol;
    return false;
  }
  URLInfo const info(location.UText());
  bool const locationHttps = info.HasScheme() && EqualIgnoringCase(info.Scheme(), UTF8Ref("https"));
  bool const locationHttp = info.HasScheme() && EqualIgnoringCase(info.Scheme(), UTF8Ref("http"));
  if (!request.headerHandler.externalSite && !tls && !isConnect && httpStatus == 301 && locationHttps) {
    ClientAuthenticationCredentials& credentials = request.auth.Credentials();
    credentials.useHttps = credentials.authenticationRequired = credentials.useClientAuthentication = true;
    tls = true;
  } else if (request.headerHandler.externalSite && !isConnect && info.HasScheme() && info.HasAuthority()) {
    if (locationHttps) {
      target.port = 443;
      tls = true;
    } else if (locationHttp) {
      target.port = 80;
      tls = false;
    }
  }
  if (!destination.Path().empty()) EmptyRedirectBody(destination);
  SetStatus(request.status, 0);
  target.host = info.HasAuthority() ? CopiedUString<UTF8>(info.UnbracketedHost()) : CopiedUString<UTF8>();
  if (!ReadPort(info, target.port)) {
    result = R::Protocol;
    return false;
  }
  try {
    target.path = RequestPathOf(info);
  } catch (...) {
    result = R::Protocol;
    return false;
  }
  if (!SendableTarget(target)) {
    result = R::BadURL;
    return false;
  }
  return true;
}

// A request to a host that is not local goes by the proxy, when there is one.
bool ProxyReaches(AuthenticationHandler& auth, Target const& target) {
  return !auth.ProxyServer().empty() && !SocketHelpers::IsLocalAddress(target.host.Ref());
}

// A TLS request that goes by the proxy goes through a tunnel of its own.
bool TunnelNeeded(AuthenticationHandler& auth, Target const& target, bool tls) {
  return tls && ProxyReaches(auth, target);
}

HttpRequestResult OpenTunnel(Request& request, Target const& target, SharingPtr<SocketUnified>& socket);

// The exchanges of one pass on one socket: challenges of the proxy, redirects and the
// other-family retry.
HttpRequestResult commonHttpRequestInternal(Request& request, enumHttpMethod method, Target target,
                                            FileLocation const& bodyFile, FileLocation const& destination,
                                            bool tls, bool isConnect, SharingPtr<SocketUnified>& socket,
                                            CopiedUString<UTF8>& authorization, std::int32_t& lastStatus) {
  AuthenticationHandler& auth = request.auth;
  CopiedUString<UTF8> proxyAuthorization;
  if (auth.BasicOffered()) proxyAuthorization = CopiedUString<UTF8>(auth.CachedProxyAuthorization());
  int redirectsLeft = 5;
  int proxyRetriesLeft = 3;
  bool first401 = true;
  bool first407 = true;
  CopiedUString<UTF8> rememberedProxyAuthorization;
  HttpRequestResult result = R::Success;
  lastStatus = 0;
  for (;;) {
    // Inside a tunnel the request reaches the destination server, never the proxy: the proxy's
    // credentials stay out of it.
    bool const viaProxy = ProxyReaches(auth, target) && (isConnect || !tls);
    CopiedUString<UTF8> const sentProxyAuthorization = viaProxy ? proxyAuthorization : CopiedUString<UTF8>();
    CopiedUString<UTF8> const sentAuthorization =
        IsFirstOrigin(request, target, tls) ? authorization : CopiedUString<UTF8>();
    ExchangeReplies replies;
    ExchangeOrder order{method, target, bodyFile, destination, tls, isConnect, false, sentAuthorization,
                        sentProxyAuthorization};
    result = commonHttpRequestForFamily(request, order, socket, replies);
    // A kept connection found closed before the request was sent is replaced by the worker; one
    // that the peer gives up while the request goes out fails before any byte of a reply, and
    // the request goes once more on a connection of its own. A request with a body goes again
    // only when it was not all sent: a server may act on one it has read, reply or not. (A
    // tunnel request has no body.)
    bool const resendable = result == R::SocketSend || (result == R::SocketReceive && method == HttpMethodGET);
    if (replies.keptConnection && !replies.replyStarted && resendable) {
      replies = ExchangeReplies();
      result = commonHttpRequestForFamily(request, order, socket, replies);
    }
    ResolveHostAddressesOrderingMode const ordering = auth.OrderingMode();
    // The other family is tried only for a server that never answered on the first, and never
    // with a body the server may have acted on. Only its success stands for the time-out: its
    // failure (no address of that family, say) would hide why the request failed.
    bool const mayRetry = !replies.replyStarted && (isConnect || method == HttpMethodGET || !replies.requestSent);
    if (result == R::SocketTimeout && mayRetry && (ordering == IPV4ThenIPV6 || ordering == IPV6ThenIPV4)) {
      socket = SocketLike(*socket);
      order.retryLastFamily = true;
      ExchangeReplies retried;
      if (commonHttpRequestForFamily(request, order, socket, retried) == R::Success) {
        result = R::Success;
        replies = retried;
      }
    }
    lastStatus = replies.httpStatus;
    if (result != R::Success) break;

    UStringRef<UTF8> const methodText = isConnect ? UTF8Ref("CONNECT") : HttpMethodText(method);
    bool again = false;
    CopiedUString<UTF8> realm;
    std::int32_t const httpStatus = replies.httpStatus;
    if (httpStatus == 401) {
      bool answered = false;
      // The server credentials belong to the host first asked, not to wherever it redirected.
      if (EqualIgnoringCase(target.host.Ref(), request.firstHost.Ref())) {
        answered = auth.GetAuthorization(methodText, replies.wwwAuthenticate.Ref(), target.path.Ref(), authorization,
                                         realm, first401, 401);
      }
      first401 = false;
      result = answered ? R::Reauthorize : R::Cancel;
      if (!answered) SetFailureDetail(request, UTF8Ref(kServerRefused));
    } else if (httpStatus == 407 && !viaProxy) {
      // A server that asks for the proxy's credentials is not the proxy.
      first407 = false;
      result = R::Cancel;
      SetFailureDetail(request, UTF8Ref(kProxyRefused));
    } else if (httpStatus == 407) {
      bool const answered = auth.GetAuthorization(methodText, replies.proxyAuthenticate.Ref(), target.path.Ref(),
                                                  proxyAuthorization, realm, first407, 407);
      first407 = false;
      if (!answered) {
        result = R::Cancel;
        SetFailureDetail(request, UTF8Ref(kProxyRefused));
      } else if (proxyAuthorization.Ref() == rememberedProxyAuthorization.Ref()) {
        result = R::Cancel;
        --proxyRetriesLeft;
        SetFailureDetail(request, UTF8Ref(kProxyRefused));
      } else if (proxyRetriesLeft <= 0) {
        result = R::Cancel;
        --proxyRetriesLeft;
        SetFailureDetail(request, UTF8Ref(kProxyRefused));
      } else {
        rememberedProxyAuthorization = proxyAuthorization;
        --proxyRetriesLeft;
        again = true;
      }
    } else if (httpStatus == 300 || httpStatus == 301 || httpStatus == 302 || httpStatus == 303 ||
               httpStatus == 307) {
      Target const before = target;
      bool const tlsBefore = tls;
      if (!FollowRedirect(request, replies, isConnect, httpStatus, target, tls, destination, result)) break;
      // A connection the reply kept open leads to the server that redirected: another server is
      // connected anew. Over TLS the session has been closed with the exchange, and a new one is
      // never begun on the same connection.
      bool const connectAnew = tlsBefore || tls != tlsBefore || before.port != target.port ||
                               !EqualIgnoringCase(before.host.Ref(), target.host.Ref());
      if (connectAnew) socket->ShutdownSocket(socket->CloseBehavior(), false);
      lastStatus = 0;
      if (redirectsLeft <= 0) {
        result = R::TooManyRedirects;
      } else {
        --redirectsLeft;
        again = true;
        // A new connection to a TLS server behind the proxy needs a tunnel of its own: a
        // handshake begun with the proxy itself would fail.
        if (!isConnect && connectAnew && TunnelNeeded(auth, target, tls)) {
          result = OpenTunnel(request, target, socket);
          again = result == R::Success;
        }
      }
    }
    if (!again) break;
  }
  if (result != R::Success || lastStatus != 200) {
    auth.ClearCachedProxyAuthorization();
  } else if (auth.BasicOffered() && !proxyAuthorization.empty()) {
    auth.SetCachedProxyAuthorization(proxyAuthorization.Ref());
  }
  return result;
}

// Sends CONNECT for `target` to the proxy on `socket`, answering the proxy's challenges. When the
// proxy does not open the tunnel its status goes to the caller.
HttpRequestResult OpenTunnel(Request& request, Target const& target, SharingPtr<SocketUnified>& socket) {
  CopiedUString<UTF8> connectAuthorization;
  std::int32_t connectStatus = 0;
  Request connectRequest{HttpMethodGET, request.auth, request.headerHandler, &connectStatus,
                         request.progress, request.stop, request.trust, request.firstHost,
                         request.firstPort, request.firstTls, request.failureDetail};
  HttpRequestResult const connect =
      commonHttpRequestInternal(connectRequest, HttpMethodGET, target, sEmptyFileLocation, sEmptyFileLocation,
                                false, true, socket, connectAuthorization, connectStatus);
  if (connect == R::Success && connectStatus == 200) return R::Success;
  SetStatus(request.status, connectStatus);
  return connect == R::SSLUnsupported ? R::SSLUnsupported : R::ProxyConnect;
}

// The passes of one request; `persistent` is the caller's socket of a persistent connection.
HttpRequestResult RunPasses(Request& request, Target const& target, bool tls, bool tunnelNeeded,
                            FileLocation const& bodyFile, FileLocation const& destination, TimeInterval timeout,
                            SharingPtr<SocketUnified> const* persistent) {
  CopiedUString<UTF8> authorization;
  CopiedUString<UTF8> previousAuthorization;
  HttpRequestResult result = R::Success;
  for (int counter = 3;; --counter) {
    SharingPtr<SocketUnified> socket = persistent != nullptr ? *persistent : FreshSocket(timeout);
    bool tunnelOpened = false;
    bool skip = false;
    if (tunnelNeeded && (result == R::Success || result == R::Reauthorize)) {
      HttpRequestResult const connect = OpenTunnel(request, target, socket);
      if (connect != R::Success) {
        result = connect;
        skip = true;
      } else {
        tunnelOpened = true;
      }
    }
    if (!skip) {
      if (tunnelOpened && authorization.Ref() != previousAuthorization.Ref())
        previousAuthorization = authorization;
      if (result == R::Success || result == R::Reauthorize) {
        std::int32_t lastStatus = 0;
        result = commonHttpRequestInternal(request, request.method, target, bodyFile, destination, tls, false, socket,
                                           authorization, lastStatus);
      }
    }
    if (persistent == nullptr) {
      ShutDownForGood(*socket);
    } else if (result == R::Reauthorize && authorization.Ref() != previousAuthorization.Ref()) {
      socket->ShutdownSocket(socket->CloseBehavior(), false);
    }
    if (counter == 0 || result != R::Reauthorize) break;
    if (authorization.Ref() == previousAuthorization.Ref()) break;
  }
  if (result == R::Reauthorize) {
    SetFailureDetail(request, UTF8Ref("authentication refused: the server did not accept the credentials (HTTP 401)"));
  }
  return result;
}

}  // namespace

void SetHttpWatchdogGrace(HttpWatchdogGrace const& grace) {
  std::lock_guard const guard(sGraceLock);
  sGrace = grace;
}

HttpWatchdogGrace GetHttpWatchdogGrace() {
  std::lock_guard const guard(sGraceLock);
  return sGrace;
}

HttpRequestResult commonHttpRequestWithProgress(enumHttpMethod method, URL const& url, AuthenticationHandler& auth,
                                                FileLocation const& bodyFile, FileLocation const& destination,
                                                HeaderHandler& headerHandler, std::int32_t* status,
                                                TimeInterval timeout, HttpProgressCallback progress,
                                                GetStopFunctor& stop, HttpTrustSettings const* trust,
                                                CopiedUString<UTF8>* failureDetail) {
  auth.SetReplyFromVerifiedRelay(false);
  if (url.UText().empty()) return R::BadURL;
  Target target;
  bool https = false;
  if (HttpRequestResult const parsed = ParseRequestURL(url, target, https); parsed != R::Success) return parsed;
  if (!SendableTarget(target)) return R::BadURL;
  bool const tls = https || auth.Credentials().useHttps;
  bool const tunnelNeeded = TunnelNeeded(auth, target, tls);
  Request request{method,      auth, headerHandler, status, progress, stop,
                  trust != nullptr ? *trust : CurrentHttpTrustSettings(), target.host, target.port, tls,
                  failureDetail};
  return RunPasses(request, target, tls, tunnelNeeded, bodyFile, destination, timeout, nullptr);
}

HttpRequestResult EstablishPersistentConnection(UStringRef<UTF8> const& host, std::uint16_t port,
                                                AuthenticationHandler& auth, HeaderHandler& headerHandler,
                                                std::int32_t* status, HttpProgressCallback progress,
                                                GetStopFunctor& stop, SharingPtr<SocketUnified> socket) {
  Target target{CopiedUString<UTF8>(host), port, CopiedUString<UTF8>(UTF8Ref("/"))};
  if (!SendableTarget(target)) return R::BadURL;
  Request request{HttpMethodGET, auth, headerHandler, status, progress, stop, CurrentHttpTrustSettings(), target.host,
                  target.port, true};
  return RunPasses(request, target, true, !auth.ProxyServer().empty(), sEmptyFileLocation, sEmptyFileLocation,
                   socket->Timeout(), &socket);
}

HttpRequestResult GetHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& destination,
                                      HeaderHandler& headerHandler, std::int32_t* status, TimeInterval timeout,
                                      HttpProgressCallback progress, GetStopFunctor& stop) {
  return commonHttpRequestWithProgress(HttpMethodGET, url, auth, sEmptyFileLocation, destination, headerHandler,
                                       status, timeout, progress, stop);
}

HttpRequestResult PostHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& bodyFile,
                                       FileLocation const& destination, HeaderHandler& headerHandler,
                                       std::int32_t* status, TimeInterval timeout, HttpProgressCallback progress,
                                       GetStopFunctor& stop) {
  return commonHttpRequestWithProgress(HttpMethodPOST, url, auth, bodyFile, destination, headerHandler, status,
                                       timeout, progress, stop);
}

HttpRequestResult PutHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& bodyFile,
                                      FileLocation const& destination, HeaderHandler& headerHandler,
                                      std::int32_t* status, TimeInterval timeout, HttpProgressCallback progress,
                                      GetStopFunctor& stop) {
  return commonHttpRequestWithProgress(HttpMethodPUT, url, auth, bodyFile, destination, headerHandler, status,
                                       timeout, progress, stop);
}

HttpRequestResult GetHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& destination,
                                      HeaderHandler& headerHandler, std::int32_t* status,
                                      HttpProgressCallback progress, HttpStopFunction stop) {
  GetStopAdapter adapter(stop);
  return GetHttpWithProgress(url, auth, destination, headerHandler, status, kDefaultTimeout, progress, adapter);
}

HttpRequestResult PostHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& bodyFile,
                                       FileLocation const& destination, HeaderHandler& headerHandler,
                                       std::int32_t* status, HttpProgressCallback progress, HttpStopFunction stop) {
  GetStopAdapter adapter(stop);
  return PostHttpWithProgress(url, auth, bodyFile, destination, headerHandler, status, kDefaultTimeout, progress,
                              adapter);
}

namespace {

HttpRequestResult Replacing(enumHttpMethod method, URL const& url, FileLocation const& bodyFile,
                            FileLocation const& destination, UStringRef<UTF8> const& headerName,
                            CopiedUString<UTF8>& value, CopiedUString<UTF8>* transientResult, std::int32_t* status,
                            UStringRef<UTF8> const& headers, TimeInterval timeout, GetStopFunctor& stop,
                            AuthenticationHandler& auth) {
  try {
    ReplaceRequestHeaderHandler handler(headers, headerName);
    HttpRequestResult const result = commonHttpRequestWithProgress(method, url, auth, bodyFile, destination, handler,
                                                                   status, timeout, nullptr, stop);
    value = handler.capturedValue;
    if (transientResult != nullptr) *transientResult = handler.transientResult;
    return result;
  } catch (...) {
    return R::ThreadException;
  }
}

}  // namespace

HttpRequestResult GetHttp(URL const& url, FileLocation const& destination, UStringRef<UTF8> const& headerName,
                          CopiedUString<UTF8>& value, std::int32_t* status, TimeInterval timeout,
                          GetStopFunctor& stop, AuthenticationHandler& auth) {
  return Replacing(HttpMethodGET, url, sEmptyFileLocation, destination, headerName, value, nullptr, status,
                   UStringRef<UTF8>(), timeout, stop, auth);
}

HttpRequestResult GetHttpWithHeaders(URL const& url, FileLocation const& destination,
                                     UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                     std::int32_t* status, UStringRef<UTF8> const& headers, TimeInterval timeout,
                                     GetStopFunctor& stop, AuthenticationHandler& auth) {
  return Replacing(HttpMethodGET, url, sEmptyFileLocation, destination, headerName, value, nullptr, status, headers,
                   timeout, stop, auth);
}

HttpRequestResult GetHttpWithHeaders(URL const& url, FileLocation const& destination,
                                     UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                     std::int32_t* status, UStringRef<UTF8> const& headers,
                                     AuthenticationHandler& auth, HttpStopFunction stop) {
  GetStopAdapter adapter(stop);
  return GetHttpWithHeaders(url, destination, headerName, value, status, headers, kDefaultTimeout, adapter, auth);
}

HttpRequestResult PostHttp(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                           UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value, std::int32_t* status,
                           TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth) {
  return Replacing(HttpMethodPOST, url, bodyFile, destination, headerName, value, nullptr, status,
                   UStringRef<UTF8>(), timeout, stop, auth);
}

HttpRequestResult PostHttp(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                           UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value, std::int32_t* status,
                           AuthenticationHandler& auth, HttpStopFunction stop) {
  GetStopAdapter adapter(stop);
  return PostHttp(url, bodyFile, destination, headerName, value, status, kDefaultTimeout, adapter, auth);
}

HttpRequestResult PostHttpWithHeaders(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                                      UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                      std::int32_t* status, UStringRef<UTF8> const& headers, TimeInterval timeout,
                                      GetStopFunctor& stop, AuthenticationHandler& auth) {
  return Replacing(HttpMethodPOST, url, bodyFile, destination, headerName, value, nullptr, status, headers, timeout,
                   stop, auth);
}

HttpRequestResult PostHttpWithHeaders(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                                      UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                      std::int32_t* status, UStringRef<UTF8> const& headers,
                                      AuthenticationHandler& auth, HttpStopFunction stop) {
  GetStopAdapter adapter(stop);
  return PostHttpWithHeaders(url, bodyFile, destination, headerName, value, status, headers, kDefaultTimeout,
                             adapter, auth);
}

HttpRequestResult PostHttpWithTransientHeaders(URL const& url, FileLocation const& bodyFile,
                                               FileLocation const& destination, UStringRef<UTF8> const& headerName,
                                               CopiedUString<UTF8>& value, CopiedUString<UTF8>& transientResult,
                                               std::int32_t* status, UStringRef<UTF8> const& headers,
                                               TimeInterval timeout, GetStopFunctor& stop,
                                               AuthenticationHandler& auth) {
  return Replacing(HttpMethodPOST, url, bodyFile, destination, headerName, value, &transientResult, status, headers,
                   timeout, stop, auth);
}

HttpRequestResult PutHttp(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                          UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value, std::int32_t* status,
                          TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth) {
  return Replacing(HttpMethodPUT, url, bodyFile, destination, headerName, value, nullptr, status,
                   UStringRef<UTF8>(), timeout, stop, auth);
}

HttpRequestResult PutHttpWithHeaders(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                                     UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                     std::int32_t* status, UStringRef<UTF8> const& headers, TimeInterval timeout,
                                     GetStopFunctor& stop, AuthenticationHandler& auth) {
  return Replacing(HttpMethodPUT, url, bodyFile, destination, headerName, value, nullptr, status, headers, timeout,
                   stop, auth);
}
