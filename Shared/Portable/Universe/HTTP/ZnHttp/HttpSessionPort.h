#pragma once
// What a route handler needs of the connection it answers: sending one complete response.
// The server's session implements it; until it exists, tests stand in for it.

#include <functional>

#include <boost/system/error_code.hpp>

class HTTPResponse;

namespace zn {

// Called exactly once, when the response has been sent or has failed.
using HttpCompletion = std::function<void(boost::system::error_code)>;

class HttpSession {
 public:
  virtual ~HttpSession() = default;
  virtual void AsyncSendResponse(HTTPResponse response, HttpCompletion completion) = 0;
};

}  // namespace zn
