#pragma once
// What a route handler sees of the connection it answers. The server's session
// (Server/HttpServerSession.h) implements it; tests stand in for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "Core/Bytes.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Network/Address/IPAddressUnified.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"

class FileLocation;
class HTTPResponse;

namespace HTTP {
using StatusCode = std::int32_t;
}

namespace zn {

// Called exactly once, when the operation has ended or failed.
using HttpCompletion = std::function<void(boost::system::error_code)>;
// The same, with the count of bytes the operation moved.
using HttpByteCompletion = std::function<void(boost::system::error_code, std::size_t)>;

// One Server-Sent Event, written "event: {event}\ndata: {data}\n\n".
// First and last byte of a file, both included.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  friend bool operator==(ByteRange const&, ByteRange const&) = default;
};

struct SseEvent {
  std::string event;
  std::string data;
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // Sends one complete response; a missing "Content-Length" is added.
  virtual void AsyncSendResponse(HTTPResponse response, HttpCompletion completion) = 0;
  // Sends the file (206 with the part the range names when that is less than the whole
  // file, else 200); one that cannot be opened is answered 404, 403 or 500. A session that
  // cannot send files completes with "operation not supported".
  virtual void AsyncSendFile(FileLocation const&, std::optional<ByteRange>, bool /*attachment*/,
                             HttpCompletion completion) {
    completion(boost::system::errc::make_error_code(boost::system::errc::operation_not_supported));
  }
  // The file below the server's file root that the request path names, with the range of the
  // request's "Range" field; a path naming no possible file is answered 404, one that cannot
  // be decoded in the text encoding 400.
  virtual void AsyncSendFile(std::string_view /*requestPath*/, char const* /*encoding*/, bool /*attachment*/,
                             HttpCompletion completion) {
    completion(boost::system::errc::make_error_code(boost::system::errc::operation_not_supported));
  }
  // Sends a 200 head for an event stream; the connection stays with the handler.
  virtual void AsyncStartSseStream(HttpCompletion) {}
  // One event; one that does not fit the output buffer throws a length error.
  virtual void AsyncWriteEvent(SseEvent, HttpCompletion) {}
  // Reads exactly size bytes of body into the text.
  virtual void AsyncReadBody(std::string&, std::size_t, HttpCompletion) {}
  virtual std::string const& RemoteAddress() const {
    static std::string const none;
    return none;
  }

  // The same file below the root, each component opened without following a link, with the
  // range of the request's "Range" field.
  virtual void AsyncSendFileBeneath(FileLocation const& /*root*/, FileLocation const& /*location*/,
                                    bool /*attachment*/, HttpCompletion completion) {
    completion(boost::system::errc::make_error_code(boost::system::errc::operation_not_supported));
  }

  // What the plug-in threads use. Every operation but Dispatcher is called on the session's
  // executor; after the session was cancelled each completes with "operation canceled".
  //
  // A function that runs a task on the session's executor, callable from any thread; while the
  // function (or a copy) exists, the executor keeps running. It does not hold the session. A
  // session without an executor gives one that runs the task at once.
  using TaskDispatcher = std::function<void(std::function<void()>)>;
  virtual TaskDispatcher Dispatcher() {
    return [](std::function<void()> task) { task(); };
  }
  // Body bytes into the range: first those that came with the request head, else what the
  // connection delivers (at most the range). The end of the stream completes with "end of file".
  virtual void AsyncReadSomeBody(Data into, HttpByteCompletion completion) {
    completion(boost::system::errc::make_error_code(boost::system::errc::operation_not_supported), 0);
  }
  // Sends the response head; "Transfer-Encoding: chunked" among the fields frames the body
  // written afterwards as chunks.
  virtual void AsyncSendResponseHeader(HTTP::StatusCode /*status*/, HTTPHeaders /*fields*/, HttpCompletion completion) {
    completion(boost::system::errc::make_error_code(boost::system::errc::operation_not_supported));
  }
  // Takes as many body bytes as the output buffer has room for, writing out a full buffer first;
  // completes with the count taken.
  virtual void async_write_some(ConstData /*data*/, HttpByteCompletion completion) {
    completion(boost::system::errc::make_error_code(boost::system::errc::operation_not_supported), 0);
  }
  // Writes what the buffer holds and, for a chunked body, the last chunk.
  virtual void async_flush(HttpByteCompletion completion) {
    completion(boost::system::errc::make_error_code(boost::system::errc::operation_not_supported), 0);
  }
  virtual IPAddressUnified ClientIPAddress() const { return IPAddressUnified(); }
  virtual bool UsingSSL() const { return false; }
  // The TLS peer's certificate with a reference of its own; throws std::bad_variant_access on
  // a connection that is not TLS.
  virtual AutoX509 PeerCertificate() const { return AutoX509(); }
  virtual bool HasValidCertificate() const { return false; }
  virtual void SetTimeOuts(std::chrono::nanoseconds /*timeOut*/) {}
};

}  // namespace zn
