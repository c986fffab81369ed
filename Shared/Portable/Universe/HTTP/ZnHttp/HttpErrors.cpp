#include "Universe/HTTP/ZnHttp/HttpErrors.h"

#include <cstdio>

namespace zn {

namespace {

// Every message goes through the caller's buffer, so the owned form and the buffer form of a
// category can never say different things.
constexpr std::size_t kMessageBuffer = 64;

char const* WriteUnknown(int code, char* buffer, std::size_t length) {
  std::snprintf(buffer, length, "Unknown error %d", code);
  return buffer;
}

char const* ParseMessage(int code, char* buffer, std::size_t length) {
  switch (code) {
    case 0:
      return "ok";
    case 1:
      return "incomplete";
    case 2:
      return "unsupported";
    case 3:
      return "syntax";
    case 4:
      return "header limit reached";
    default:
      return WriteUnknown(code, buffer, length);
  }
}

char const* ValidationMessage(int code, char* buffer, std::size_t length) {
  switch (code) {
    case 1:
      return "not an https request";
    case 2:
      return "invalid certificate";
    default:
      return WriteUnknown(code, buffer, length);
  }
}

char const* PlugInMessage(int code, char* buffer, std::size_t length) {
  switch (code) {
    case 1:
      return "Abort";
    case 2:
      return "Generic HTTPPlugIn error";
    default:
      return WriteUnknown(code, buffer, length);
  }
}

}  // namespace

char const* HttpRequestParseCategory::name() const noexcept { return "zn::HttpRequestParse"; }

char const* HttpRequestParseCategory::message(int code, char* buffer, std::size_t length) const noexcept {
  return ParseMessage(code, buffer, length);
}

std::string HttpRequestParseCategory::message(int code) const {
  char buffer[kMessageBuffer];
  return ParseMessage(code, buffer, sizeof buffer);
}

char const* RequestValidationCategory::name() const noexcept { return "zn::RequestValidation"; }

char const* RequestValidationCategory::message(int code, char* buffer, std::size_t length) const noexcept {
  return ValidationMessage(code, buffer, length);
}

std::string RequestValidationCategory::message(int code) const {
  char buffer[kMessageBuffer];
  return ValidationMessage(code, buffer, sizeof buffer);
}

char const* HTTPPlugInErrorCategory_t::name() const noexcept { return "HTTPPlugIn"; }

char const* HTTPPlugInErrorCategory_t::message(int code, char* buffer, std::size_t length) const noexcept {
  return PlugInMessage(code, buffer, length);
}

std::string HTTPPlugInErrorCategory_t::message(int code) const {
  char buffer[kMessageBuffer];
  return PlugInMessage(code, buffer, sizeof buffer);
}

HttpRequestParseCategory const& GetHttpRequestParseCategory() {
  static HttpRequestParseCategory const category;
  return category;
}

RequestValidationCategory const& GetRequestValidationCategory() {
  static RequestValidationCategory const category;
  return category;
}

HTTPPlugInErrorCategory_t const& GetHTTPPlugInErrorCategory() {
  static HTTPPlugInErrorCategory_t const category;
  return category;
}

boost::system::error_code make_error_code(HttpRequestParseError code) {
  return boost::system::error_code(static_cast<int>(code), GetHttpRequestParseCategory());
}

boost::system::error_code make_error_code(RequestValidationError code) {
  return boost::system::error_code(static_cast<int>(code), GetRequestValidationCategory());
}

boost::system::error_code make_error_code(HTTPPlugInError code) {
  return boost::system::error_code(static_cast<int>(code), GetHTTPPlugInErrorCategory());
}

}  // namespace zn
