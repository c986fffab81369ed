#pragma once
// zn::HttpServerSession: one accepted connection of the server, the session that route handlers
// see through zn::HttpSession. It reads each head into its fixed buffer, routes the request,
// checks access, hands it to the handler and, after the answer, waits for the next request or
// closes. Every step runs on the thread of its stream's I/O context; pending operations hold
// the session alive, nothing else does.

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/buffer.hpp>

#include "Files/FileLocation.h"
#include "Files/FileVersion.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/HttpSessionPort.h"
#include "Universe/HTTP/ZnHttp/ReadHeaderOperation.h"
#include "Universe/HTTP/ZnHttp/Server/AnyStream.h"
#include "Universe/HTTP/ZnHttp/Server/BufferSlab.h"
#include "Universe/HTTP/ZnHttp/Server/ConnectionShares.h"
#include "Universe/HTTP/ZnHttp/Server/HttpResponseFileBody.h"
#include "Universe/HTTP/ZnHttp/ThreadedHandlerList.h"

class HistogramMetric;

namespace zn {

class HttpServer;
struct HttpServerPresence;
struct HTTPServerConfiguration;

inline constexpr std::size_t kOutputBufferSize = 8192;

// The session's output buffer: 8192 bytes inline, or a pooled 64 KiB block while a large file
// is sent. Text that does not fit fails with a length error.
class ElasticOutputBuffer {
 public:
  ElasticOutputBuffer() = default;
  ElasticOutputBuffer(ElasticOutputBuffer const&) = delete;
  ElasticOutputBuffer& operator=(ElasticOutputBuffer const&) = delete;
  ~ElasticOutputBuffer() { m_pooled.Dispose(); }

  boost::asio::const_buffer data() const { return {Base() + m_begin, m_end - m_begin}; }
  boost::asio::mutable_buffer prepare(std::size_t n);
  void commit(std::size_t n) { m_end += std::min(n, Capacity() - m_end); }
  void consume(std::size_t n);
  std::size_t size() const { return m_end - m_begin; }
  std::size_t max_size() const { return Capacity(); }
  // Room for more without moving what stands in the buffer.
  std::size_t free_space() const { return Capacity() - m_end; }
  void clear() { m_begin = m_end = 0; }
  // Empties the buffer and gives a pooled block back.
  void Reset();
  // For a body longer than the inline storage, a pooled block from the server (the buffer is
  // empty when this is called).
  void ReserveHint(std::uint64_t length, HttpServer* server);
  bool IsPooled() const { return static_cast<bool>(m_pooled); }

 private:
  unsigned char* Base() { return m_pooled ? static_cast<unsigned char*>(m_pooled.data) : m_inline; }
  unsigned char const* Base() const { return m_pooled ? static_cast<unsigned char const*>(m_pooled.data) : m_inline; }
  std::size_t Capacity() const { return m_pooled ? m_pooled.size : sizeof m_inline; }

  unsigned char m_inline[kOutputBufferSize];
  BufferSlabBase::Buffer m_pooled;
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
};
using OutputBuffer = ElasticOutputBuffer;

// The throttle a file request asks for: bytes per second (0: none) and group (empty: none).
struct HttpStaticThrottleSettings {
  std::uint64_t rate = 0;
  std::string group;
};

// The bytes per second a file response may send: the requested rate (0: none) shared among the
// group's members (0: no group), capped by the server's share per connection (0: none).
std::uint64_t ThrottleAllowance(std::uint64_t rate, std::uint64_t groupCount, std::uint64_t share);

// 127.0.0.0/8, 0.0.0.0, ::, ::1 and IPv4-mapped 127.x addresses: never throttled.
bool IsLoopback(boost::asio::ip::address const& address);

// Appends the head as the server writes it; false when it does not fit.
bool FillBufferFromHttpResponse(OutputBuffer& buffer, HTTP::StatusCode status, HTTPHeaders const& fields,
                                bool keepAlive, bool secure);

// The agent version in a User-Agent value of the system's agents and relays; 0.0.0.0 for
// another program's value or none.
WinVersion ZelnorVersionOf(UStringRef<UTF8> const& userAgent);

// The address as the plug-ins see it: an IPv4-mapped IPv6 address as its IPv4 address, a
// link-local IPv6 address with its scope id as zone.
IPAddressUnified MakeIpAddress(boost::asio::ip::address const& address);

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
  // The connection's entry in the server's shares of slots, and how it is ended when another
  // connection takes its slot.
  void AttachShare(ConnectionShares::Id share);

  void AsyncSendResponse(HTTPResponse response, HttpCompletion completion) override;
  void AsyncSendFile(FileLocation const& location, std::optional<ByteRange> range, bool attachment,
                     HttpCompletion completion) override;
  void AsyncSendFile(std::string_view requestPath, char const* encoding, bool attachment,
                     HttpCompletion completion) override;
  void AsyncStartSseStream(HttpCompletion completion) override;
  void AsyncWriteEvent(SseEvent event, HttpCompletion completion) override;
  void AsyncReadBody(std::string& text, std::size_t size, HttpCompletion completion) override;
  std::string const& RemoteAddress() const override { return m_remoteText; }
  void AsyncSendFileBeneath(FileLocation const& root, FileLocation const& location, bool attachment,
                            HttpCompletion completion) override;

  TaskDispatcher Dispatcher() override;
  void AsyncReadSomeBody(Data into, HttpByteCompletion completion) override;
  void AsyncSendResponseHeader(HTTP::StatusCode status, HTTPHeaders fields, HttpCompletion completion) override;
  void async_write_some(ConstData data, HttpByteCompletion completion) override;
  void async_flush(HttpByteCompletion completion) override;
  IPAddressUnified ClientIPAddress() const override { return MakeIpAddress(m_stream.PeerEndpoint().address()); }
  bool UsingSSL() const override { return m_stream.Kind() == 1; }
  AutoX509 PeerCertificate() const override;
  bool HasValidCertificate() const override { return m_stream.HasVerifiedCertificate(); }
  void SetTimeOuts(std::chrono::nanoseconds timeOut) override;
  WinVersion RequestZelnorVersion() const;
  void SendResponse(HTTPResponse response);
  void Close();
  // Fails every pending operation (the server's abort).
  void cancel() override;

  using ThreadedHandlerList = zn::ThreadedHandlerList;

  // The bytes per second the session may send now: the request's rate shared in its group,
  // and the server's share per connection.
  std::uint64_t UpdatedThrottle() const;
  HttpStaticThrottleSettings const& Throttle() const { return m_throttle; }

  AnyStream& Stream() { return m_stream; }
  HttpRequest const& Request() const { return m_request; }

 private:
  // The connection slot the listener took for the session; given back once, and only to a
  // server that still exists.
  class ConnectionSlotGuard {
   public:
    explicit ConnectionSlotGuard(HttpServer& server);
    ~ConnectionSlotGuard() { Release(nullptr); }
    // ending, when given, first leaves its throttle group under the same condition: the
    // session's last touch of its server.
    void Release(HttpServerSession* ending);
    ConnectionShares::Id share = ConnectionShares::kNone;

   private:
    std::shared_ptr<HttpServerPresence> m_presence;
    bool m_held = true;
  };

  // Ended for another connection's sake (ConnectionShares).
  void Evict();
  // The wait for a head: the short bound until the connection proved itself.
  std::chrono::nanoseconds HeadWait(std::chrono::nanoseconds normal) const;
  void DoHandshake();
  // justRead: the bytes in the buffer came with the read that calls.
  void DoRead(bool justRead = false);
  void HeadRead(boost::system::error_code ec, std::chrono::nanoseconds wait);
  void HandleRequest();
  void DoResponseSent(boost::system::error_code ec, std::chrono::steady_clock::duration elapsed);
  void DoReadNextRequest();
  // Whether the connection waits for another request after this answer.
  bool KeepsConnection() const;
  // The folder of RootPath, open, or -1 when it cannot be opened now (the walk opens it then).
  int RootFolder();
  void Reset();
  void AsyncSendResponseImpl(HTTPResponse response, HttpCompletion completion);
  void AsyncSerializeAndSendResponse(HttpCompletion completion);
  void AsyncSendResponseHeaderImpl(HTTP::StatusCode status, HTTPHeaders fields, HttpCompletion completion);
  void Log(char const* level, char const* section, std::string const& message) const;
  // The error reply for a file that could not be opened: 404, 403 or 500 by the error.
  void SendOpenFailure(boost::system::error_code const& ec, HttpCompletion completion);
  void AsyncSendFileImpl(HttpResponseFileBody body, FileLocation const& location, bool attachment,
                         HttpCompletion completion);
  void AsyncSerializeAndSendFileResponse(HttpCompletion completion);
  // Completes with "operation canceled" (on the executor) once the session was cancelled.
  bool CompleteIfCancelled(HttpByteCompletion& completion);
  void CopyOperation(std::uint64_t total, std::uint64_t written, HttpCompletion completion);
  void SetupThrottling();
  void LeaveThrottleGroup();

  AnyStream::executor_type m_executor;
  AnyStream m_stream;
  std::shared_ptr<boost::asio::ssl::context> m_tls;
  std::string m_remoteText;
  HttpServer* m_server;
  HTTPServerConfiguration const& m_configuration;
  bool m_secureHeaders;
  std::atomic<bool> m_closing{false};
  bool m_cancelled = false;
  // The size line of the chunk being written: up to 16 hexadecimal digits and CR LF.
  char m_chunkSize[18] = {};
  HeaderBuffer m_readBuffer;
  HttpRequest m_request;
  OutputBuffer m_output;
  HTTP::StatusCode m_responseStatus = 0;
  HTTPHeaders m_responseFields;
  std::string m_responseBody;
  std::string m_metricLabels;
  // The method and route labels of the last request that had a route, and their text.
  std::string m_labelBase;
  std::string m_labelRoute;
  HTTPMethod m_labelMethod = HTTPMethod::GET;
  std::chrono::steady_clock::time_point m_requestStart;
  bool m_chunked = false;
  // The last head could not be read: its answer is the connection's last.
  bool m_parseFailed = false;
  ConnectionShares::Id m_share = ConnectionShares::kNone;
  bool m_proven = false;
  HttpStaticThrottleSettings m_throttle;
  bool m_inGroup = false;
  bool m_loopback = false;
  HttpResponseFileBody m_fileBody;
  // The served folder as configured: its location, and the folder held open for at most the
  // second it was opened in (a root replaced on disk is seen within a second).
  struct KeptRoot {
    std::string path;
    FileLocation location;
    int folder = -1;
    std::time_t opened = 0;
    ~KeptRoot();
  };
  KeptRoot m_root;
  // The request asks to keep the connection (keep-alive on, a GET without a body and without
  // "Connection: close"); set once its head was read.
  bool m_requestKeepsAlive = false;
  // The histograms of m_metricLabels once looked up (a collector never drops a label).
  std::string m_metricsOf;
  HistogramMetric* m_parsingMetric = nullptr;
  HistogramMetric* m_handlerMetric = nullptr;
  ConnectionSlotGuard m_slot;
};

}  // namespace zn
