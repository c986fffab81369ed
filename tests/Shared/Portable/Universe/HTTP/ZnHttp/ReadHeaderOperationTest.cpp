// The head reader over a Unix-domain socket pair: pieces arrive read by read, the bounds of a
// head hold across reads, and completion never happens inside the initiating call.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/write.hpp>

#include "Universe/HTTP/ZnHttp/ReadHeaderOperation.h"
#include "tests/UStringText.h"

namespace read_header_operation_test {

using zln_test::Text;
using zn::HttpRequestParseError;
using Socket = boost::asio::local::stream_protocol::socket;

class ReadHeader : public ::testing::Test {
 protected:
  ReadHeader() : server(context), peer(context) { boost::asio::local::connect_pair(server, peer); }

  void Start() {
    zn::AsyncReadHeader(server, buffer, request, [this](boost::system::error_code ec) {
      ++completions;
      result = ec;
    });
  }

  // Writes one piece and runs until the reader has handled it (or completed).
  void Deliver(std::string const& piece) {
    boost::asio::write(peer, boost::asio::buffer(piece));
    context.run_one_for(std::chrono::seconds(5));
  }

  // Bytes left in the buffer before the read starts, as transport detection leaves them.
  void Preload(std::string const& bytes) {
    auto room = buffer.prepare(bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
    buffer.commit(bytes.size());
  }

  // Runs what is left, bounded, so a reader that never completes fails in seconds.
  void Finish() {
    context.restart();
    context.run_for(std::chrono::seconds(5));
  }

  boost::asio::io_context context;
  Socket server;
  Socket peer;
  zn::HeaderBuffer buffer;
  zn::HttpRequest request;
  int completions = 0;
  std::optional<boost::system::error_code> result;
};

TEST_F(ReadHeader, AHeadInPiecesGivesTheRecordAndKeepsTheBody) {
  Start();
  for (std::string const piece : {"GE", "T /a HTTP/1.1\r", "\nHost: x\r\nAccept: */*\r\n", "\r", "\nBODY"}) {
    EXPECT_EQ(completions, 0) << piece;
    Deliver(piece);
  }
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_FALSE(*result) << result->message();
  EXPECT_EQ(Text(request.target.UText()), "/a");
  EXPECT_EQ(Text(request.headers.ValueOrEmpty(HTTPHeaders::Host)), "x");
  EXPECT_EQ(std::string(static_cast<char const*>(buffer.data().data()), buffer.size()), "BODY");
}

TEST_F(ReadHeader, BytesAlreadyBufferedCompleteOutsideTheInitiatingCall) {
  Preload("GET / HTTP/1.1\r\n\r\n");
  Start();
  EXPECT_EQ(completions, 0);
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_FALSE(*result);
  EXPECT_EQ(request.version, 11);
  EXPECT_EQ(buffer.size(), 0u);
}

TEST_F(ReadHeader, APartialHeadInTheBufferIsReadOnFromTheStream) {
  Preload("DELETE /x HTTP/1.1\r\nHo");
  Start();
  Deliver("st: h\r\n\r\n");
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_FALSE(*result) << result->message();
  EXPECT_EQ(request.method, HTTPMethod::DELETE);
  EXPECT_EQ(Text(request.headers.ValueOrEmpty(HTTPHeaders::Host)), "h");
}

TEST_F(ReadHeader, AnErrorInBufferedBytesAlsoCompletesLater) {
  Preload("PATCH / HTTP/1.1\r\n\r\n");
  Start();
  EXPECT_EQ(completions, 0);
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(*result, HttpRequestParseError::unsupported);
}

TEST_F(ReadHeader, MoreThanTheLimitOverSeveralReadsFailsEvenWhenComplete) {
  Start();
  Deliver("GET / HTTP/1.1\r\n");
  // Complete lines of 100 bytes, each read consumed at once: the buffer never fills.
  std::string const line = "X: " + std::string(95, 'v') + "\r\n";
  for (int i = 0; i < 81; ++i) Deliver(line);
  Deliver("Y: " + std::string(70, 'w') + "\r\n");
  // 8191 bytes so far; the final empty line makes 8193.
  EXPECT_EQ(completions, 0);
  Deliver("\r\n");
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(*result, HttpRequestParseError::header_limit_reached);
}

TEST_F(ReadHeader, AHeadOfExactlyTheLimitOverSeveralReadsIsAccepted) {
  Start();
  std::string const first = "GET / HTTP/1.1\r\n";
  Deliver(first);
  std::string const line = "X: " + std::string(95, 'v') + "\r\n";
  for (int i = 0; i < 81; ++i) Deliver(line);
  std::size_t const rest = 8192 - first.size() - 81 * line.size() - 2;
  Deliver("Y: " + std::string(rest - 5, 'w') + "\r\n\r\n");
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_FALSE(*result) << result->message();
}

TEST_F(ReadHeader, ALineThatFillsTheBufferFailsAtOnce) {
  Start();
  std::string const line = "GET /" + std::string(8192 - 5, 'a');
  boost::asio::write(peer, boost::asio::buffer(line));
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(*result, HttpRequestParseError::header_limit_reached);
}

TEST_F(ReadHeader, APeerThatClosesEndsTheReadWithItsError) {
  Start();
  Deliver("GET / HTT");
  peer.close();
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(*result, boost::asio::error::eof);
}

TEST_F(ReadHeader, ASyntaxErrorEndsTheReadAtOnce) {
  Start();
  Deliver("GET /a b HTTP/1.1\r\n");
  Finish();
  ASSERT_EQ(completions, 1);
  EXPECT_EQ(*result, HttpRequestParseError::syntax);
}

}  // namespace read_header_operation_test
