// The head the server writes in front of every answer, straight into the connection's output
// buffer: its lines in order, the secure fields only where the answer has none of its own, and
// a head that does not fit leaving the buffer as it was. The date texts it takes are made once
// per time.

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"

namespace response_head_test {

std::string Held(zn::OutputBuffer const& buffer) {
  auto const data = buffer.data();
  return std::string(static_cast<char const*>(data.data()), data.size());
}

TEST(ResponseHeadWriter, WritesTheLinesInOrderAndTheSecureFieldsTheAnswerLacks) {
  zn::OutputBuffer buffer;
  HTTPHeaders fields;
  fields.Add(HTTPHeaders::CacheControl, UTF8Ref("private"));
  fields.Add(HTTPHeaders::ContentLength, UTF8Ref("5"));
  ASSERT_TRUE(zn::FillBufferFromHttpResponse(buffer, 404, fields, false, true));
  std::string const head = Held(buffer);
  std::regex const expected(
      "HTTP/1\\.1 404 Not Found\r\n"
      "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-3][0-9] [A-Z][a-z]{2} [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT\r\n"
      "Connection: close\r\n"
      "Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: SAMEORIGIN\r\n"
      "Pragma: no-cache\r\n"
      "Expires: 0\r\n"
      "X-XSS-Protection: 1; mode=block\r\n"
      "Cache-Control: private\r\n"
      "Content-Length: 5\r\n"
      "\r\n");
  EXPECT_TRUE(std::regex_match(head, expected)) << head;

  // Kept alive and not secure: neither the close line nor the secure fields.
  zn::OutputBuffer plain;
  ASSERT_TRUE(zn::FillBufferFromHttpResponse(plain, 200, HTTPHeaders(), true, false));
  EXPECT_TRUE(std::regex_match(Held(plain), std::regex("HTTP/1\\.1 200 OK\r\nDate: [^\r\n]+ GMT\r\n"
                                                       "Strict-Transport-Security: [^\r\n]+\r\n\r\n")))
      << Held(plain);
}

TEST(ResponseHeadWriter, AHeadThatDoesNotFitLeavesTheBufferAsItWas) {
  zn::OutputBuffer buffer;
  // Bytes already waiting, then a field as long as nearly all the room that is left.
  std::string const waiting(100, 'w');
  auto room = buffer.prepare(waiting.size());
  std::memcpy(room.data(), waiting.data(), waiting.size());
  buffer.commit(waiting.size());
  buffer.consume(10);
  HTTPHeaders fields;
  fields.Add(UTF8Ref("X-Long"), UTF8Ref(std::string(buffer.max_size() - buffer.size() - 40, 'x')));
  EXPECT_FALSE(zn::FillBufferFromHttpResponse(buffer, 200, fields, true, false));
  EXPECT_EQ(Held(buffer), waiting.substr(10));

  // With the room it needs, the same buffer takes the head behind what waits.
  HTTPHeaders small;
  small.Add(UTF8Ref("X-Short"), UTF8Ref("1"));
  ASSERT_TRUE(zn::FillBufferFromHttpResponse(buffer, 200, small, true, false));
  std::string const held = Held(buffer);
  EXPECT_EQ(held.substr(0, 90), waiting.substr(10));
  EXPECT_EQ(held.substr(90, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(held.substr(held.size() - 14), "X-Short: 1\r\n\r\n");
}

TEST(HttpDateText, GivesTheHttpFormOfEachTimeAndMakesItAgainWhenTheTimeChanges) {
  CGIUtility::HttpDateText date;
  EXPECT_EQ(date.Of(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(date.Of(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(date.Of(784111778), "Sun, 06 Nov 1994 08:49:38 GMT");
  EXPECT_EQ(date.Of(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

}  // namespace response_head_test
