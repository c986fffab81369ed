#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Network/HTTP/HeaderHandler.h"
#include "tests/UStringText.h"

namespace header_handler_test {

using namespace std::string_literals;

namespace {

using zln_test::Text;

std::string Version() { return Text(AgentBuildVersionText()); }
std::string AgentLine() { return "User-Agent: (A " + Version() + ")\r\n"; }

TEST(HeaderHandler, RequestLinesCarryTheThrottlingAndTheAgent) {
  HeaderHandler plain(nullptr, UTF8Ref("A"));
  CopiedUString<UTF8> request(UTF8Ref("GET / HTTP/1.0\r\n"));
  plain.ProcessRequestHeader(request);
  EXPECT_EQ(Text(request.Ref()), "GET / HTTP/1.0\r\nUser-Agent: (A " + Version() + ")\r\n");

  HeaderHandler throttled(nullptr, UTF8Ref("A"));
  throttled.downloadBytesPerSecond = 1000;
  throttled.throttleGroup = CopiedUString<UTF8>(UTF8Ref("g"));
  CopiedUString<UTF8> limited;
  throttled.ProcessRequestHeader(limited);
  EXPECT_EQ(Text(limited.Ref()),
            "x-zln-download-bytespersecond:1000\r\nx-zln-download-throttlegroup:g\r\n" + AgentLine());

  HeaderHandler dynamic(nullptr, UTF8Ref("A"));
  dynamic.throttleGroup = CopiedUString<UTF8>(UTF8Ref("ignored without a rate"));
  dynamic.dynamicThrottleEnabled = true;
  dynamic.dynamicMaxBytesPerSecond = 9;
  dynamic.dynamicMinBytesPerSecond = 1;
  dynamic.dynamicPercentage = 50;
  CopiedUString<UTF8> lines;
  dynamic.ProcessRequestHeader(lines);
  EXPECT_EQ(Text(lines.Ref()),
            "x-zln-dynamic-enabled: 1\r\nx-zln-dynamic-maxbytespersecond:9\r\n"
            "x-zln-dynamic-minbytespersecond:1\r\nx-zln-dynamic-percentage:50\r\n" +
                AgentLine());
}

TEST(HeaderHandler, AThrottleGroupWithALineBreakAddsNoLines) {
  for (std::string const& group : {"g\r\nX-Injected: 1"s, "g\nX-Injected: 1"s, "g\rX-Injected: 1"s, "g\0x"s}) {
    HeaderHandler handler(nullptr, UTF8Ref("A"));
    handler.downloadBytesPerSecond = 1000;
    handler.throttleGroup = CopiedUString<UTF8>(UTF8Ref(group));
    CopiedUString<UTF8> request;
    handler.ProcessRequestHeader(request);
    EXPECT_EQ(Text(request.Ref()), "x-zln-download-bytespersecond:1000\r\n" + AgentLine()) << group;
  }
}

TEST(HeaderHandler, VersionHasFourNumbers) {
  std::string const version = Version();
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
}

struct ResponseCase {
  char const* block;
  bool lengthUnknown;
  std::uint64_t length;
  std::int32_t status;
  bool sendBack;
};

TEST(HeaderHandler, ResponseGivesLengthStatusAndSendBackRequest) {
  ResponseCase const cases[] = {
      {"http/1.1 200 ok\r\ncontent-length: 12345\r\n", false, 12345, 200, false},
      // "0" announces nothing usable: the body is read to the connection's end.
      {"http/1.0 200 ok\r\ncontent-length: 0\r\n", true, 0, 200, false},
      {"http/1.0 200 ok\r\ncontent-length: 12x\r\n", true, 0, 200, false},
      {"http/1.0 200 ok\r\ncontent-length: 99999999999999999999\r\n", true, 0, 200, false},
      {"http/1.1 301 moved\r\nlocation: /b\r\n", false, 0, 301, false},
      {"http/1.1\r\n\r\n", false, 0, 0, false},
      {"http/1.0 204 no content\r\nx-a: 1\r\nx-zln-sendbackchannel: 1\r\n", false, 0, 204, true},
      {"http/1.0\t404\n", false, 0, 404, false},
      {"", false, 0, 0, false},
  };
  for (ResponseCase const& c : cases) {
    std::vector<std::uint64_t> told;
    HeaderHandler handler([&told](std::uint64_t n) { told.push_back(n); }, UTF8Ref("A"));
    handler.ProcessResponseHeader(UTF8Ref(c.block));
    EXPECT_EQ(handler.lengthUnknown, c.lengthUnknown) << c.block;
    EXPECT_EQ(handler.contentLength, c.length) << c.block;
    EXPECT_EQ(handler.httpStatus, c.status) << c.block;
    EXPECT_EQ(handler.sendBackChannel, c.sendBack) << c.block;
    EXPECT_EQ(told, c.length == 0 ? std::vector<std::uint64_t>() : std::vector<std::uint64_t>{c.length})
        << c.block;
  }
}

TEST(ReplaceRequestHeaderHandler, SendsItsTextOrTheFixedUserAgent) {
  ReplaceRequestHeaderHandler empty(UTF8Ref(""), UTF8Ref("date:"));
  CopiedUString<UTF8> request;
  empty.ProcessRequestHeader(request);
  EXPECT_EQ(Text(request.Ref()), "User-Agent: Zelnor GetPostHTTP\r\n");
  EXPECT_EQ(Text(empty.agentName.Ref()), "Zelnor GetPostHTTP");

  ReplaceRequestHeaderHandler given(UTF8Ref("X-A: 1\r\n"), UTF8Ref("date:"));
  given.downloadBytesPerSecond = 5;
  CopiedUString<UTF8> replaced;
  given.ProcessRequestHeader(replaced);
  EXPECT_EQ(Text(replaced.Ref()), "X-A: 1\r\n");
}

TEST(ReplaceRequestHeaderHandler, CapturesTheNamedHeaderOnlyAtALineStart) {
  struct Case {
    char const* name;
    std::string block;
    char const* value;
    char const* transient;
  };
  Case const cases[] = {
      {"date:", "http/1.0 200 ok\r\nserver: s\r\ndate: \t Mon, 14 Dec\r\n", "Mon, 14 Dec", ""},
      // Found only inside another line's value: not a header of that name.
      {"date:", "http/1.0 200 ok\r\nx-note: date: never\r\n", "", ""},
      {"date:", "http/1.0 200 ok\r\nx-note: date: no\ndate:yes\r\n", "yes", ""},
      {"date:", "date: first\r\ndate: second\r\n", "first", ""},
      {"", "date: x\r\n", "", ""},
      {"x:", "http/1.0 200 ok\rx: a\0b\r\ntransient-result: 7\r\n"s, "a", "7"},
  };
  for (Case const& c : cases) {
    ReplaceRequestHeaderHandler handler(UTF8Ref(""), UTF8Ref(c.name));
    handler.ProcessResponseHeader(UTF8Ref(c.block));
    EXPECT_EQ(Text(handler.capturedValue.Ref()), c.value) << c.block;
    EXPECT_EQ(Text(handler.transientResult.Ref()), c.transient) << c.block;
    EXPECT_EQ(handler.httpStatus, c.block.starts_with("http/") ? 200 : 0) << c.block;
  }
  // A text without storage at all.
  ReplaceRequestHeaderHandler none(UTF8Ref(""), UTF8Ref("date:"));
  none.ProcessResponseHeader(UStringRef<UTF8>());
  EXPECT_TRUE(none.capturedValue.empty());
  EXPECT_FALSE(none.lengthUnknown);
}

}  // namespace

}  // namespace header_handler_test
