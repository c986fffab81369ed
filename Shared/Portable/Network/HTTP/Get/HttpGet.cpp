#include "Network/HTTP/Get/HttpGet.h"

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "Core/AutoPtr.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Core/Threadable.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Crypto/TLS/TLSFailures.h"
#include "Formats/MIME/Writers.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "Network/HTTP/Engine/HttpExchange.h"
#include "Network/HTTP/Get/HttpGetTLS.h"
#include "Network/HTTP/Get/HttpReplyReader.h"
#include "Strings/StringOperations.h"
#include "Network/HTTP/HttpErrors.h"
#include "Network/HTTP/RequestText.h"
#include "Network/Sockets/HostAddressResolver.h"
#include "Network/Sockets/HttpHandlerBase.h"
#include "Network/Sockets/SocketBuilder.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/WatchdogThread.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

// Set at start-up, read when a transfer starts.
std::mutex sCAFileLock;
FileLocation sCAFileLoc;

// Each job thread sets the trust of its own transfers just before it starts them.
thread_local ClientDownloadTrust tClientDownloadTrust;

constexpr std::size_t kReadSize = 4096;
constexpr std::uint32_t kRedirectBudget = 5;
constexpr SocketUnified::SocketCloseBehavior kCloseBehavior{};

FileLocation RelayCAFile() {
  std::lock_guard<std::mutex> lock(sCAFileLock);
  return sCAFileLoc;
}

// The trust in force for one transfer.
struct Trust {
  bool clientDownload = false;
  ClientDownloadTrust download;
  FileLocation relayCAFile;
};

// Where a transfer goes; redirects rewrite it.
struct Target {
  std::string host;
  std::uint16_t port = 80;
  std::string path;
  bool tls = false;
};

UStringRef<UTF8> Ref(std::string const& text) { return UTF8Ref(text); }

// The request path of a parsed URL: its path ("/" for none) and query, as they are written.
std::string RequestPath(URLInfo const& info) {
  std::string path;
  if (info.HasPath()) path.append(AsStringView(info.Path().UText()));
  if (path.empty()) path.push_back('/');
  if (info.HasQuery()) {
    path += '?';
    path += AsStringView(info.Query().UText());
  }
  return path;
}

// A control byte in the host or the path would start header lines (or a whole request) of the
// URL's making: such a target is never sent. A blank would end the request line early; in the
// path it goes out encoded, in a host it has no place.
bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

void MakeSendable(std::string& host, std::string& path) {
  for (char const c : host) {
    if (IsControlByte(c) || c == ' ') throw Http_err_BAD_URL();
  }
  std::string sendable;
  sendable.reserve(path.size());
  for (char const c : path) {
    if (IsControlByte(c)) throw Http_err_BAD_URL();
    if (c == ' ') {
      sendable += "%20";
    } else {
      sendable += c;
    }
  }
  path = std::move(sendable);
}

// The URL's port when it names one. A port above 65535 would lead to another service than the
// one named: the URL is refused. A port text that is no number leaves the default.
bool TakePort(URLInfo const& info, std::uint16_t& port) {
  if (!info.HasPort()) return true;
  std::uint32_t value = 0;
  try {
    value = info.Port();
  } catch (PortNumberTooLarge const&) {
    return false;
  } catch (DebuggableException const&) {
    return true;
  }
  if (value > 0xFFFF) return false;
  if (value > 0) port = static_cast<std::uint16_t>(value);
  return true;
}

std::string HostOf(URLInfo const& info) {
  if (!info.HasAuthority()) return std::string();
  return std::string(AsStringView(info.UnbracketedHost()));
}

// The watchdog of one exchange, stopped however the exchange ends.
class ExchangeWatchdog {
 public:
  explicit ExchangeWatchdog(SocketUnified& socket) : m_watchdog(new WatchdogThread(socket)), m_ref(m_watchdog) {
    m_ref.Run();
  }
  ExchangeWatchdog(ExchangeWatchdog const&) = delete;
  ExchangeWatchdog& operator=(ExchangeWatchdog const&) = delete;
  ~ExchangeWatchdog() { m_watchdog->StopThread(); }

  void NoteActivity() { m_watchdog->NoteActivity(); }
  bool TimedOut() const { return m_watchdog->TimedOut(); }

 private:
  WatchdogThread* m_watchdog;
  ThreadableRef m_ref;
};

// What the exchanges of one transfer share across its connections: the redirect budget, so that
// redirects alternating between a tunnel and plain requests end, and the answers to challenges,
// which a request through a fresh tunnel must still carry and which are given once per transfer
// however many tunnels it takes.
struct TransferState {
  std::uint32_t redirectsLeft = kRedirectBudget;
  CopiedUString<UTF8> authorization;
  CopiedUString<UTF8> realm401;
  bool allowBasic401 = true;
  bool bearerAnswered401 = false;
  CopiedUString<UTF8> proxyAuthorization;
  CopiedUString<UTF8> realm407;
  bool allowBasic407 = true;
  bool bearerAnswered407 = false;
  bool proxyAuthorizationTaken = false;
  // What came after the proxy's answer to CONNECT in the same read: the tunnel's first bytes.
  std::string tunnelBytes;
};

// The events of one reply, turned into the handler's calls.
class ReplyEvents : public HttpReplyReader::Events {
 public:
  explicit ReplyEvents(HttpHandlerBase& handler) : m_handler(handler) {}

  void HeadersEnded(HttpReplyReader const& reader) override {
    if (reader.Passes()) {
      m_handler.SetHttpStatus(reader.Status());
      if (reader.HasLength()) m_handler.SetContentLength(reader.ContentLength());
      std::string const& block = reader.HeaderBlock();
      auto const* begin = reinterpret_cast<unsigned char const*>(block.c_str());
      // The view covers the block's terminating NUL, as handlers expect.
      m_handler.ProcessResponseHeader(UStringRef<UTF8>(begin, begin + block.size() + 1));
      m_handler.SetHeadersProcessed();
    }
    m_handler.GetStop();
    m_sendBackChannel = m_handler.GetSendBackChannelFlag();
  }

  void BodyPiece(ConstData piece) override {
    if (!m_started) {
      m_started = true;
      m_handler.ReceiveStart();
    }
    m_handler.Receive(piece);
  }

  void CheckStop() override { m_handler.GetStop(); }

  bool Started() const { return m_started; }
  bool SendBackChannel() const { return m_sendBackChannel; }

 private:
  HttpHandlerBase& m_handler;
  bool m_started = false;
  bool m_sendBackChannel = false;
};

class GetExchanges {
 public:
  GetExchanges(Target& target, std::uint32_t& status, AuthenticationHandler& auth, HttpHandlerBase& handler,
               bool isConnect, SocketUnified& socket, Trust const& trust, bool& needNewTunnel,
               TransferState& state)
      : m_target(target),
        m_status(status),
        m_auth(auth),
        m_handler(handler),
        m_isConnect(isConnect),
        m_socket(socket),
        m_trust(trust),
        m_needNewTunnel(needNewTunnel),
        m_state(state),
        m_method(isConnect ? "CONNECT" : "GET") {
    if (!m_state.proxyAuthorizationTaken && m_auth.BasicOffered()) {
      m_state.proxyAuthorization = CopiedUString<UTF8>(m_auth.CachedProxyAuthorization());
    }
    m_state.proxyAuthorizationTaken = true;
  }

  void Run() {
    while (Exchange()) {
    }
    if (m_status >= 200 && m_status <= 299) {
      if (m_auth.BasicOffered() && !m_state.proxyAuthorization.empty()) {
        m_auth.SetCachedProxyAuthorization(m_state.proxyAuthorization.Ref());
      }
    } else {
      m_auth.ClearCachedProxyAuthorization();
    }
  }

 private:
  template <typename Failure, typename... Arguments>
  [[noreturn]] void StopThenThrow(Arguments const&... arguments) {
    m_handler.GetStop();
    throw Failure(arguments...);
  }

  // One request and its reply; true when another exchange is to follow.
  bool Exchange() {
    std::string const proxyServer(AsStringView(m_auth.ProxyServer()));
    std::uint16_t const proxyPort = m_auth.ProxyPort();
    bool const viaProxy = !proxyServer.empty() && !SocketHelpers::IsLocalAddress(Ref(m_target.host));
    // A TLS request through a proxy travels only in a tunnel: once the tunnel has been let go
    // (after a challenge, say), the caller opens a new one.
    if (m_target.tls && viaProxy && !m_isConnect && m_socket.Descriptor() == -1) {
      m_needNewTunnel = true;
      return false;
    }
    m_handler.ReportProgress(UTF8Ref("Looking up server"));

    ExchangeWatchdog watchdog(m_socket);
    OwnedSSL_CTX context;
    if (m_target.tls) context = MakeContext();

    std::string const& connectHost = viaProxy ? proxyServer : m_target.host;
    std::uint16_t const connectPort = viaProxy ? proxyPort : m_target.port;
    if (connectHost.empty()) throw Http_err_BAD_SERVERNAME();
    if (m_socket.Descriptor() == -1) Connect(connectHost, connectPort);
    watchdog.NoteActivity();

    OwnedSSL ssl;
    ClientAuthenticationCredentials credentials;
    ClientTLSSetup setup;
    if (m_target.tls) ssl = Handshake(context.Get(), credentials, setup);
    SocketReaderWriter channel;
    channel.SetTLS(ssl.Get());
    bool const tls = ssl.Get() != nullptr;

    // Inside a tunnel the request reaches the server alone: the proxy's credentials stay out.
    bool const inTunnel = m_target.tls && viaProxy && !m_isConnect;
    std::string const request = RequestText(viaProxy, inTunnel);
    m_handler.ReportProgress(UTF8Ref("Sending request"));
    m_handler.GetStop();
    if (!SendTheBytes(request.size(), channel, tls, m_socket.Descriptor(),
                      reinterpret_cast<unsigned char const*>(request.data()))) {
      StopThenThrow<Http_err_SOCKET_SEND>();
    }
    watchdog.NoteActivity();

    ReplyEvents events(m_handler);
    HttpReplyReader reader(events, m_isConnect);
    unsigned char buffer[kReadSize];
    while (!reader.Complete()) {
      // A reply that asked for arrival-time records gets them once its header block has ended.
      ssize_t const count =
          channel.Read(tls, m_socket.Descriptor(), buffer, sizeof buffer, reader.HeadersDone() && events.SendBackChannel());
      watchdog.NoteActivity();
      if (count < 0) {
        if (watchdog.TimedOut()) StopThenThrow<Http_err_SOCKET_TIMEOUT>();
        StopThenThrow<Http_err_SOCKET_RECEIVE>();
      }
      if (count == 0) {
        if (!reader.HeadersDone() && watchdog.TimedOut()) StopThenThrow<Http_err_SOCKET_TIMEOUT>();
        reader.PeerClosed();
        if (watchdog.TimedOut()) StopThenThrow<Http_err_SOCKET_TIMEOUT>();
        break;
      }
      reader.Consume(ConstData(buffer, buffer + count));
    }
    m_status = reader.Status();
    // Only a tunnel's 200 leaves bytes for the tunnel.
    if (m_isConnect) m_state.tunnelBytes = reader.TunnelBytes();

    if (reader.Passes()) {
      if (!events.Started()) m_handler.ReceiveStart();
      m_handler.ReceiveEnd();
    }
    m_handler.GetStop();
    ssl = OwnedSSL();
    context = OwnedSSL_CTX();
    if (!reader.ProxyKeepAlive() && m_status != 200) m_socket.ShutdownSocket(kCloseBehavior, false);

    if (m_status == 401) return Answer(reader.WwwAuthenticate(), m_state.authorization, m_state.realm401,
                                       m_state.allowBasic401, m_state.bearerAnswered401, 401);
    // A proxy challenge from the far end of a tunnel, or from a server reached directly, is no
    // proxy's: it gets no proxy credentials.
    if (m_status == 407 && (inTunnel || !viaProxy)) throw Http_err_AuthenticationFailed();
    if (m_status == 407) return Answer(reader.ProxyAuthenticate(), m_state.proxyAuthorization, m_state.realm407,
                                       m_state.allowBasic407, m_state.bearerAnswered407, 407);
    if (HttpReplyReader::IsRedirect(m_status)) return Redirect(reader.Location(), proxyServer, viaProxy);
    return false;
  }

  OwnedSSL_CTX MakeContext() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OwnedSSL_CTX context;
    try {
      context = OwnedSSL_CTX(CreateSSLContext(TLS_client_method()));
    } catch (DebuggableException const&) {
      throw Http_err_SSL(UTF8Ref("SSL failed to set context"));
    }
    SSL_CTX_set_min_proto_version(context.Get(), m_auth.RequireTls13() ? TLS1_3_VERSION : TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context.Get(), TLSCipherList::cBroaderCiphersCString);
    SSL_CTX_set_ciphersuites(context.Get(), TLSCipherList::cAllTLS13CiphersCString);
    // A reply without a length ends when the peer closes, with or without a TLS close.
    SSL_CTX_set_options(context.Get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    ERR_clear_error();
    return context;
  }

  void Connect(std::string const& host, std::uint16_t port) {
    HostAddressResolver resolver(Ref(host), port, m_auth.OrderingMode(), SocketHelpers::IsCombinedIPV6AndIPV4Stack(),
                                 0, IPPROTO_TCP, SOCK_STREAM);
    bool tried = false;
    for (;;) {
      SocketIPAddressList* list = nullptr;
      int const family = resolver.GetAddressesForIPAddressFamily(list, true);
      if (family == 0) {
        if (tried) StopThenThrow<Http_err_SOCKET_CONNECT>();
        StopThenThrow<Http_err_BAD_SERVERNAME>();
      }
      if ((family != AF_INET && family != AF_INET6) || list == nullptr || list->FirstNode() == nullptr) continue;
      m_handler.ReportProgress(UTF8Ref("Connecting to server"));
      m_handler.GetStop();
      SocketIPAddressNode const& node = *list->FirstNode();
      tried = true;
      if (m_socket.ReopenSocketWithNewFamily(node.Family()) && m_socket.ConnectSocket(node)) return;
    }
  }

  OwnedSSL Handshake(SSL_CTX* context, ClientAuthenticationCredentials& credentials, ClientTLSSetup& setup) {
    if (!m_trust.clientDownload) credentials = m_auth.Credentials();
    HttpTrustSettings trust;
    trust.tunnelCertificateFile = m_trust.relayCAFile;
    trust.caCertPath = m_trust.download.caBundle;
    trust.allowUntrustedSites = m_trust.download.allowUntrustedSites;
    try {
      ConfigureClientTLSContext(context, credentials, trust, m_trust.clientDownload, m_isConnect, setup);
    } catch (DebuggableException const&) {
      StopThenThrow<Http_err_SSL>(UTF8Ref("SSL failed to set the client identity"));
    }
    if (setup.clientAuthenticationMode) {
      credentials.relayCertificateAccepted = false;
      SSL_CTX_set_verify(context, SSL_VERIFY_PEER, HttpGetTLS::verify_clientauth_callback);
    }
    OwnedSSL ssl;
    try {
      ssl = CreateSSL(context);
    } catch (DebuggableException const&) {
      StopThenThrow<Http_err_SSL>(UTF8Ref("SSL failed to initialize internal structure"));
    }
    try {
      PrepareClientConnection(ssl.Get(), credentials, setup, m_trust.clientDownload, Ref(m_target.host));
    } catch (DebuggableException const&) {
      StopThenThrow<Http_err_SSL>(UTF8Ref("SSL failed to set SNI"));
    }
    try {
      std::string const early = std::move(m_state.tunnelBytes);
      m_state.tunnelBytes.clear();
      SSLSetFD(ssl.Get(), m_socket.Descriptor(), reinterpret_cast<unsigned char const*>(early.data()), early.size());
    } catch (DebuggableException const&) {
      StopThenThrow<Http_err_SSL>(UTF8Ref("SSL failed to initialize internal structure"));
    }
    int const result = SSL_connect(ssl.Get());
    if (result <= 0) {
      long const code = SSL_get_error(ssl.Get(), result);
      StopThenThrow<Http_err_SSL>(code, UTF8Ref("SSL failed to complete the handshake"));
    }
    return ssl;
  }

  std::string RequestText(bool viaProxy, bool inTunnel) {
    std::string header;
    StringAppender appender;
    LineFlattener flattener;
    MessageWriter writer;
    writer(flattener(LineFlattener::crlf, appender(header)));
    writer.Start(0);
    AutoUString<UTF8> const line = prepareRequestCommandWithReceiver(
        false, Ref(m_target.host), m_target.port, Ref(m_target.path), m_target.tls, viaProxy || m_isConnect,
        m_isConnect,
        m_state.authorization.Ref(), viaProxy && !inTunnel ? m_state.proxyAuthorization.Ref() : UStringRef<UTF8>(), 0,
        writer);
    m_handler.ProcessRequestHeader(writer);
    writer.StartBody(0);
    writer.ReceiveEnd(0);
    std::string request(AsStringView(line.Ref()));
    request += header;
    return request;
  }

  bool Answer(std::string const& challenges, CopiedUString<UTF8>& value, CopiedUString<UTF8>& realm,
              bool& allowBasic, bool& bearerAnswered, std::int32_t code) {
    // Challenges arrive in the local code page.
    AutoUString<UTF8> const text =
        MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(challenges.data(), challenges.data() + challenges.size()));
    if (!m_auth.GetAuthorization(UTF8Ref(m_method), text.Ref(), Ref(m_target.path), value, realm, allowBasic, code)) {
      throw Http_err_AuthenticationFailed();
    }
    allowBasic = false;
    // A token the server refused once is refused again: answer it once per call, like Basic.
    if (EqualIgnoringCase(m_auth.ChosenScheme(), UTF8Ref("bearer"))) {
      if (bearerAnswered) throw Http_err_AuthenticationFailed();
      bearerAnswered = true;
    }
    return true;
  }

  bool Redirect(std::string const& location, std::string const& proxyServer, bool viaProxy) {
    if (location.empty() || m_state.redirectsLeft == 0) throw Http_err_URL_REDIRECTION();
    --m_state.redirectsLeft;
    Target const before = m_target;
    try {
      // Resolving drops a port too large to read: the Location's own is looked at first.
      std::uint16_t ignored = 0;
      if (!TakePort(URLInfo(UTF8Ref(location)), ignored)) throw Http_err_BAD_URL();
      // A relative location is taken against the URL that was asked for.
      URL resolved{UTF8Ref(location)};
      resolved += URL(UTF8Ref(BaseURL()));
      URLInfo const info(resolved.UText());
      if (info.HasScheme()) {
        if (EqualIgnoringCase(info.Scheme(), UTF8Ref("http"))) {
          m_target.tls = false;
          m_target.port = 80;
        } else if (EqualIgnoringCase(info.Scheme(), UTF8Ref("https"))) {
          m_target.tls = true;
          m_target.port = 443;
        }
      }
      m_target.host = HostOf(info);
      if (!TakePort(info, m_target.port)) throw Http_err_BAD_URL();
      m_target.path = RequestPath(info);
    } catch (Http_err_BAD_URL const&) {
      throw;
    } catch (DebuggableException const&) {
      throw Http_err_URL_REDIRECTION();
    }
    // Refused before anything goes to the new target.
    MakeSendable(m_target.host, m_target.path);
    // A connection kept to another server, or a tunnel to one, must not carry the next request;
    // only a plain proxy connection serves any host.
    bool const plainProxy = viaProxy && !before.tls && !m_target.tls;
    bool const otherServer =
        before.host != m_target.host || before.port != m_target.port || before.tls != m_target.tls;
    if (!plainProxy && otherServer) m_socket.ShutdownSocket(kCloseBehavior, false);
    // The answer to a server's challenge is that server's alone: another host, port or scheme
    // never receives it (over plain http it would travel in the clear).
    if (otherServer) {
      m_state.authorization = CopiedUString<UTF8>();
      m_state.realm401 = CopiedUString<UTF8>();
    }
    if (m_target.tls && !proxyServer.empty()) {
      m_needNewTunnel = true;
      return false;
    }
    return true;
  }

  std::string BaseURL() const {
    std::string url = m_target.tls ? "https://" : "http://";
    bool const bracket = m_target.host.find(':') != std::string::npos;
    if (bracket) url += '[';
    url += m_target.host;
    if (bracket) url += ']';
    url += ':';
    url += std::to_string(m_target.port);
    url += m_target.path;
    return url;
  }

  Target& m_target;
  std::uint32_t& m_status;
  AuthenticationHandler& m_auth;
  HttpHandlerBase& m_handler;
  bool const m_isConnect;
  SocketUnified& m_socket;
  Trust const& m_trust;
  bool& m_needNewTunnel;
  TransferState& m_state;
  std::string const m_method;
};

void GetHttpInternal(Target& target, std::uint32_t& status, AuthenticationHandler& auth, HttpHandlerBase& handler,
                     bool isConnect, SocketUnified& socket, Trust const& trust, bool& needNewTunnel,
                     TransferState& state) {
  GetExchanges(target, status, auth, handler, isConnect, socket, trust, needNewTunnel, state).Run();
}

// Shuts the pass's socket down however the pass ends.
struct SocketShutdown {
  SocketUnified& socket;
  ~SocketShutdown() { socket.ShutdownSocket(kCloseBehavior, false); }
};

void RunTransfer(HttpHandlerBase& handler, AuthenticationHandler& auth, TimeInterval const& timeout,
                 Trust const& trust) {
  std::string const url(AsStringView(handler.GetURL()));
  Target target;
  try {
    URLInfo const info(Ref(url));
    if (!info.HasScheme()) throw Http_err_PROTOCOL();
    if (EqualIgnoringCase(info.Scheme(), UTF8Ref("https"))) {
      target.tls = true;
      target.port = 443;
    } else if (!EqualIgnoringCase(info.Scheme(), UTF8Ref("http"))) {
      throw Http_err_PROTOCOL();
    }
    target.host = HostOf(info);
    if (!TakePort(info, target.port)) throw Http_err_BAD_URL();
    AutoUString<UTF8> const encoded = PercentEncodeURL(URL(Ref(url)));
    target.path = RequestPath(URLInfo(encoded.Ref()));
  } catch (Http_err_PROTOCOL const&) {
    throw;
  } catch (DebuggableException const&) {
    throw Http_err_BAD_URL();
  }
  MakeSendable(target.host, target.path);
  if (auth.Credentials().useHttps && !trust.clientDownload) target.tls = true;

  bool needNewTunnel = false;
  TransferState state;
  do {
    AutoPtr<SocketUnified> const socket =
        SocketBuilder().IPv4().Timeout(timeout).Stream().UseCombinedStack(true).CloseBehavior(kCloseBehavior).Finish();
    SocketShutdown const shutdown{*socket};
    needNewTunnel = false;
    state.tunnelBytes.clear();
    std::uint32_t status = 0;
    if (target.tls && !auth.ProxyServer().empty() && auth.ProxyServer()[0] != 0) {
      bool noTls = false;
      Target tunnel = target;
      tunnel.tls = noTls;
      bool tunnelNeedsTunnel = false;
      // The tunnel request shares the redirect budget but never carries the server's credentials.
      TransferState tunnelState;
      tunnelState.redirectsLeft = state.redirectsLeft;
      try {
        GetHttpInternal(tunnel, status, auth, handler, true, *socket, trust, tunnelNeedsTunnel, tunnelState);
      } catch (...) {
        throw Http_err_PROXY_CONNECT();
      }
      if (status != 200) throw Http_err_PROXY_CONNECT();
      state.redirectsLeft = tunnelState.redirectsLeft;
      state.tunnelBytes = std::move(tunnelState.tunnelBytes);
    }
    status = 0;
    GetHttpInternal(target, status, auth, handler, false, *socket, trust, needNewTunnel, state);
  } while (needNewTunnel);
}

}  // namespace

void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& auth, TimeInterval const& timeout,
             bool clientDownloadTrust) {
  Trust trust;
  trust.clientDownload = clientDownloadTrust;
  trust.download = tClientDownloadTrust;
  trust.relayCAFile = RelayCAFile();
  RunTransfer(handler, auth, timeout, trust);
}

void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& auth, TimeInterval const& timeout,
             ClientDownloadTrust const& downloadTrust) {
  Trust trust;
  trust.clientDownload = true;
  trust.download = downloadTrust;
  RunTransfer(handler, auth, timeout, trust);
}

void HttpOverrideHttps(FileLocation const& caFile) {
  std::lock_guard<std::mutex> lock(sCAFileLock);
  sCAFileLoc = caFile;
}

void SetClientDownloadHttpsConf(FileLocation const& caBundle, bool allowUntrustedSites) {
  tClientDownloadTrust.caBundle = caBundle;
  tClientDownloadTrust.allowUntrustedSites = allowUntrustedSites;
}
