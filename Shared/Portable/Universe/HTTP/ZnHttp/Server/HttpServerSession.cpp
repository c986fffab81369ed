#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"

#include <stdexcept>

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/detect_ssl.hpp>

#include "Core/Ascii/Ascii.h"
#include "Core/Logging/LogPort.h"
#include "Universe/HTTP/Metrics/Metrics.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/HttpErrors.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"

namespace zn {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

bool IsEndOfStream(boost::system::error_code const& ec) {
  return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
}

bool FirstValueIs(HTTPHeaders const& fields, char const* name, std::string_view value) {
  std::string_view const first = View(fields.ValueOrEmpty(UTF8Ref(name)));
  return Ascii::EqualIgnoringCase(ConstData(first), ConstData(value));
}

char const* const kMethodWords[] = {"GET", "POST", "PUT", "DELETE", "HEAD", "CONNECT", "TRACE", "OPTIONS"};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

void HttpSessionService::cancel() {
  // A member's cancel may end other members' operations, never unlink them here: completions
  // run later, on this thread.
  for (auto* member : std::vector<HttpSessionServiceMember*>(m_members.begin(), m_members.end())) member->cancel();
}

bool FillBufferFromHttpResponse(OutputBuffer& buffer, HTTP::StatusCode status, HTTPHeaders const& fields,
                                bool keepAlive, bool secure) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(View(ReasonPhrase(status))) +
                     "\r\nDate: " + std::string(View(CGIUtility::MIMEServerDate(true).Ref())) + "\r\n";
  if (!keepAlive) head += "Connection: close\r\n";
  head += "Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n";
  if (secure) {
    static char const* const kSecure[][2] = {{"X-Content-Type-Options", "nosniff"},
                                             {"X-Frame-Options", "SAMEORIGIN"},
                                             {"Pragma", "no-cache"},
                                             {"Cache-Control", "no-cache"},
                                             {"Expires", "0"}};
    for (auto const& [name, value] : kSecure) {
      if (!fields.contains(UTF8Ref(name))) head += std::string(name) + ": " + value + "\r\n";
    }
    head += "X-XSS-Protection: 1; mode=block\r\n";
  }
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    head += View(it.Name());
    head += ": ";
    head += View(it.Value());
    head += "\r\n";
  }
  head += "\r\n";
  if (head.size() > buffer.max_size() - buffer.size()) return false;
  auto room = buffer.prepare(head.size());
  std::memcpy(room.data(), head.data(), head.size());
  buffer.commit(head.size());
  return true;
}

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

std::string RemoteAddressText(asio::ip::address const& address) {
  if (address.is_unspecified()) return "local(ipc)";
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
  }
  return address.to_string();
}

// ---------------------------------------------------------------------------------------------

HttpServerSession::ConnectionSlotGuard::ConnectionSlotGuard(HttpServer& server) : m_server(&server) {}

void HttpServerSession::ConnectionSlotGuard::Release() {
  // The listener took the slot when it accepted the connection (so that its next accept
  // already sees it); the session gives it back once.
  if (HttpServer* const server = std::exchange(m_server, nullptr)) server->TrackSessionEnded();
}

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
      m_headDeadline(m_executor),
      m_slot(server) {}

HttpServerSession::~HttpServerSession() { m_slot.Release(); }

void HttpServerSession::Log(char const* level, char const* section, std::string const& message) const {
  if (IsLogged(level)) LogPortStream(level) << m_remoteText << ": (" << section << ") " << message;
}

void HttpServerSession::Run(bool tlsAllowed) {
  if (tlsAllowed && m_tls) {
    if (m_configuration.DetectTls) {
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
  m_stream.async_handshake(asio::const_buffer(buffered.data(), buffered.size()),
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t used) {
                             if (ec) {
                               if (!self->m_stream.is_open() || IsEndOfStream(ec)) return;
                               return self->Log("critical", "handshake", ec.message());
                             }
                             self->m_readBuffer.consume(std::min(used, self->m_readBuffer.size()));
                             self->DoRead();
                           });
}

void HttpServerSession::DoRead() {
  std::uint64_t const generation = ++m_headGeneration;
  m_headDeadline.expires_after(m_configuration.ReadTimeOut);
  m_headDeadline.async_wait([self = shared_from_this(), generation](boost::system::error_code ec) {
    if (ec || self->m_headGeneration != generation) return;
    boost::system::error_code ignored;
    self->m_stream.cancel(ignored);
  });
  AsyncReadHeader(m_stream, m_readBuffer, m_request, [self = shared_from_this()](boost::system::error_code ec) {
    ++self->m_headGeneration;
    self->m_headDeadline.cancel();
    if (!ec) return self->HandleRequest();
    if (IsEndOfStream(ec)) return self->Close();
    if (ec == asio::error::operation_aborted) {
      self->Log("debug", "AsyncReadRequestHeader",
                "Did not received any bytes from peer for more than " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(self->m_configuration.ReadTimeOut).count()) +
                    "s. Closing.");
      return self->Close();
    }
    if (ec == HttpRequestParseError::unsupported) return self->SendResponse(ErrorHTTPResponse(501));
    if (ec == HttpRequestParseError::syntax) return self->SendResponse(ErrorHTTPResponse(400));
    if (ec == HttpRequestParseError::header_limit_reached) return self->SendResponse(ErrorHTTPResponse(413));
    if (self->m_stream.is_open()) self->Log("critical", "AsyncReadRequestHeader", ec.message());
    self->Close();
  });
}

WinVersion HttpServerSession::RequestZelnorVersion() const {
  return ZelnorVersionOf(m_request.headers.ValueOrEmpty(UTF8Ref("User-Agent")));
}

void HttpServerSession::HandleRequest() {
  m_server->Metrics().handledRequests.Increment();
  if (!m_request.parsedTarget.HasPath()) return SendResponse(ErrorHTTPResponse(400));
  if (IsLogged("debug")) LogPortStream("debug") << View(m_request.target.UText()) << " - " << m_remoteText;
  HttpRequestHandler* const handler = m_server->Router().Lookup(m_request);
  if (handler == nullptr) return SendResponse(JsonErrorHttpResponse(501));
  std::string const route = handler->MetricRoute(m_request.parsedTarget);
  if (!route.empty()) {
    m_metricLabels = MakeLabel("method", kMethodWords[static_cast<unsigned>(m_request.method) % kHTTPMethodCount]) +
                     "," + MakeLabel("route", route);
    if (m_request.headers.contains(UTF8Ref("Content-Type"))) {
      m_metricLabels += "," + MakeLabel("contentType", View(m_request.headers.ValueOrEmpty(UTF8Ref("Content-Type"))));
    }
    m_server->TrackSessionAcceptTime(m_metricLabels, Seconds(Clock::now() - m_requestStart));
  }
  boost::system::error_code result;
  m_server->ValidateRequest(m_stream, *handler, result);
  if (result == RequestValidationError::not_https) {
    WinVersion const version = RequestZelnorVersion();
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
  auto const dispatched = Clock::now();
  handler->AsyncProcessRequestImpl(shared_from_this(), m_request,
                                   [self = shared_from_this(), dispatched](boost::system::error_code ec) {
                                     self->DoResponseSent(ec, Clock::now() - dispatched);
                                   });
}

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
  m_responseBody.assign(View(response.body.Ref()));
  if (!m_responseFields.contains(UTF8Ref("Content-Length"))) {
    m_responseFields.Add(UTF8Ref("Content-Length"), UTF8Ref(std::to_string(m_responseBody.size())));
  }
  AsyncSerializeAndSendResponse(std::move(completion));
}

void HttpServerSession::AsyncSerializeAndSendResponse(HttpCompletion completion) {
  m_output.clear();
  if (!FillBufferFromHttpResponse(m_output, m_responseStatus, m_responseFields, m_configuration.UseKeepAlive,
                                  m_secureHeaders)) {
    return AsyncSendResponseImpl(ErrorHTTPResponse(500), std::move(completion));
  }
  std::array<asio::const_buffer, 2> const buffers{m_output.data(), asio::buffer(m_responseBody)};
  asio::async_write(m_stream, buffers,
                    [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                     std::size_t) { completion(ec); });
}

void HttpServerSession::AsyncSendResponseHeaderImpl(HTTP::StatusCode status, HTTPHeaders fields,
                                                    HttpCompletion completion) {
  m_responseStatus = status;
  m_responseFields = std::move(fields);
  m_chunked = FirstValueIs(m_responseFields, "Transfer-Encoding", "chunked");
  m_output.clear();
  if (!FillBufferFromHttpResponse(m_output, m_responseStatus, m_responseFields, m_configuration.UseKeepAlive,
                                  m_secureHeaders)) {
    return AsyncSendResponseImpl(ErrorHTTPResponse(500), std::move(completion));
  }
  asio::async_write(m_stream, m_output.data(),
                    [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                     std::size_t written) {
                      self->m_output.consume(written);
                      completion(ec);
                    });
}

void HttpServerSession::AsyncStartSseStream(HttpCompletion completion) {
  HTTPHeaders fields;
  fields.Add(UTF8Ref("Content-Type"), UTF8Ref("text/event-stream"));
  fields.Add(UTF8Ref("Connection"), UTF8Ref("keep-alive"));
  fields.Add(UTF8Ref("Cache-Control"), UTF8Ref("no-cache"));
  AsyncSendResponseHeaderImpl(200, std::move(fields), std::move(completion));
}

void HttpServerSession::AsyncWriteEvent(SseEvent event, HttpCompletion completion) {
  std::string const text = "event: " + event.event + "\ndata: " + event.data + "\n\n";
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

void HttpServerSession::AsyncReadBody(std::string& text, std::size_t size, HttpCompletion completion) {
  std::size_t const buffered = std::min(size, m_readBuffer.size());
  try {
    text.resize(size);
  } catch (std::exception const&) {
    return asio::post(m_executor, [completion = std::move(completion)] {
      completion(boost::system::errc::make_error_code(boost::system::errc::message_size));
    });
  }
  std::memcpy(text.data(), m_readBuffer.data().data(), buffered);
  m_readBuffer.consume(buffered);
  if (buffered == size) {
    return asio::post(m_executor, [completion = std::move(completion)] { completion({}); });
  }
  asio::async_read(m_stream, asio::buffer(text.data() + buffered, size - buffered),
                   [self = shared_from_this(), completion = std::move(completion)](boost::system::error_code ec,
                                                                                    std::size_t) { completion(ec); });
}

void HttpServerSession::DoResponseSent(boost::system::error_code ec, Clock::duration elapsed) {
  if (elapsed > Clock::duration::zero() && !m_metricLabels.empty()) {
    m_server->TrackHandlerProcessingTime(m_metricLabels, Seconds(elapsed));
  }
  if (!ec) {
    bool const keep = m_configuration.UseKeepAlive && !FirstValueIs(m_request.headers, "Connection", "close") &&
                      m_request.method == HTTPMethod::GET;
    if (keep) return DoReadNextRequest();
    return Close();
  }
  if (!IsEndOfStream(ec)) Log("debug", "ResponseSent", ec.message());
  Close();
}

void HttpServerSession::Reset() {
  m_readBuffer.clear();
  m_request.Reset();
  m_responseStatus = 0;
  m_responseFields = HTTPHeaders();
  m_responseBody.clear();
  m_metricLabels.clear();
  m_chunked = false;
  m_stream.SetRateFunction({});
  m_stream.SetByteBudget(AnyStream::kUnlimited);
  m_stream.SetReadTimeOut(m_configuration.KeepAliveTimeOut);
}

void HttpServerSession::DoReadNextRequest() {
  Reset();
  m_stream.async_read_some(m_readBuffer.prepare(m_readBuffer.max_size()),
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t read) {
                             self->m_requestStart = Clock::now();
                             self->m_stream.SetReadTimeOut(self->m_configuration.ReadTimeOut);
                             self->m_readBuffer.commit(read);
                             if (!ec) return self->DoRead();
                             if (IsEndOfStream(ec)) return self->Close();
                             if (ec == asio::error::operation_aborted) {
                               self->Log("debug", "DoReadNextRequest",
                                         "Waited more than " +
                                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                                self->m_configuration.KeepAliveTimeOut)
                                                                .count()) +
                                             "s on an previously open connection without receiving any request.");
                               return self->Close();
                             }
                             if (self->m_stream.is_open()) self->Log("debug", "DoReadNextRequest", ec.message());
                             self->Close();
                           });
}

void HttpServerSession::Close() {
  if (m_closing.exchange(true)) return;
  m_stream.async_shutdown([self = shared_from_this()](boost::system::error_code ec) {
    if (ec && self->m_stream.is_open()) self->Log("debug", "close", ec.message());
  });
}

void HttpServerSession::cancel() {
  ++m_headGeneration;
  m_headDeadline.cancel();
  boost::system::error_code ignored;
  m_stream.cancel(ignored);
}

}  // namespace zn
