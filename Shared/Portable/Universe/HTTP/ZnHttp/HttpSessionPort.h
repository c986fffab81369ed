#pragma once
// What a route handler sees of the connection it answers. The server's session
// (Server/HttpServerSession.h) implements it; tests stand in for it.

#include <cstddef>
#include <functional>
#include <string>

#include <boost/system/error_code.hpp>

class HTTPResponse;

namespace zn {

// Called exactly once, when the operation has ended or failed.
using HttpCompletion = std::function<void(boost::system::error_code)>;

// One Server-Sent Event, written "event: {event}\ndata: {data}\n\n".
struct SseEvent {
  std::string event;
  std::string data;
};

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  // Sends one complete response; a missing "Content-Length" is added.
  virtual void AsyncSendResponse(HTTPResponse response, HttpCompletion completion) = 0;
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
