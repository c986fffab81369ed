/*
 * Carries one accepted connection through its life: optional TLS detection and handshake, reading
 * a request head, routing and checking it, answering, then waiting for the next request or
 * closing. Control runs Run, DoRead, HeadRead, HandleRequest, a handler, DoResponseSent, and from
 * there either DoReadNextRequest or Close. Each pending operation holds a shared pointer to the
 * session, so the session lives as long as something is under way. Handlers answer through the
 * send, stream and file methods, which share m_output, m_responseStatus and m_responseFields, so
 * one response must finish before another starts.
 */
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string_view>

#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/detect_ssl.hpp>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Logging/LogPort.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Universe/HTTP/FileServing/FileRequest.h"
#include "Universe/HTTP/Metrics/Metrics.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/HttpErrors.h"
#include "Universe/HTTP/ZnHttp/Server/HttpConnectionLog.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"

namespace zn {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

// The view owns nothing: it is good only while the text behind the reference stays alive and
// unchanged.
std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

// A TLS peer that drops the connection without its closing message shows up as stream_truncated.
// Both forms count as an ordinary end, so callers neither log nor answer them.
bool IsEndOfStream(boost::system::error_code const& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

// An absent field reads as the empty text, so it never matches a non-empty value. The whole first
// value is compared, without regard to case.
bool FirstValueIs(HTTPHeaders const& fields, HTTPHeaders::StaticHttpFieldName const& name, std::string_view value) {
  std::string_view const first = View(fields.ValueOrEmpty(name));
  return Ascii::EqualIgnoringCase(ConstData(first), ConstData(value));
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// After these answers the connection closes: what follows a head that could not be read, or one
// too large, is no request boundary one can trust (bytes after it must never be read as a request
// of their own), and a request refused for its credential gets no further turn on its slot.
bool ClosesConnection(HTTP::StatusCode status) { return status == 400 || status == 403 || status == 413 || status == 501; }

// A request whose body the server did not read: the bytes after the head are its body, not the
// next request.
bool MayHaveBody(HttpRequest const& request) {
  // Any Transfer-Encoding counts as a body. For Content-Length only an absent field or exactly "0"
  // means none; a form like "00" counts as a body, which merely costs the connection its reuse.
  if (request.headers.contains(HTTPHeaders::TransferEncoding)) return true;
  std::string_view const length = View(request.headers.ValueOrEmpty(HTTPHeaders::ContentLength));
  return !length.empty() && length != "0";
}

// Appends pieces of a head to a fixed room and remembers whether one did not fit.
class HeadWriter {
 public:
  // The room belongs to the caller and must outlive the writer. m_used never passes m_size, so the
  // subtraction in Put cannot wrap.
  HeadWriter(unsigned char* room, std::size_t size) : m_room(room), m_size(size) {}
  void Put(std::string_view text) {
    // An empty text may be a view of nothing, with no bytes to copy from.
    if (text.empty()) return;
    if (text.size() > m_size - m_used) {
      // Once cleared, the flag stays cleared. A later, shorter piece may still be copied in, so
      // the bytes are meaningful only if Fits() holds at the very end.
      m_fits = false;
      return;
    }
    std::memcpy(m_room + m_used, text.data(), text.size());
    m_used += text.size();
  }
  void Put(UStringRef<UTF8> const& text) { Put(View(text)); }
  void PutNumber(unsigned value) {
    // An unsigned of 32 bits has at most 10 digits, so to_chars cannot run out of room here and
    // its error is not looked at.
    char digits[16];
    auto const made = std::to_chars(digits, digits + sizeof digits, value);
    Put(std::string_view(digits, std::size_t(made.ptr - digits)));
  }
  bool Fits() const { return m_fits; }
  std::size_t Used() const { return m_used; }

 private:
  unsigned char* m_room;
  std::size_t m_size;
  std::size_t m_used = 0;
  bool m_fits = true;
};

// The Date of the heads this thread writes: one text a second.
std::string_view CurrentHttpDate() {
  // One object per thread needs no lock, and the returned view points into it rather than into a
  // local that ends with the call.
  thread_local CGIUtility::HttpDateText date;
  return date.Of(std::time(nullptr));
}

}  // namespace

asio::mutable_buffer ElasticOutputBuffer::prepare(std::size_t n) {
  // Held bytes lie between m_begin and m_end. They are moved to the front only when the tail is
  // too short: with 1024 bytes of capacity and 300 to 1000 held, a request for 100 finds 24 free,
  // moves the 700 bytes down and then has 324. The move makes earlier views from data() or
  // prepare() stale, so it must not happen while a write is using them.
  if (n > Capacity() - m_end && m_begin > 0) {
    std::memmove(Base(), Base() + m_begin, m_end - m_begin);
    m_end -= m_begin;
    m_begin = 0;
  }
  if (n > Capacity() - m_end) throw std::length_error("The text does not fit in the connection's output buffer");
  return {Base() + m_end, n};
}

void ElasticOutputBuffer::consume(std::size_t n) {
  // Consuming more than is held is cut to what is held. An emptied buffer goes back to position
  // zero, so the next prepare has the whole capacity without a move.
  m_begin += std::min(n, m_end - m_begin);
  if (m_begin == m_end) m_begin = m_end = 0;
}

void ElasticOutputBuffer::Reset() {
  clear();
  // A pooled buffer is kept only for the response that asked for it; giving it up here keeps idle
  // connections from holding one.
  m_pooled.Dispose();
}

void ElasticOutputBuffer::ReserveHint(std::uint64_t length, HttpServer* server) {
  // Does nothing for a length that the ordinary buffer size covers, or when a pooled buffer is
  // already held. Otherwise the held text is dropped by the clear below, so this has to be called
  // before a head is written.
  if (server == nullptr || length <= kOutputBufferSize || m_pooled) return;
  m_pooled = server->AcquirePooledBuffer();
  clear();
}

bool IsLoopback(asio::ip::address const& address) {
  if (address.is_v4()) {
    auto const v4 = address.to_v4();
    return v4.is_loopback() || v4.is_unspecified();
  }
  auto const v6 = address.to_v6();
  if (v6.is_loopback() || v6.is_unspecified()) return true;
  return v6.is_v4_mapped() && asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
}

void HttpSessionService::cancel() {
  // A member's cancel may end other members' operations, never unlink them here: completions
  // run later, on this thread.
  for (auto* member : std::vector<HttpSessionServiceMember*>(m_members.begin(), m_members.end())) member->cancel();
}

bool FillBufferFromHttpResponse(OutputBuffer& buffer, HTTP::StatusCode status, HTTPHeaders const& fields,
                                bool keepAlive, bool secure) {
  // Written straight into the buffer's free room; a head that does not fit leaves the buffer's
  // text as it was.
  std::size_t const free = buffer.max_size() - buffer.size();
  // Asking for exactly the free room cannot exceed the capacity; any held text may be moved to the
  // front to make that room one piece.
  auto const room = buffer.prepare(free);
  HeadWriter head(static_cast<unsigned char*>(room.data()), free);
  // The date is HTTP's own form, "Sun, 06 Nov 1994 08:49:37 GMT" (RFC 9110), not the
  // "+0000" text of the agent's other dates: a deliberate departure, since HTTP clients and
  // caches parse only that form.
  head.Put("HTTP/1.1 ");
  head.PutNumber(static_cast<unsigned>(status));
  head.Put(" ");
  head.Put(ReasonPhrase(status));
  head.Put("\r\nDate: ");
  head.Put(CurrentHttpDate());
  head.Put("\r\n");
  if (!keepAlive) head.Put("Connection: close\r\n");
  head.Put("Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n");
  if (secure) {
    struct SecureField {
      HTTPHeaders::StaticHttpFieldName const& name;
      std::string_view line;
    };
    // These are defaults: a field the response already carries is left as the response has it, so
    // the same name is not sent twice with different values.
    static SecureField const kSecure[] = {{HTTPHeaders::XContentTypeOptions, "X-Content-Type-Options: nosniff\r\n"},
                                          {HTTPHeaders::XFrameOptions, "X-Frame-Options: SAMEORIGIN\r\n"},
                                          {HTTPHeaders::Pragma, "Pragma: no-cache\r\n"},
                                          {HTTPHeaders::CacheControl, "Cache-Control: no-cache\r\n"},
                                          {HTTPHeaders::Expires, "Expires: 0\r\n"}};
    for (auto const& field : kSecure) {
      if (!fields.contains(field.name)) head.Put(field.line);
    }
    head.Put("X-XSS-Protection: 1; mode=block\r\n");
  }
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    head.Put(it.Name());
    head.Put(": ");
    head.Put(it.Value());
    head.Put("\r\n");
  }
  head.Put("\r\n");
  if (!head.Fits()) return false;
  buffer.commit(head.Used());
  return true;
}

// Takes the version from the last word of the agent text. "Relay (compatible; Zelnor 10.0.7)"
// loses the closing bracket, then everything up to the last space, leaving "10.0.7". An agent with
// neither product word gives the default WinVersion, which HandleRequest reads as some other kind
// of client.
WinVersion ZelnorVersionOf(UStringRef<UTF8> const& userAgent) {
  std::string_view value = View(userAgent);
  if (value.empty() || (value.find("Zelnor") == std::string_view::npos &&
                        value.find("ZLNRelay") == std::string_view::npos)) {
    return WinVersion();
  }
  if (value.back() == ')') value.remove_suffix(1);
  std::size_t const space = value.rfind(' ');
  if (space != std::string_view::npos) value.remove_prefix(space + 1);
  return WinVersionFromString(ConstData(value));
}

IPAddressUnified MakeIpAddress(asio::ip::address const& address) {
  if (address.is_v4()) {
    auto const bytes = address.to_v4().to_bytes();
    return IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  auto const v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    auto const bytes = asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes();
    return IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  IPAddressUnified::Bytes bytes{};
  auto const raw = v6.to_bytes();
  std::copy(raw.begin(), raw.end(), bytes.begin());
  // A link-local address is only unique on its own interface, so the numeric scope id goes along
  // as the zone.
  if (v6.is_link_local()) {
    std::string const zone = std::to_string(v6.scope_id());
    return IPAddressUnified::IPv6(bytes, ConstData(std::string_view(zone)));
  }
  return IPAddressUnified::IPv6(bytes);
}

// The text serves as the log prefix and also as the throttle group name for "ipaddress", so a
// mapped IPv4 address must come out the same as the plain one.
std::string RemoteAddressText(asio::ip::address const& address) {
  if (address.is_unspecified()) return "local(ipc)";
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

// ---------------------------------------------------------------------------------------------

HttpServerSession::ConnectionSlotGuard::ConnectionSlotGuard(HttpServer& server)
    : m_presence(server.SessionPresence()) {}

// Gives back the slot, the share and the throttle group membership. A null ending leaves out the
// group, which only a session knows about.
void HttpServerSession::ConnectionSlotGuard::Release(HttpServerSession* ending) {
  // The listener took the slot when it accepted the connection (so that its next accept
  // already sees it); the session gives it back once.
  if (!std::exchange(m_held, false)) return;
  // The shared lock covers both the test of the server pointer and the calls made through it, so a
  // holder of the exclusive lock cannot change the pointer in between. With no server left there
  // are no counts to correct, and LeaveThrottleGroup must not run because it goes through
  // m_server.
  std::shared_lock const lock(m_presence->mutex);
  if (m_presence->server == nullptr) return;
  if (ending != nullptr) ending->LeaveThrottleGroup();
  if (share != ConnectionShares::kNone) m_presence->server->Shares().Remove(share);
  m_presence->server->TrackSessionEnded();
}

// The executor is taken from stream before stream is moved into m_stream, and the address members
// read m_stream after that. Members initialise in the order the class declares them, not the order
// written here, so reordering the declarations can break this.
HttpServerSession::HttpServerSession(AnyStream stream, std::shared_ptr<asio::ssl::context> tls, HttpServer& server,
                                     HTTPServerConfiguration const& configuration)
    : HttpSessionServiceMember(asio::query(stream.get_executor(), asio::execution::context)),
      m_executor(stream.get_executor()),
      m_stream(std::move(stream)),
      m_tls(std::move(tls)),
      m_remoteText(RemoteAddressText(m_stream.PeerEndpoint().address())),
      m_server(&server),
      m_configuration(configuration),
      m_secureHeaders(configuration.UseSecureHeaders),
      m_requestStart(Clock::now()),
      m_loopback(IsLoopback(m_stream.PeerEndpoint().address())),
      m_slot(server) {}

HttpServerSession::~HttpServerSession() {
  // Done in the destructor's body, while the members that LeaveThrottleGroup reads still exist.
  m_slot.Release(this);
}

void HttpServerSession::Log(char const* level, char const* section, std::string const& message) const {
  if (IsLogged(level)) LogPortStream(level) << m_remoteText << ": (" << section << ") " << message;
}

// Needs a session already owned by a shared_ptr, because of shared_from_this; it cannot be called
// from the constructor.
void HttpServerSession::AttachShare(ConnectionShares::Id share) {
  m_share = share;
  m_slot.share = share;
  if (share == ConnectionShares::kNone) return;
  // A weak pointer lets the table of shares keep the callback without keeping the session alive.
  // The callback only posts, so the eviction itself runs on the session's executor whatever thread
  // asks for it.
  std::weak_ptr<HttpServerSession> const weak = shared_from_this();
  m_server->Shares().Attach(share, [weak, executor = m_executor] {
    asio::post(executor, [weak] {
      if (auto const self = weak.lock()) self->Evict();
    });
  });
}

void HttpServerSession::Evict() {
  Log("debug", "shares", "Closed while waiting for a request without a credential: another connection needs the slot.");
  cancel();
  // Closed at once, with no goodbye to wait for: the slot is wanted now.
  m_closing = true;
  boost::system::error_code ignored;
  m_stream.close(ignored);
}

// Shortens a wait for a connection that has not yet proven itself. With a normal wait of 120 s and
// a bound of 10 s, an unproven connection gets 10 s and a proven one 120 s; a bound of zero or
// less switches the shortening off.
std::chrono::nanoseconds HttpServerSession::HeadWait(std::chrono::nanoseconds normal) const {
  auto const bound = std::chrono::duration_cast<std::chrono::nanoseconds>(m_configuration.UnprovenTimeOut);
  if (m_proven || bound.count() <= 0) return normal;
  return std::min(normal, bound);
}

void HttpServerSession::Run(bool tlsAllowed) {
  // Until a request proves the connection, a silent peer holds its slot only briefly (the
  // handshake included).
  m_stream.SetReadTimeOut(HeadWait(std::chrono::duration_cast<std::chrono::nanoseconds>(m_configuration.ReadTimeOut)));
  if (tlsAllowed && m_tls) {
    if (m_configuration.DetectTls) {
      // Detection has to read the first bytes to judge them, and they stay in m_readBuffer. Either
      // path takes them from there: the handshake as its first input, a plain request as the start
      // of its head.
      boost::beast::async_detect_ssl(m_stream, m_readBuffer,
                                     [self = shared_from_this()](boost::system::error_code ec, bool tls) {
                                       if (ec) return self->Close();
                                       if (tls) return self->DoHandshake();
                                       self->DoRead();
                                     });
      return;
    }
    return DoHandshake();
  }
  DoRead();
}

void HttpServerSession::DoHandshake() {
  boost::system::error_code ec;
  m_stream.encrypt(m_tls, ec);
  if (ec) return Log("critical", "handshake", ec.message());
  auto const buffered = m_readBuffer.data();
  // Bytes that detection already read are handed to the handshake, since they will not come from
  // the socket again. Only the part the handshake reports as used is consumed afterwards; the rest
  // stays in the buffer.
  m_stream.async_handshake(asio::const_buffer(buffered.data(), buffered.size()),
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t used) {
                             if (ec) {
                               // A failed handshake ends here with no answer and no further
                               // operation, which drops this handler's hold on the session.
                               if (!self->m_stream.is_open() || IsEndOfStream(ec)) return;
                               return self->Log("critical", "handshake", ec.message());
                             }
                             self->m_readBuffer.consume(std::min(used, self->m_readBuffer.size()));
                             self->DoRead();
                           });
}

// Starts reading one head. justRead is true only when the caller has just received bytes itself;
// consumed carries the parser's progress from that first attempt into AsyncReadHeader.
void HttpServerSession::DoRead(bool justRead) {
  auto const wait = HeadWait(std::chrono::duration_cast<std::chrono::nanoseconds>(m_configuration.ReadTimeOut));
  std::size_t consumed = 0;
  if (justRead) {
    // Called from the read that brought the bytes: a head they hold whole is answered now,
    // without a turn of the loop. Bytes left from an earlier request (a pipeline) go through
    // the operation instead, so that a run of them never nests answers on the stack.
    HttpRequestParseError const result = ParseBufferedHead(m_readBuffer, m_request, consumed);
    if (result != HttpRequestParseError::incomplete) return HeadRead(make_error_code(result), wait);
  }
  // The whole head within the wait: every read of it ends by then, however the bytes trickle.
  m_stream.SetReadLimit(Clock::now() + std::chrono::duration_cast<Clock::duration>(wait));
  AsyncReadHeader(
      m_stream, m_readBuffer, m_request,
      [self = shared_from_this(), wait](boost::system::error_code ec) {
        // The limit belongs to the head alone. It is lifted before HeadRead, or reads of the body
        // would still end at the head's deadline.
        self->m_stream.SetReadLimit(Clock::time_point::max());
        self->HeadRead(ec, wait);
      },
      consumed);
}

// Receives the outcome of every head, whether parsed at once or after waiting. wait is the time
// that was really allowed, used for the log text.
void HttpServerSession::HeadRead(boost::system::error_code ec, std::chrono::nanoseconds wait) {
  if (!ec) {
    // Reuse is decided here, once per request: only a GET without a body and without "Connection:
    // close" may keep the connection. The status of the answer can still overrule it in
    // KeepsConnection.
    m_requestKeepsAlive = m_configuration.UseKeepAlive && m_request.method == HTTPMethod::GET &&
                          !FirstValueIs(m_request.headers, HTTPHeaders::Connection, "close") && !MayHaveBody(m_request);
    // A request is now being served, so the share no longer counts as idle.
    m_server->Shares().SetIdle(m_share, false);
    // The body, if any, is read under the read time-out.
    m_stream.SetReadTimeOut(std::chrono::duration_cast<std::chrono::nanoseconds>(m_configuration.ReadTimeOut));
    return HandleRequest();
  }
  if (IsEndOfStream(ec)) return Close();
  // A time-out and a cancel both arrive as operation_aborted; m_cancelled tells them apart, and
  // only the time-out is logged as one.
  if (ec == asio::error::operation_aborted) {
    if (m_cancelled) return Close();
    Log("debug", "AsyncReadRequestHeader",
        "Did not received any bytes from peer for more than " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + "s. Closing.");
    return Close();
  }
  // Set before any answer is sent, because KeepsConnection reads it both for the head's
  // "Connection: close" and for the decision to close after sending.
  m_parseFailed = true;
  if (ec == HttpRequestParseError::unsupported) return SendResponse(ErrorHTTPResponse(501));
  if (ec == HttpRequestParseError::syntax) return SendResponse(ErrorHTTPResponse(400));
  if (ec == HttpRequestParseError::header_limit_reached) return SendResponse(ErrorHTTPResponse(413));
  if (m_stream.is_open()) Log("critical", "AsyncReadRequestHeader", ec.message());
  Close();
}

WinVersion HttpServerSession::RequestZelnorVersion() const {
  return ZelnorVersionOf(m_request.headers.ValueOrEmpty(HTTPHeaders::UserAgent));
}

// Takes a parsed head to its handler. Every early return sends an answer through SendResponse, so
// each path still ends in DoResponseSent. The order matters: the route has to be known before
// ValidateRequest can judge the request against the handler.
void HttpServerSession::HandleRequest() {
  m_server->Metrics().handledRequests.Increment();
  if (!m_request.parsedTarget.HasPath()) return SendResponse(ErrorHTTPResponse(400));
  LogHTTPConnection(m_configuration, m_request.method, m_request.parsedTarget, m_remoteText);
  if (IsLogged("debug")) LogPortStream("debug") << View(m_request.target.UText()) << " - " << m_remoteText;
  HttpRequestHandler* const handler = m_server->Router().Lookup(m_request);
  if (handler == nullptr) return SendResponse(JsonErrorHttpResponse(501));
  std::string const route = handler->MetricRoute(m_request.parsedTarget);
  // A handler with an empty route is not measured: m_metricLabels stays empty, and DoResponseSent
  // checks for that.
  if (!route.empty()) {
    // The labels of the last method and route are kept: a connection mostly asks one route.
    if (m_labelBase.empty() || route != m_labelRoute || m_request.method != m_labelMethod) {
      m_labelBase = MakeLabel("method", HTTPMethodWord(m_request.method)) + "," + MakeLabel("route", route);
      m_labelRoute = route;
      m_labelMethod = m_request.method;
    }
    m_metricLabels = m_labelBase;
    if (m_request.headers.contains(HTTPHeaders::ContentType)) {
      m_metricLabels += "," + MakeLabel("contentType", View(m_request.headers.ValueOrEmpty(HTTPHeaders::ContentType)));
    }
    // The metric pointers belong to the labels in m_metricsOf. While the labels stay the same from
    // request to request the pointers are reused and the lookup is saved; a change clears both, so
    // no value lands under the previous labels.
    if (m_metricLabels != m_metricsOf) {
      m_metricsOf = m_metricLabels;
      m_parsingMetric = nullptr;
      m_handlerMetric = nullptr;
    }
    if (m_parsingMetric == nullptr) m_parsingMetric = &m_server->SessionAcceptTimeMetric(m_metricLabels);
    m_parsingMetric->Observe(Seconds(Clock::now() - m_requestStart));
  }
  boost::system::error_code result;
  m_server->ValidateRequest(m_stream, *handler, result);
  if (result == RequestValidationError::not_https) {
    WinVersion const version = RequestZelnorVersion();
    // A client that is not a Zelnor agent, or one from 10.0.7.0.4 on, is redirected. An older
    // agent, say 10.0.7.0.3, gets the certificate error instead and with it the 403 below, which
    // also closes the connection.
    if (version == WinVersion() || version >= WinVersion(10, 0, 7, 0, 4)) {
      try {
        return SendResponse(RedirectToHttpsResponse(m_request.parsedTarget, m_request.headers));
      } catch (std::exception const&) {
        // A Host value no URL can be made of: the request is malformed.
        return SendResponse(ErrorHTTPResponse(400));
      }
    }
    result = RequestValidationError::invalid_certificate;
  }
  if (result) return SendResponse(JsonErrorHttpResponse(403));
  // A verified certificate, or the local socket that only root reaches: the connection keeps its
  // slot and the full keep-alive wait.
  if (!m_proven && (m_stream.HasVerifiedCertificate() || m_stream.Kind() == 2)) {
    m_proven = true;
    m_server->Shares().SetProven(m_share);
  }
  auto const dispatched = Clock::now();
  // The handler works on m_request itself, which stays untouched until Reset runs after the
  // completion. The time measured runs from here to that completion, so it includes sending the
  // response.
  handler->AsyncProcessRequestImpl(shared_from_this(), m_request,
                                   [self = shared_from_this(), dispatched](boost::system::error_code ec) {
                                     self->DoResponseSent(ec, Clock::now() - dispatched);
                                   });
}

// For answers the session gives by itself. The zero duration tells DoResponseSent that no handler
// ran, so no handler time is recorded.
void HttpServerSession::SendResponse(HTTPResponse response) {
  AsyncSendResponseImpl(std::move(response), [self = shared_from_this()](boost::system::error_code ec) {
    self->DoResponseSent(ec, Clock::duration::zero());
  });
}

void HttpServerSession::AsyncSendResponse(HTTPResponse response, HttpCompletion completion) {
  AsyncSendResponseImpl(std::move(response), std::move(completion));
}

void HttpServerSession::AsyncSendResponseImpl(HTTPResponse response, HttpCompletion completion) {
  m_responseStatus = response.status;
  m_responseFields = std::move(response.headers);
  // The body is copied into a member because the write goes on after this call returns and
  // response is gone by then.
  m_responseBody.assign(View(response.body.Ref()));
  // A length given by the caller is kept; otherwise it is the size of the body, "0" for an empty
  // one, so the client knows where the response ends on a kept connection.
  if (!m_responseFields.contains(HTTPHeaders::ContentLength)) {
    m_responseFields.Add(HTTPHeaders::ContentLength, UTF8Ref(std::to_string(m_responseBody.size())));
  }
  AsyncSerializeAndSendResponse(std::move(completion));
}

void HttpServerSession::AsyncSerializeAndSendResponse(HttpCompletion completion) {
  m_output.Reset();
  if (!FillBufferFromHttpResponse(m_output, m_responseStatus, m_responseFields, KeepsConnection(), m_secureHeaders)) {
    // Nothing has been sent yet when the head turns out too large, so the whole response can still
    // be replaced by a 500.
    return AsyncSendResponseImpl(ErrorHTTPResponse(500), std::move(completion));
  }
  // Head and body go out in one gathered write. The array is only a description: the bytes stay in
  // m_output and m_responseBody, which must not change until the completion.
  std::array<asio::const_buffer, 2> const buffers{m_output.data(), asio::buffer(m_responseBody)};
  asio::async_write(m_stream, buffers,
                    [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                     std::size_t) { completion(ec); });
}

void HttpServerSession::AsyncSendResponseHeaderImpl(HTTP::StatusCode status, HTTPHeaders fields,
                                                    HttpCompletion completion) {
  m_responseStatus = status;
  m_responseFields = std::move(fields);
  // Decides how the body that follows is framed: async_write_some and async_flush add chunk sizes
  // only if these fields announced "chunked".
  m_chunked = FirstValueIs(m_responseFields, HTTPHeaders::TransferEncoding, "chunked");
  m_output.Reset();
  if (!FillBufferFromHttpResponse(m_output, m_responseStatus, m_responseFields, KeepsConnection(), m_secureHeaders)) {
    return AsyncSendResponseImpl(ErrorHTTPResponse(500), std::move(completion));
  }
  asio::async_write(m_stream, m_output.data(),
                    [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                     std::size_t written) {
                      // Takes the head out of m_output, which then starts collecting body bytes or
                      // events from empty.
                      self->m_output.consume(written);
                      completion(ec);
                    });
}

// Sends just the head; events follow through AsyncWriteEvent once the completion has run. With no
// Transfer-Encoding among the fields, m_chunked is false and the events go out unframed.
void HttpServerSession::AsyncStartSseStream(HttpCompletion completion) {
  HTTPHeaders fields;
  fields.Add(UTF8Ref("Content-Type"), UTF8Ref("text/event-stream"));
  fields.Add(UTF8Ref("Connection"), UTF8Ref("keep-alive"));
  fields.Add(UTF8Ref("Cache-Control"), UTF8Ref("no-cache"));
  AsyncSendResponseHeaderImpl(200, std::move(fields), std::move(completion));
}

// An event "tick" with data "1" becomes "event: tick", "data: 1" and an empty line, 21 bytes in
// all. Wait for the completion before writing the next event: the write sends all that m_output
// holds, and two writes on one stream must not overlap.
void HttpServerSession::AsyncWriteEvent(SseEvent event, HttpCompletion completion) {
  std::string const text = "event: " + event.event + "\ndata: " + event.data + "\n\n";
  // Thrown to the caller directly; in this case the completion is not called and m_output is
  // unchanged.
  if (text.size() > m_output.max_size() - m_output.size()) {
    throw std::length_error("A server-sent event does not fit in the connection's output buffer");
  }
  auto room = m_output.prepare(text.size());
  std::memcpy(room.data(), text.data(), text.size());
  m_output.commit(text.size());
  asio::async_write(m_stream, m_output.data(),
                    [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                     std::size_t written) {
                      self->m_output.consume(written);
                      completion(ec);
                    });
}

// Fills text with exactly size bytes, first from what came along with the head, then from the
// stream. For a size of 1000 with 300 bytes buffered, 700 are read. Bytes buffered beyond size
// stay where they are. The caller must keep text alive until the completion, since only the
// session is held here.
void HttpServerSession::AsyncReadBody(std::string& text, std::size_t size, HttpCompletion completion) {
  std::size_t const buffered = std::min(size, m_readBuffer.size());
  try {
    // The size may come from the peer's own announcement, so a text too large to allocate is
    // reported as message_size through the completion instead of being thrown.
    text.resize(size);
  } catch (std::exception const&) {
    return asio::post(m_executor, [completion = std::move(completion)] {
      completion(boost::system::errc::make_error_code(boost::system::errc::message_size));
    });
  }
  std::memcpy(text.data(), m_readBuffer.data().data(), buffered);
  m_readBuffer.consume(buffered);
  if (buffered == size) {
    // Posted rather than called, so the completion never runs inside the caller's own call.
    return asio::post(m_executor, [completion = std::move(completion)] { completion({}); });
  }
  asio::async_read(m_stream, asio::buffer(text.data() + buffered, size - buffered),
                   [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                    std::size_t) { completion(ec); });
}

// Every answered request ends here, whoever sent the response. It records the handler's time, then
// reads on or closes; after an error it always closes, as the client may have received only part
// of a response.
void HttpServerSession::DoResponseSent(boost::system::error_code ec, Clock::duration elapsed) {
  if (elapsed > Clock::duration::zero() && !m_metricLabels.empty()) {
    // m_metricsOf is m_metricLabels: both were set by the request's routing.
    if (m_handlerMetric == nullptr) m_handlerMetric = &m_server->HandlerProcessingTimeMetric(m_metricLabels);
    m_handlerMetric->Observe(Seconds(elapsed));
  }
  if (!ec) {
    if (KeepsConnection()) return DoReadNextRequest();
    return Close();
  }
  if (!IsEndOfStream(ec)) Log("debug", "ResponseSent", ec.message());
  Close();
}

// Asked twice for a response: when its head is written, for "Connection: close", and after it was
// sent, for what really happens. m_responseStatus must therefore be set before the head is filled
// in, so that both answers agree.
bool HttpServerSession::KeepsConnection() const {
  return m_requestKeepsAlive && !m_parseFailed && !ClosesConnection(m_responseStatus);
}

// Clears what belongs to one request. The label and metric caches, m_proven and m_root are left
// alone, as they serve the connection as a whole.
void HttpServerSession::Reset() {
  // Bytes already read past this request's head are the next request's (pipelining): they stay.
  m_request.Reset();
  m_requestKeepsAlive = false;
  m_parseFailed = false;
  m_responseStatus = 0;
  m_responseFields.clear();
  m_responseBody.clear();
  m_metricLabels.clear();
  m_fileBody.close();
  LeaveThrottleGroup();
  m_chunked = false;
  m_output.Reset();
  m_stream.SetRateFunction({});
  m_stream.SetByteBudget(AnyStream::kUnlimited);
  // From now on the connection waits for a new request, so the keep-alive time applies, shortened
  // by HeadWait while unproven.
  m_stream.SetReadTimeOut(HeadWait(std::chrono::duration_cast<std::chrono::nanoseconds>(m_configuration.KeepAliveTimeOut)));
}

void HttpServerSession::DoReadNextRequest() {
  Reset();
  m_server->TrackSessionIdle(m_share, m_proven);
  if (m_readBuffer.size() > 0) {
    // The next request came with the last one: answered in its turn, without a wait.
    m_requestStart = Clock::now();
    m_stream.SetReadTimeOut(m_configuration.ReadTimeOut);
    return DoRead();
  }
  m_stream.async_read_some(m_readBuffer.prepare(m_readBuffer.max_size()),
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t read) {
                             // The clock starts when the first bytes arrive, so the accept metric
                             // leaves out the idle time before them. The keep-alive wait is
                             // replaced by the read time-out for the same reason: a request has
                             // begun.
                             self->m_requestStart = Clock::now();
                             self->m_stream.SetReadTimeOut(self->m_configuration.ReadTimeOut);
                             self->m_readBuffer.commit(read);
                             // Commit comes first, as DoRead(true) parses the buffer immediately.
                             if (!ec) return self->DoRead(true);
                             if (IsEndOfStream(ec)) return self->Close();
                             if (ec == asio::error::operation_aborted) {
                               if (self->m_cancelled) return self->Close();
                               self->Log("debug", "DoReadNextRequest",
                                         "Waited more than " +
                                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                                self->HeadWait(self->m_configuration.KeepAliveTimeOut))
                                                                .count()) +
                                             "s on an previously open connection without receiving any request.");
                               return self->Close();
                             }
                             if (self->m_stream.is_open()) self->Log("debug", "DoReadNextRequest", ec.message());
                             self->Close();
                           });
}

void HttpServerSession::Close() {
  // Only the first caller starts the shutdown. Several operations may fail for one cause and each
  // of them calls this; Evict sets the same flag to prevent a shutdown altogether.
  if (m_closing.exchange(true)) return;
  m_stream.async_shutdown([self = shared_from_this()](boost::system::error_code ec) {
    if (ec && self->m_stream.is_open()) self->Log("debug", "close", ec.message());
  });
}

void HttpServerSession::cancel() {
  // Set before the stream's operations are cancelled, so that their handlers see it and do not
  // take the abort for a time-out. It stays set, and later body reads and writes complete with
  // operation_aborted.
  m_cancelled = true;
  boost::system::error_code ignored;
  m_stream.cancel(ignored);
}

// ---------------------------------------------------------------------------------------------
// What plug-in threads use: every operation runs on the executor.

HttpSession::TaskDispatcher HttpServerSession::Dispatcher() {
  // A tracked executor counts as work: the I/O loop does not end while a plug-in thread holds it.
  // The last holder may be any thread; the tracked executor is let go on the loop itself, by a
  // task that owns it. Let go on another thread, its end of the work could run while the loop,
  // having seen the work end, already returned and its owner destroys it.
  std::shared_ptr<asio::any_io_executor> const tracked(
      new asio::any_io_executor(
          asio::prefer(asio::any_io_executor(m_executor), asio::execution::outstanding_work.tracked)),
      [](asio::any_io_executor* last) {
        std::unique_ptr<asio::any_io_executor> owned(last);
        // The task is queued through an untracked executor, while the tracked one travels inside
        // it. The work therefore stays counted until the loop itself destroys that task.
        asio::any_io_executor const loop = asio::prefer(*owned, asio::execution::outstanding_work.untracked);
        asio::post(loop, [owned = std::move(owned)] {});
      });
  // Copies of the returned function share one tracked executor; when the last copy goes, the
  // deleter above runs on that thread.
  return [tracked](std::function<void()> task) { asio::post(*tracked, std::move(task)); };
}

// Moves the completion away only when it returns true, so the caller must return then and may go
// on using the completion otherwise. The abort is posted, never delivered inside the call.
bool HttpServerSession::CompleteIfCancelled(HttpByteCompletion& completion) {
  if (!m_cancelled) return false;
  asio::post(m_executor, [completion = std::move(completion)] { completion(asio::error::operation_aborted, 0); });
  return true;
}

// Delivers whatever is at hand, up to the size of into, which must stay valid until the
// completion. With 100 bytes buffered and room for 4096, the first call gives 100 and the next
// reads the connection. No body length is counted here: the caller has to stop at the end of its
// body.
void HttpServerSession::AsyncReadSomeBody(Data into, HttpByteCompletion completion) {
  if (CompleteIfCancelled(completion)) return;
  auto const deliver = [completion = std::move(completion)](boost::system::error_code ec, std::size_t n) {
    // A handler thus sees a single code for the end of the stream, with or without TLS.
    if (IsEndOfStream(ec)) ec = asio::error::eof;
    completion(ec, n);
  };
  if (!into.empty() && m_readBuffer.size() == 0) {
    return m_stream.async_read_some(asio::buffer(into.begin(), into.size()),
                                    [self = shared_from_this(), deliver](boost::system::error_code ec, std::size_t n) {
                                      deliver(ec, n);
                                    });
  }
  // Bytes that came with the head: no wait on the connection.
  asio::post(m_executor, [self = shared_from_this(), into, deliver] {
    // Looked at again because a cancel may have come between the posting and this turn of the
    // loop.
    if (self->m_cancelled) return deliver(asio::error::operation_aborted, 0);
    std::size_t const n = std::min<std::size_t>(into.size(), self->m_readBuffer.size());
    std::memcpy(into.begin(), self->m_readBuffer.data().data(), n);
    self->m_readBuffer.consume(n);
    deliver({}, n);
  });
}

void HttpServerSession::AsyncSendResponseHeader(HTTP::StatusCode status, HTTPHeaders fields, HttpCompletion completion) {
  if (m_cancelled) {
    return asio::post(m_executor, [completion = std::move(completion)] { completion(asio::error::operation_aborted); });
  }
  AsyncSendResponseHeaderImpl(status, std::move(fields), std::move(completion));
}

namespace {

// The size in lower-case hexadecimal without leading zeros, then CR LF.
std::size_t ChunkSizeLine(std::size_t size, char (&line)[18]) {
  static char const kDigits[] = "0123456789abcdef";
  char reversed[16];
  std::size_t count = 0;
  do {
    reversed[count++] = kDigits[size & 0xF];
    size >>= 4;
  } while (size != 0 && count < sizeof reversed);
  for (std::size_t i = 0; i < count; ++i) line[i] = reversed[count - 1 - i];
  line[count] = '\r';
  line[count + 1] = '\n';
  return count + 2;
}

// Both arrays also hold a terminating zero that must not be sent, so the writes below give the
// lengths 2 and 5 explicitly.
constexpr char kChunkEnd[] = "\r\n";
constexpr char kLastChunk[] = "0\r\n\r\n";

}  // namespace

// Collects data in m_output and writes to the stream only when that is full. With room for 100
// bytes and 60 held, an offer of 70 takes 40; the offer of the other 30 first sends the 100 as one
// chunk, then takes all 30. The completion tells how much was taken, not sent, and the caller
// offers the rest again. data must stay valid until then.
void HttpServerSession::async_write_some(ConstData data, HttpByteCompletion completion) {
  if (CompleteIfCancelled(completion)) return;
  bool const chunked = m_chunked;
  // The rest of the offer: whatever fits behind the held bytes.
  auto take = [self = shared_from_this(), data](HttpByteCompletion done) {
    std::size_t const room = self->m_output.max_size() - self->m_output.size();
    auto space = self->m_output.prepare(room);
    std::size_t const n = std::min<std::size_t>(room, data.size());
    if (n > 0) std::memcpy(space.data(), data.begin(), n);
    self->m_output.commit(n);
    done({}, n);
  };
  if (data.empty() || m_output.size() < m_output.max_size()) {
    return asio::post(m_executor, [take, completion = std::move(completion)]() mutable { take(std::move(completion)); });
  }
  std::size_t const held = m_output.size();
  // The size line is put in a member because the write reads it after this call has returned.
  std::size_t const line = chunked ? ChunkSizeLine(held, m_chunkSize) : 0;
  std::array<asio::const_buffer, 3> const buffers{asio::buffer(m_chunkSize, line), m_output.data(),
                                                  asio::buffer(kChunkEnd, chunked ? 2 : 0)};
  asio::async_write(m_stream, buffers,
                    [self = shared_from_this(), line, chunked, take, completion = std::move(completion)](
                        boost::system::error_code ec, std::size_t written) mutable {
                      if (ec) return completion(ec, 0);
                      // written counts the framing as well. A chunk of 100 bytes has the line "64"
                      // with CR LF, 4 bytes, and 2 more at its end: 106 written less 6 gives the
                      // 100 to consume.
                      std::size_t const framing = chunked ? line + 2 : 0;
                      self->m_output.consume(written > framing ? written - framing : 0);
                      take(std::move(completion));
                    });
}

// Sends what is still held and, for a chunked body, the closing chunk too, so it must come once,
// after the last async_write_some. The count passed to the completion includes the framing: 26
// held bytes make 4 + 26 + 2 + 5 = 37.
void HttpServerSession::async_flush(HttpByteCompletion completion) {
  if (CompleteIfCancelled(completion)) return;
  std::size_t const held = m_output.size();
  std::array<asio::const_buffer, 4> buffers{};
  if (m_chunked) {
    if (held > 0) {
      std::size_t const line = ChunkSizeLine(held, m_chunkSize);
      buffers = {asio::buffer(m_chunkSize, line), m_output.data(), asio::buffer(kChunkEnd, 2),
                 asio::buffer(kLastChunk, 5)};
    } else {
      // With nothing held, only the closing chunk is sent. A size line for zero bytes would itself
      // mark the end of the body.
      buffers = {asio::buffer(kLastChunk, 5), asio::const_buffer(), asio::const_buffer(), asio::const_buffer()};
    }
  } else {
    buffers = {m_output.data(), asio::const_buffer(), asio::const_buffer(), asio::const_buffer()};
  }
  // An unchunked body with nothing held needs no write, yet the completion still has to run, and
  // not inside this call.
  if (asio::buffer_size(buffers) == 0) {
    return asio::post(m_executor, [completion = std::move(completion)] { completion({}, 0); });
  }
  asio::async_write(m_stream, buffers,
                    [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                     std::size_t written) {
                      self->m_output.clear();
                      completion(ec, written);
                    });
}

AutoX509 HttpServerSession::PeerCertificate() const {
  AnyStream::TlsStream* const tls = const_cast<AnyStream&>(m_stream).Tls();
  // A plain connection has no TLS stream to ask, and that is reported by throwing.
  if (tls == nullptr) throw std::bad_variant_access();
  // The get1 call hands over a reference of its own, which AutoX509 takes charge of. The pointer
  // is null when the peer presented no certificate.
  return AutoX509(SSL_get1_peer_certificate(tls->native_handle()));
}

// The read time-out set here lasts for the current request at most: Reset replaces it by the
// keep-alive wait.
void HttpServerSession::SetTimeOuts(std::chrono::nanoseconds timeOut) {
  m_stream.SetReadTimeOut(timeOut);
  m_stream.SetWriteTimeOut(timeOut);
}

// ---------------------------------------------------------------------------------------------
// File responses.

void HttpServerSession::AsyncSendFile(FileLocation const& location, std::optional<ByteRange> range, bool attachment,
                                      HttpCompletion completion) {
  // The file is opened before anything is sent, so a failure can still be answered with a proper
  // status.
  HttpResponseFileBody body;
  boost::system::error_code ec;
  body.open(location, range, ec);
  if (ec) return SendOpenFailure(ec, std::move(completion));
  AsyncSendFileImpl(std::move(body), location, attachment, std::move(completion));
}

void HttpServerSession::AsyncSendFile(std::string_view requestPath, char const* encoding, bool attachment,
                                      HttpCompletion completion) {
  // The location made from the root path is kept between requests and rebuilt only when the
  // configured path differs. The old folder descriptor is closed at that moment, as it refers to
  // the former root; RootFolder opens the new one when it is needed.
  if (m_root.path != m_configuration.RootPath) {
    if (m_root.folder >= 0) ::close(std::exchange(m_root.folder, -1));
    m_root.path = m_configuration.RootPath;
    m_root.location = FileLocation(UTF8Ref(m_root.path));
  }
  FileLocation const& root = m_root.location;
  FileLocation location;
  try {
    location = FileRequestLocation(root, requestPath, encoding);
  } catch (IllegalFileName const&) {
    // A name that is not allowed is answered like a file that does not exist; any other failure to
    // make a location of the path counts as a malformed request.
    return AsyncSendResponseImpl(ErrorHTTPResponse(404), std::move(completion));
  } catch (std::exception const&) {
    return AsyncSendResponseImpl(ErrorHTTPResponse(400), std::move(completion));
  }
  AsyncSendFileBeneath(root, location, attachment, std::move(completion));
}

void HttpServerSession::AsyncSendFileBeneath(FileLocation const& root, FileLocation const& location, bool attachment,
                                             HttpCompletion completion) {
  std::optional<ByteRange> const range =
      ParseByteRange(View(m_request.headers.ValueOrEmpty(HTTPHeaders::Range)));
  HttpResponseFileBody body;
  boost::system::error_code ec;
  // Below the root no link is followed: a link in the served folder leads nowhere.
  int const folder = !m_root.location.empty() && root.Path() == m_root.location.Path() ? RootFolder() : -1;
  body.open_beneath(root, location, range, ec, folder);
  if (ec) return SendOpenFailure(ec, std::move(completion));
  AsyncSendFileImpl(std::move(body), location, attachment, std::move(completion));
}

// Keeps the root folder open for the rest of the second in which it was opened, so a burst of
// requests shares one open while a replaced folder is noticed soon after. The descriptor stays
// owned by m_root, and callers must not close it. A failed open returns -1 and is tried again at
// the next call.
int HttpServerSession::RootFolder() {
  std::time_t const now = std::time(nullptr);
  if (m_root.folder >= 0 && m_root.opened == now) return m_root.folder;
  if (m_root.folder >= 0) ::close(std::exchange(m_root.folder, -1));
  m_root.folder = ::open(m_root.location.LocalPath().Get(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  m_root.opened = now;
  return m_root.folder;
}

HttpServerSession::KeptRoot::~KeptRoot() {
  if (folder >= 0) ::close(folder);
}

void HttpServerSession::SendOpenFailure(boost::system::error_code const& ec, HttpCompletion completion) {
  HTTP::StatusCode status = 500;
  // The link error belongs here because it is what the system reports for a link where none may be
  // followed: such a path is treated as absent. Of the other answers, 403 and 400 also end the
  // connection through ClosesConnection.
  if (ec == boost::system::errc::no_such_file_or_directory || ec == boost::system::errc::too_many_symbolic_link_levels ||
      ec == boost::system::errc::not_a_directory) {
    status = 404;
  } else if (ec == boost::system::errc::permission_denied) {
    status = 403;
  } else if (ec == boost::system::errc::invalid_argument) {
    status = 400;
  }
  AsyncSendResponseImpl(ErrorHTTPResponse(status), std::move(completion));
}

void HttpServerSession::AsyncSendFileImpl(HttpResponseFileBody body, FileLocation const& location, bool attachment,
                                          HttpCompletion completion) {
  // Comes before the first write, so the rate covers the head and the whole file.
  SetupThrottling();
  m_fileBody = std::move(body);
  m_responseFields.clear();
  // The opened body supplies both the status and its fields, so the range really opened and the
  // head agree.
  m_responseStatus = m_fileBody.ResponseHeader(m_responseFields);
  if (attachment) {
    m_responseFields.Add(UTF8Ref("Content-Type"), UTF8Ref("application/octet-stream"));
    m_responseFields.Add(UTF8Ref("Content-Transfer-Encoding"), UTF8Ref("Binary"));
    m_responseFields.Add(UTF8Ref("Content-Disposition"), UTF8Ref("attachment"));
  } else if (m_configuration.UseSecureHeaders) {
    std::string const type = m_server->ContentTypes().GetContentType(location);
    if (!type.empty()) m_responseFields.Add(UTF8Ref("Content-Type"), UTF8Ref(type));
  }
  m_output.Reset();
  // The order of these calls is fixed: Reset gives up any earlier pooled buffer, ReserveHint may
  // take one for a long body and clears the text, and only then is the head written into it.
  m_output.ReserveHint(m_fileBody.BodyLength(), m_server);
  AsyncSerializeAndSendFileResponse(std::move(completion));
}

void HttpServerSession::AsyncSerializeAndSendFileResponse(HttpCompletion completion) {
  if (!FillBufferFromHttpResponse(m_output, m_responseStatus, m_responseFields, KeepsConnection(), m_secureHeaders)) {
    m_fileBody.close();
    return AsyncSendResponseImpl(ErrorHTTPResponse(500), std::move(completion));
  }
  // The head already lies in m_output and counts towards the total, so it leaves in the same write
  // as the first bytes of the file.
  CopyOperation(m_output.size() + m_fileBody.BodyLength(), 0, std::move(completion));
}

// Sends one piece of at most 65536 bytes per round and calls itself from the write's handler until
// written reaches total. With a head of 200 bytes, a body of 100000 and enough buffer, the first
// round reads 65336 bytes to fill 65536, and the second sends the remaining 34664. total is fixed
// at the start, so bytes added to the file meanwhile are not sent.
void HttpServerSession::CopyOperation(std::uint64_t total, std::uint64_t written, HttpCompletion completion) {
  if (written >= total) return completion({});
  std::uint64_t const n = std::min<std::uint64_t>(total - written, 65536);
  while (m_output.size() < n && m_output.free_space() > 0) {
    std::size_t const want = std::min<std::uint64_t>(n - m_output.size(), m_output.free_space());
    auto room = m_output.prepare(want);
    ssize_t const got = ::read(m_fileBody.native_handle(), room.data(), room.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      boost::system::error_code const ec(errno, boost::system::system_category());
      return asio::post(m_executor, [completion = std::move(completion), ec] { completion(ec); });
    }
    if (got == 0) {
      // Bytes already collected are sent first; the next round then finds the buffer empty and
      // reports the end. That error makes DoResponseSent close the connection, the only way left
      // to tell the client that the announced length will not come.
      if (m_output.size() > 0) break;
      // The file ended before the length the head announced.
      return asio::post(m_executor, [completion = std::move(completion)] { completion(asio::error::eof); });
    }
    m_output.commit(static_cast<std::size_t>(got));
  }
  asio::async_write(m_stream, m_output.data(),
                    [self = shared_from_this(), total, written, completion = std::move(completion)](
                        boost::system::error_code ec, std::size_t sent) mutable {
                      self->m_output.consume(sent);
                      if (ec) return completion(ec);
                      self->CopyOperation(total, written + sent, std::move(completion));
                    });
}

// Reads the wished rate and group from the request's own fields and sets the stream's limit from
// them. Local peers are never slowed.
void HttpServerSession::SetupThrottling() {
  if (m_loopback) return;
  std::string_view const rateText = View(m_request.headers.ValueOrEmpty(UTF8Ref("x-zln-download-bytespersecond")));
  // Anything but a decimal number within 32 bits asks for no rate.
  std::uint32_t rate = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(rateText), rate) != ReadNumeralResult::Read) rate = 0;
  std::string group(View(m_request.headers.ValueOrEmpty(UTF8Ref("x-zln-download-throttlegroup"))));
  if (Ascii::EqualIgnoringCase(ConstData(std::string_view(group)), ConstData(std::string_view("ipaddress")))) {
    // All transfers to one address then share a single group, and with it the rate.
    group = m_remoteText;
  }
  // The old group must be left before m_throttle is overwritten, because leaving goes by the name
  // stored there.
  LeaveThrottleGroup();
  m_throttle.rate = rate;
  m_throttle.group = std::move(group);
  if (!m_throttle.group.empty() && m_throttle.rate != 0) {
    m_server->ThrottleGroups().AddToGroup(m_throttle.group);
    m_inGroup = true;
  }
  // Worked out after joining, so the group's count already includes this session. Zero means no
  // limit, and then the stream is left without a rate function.
  std::uint64_t const allowed = UpdatedThrottle();
  if (allowed != 0) {
    // The function is stored in the session's own stream; a shared pointer in it would be a cycle
    // that keeps the session alive forever.
    std::weak_ptr<HttpServerSession> const weak = shared_from_this();
    m_stream.SetRateFunction([weak]() -> std::uint64_t {
      auto const self = weak.lock();
      return self ? self->UpdatedThrottle() : AnyStream::kUnlimited;
    });
    m_stream.SetByteBudget(allowed);
  }
}

// Zero means "no limit" for rate, share and result alike. A rate of 1000 in a group of 4 gives
// 250, or 200 if share is 200. A rate of 3 among 4 would divide to 0 and so lift the limit, hence
// the floor of 1.
std::uint64_t ThrottleAllowance(std::uint64_t rate, std::uint64_t groupCount, std::uint64_t share) {
  if (rate == 0) return share;
  std::uint64_t r = rate;
  if (groupCount != 0) r = rate < groupCount ? 1 : rate / groupCount;
  return share == 0 ? r : std::min(share, r);
}

// Counts the group anew at each call, so the allowance changes as other sessions join or leave.
std::uint64_t HttpServerSession::UpdatedThrottle() const {
  std::uint64_t const count = m_throttle.group.empty() ? 0 : m_server->ThrottleGroups().Count(m_throttle.group);
  return ThrottleAllowance(m_throttle.rate, count, m_server->SessionThrottleLimit());
}

void HttpServerSession::LeaveThrottleGroup() {
  // May be called any number of times: Reset, SetupThrottling and the release of the slot all do,
  // but only the first call after joining takes the session out of the count.
  if (!m_inGroup) return;
  m_inGroup = false;
  m_server->ThrottleGroups().RemoveFromGroup(m_throttle.group);
}

}  // namespace zn
