#pragma once
// The error categories of the local HTTP server: the results of parsing a request head
// (zn::HttpRequestParseCategory), of the access check of a request
// (zn::RequestValidationCategory) and of plug-in handlers (zn::HTTPPlugInErrorCategory_t,
// named "HTTPPlugIn"). Each names every code in words; an unknown code is written "Unknown
// error" with its number.

#include <cstddef>
#include <string>
#include <type_traits>

#include <boost/system/error_code.hpp>

namespace zn {

enum class HttpRequestParseError : int {
  ok = 0,
  incomplete = 1,            // the bytes end before a rule could decide
  unsupported = 2,           // an unknown method, or "HTTP/1." followed by neither 0 nor 1
  syntax = 3,                // malformed input
  header_limit_reached = 4,  // the head is longer than the server accepts
};

enum class RequestValidationError : int {
  not_https = 1,
  invalid_certificate = 2,
};

// What a plug-in handler's completion reports besides success.
enum class HTTPPlugInError : int {
  abort = 1,
  generic = 2,
};

class HttpRequestParseCategory : public boost::system::error_category {
 public:
  char const* name() const noexcept override;
  // The message written into the caller's buffer (64 bytes are always enough).
  char const* message(int code, char* buffer, std::size_t length) const noexcept override;
  std::string message(int code) const override;
};

class RequestValidationCategory : public boost::system::error_category {
 public:
  char const* name() const noexcept override;
  char const* message(int code, char* buffer, std::size_t length) const noexcept override;
  std::string message(int code) const override;
};

class HTTPPlugInErrorCategory_t : public boost::system::error_category {
 public:
  char const* name() const noexcept override;
  char const* message(int code, char* buffer, std::size_t length) const noexcept override;
  std::string message(int code) const override;
};

// The one instance of each category.
HttpRequestParseCategory const& GetHttpRequestParseCategory();
RequestValidationCategory const& GetRequestValidationCategory();
HTTPPlugInErrorCategory_t const& GetHTTPPlugInErrorCategory();

boost::system::error_code make_error_code(HttpRequestParseError code);
boost::system::error_code make_error_code(RequestValidationError code);
boost::system::error_code make_error_code(HTTPPlugInError code);

}  // namespace zn

namespace boost::system {
template <>
struct is_error_code_enum<zn::HttpRequestParseError> : std::true_type {};
template <>
struct is_error_code_enum<zn::RequestValidationError> : std::true_type {};
template <>
struct is_error_code_enum<zn::HTTPPlugInError> : std::true_type {};
}  // namespace boost::system
