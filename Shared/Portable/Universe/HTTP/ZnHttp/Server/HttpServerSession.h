#pragma once
// zn::HttpServerSession: one accepted connection of the server, the session that route handlers
// see through zn::HttpSession. It reads each head into its fixed buffer, routes the request,
// checks access, hands it to the handler and, after the answer, waits for the next request or
// closes. Every step runs on the thread of its stream's I/O context; pending operations hold
// the session alive, nothing else does.

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>

#include "Files/FileVersion.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/HttpSessionPort.h"
#include "Universe/HTTP/ZnHttp/ReadHeaderOperation.h"
#include "Universe/HTTP/ZnHttp/Server/AnyStream.h"

namespace zn {

class HttpServer;
struct HTTPServerConfiguration;

inline constexpr std::size_t kOutputBufferSize = 8192;
using OutputBuffer = boost::beast::flat_static_buffer<kOutputBufferSize>;

// Appends the head as the server writes it; false when it does not fit.
bool FillBufferFromHttpResponse(OutputBuffer& buffer, HTTP::StatusCode status, HTTPHeaders const& fields,
                                bool keepAlive, bool secure);

// The agent version in a User-Agent value of the system's agents and relays; 0.0.0.0 for
// another program's value or none.
WinVersion ZelnorVersionOf(UStringRef<UTF8> const& userAgent);

// "local(ipc)" for the unspecified address, the dotted form for IPv4 and IPv4-mapped
// addresses, the standard form with the scope otherwise.
std::string RemoteAddressText(boost::asio::ip::address const& address);

class HttpSessionServiceMember;

// The live sessions of one I/O context, so that the server can abort them; touched only on
// that context's thread.
class HttpSessionService : public boost::asio::execution_context::service {
 public:
  using key_type = HttpSessionService;
  static inline boost::asio::execution_context::id id;
  explicit HttpSessionService(boost::asio::execution_context& context) : service(context) {}
  void cancel();
  void Link(HttpSessionServiceMember* member) { m_members.insert(member); }
  void Unlink(HttpSessionServiceMember* member) { m_members.erase(member); }
  std::size_t Size() const { return m_members.size(); }

 private:
  void shutdown() override {}
  std::set<HttpSessionServiceMember*> m_members;
};

class HttpSessionServiceMember {
 public:
  explicit HttpSessionServiceMember(boost::asio::execution_context& context)
      : m_service(boost::asio::use_service<HttpSessionService>(context)) {
    m_service.Link(this);
  }
  virtual ~HttpSessionServiceMember() { m_service.Unlink(this); }
  HttpSessionServiceMember(HttpSessionServiceMember const&) = delete;
  HttpSessionServiceMember& operator=(HttpSessionServiceMember const&) = delete;
  virtual void cancel() = 0;

 private:
  HttpSessionService& m_service;
};

class HttpServerSession : public HttpSession,
                          public HttpSessionServiceMember,
                          public std::enable_shared_from_this<HttpServerSession> {
 public:
  HttpServerSession(AnyStream stream, std::shared_ptr<boost::asio::ssl::context> tls, HttpServer& server,
                    HTTPServerConfiguration const& configuration);
  ~HttpServerSession() override;

  void Run(bool tlsAllowed);

  void AsyncSendResponse(HTTPResponse response, HttpCompletion completion) override;
  void AsyncStartSseStream(HttpCompletion completion) override;
  void AsyncWriteEvent(SseEvent event, HttpCompletion completion) override;
  void AsyncReadBody(std::string& text, std::size_t size, HttpCompletion completion) override;
  std::string const& RemoteAddress() const override { return m_remoteText; }
  WinVersion RequestZelnorVersion() const;
  void SendResponse(HTTPResponse response);
  void Close();
  // Fails every pending operation (the server's abort).
  void cancel() override;

  AnyStream& Stream() { return m_stream; }
  HttpRequest const& Request() const { return m_request; }

 private:
  class ConnectionSlotGuard {
   public:
    explicit ConnectionSlotGuard(HttpServer& server);
    ~ConnectionSlotGuard() { Release(); }
    void Release();

   private:
    HttpServer* m_server;
  };

  void DoHandshake();
  void DoRead();
  void HandleRequest();
  void DoResponseSent(boost::system::error_code ec, std::chrono::steady_clock::duration elapsed);
  void DoReadNextRequest();
  void Reset();
  void AsyncSendResponseImpl(HTTPResponse response, HttpCompletion completion);
  void AsyncSerializeAndSendResponse(HttpCompletion completion);
  void AsyncSendResponseHeaderImpl(HTTP::StatusCode status, HTTPHeaders fields, HttpCompletion completion);
  void Log(char const* level, char const* section, std::string const& message) const;

  AnyStream::executor_type m_executor;
  AnyStream m_stream;
  std::shared_ptr<boost::asio::ssl::context> m_tls;
  std::string m_remoteText;
  HttpServer* m_server;
  HTTPServerConfiguration const& m_configuration;
  bool m_secureHeaders;
  std::atomic<bool> m_closing{false};
  HeaderBuffer m_readBuffer;
  HttpRequest m_request;
  OutputBuffer m_output;
  HTTP::StatusCode m_responseStatus = 0;
  HTTPHeaders m_responseFields;
  std::string m_responseBody;
  std::string m_metricLabels;
  std::chrono::steady_clock::time_point m_requestStart;
  // A whole head must arrive within the read time-out of its first byte.
  boost::asio::steady_timer m_headDeadline;
  std::uint64_t m_headGeneration = 0;
  bool m_chunked = false;
  ConnectionSlotGuard m_slot;
};

}  // namespace zn
