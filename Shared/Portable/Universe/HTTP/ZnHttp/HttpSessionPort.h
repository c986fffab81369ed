#pragma once
// What a route handler sees of the connection it answers. The server's session
// (Server/HttpServerSession.h) implements it; tests stand in for it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

class FileLocation;
class HTTPResponse;

namespace zn {

// Called exactly once, when the operation has ended or failed.
using HttpCompletion = std::function<void(boost::system::error_code)>;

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
};

}  // namespace zn
