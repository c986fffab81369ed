#pragma once
// zn::ReadHeaderOperation: reads a request head from a stream into the connection's fixed
// buffer and parses it as it arrives (HttpRequest.h). It completes once, never inside the
// initiating call, with ok, the parse error, header limit reached, or the stream's error.
//
// The head is bounded twice: more than kHeaderSectionLimit consumed bytes over all reads is
// header limit reached even when the head is complete, and a line that fills the whole buffer
// without ending fails at once with the same error instead of reading into no room.
//
// Only the session includes this header: it brings in Asio and Beast.

#include <cstddef>
#include <utility>

#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_static_buffer.hpp>
#include <boost/system/error_code.hpp>

#include "Universe/HTTP/ZnHttp/HttpRequest.h"

namespace zn {

using HeaderBuffer = boost::beast::flat_static_buffer<kHeaderSectionLimit>;

// Parses what the buffer holds into the request and consumes it; total counts the head's bytes
// consumed so far, over this and earlier calls. Incomplete while more bytes may end the head.
inline HttpRequestParseError ParseBufferedHead(HeaderBuffer& buffer, HttpRequest& request, std::size_t& total) {
  boost::system::error_code ec;
  std::size_t const consumed =
      HttpRequestParse(ConstData(static_cast<unsigned char const*>(buffer.data().data()), buffer.size()), request, ec);
  buffer.consume(consumed);
  total += consumed;
  auto result = static_cast<HttpRequestParseError>(ec.value());
  if (total > kHeaderSectionLimit) result = HttpRequestParseError::header_limit_reached;
  // A partial line that fills the buffer can never end: there is no room to read into.
  if (result == HttpRequestParseError::incomplete && buffer.size() >= buffer.max_size()) {
    result = HttpRequestParseError::header_limit_reached;
  }
  return result;
}

template <typename Stream>
class ReadHeaderOperation {
 public:
  // consumed: the head's bytes a ParseBufferedHead before this operation already took.
  ReadHeaderOperation(Stream& stream, HeaderBuffer& buffer, HttpRequest& request, std::size_t consumed = 0)
      : m_stream(stream), m_buffer(buffer), m_request(request), m_total(consumed) {}

  template <typename Self>
  void operator()(Self& self, boost::system::error_code error = {}, std::size_t read = 0) {
    switch (m_state) {
      case State::starting:
        if (m_buffer.size() > 0) {
          // Bytes left by the detection of the transport or by the last request come first;
          // finishing on them alone must still complete outside this call.
          Parse();
          if (m_result != HttpRequestParseError::incomplete) return Post(self);
        }
        return Read(self);
      case State::reading:
        if (error) return self.complete(error);
        m_buffer.commit(read);
        Parse();
        if (m_result != HttpRequestParseError::incomplete) return self.complete(make_error_code(m_result));
        return Read(self);
      case State::posted:
        return self.complete(make_error_code(m_result));
    }
  }

 private:
  enum class State { starting, reading, posted };

  void Parse() { m_result = ParseBufferedHead(m_buffer, m_request, m_total); }

  template <typename Self>
  void Read(Self& self) {
    m_state = State::reading;
    m_stream.async_read_some(m_buffer.prepare(m_buffer.max_size() - m_buffer.size()), std::move(self));
  }

  template <typename Self>
  void Post(Self& self) {
    m_state = State::posted;
    boost::asio::post(m_stream.get_executor(), std::move(self));
  }

  Stream& m_stream;
  HeaderBuffer& m_buffer;
  HttpRequest& m_request;
  std::size_t m_total;
  State m_state = State::starting;
  HttpRequestParseError m_result = HttpRequestParseError::incomplete;
};

// Starts reading a head; the token is called with one error code.
template <typename Stream, typename CompletionToken>
auto AsyncReadHeader(Stream& stream, HeaderBuffer& buffer, HttpRequest& request, CompletionToken&& token,
                     std::size_t consumed = 0) {
  return boost::asio::async_compose<CompletionToken, void(boost::system::error_code)>(
      ReadHeaderOperation<Stream>(stream, buffer, request, consumed), token, stream);
}

}  // namespace zn
