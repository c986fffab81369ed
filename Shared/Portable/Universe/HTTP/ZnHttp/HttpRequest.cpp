/*
 * Turns the bytes of a request head into an HttpRequest, over as many calls as they take to
 * arrive. While the version is 0, HttpRequestParse reads the request line; then it gathers the
 * complete header lines and adds them to the record together. The caller drops the returned number
 * of bytes and passes the rest again with more. Reset must come before the next head, since a
 * version other than 0 skips the request line.
 */
#include "Universe/HTTP/ZnHttp/HttpRequest.h"

#include <boost/container/small_vector.hpp>

namespace zn {

// Relies on target being declared before parsedTarget: members are built in that order, so the
// text exists when it is parsed.
HttpRequest::HttpRequest() : parsedTarget(target) {}

HttpRequest::HttpRequest(HttpRequest const& other)
    : method(other.method), target(other.target), parsedTarget(target), version(other.version), headers(other.headers) {}

HttpRequest& HttpRequest::operator=(HttpRequest const& other) {
  if (this == &other) return *this;
  method = other.method;
  target = other.target;
  parsedTarget = URLInfo(target);
  version = other.version;
  headers = other.headers;
  return *this;
}

void HttpRequest::Reset() {
  method = HTTPMethod::GET;
  SetTarget(ConstData());
  version = 0;
  headers.clear();
}

void HttpRequest::SetTarget(ConstData bytes) {
  target = UStringRef<UTF8>(bytes.begin(), bytes.end());
  parsedTarget = URLInfo(target);
}

void HttpRequestParseAccessor::FillHeaders(HttpRequest& request, HeaderField const* first, HeaderField const* last) {
  for (; first != last; ++first) request.headers.AddUnchecked(first->name, first->nameHash, first->value);
}

std::size_t HttpRequestParse(ConstData buffer, HttpRequest& request, boost::system::error_code& ec) {
  ParsedBytes const begin = buffer.begin();
  ParsedBytes const end = buffer.end();
  ParsedBytes cursor = begin;
  if (request.version == 0) {
    auto const line = requestline.Parse(cursor, end);
    if (!line) {
      ec = make_error_code(line.error);
      return 0;
    }
    request.method = line.value.method;
    request.SetTarget(line.value.target);
    request.version = line.value.version;
  }
  // One call never takes more than a whole head's worth, whoever feeds it.
  auto const overLimit = [&] { return std::size_t(cursor - begin) > kHeaderSectionLimit; };
  if (overLimit()) {
    ec = make_error_code(HttpRequestParseError::header_limit_reached);
    return 0;
  }
  boost::container::small_vector<HeaderField, 16> fields;
  ec = make_error_code(HttpRequestParseError::incomplete);
  while (cursor < end) {
    if (end - cursor >= 2 && cursor[0] == '\r' && cursor[1] == '\n') {
      cursor += 2;
      ec = make_error_code(HttpRequestParseError::ok);
      break;
    }
    // A lone '\r' may be the first half of the final empty line. The field rule would call it a
    // syntax error, so it waits here as incomplete.
    if (end - cursor == 1 && cursor[0] == '\r') break;
    auto const field = headerfield.Parse(cursor, end);
    if (field.error == HttpRequestParseError::incomplete) break;
    if (!field) {
      ec = make_error_code(field.error);
      return 0;
    }
    // The cursor is already past this field, so the check after the loop turns the break into
    // header_limit_reached.
    if (overLimit()) break;
    fields.push_back(field.value);
  }
  if (overLimit()) {
    ec = make_error_code(HttpRequestParseError::header_limit_reached);
    return 0;
  }
  HttpRequestParseAccessor::FillHeaders(request, fields.data(), fields.data() + fields.size());
  return std::size_t(cursor - begin);
}

}  // namespace zn
