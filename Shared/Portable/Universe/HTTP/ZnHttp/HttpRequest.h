#pragma once
// zn::HttpRequest: one request as the server hands it to its handlers, and
// zn::HttpRequestParse, which fills it from the bytes of the request head as they arrive. The
// record's version doubles as the parser's only state: 0 until the request line is parsed.
//
// The head is bounded: one call consumes at most kHeaderSectionLimit bytes, and the reader
// (ReadHeaderOperation.h) bounds the head over all its reads by the same figure.

#include <cstddef>
#include <cstdint>

#include <boost/system/error_code.hpp>

#include "Core/Bytes.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"

namespace zn {

// The most bytes of request line and header lines a request may have.
inline constexpr std::size_t kHeaderSectionLimit = 8192;

class HttpRequest {
 public:
  HttpRequest();
  // The parsed target is made again over the copy's own text.
  HttpRequest(HttpRequest const& other);
  HttpRequest& operator=(HttpRequest const& other);

  // Back to a new record: GET, no target, version 0, no fields. The fields' storage is kept
  // (HTTPHeaders::Table): a record reused for the heads of one connection allocates nothing
  // for a head of no more names than the last, of names, values and a target within a string's
  // inline room.
  void Reset();

  // The target exactly as received, and its parts.
  void SetTarget(ConstData bytes);

  HTTPMethod method = HTTPMethod::GET;
  URL target;
  URLInfo parsedTarget;
  HttpVersion version = 0;
  HTTPHeaders headers;
};

struct HttpRequestParseAccessor {
  // Adds the parsed fields in order, without the map's size check.
  static void FillHeaders(HttpRequest& request, HeaderField const* first, HeaderField const* last);
};

// Parses as much of the head as the bytes hold and returns how many bytes it consumed: every
// complete line (the final empty line included once seen). A partial line is left for the next
// call, which the caller makes with the unconsumed bytes and more. ec: ok when the head is
// complete, incomplete when more is needed, else the error (nothing is consumed then).
std::size_t HttpRequestParse(ConstData buffer, HttpRequest& request, boost::system::error_code& ec);

}  // namespace zn
