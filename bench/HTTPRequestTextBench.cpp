// The HTTP client's text work per exchange: building a request (the fixed lines and the header
// handler's User-Agent line) beside a hand-written snprintf of the same bytes, and reading a
// reply's header block (content length, status, send-back request and one named value) beside a
// hand-written memchr/memmem scan that finds the same things.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Network/HTTP/HeaderHandler.h"
#include "Network/HTTP/RequestText.h"
#include "PairedRatio.h"

namespace {

// Inputs are made once, in static vectors, and two pairs of passes run over them: one builds
// requests, the other reads reply headers. Each pass returns a sum of lengths and values, which
// ties the two sides of a pair together: the reference's sum, taken before the timing, goes to
// PairedRatio::Run as the expected one. A change to the text or the fields on one side therefore
// needs the same change on the other.
constexpr std::size_t kRequests = 20000;

struct RequestInput {
  std::string host;
  std::string path;
  std::uint16_t port;
  bool post;
  std::string authorization;
  std::uint64_t length;
};

std::vector<RequestInput> const& Requests() {
  static std::vector<RequestInput> const requests = [] {
    std::vector<RequestInput> made;
    for (std::size_t i = 0; i < kRequests; ++i) {
      // The index chooses the case: every third request has port 80, every fourth is a POST and
      // every fifth carries authorization. As 3, 4 and 5 share no factor, all eight combinations
      // occur, repeating every 60 requests; request 0 has all three and request 1 none.
      made.push_back(RequestInput{"relay" + std::to_string(i % 97) + ".example.test",
                                  "/cgi-bin/zlngather.exe?url=http://s/site" + std::to_string(i),
                                  std::uint16_t(i % 3 == 0 ? 80 : 52311), i % 4 == 0,
                                  i % 5 == 0 ? "Basic dXNlcjpwYXNzd29yZA==" : "", i * 7});
    }
    return made;
  }();
  return requests;
}

UStringRef<UTF8> Ref(std::string const& text) { return UTF8Ref(text); }

std::int64_t BuildOurs() {
  ReplaceRequestHeaderHandler handler(UTF8Ref(""), UTF8Ref("date:"));
  HeaderHandler agent(nullptr, UTF8Ref("ZLNAgent"));
  // One string serves all rounds, so the sum is right only if prepareRequestCommand starts the
  // text afresh rather than appending to it.
  CopiedUString<UTF8> request;
  std::int64_t total = 0;
  for (RequestInput const& r : Requests()) {
    prepareRequestCommand(request, r.post ? HttpMethodPOST : HttpMethodGET,
                          HttpRequestTarget{Ref(r.host), r.port, Ref(r.path), false, false, false,
                                            Ref(r.authorization), UStringRef<UTF8>(), r.length});
    // This adds the line that the reference writes last, so the length must be taken after it.
    agent.ProcessRequestHeader(request);
    total += std::int64_t(request.SizeInUnits());
  }
  benchmark::DoNotOptimize(request.begin());
  return total;
}

std::int64_t BuildReference() {
  // The copy provides the terminating zero that %s needs, and is made once per pass, outside the
  // loop.
  std::string const version(reinterpret_cast<char const*>(AgentBuildVersionText().begin()),
                            AgentBuildVersionText().SizeInUnits());
  static char buffer[16384];
  std::int64_t total = 0;
  for (RequestInput const& r : Requests()) {
    char port[8] = "";
    // Port 80 leaves the text empty and so out of the Host line. The longest text, ":65535", takes
    // seven of the eight bytes with its zero.
    if (r.port != 80) std::snprintf(port, sizeof port, ":%u", unsigned(r.port));
    // n is the running length. snprintf doesn't count the terminating zero, so each later call
    // starts on that zero and overwrites it.
    int n = std::snprintf(buffer, sizeof buffer, "%s %s HTTP/1.0\r\nConnection: Keep-Alive\r\n",
                          r.post ? "POST" : "GET", r.path.c_str());
    if (r.post) {
      n += std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "Content-Length: %llu\r\n",
                         static_cast<unsigned long long>(r.length));
    }
    n += std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "Host: %s%s\r\nAccept: */*\r\n",
                       r.host.c_str(), port);
    if (!r.authorization.empty()) {
      n += std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "Authorization: %s\r\n",
                         r.authorization.c_str());
    }
    n += std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "User-Agent: (%s %s)\r\n", "ZLNAgent",
                       version.c_str());
    total += n;
  }
  benchmark::DoNotOptimize(buffer);
  return total;
}

std::vector<std::string> const& Replies() {
  static std::vector<std::string> const replies = [] {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < kRequests; ++i) {
      // Header names must stay in lower case here, because the reference compares bytes. The
      // status runs through 200, 201 and 202.
      std::string block = "http/1.1 " + std::to_string(200 + i % 3) + " ok\r\nserver: relay\r\n";
      // The x-note line holds "date:" in mid-line, ahead of the real header, so a search that
      // ignores line starts would take the wrong value.
      block += "cache-control: no-cache\r\nx-note: date: not this one\r\n";
      if (i % 7 == 0) block += "x-zln-sendbackchannel: 1\r\n";
      // The minute stays between 10 and 59, always two digits, so each date value is 29 characters
      // long.
      block += "date: Mon, 14 Dec 2026 20:" + std::to_string(10 + i % 50) + ":00 GMT\r\n";
      block +=
          "content-type: application/octet-stream\r\ncontent-length: " + std::to_string(1000 + i) + "\r\n";
      if (i % 11 == 0) block += "transient-result: " + std::to_string(i) + "\r\n";
      made.push_back(block);
    }
    return made;
  }();
  return replies;
}

std::int64_t ParseOurs() {
  std::int64_t total = 0;
  for (std::string const& reply : Replies()) {
    // A new handler for each reply keeps a value found in one block, such as transientResult, from
    // being counted for a later block that lacks it.
    ReplaceRequestHeaderHandler handler(UTF8Ref(""), UTF8Ref("date:"));
    handler.ProcessResponseHeader(UTF8Ref(reply));
    total += std::int64_t(handler.contentLength) + handler.httpStatus + (handler.sendBackChannel ? 1 : 0) +
             std::int64_t(handler.capturedValue.SizeInUnits()) +
             std::int64_t(handler.transientResult.SizeInUnits());
  }
  return total;
}

char const* Find(char const* begin, char const* end, char const* word) {
  void const* at = memmem(begin, std::size_t(end - begin), word, std::strlen(word));
  return static_cast<char const*>(at);
}

// The value of a header that begins a line.
std::size_t ValueAtLineStart(char const* begin, char const* end, char const* name) {
  std::size_t const n = std::strlen(name);
  for (char const* at = Find(begin, end, name); at != nullptr; at = Find(at + 1, end, name)) {
    // The test against begin comes first, so at[-1] is never read before the block. In the x-note
    // line a space precedes the name, so the search moves on to the real date line.
    if (at != begin && at[-1] != '\n' && at[-1] != '\r') continue;
    char const* value = at + n;
    while (value < end && (*value == ' ' || *value == '\t')) ++value;
    // Without a carriage return the value runs to the end of the block.
    char const* stop = static_cast<char const*>(std::memchr(value, '\r', std::size_t(end - value)));
    return std::size_t((stop != nullptr ? stop : end) - value);
  }
  // A missing header counts as 0, the same as an empty value.
  return 0;
}

std::int64_t ParseReference() {
  std::int64_t total = 0;
  for (std::string const& reply : Replies()) {
    char const* begin = reply.data();
    char const* end = begin + reply.size();
    std::int64_t length = 0;
    // The name is 15 characters long with its colon; strtoll skips the space after it and stops at
    // the carriage return.
    if (char const* at = Find(begin, end, "content-length:")) length = std::strtoll(at + 15, nullptr, 10);
    std::int64_t status = 0;
    if (char const* at = Find(begin, end, "http/")) {
      char const* space = static_cast<char const*>(std::memchr(at, ' ', std::size_t(end - at)));
      if (space != nullptr) status = std::strtol(space + 1, nullptr, 10);
    }
    bool const sendBack = Find(begin, end, "x-zln-sendbackchannel:") != nullptr;
    // Reply 0 has every header: 1000 for the length, 200 for the status, 1 for the send-back, 29
    // for the date and 1 for the text "0" make 1231.
    total += length + status + (sendBack ? 1 : 0) + std::int64_t(ValueAtLineStart(begin, end, "date:")) +
             std::int64_t(ValueAtLineStart(begin, end, "transient-result:"));
  }
  return total;
}

void RequestBuilding(benchmark::State& state) {
  // This untimed call also makes the static requests, which keeps their construction out of the
  // measured passes.
  std::int64_t const expected = BuildReference();
  PairedRatio::Run(state, std::int64_t(kRequests), expected, BuildOurs, BuildReference);
}

void ReplyHeaderParsing(benchmark::State& state) {
  std::int64_t const expected = ParseReference();
  PairedRatio::Run(state, std::int64_t(kRequests), expected, ParseOurs, ParseReference);
}

}  // namespace

BENCHMARK(RequestBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplyHeaderParsing)->Unit(benchmark::kMillisecond);
