#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Files/TemporaryLocations.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ChunkedBodyDrain.h"
#include "Network/HTTP/Engine/ExchangeReplyReader.h"
#include "Network/HTTP/Engine/HttpExchange.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/HTTP/HeaderHandler.h"
#include "ScriptedHttpServer.h"
#include "tests/UStringText.h"

namespace {

using zln_test::ScriptedHttpServer;
using zln_test::ScriptedReply;
using After = ScriptedReply::After;

constexpr TimeInterval kTimeout = TimeInterval::FromSeconds(1);

using zln_test::Text;

std::string Url(std::uint16_t port, std::string const& path = "/file") {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

AuthenticationHandler Handler(std::uint16_t proxyPort = 0, std::string const& serverUser = "",
                              ResolveHostAddressesOrderingMode ordering = OnlyIPV4) {
  return AuthenticationHandler(UTF8Ref("pu"), UTF8Ref("pp"), UTF8Ref(""), UTF8Ref(serverUser), UTF8Ref("sp"),
                               UTF8Ref(proxyPort != 0 ? "127.0.0.1" : ""), proxyPort, false, false, ordering,
                               UTF8Ref(""));
}

class StopAfter : public GetStopFunctor {
 public:
  explicit StopAfter(int calls) : m_left(calls) {}
  bool GetStop() override { return false; }
  bool operator()() override { return m_left.fetch_sub(1) <= 0; }
  bool GetProcessMessages() override { return true; }

 private:
  std::atomic<int> m_left;
};

struct Outcome {
  HttpRequestResult result;
  std::int32_t status;
  std::string body;
};

class HttpRequestEngine : public ::testing::Test {
 protected:
  void SetUp() override { SetHttpWatchdogGrace({TimeInterval::FromMilliseconds(200), TimeInterval::FromSeconds(2)}); }
  void TearDown() override { SetHttpWatchdogGrace({}); }

  Outcome Get(std::string const& url, AuthenticationHandler& auth, GetStopFunctor& stop,
              enumHttpMethod method = HttpMethodGET, FileLocation const& body = FileLocation()) {
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    return Run(url, auth, stop, handler, method, body);
  }
  Outcome Get(std::string const& url, AuthenticationHandler&& auth = Handler()) {
    GetStopAdapter stop;
    return Get(url, auth, stop);
  }
  Outcome Run(std::string const& url, AuthenticationHandler& auth, GetStopFunctor& stop, HeaderHandler& handler,
              enumHttpMethod method = HttpMethodGET, FileLocation const& body = FileLocation(),
              HttpProgressCallback progress = nullptr, TimeInterval timeout = kTimeout) {
    std::int32_t status = -1;
    HttpRequestResult const result = commonHttpRequestWithProgress(
        method, URL(UTF8Ref(url)), auth, body, m_destination.Location(), handler, &status, timeout, progress, stop);
    std::string text;
    try {
      text = ReadFileIntoRawString(m_destination.Location());
    } catch (...) {
    }
    return {result, status, text};
  }

  TemporaryFileLocation m_destination;
};

struct ReplyCase {
  char const* name;
  std::vector<std::string> pieces;
  After after;
  HttpRequestResult result;
  std::int32_t status;
  char const* body;
};

void PrintTo(ReplyCase const& c, std::ostream* out) { *out << c.name; }

class ReplyReading : public HttpRequestEngine, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyReading, EndsWhereTheReplySays) {
  ReplyCase const& c = GetParam();
  ScriptedHttpServer server({{c.pieces, c.after}});
  Outcome const outcome = Get(Url(server.Port()));
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    HttpRequestEngine, ReplyReading,
    ::testing::Values(
        // Ends after the fifth byte although the server keeps the connection open.
        ReplyCase{"LengthEndsTheReply", {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, After::KeepOpen, 0,
                  200, "hello"},
        ReplyCase{"LengthWithoutBlank", {"HTTP/1.0 200 OK\r\nContent-Length:5\r\n\r\nhello"}, After::KeepOpen, 0, 200,
                  "hello"},
        ReplyCase{"LinefeedsOnly", {"HTTP/1.1 200 OK\nContent-Length: 2\n\nab"}, After::KeepOpen, 0, 200, "ab"},
        ReplyCase{"CarriageReturnsOnly", {"HTTP/1.0 200 OK\rContent-Length: 2\r\rab"}, After::KeepOpen, 0, 200, "ab"},
        ReplyCase{"SplitAfterTheFinalCR", {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r", "\nab"}, After::KeepOpen, 0,
                  200, "ab"},
        // A peer that closes without a byte of reply has not answered.
        ReplyCase{"ClosedBeforeAnyByte", {}, After::Close, -10, 0, ""},
        ReplyCase{"ReadToTheClose", {"HTTP/1.0 404 Not Found\r\n\r\nmissing"}, After::Close, 0, 404, "missing"},
        // A length too large to count is a broken reply, not an empty body.
        ReplyCase{"LengthTooLargeToCount", {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nab"},
                  After::Close, -10, 200, ""},
        ReplyCase{"LengthTooLargeAfterALeadingZero",
                  {"HTTP/1.0 200 OK\r\nContent-Length: 018446744073709551616\r\n\r\nab"}, After::Close, -10, 200,
                  ""},
        // A length without digits is an empty body, kept open or not.
        ReplyCase{"LengthWithoutDigits", {"HTTP/1.0 200 OK\r\nContent-Length: none\r\n\r\n"}, After::KeepOpen, 0,
                  200, ""},
        ReplyCase{"ClosedBeforeTheLength", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, After::Close, -10,
                  200, "abc"},
        // Bytes after the announced length are no part of the body, whatever the server sends.
        ReplyCase{"BytesBeyondTheLength", {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA"}, After::Close, 0,
                  200, "hello"},
        // The header block is held in memory: past 1 MiB the reply is refused.
        ReplyCase{"HeaderBlockUnderTheCap",
                  {"HTTP/1.0 200 OK\r\nX-Big: " + std::string((1 << 20) - 1000, 'a') + "\r\nContent-Length: 2\r\n\r\nok"},
                  After::Close, 0, 200, "ok"},
        ReplyCase{"HeaderBlockOverTheCap",
                  {"HTTP/1.0 200 OK\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\nContent-Length: 2\r\n\r\nok"},
                  After::Close, -10, 200, ""},
        ReplyCase{"ChunkedIsRefused",
                  {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
                  After::Close,
                  -29,
                  200,
                  ""}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(HttpRequestEngine, URLsThatCannotBeRequested) {
  ScriptedHttpServer server({});
  EXPECT_EQ(Get("").result, -20);
  EXPECT_EQ(Get("127.0.0.1/x").result, -2);
  EXPECT_EQ(Get("ftp://127.0.0.1/x").result, -2);
  // A port above 65535 is refused however many digits it has.
  for (char const* port : {"70000", "4294967296", "99999999999999999999"}) {
    EXPECT_EQ(Get(std::string("http://127.0.0.1:") + port + "/x").result, -2) << port;
  }
  EXPECT_EQ(Get(Url(server.Port(), "/\xC3\xA9")).result, -2);
  EXPECT_EQ(Get(Url(server.Port(), "/a%20b c")).result, -20);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpRequestEngine, HeaderTextThatWouldEndTheBlockIsNotSent) {
  ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}}});
  ReplaceRequestHeaderHandler handler(UTF8Ref("X-A: 1\r\n\r\nGET /other HTTP/1.0\r\n"), UTF8Ref("date:"));
  AuthenticationHandler auth = Handler();
  GetStopAdapter stop;
  EXPECT_EQ(Run(Url(server.Port()), auth, stop, handler).result, -20);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpRequestEngine, PostSendsTheBodyAndCapturesTheNamedHeader) {
  ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\nDate: today\r\nContent-Length: 2\r\n\r\nok"}}});
  TemporaryFileLocation const body;
  WriteStringToFile("payload", body.Location());
  AuthenticationHandler auth = Handler();
  GetStopAdapter stop;
  CopiedUString<UTF8> date;
  std::int32_t status = 0;
  EXPECT_EQ(PostHttp(URL(UTF8Ref(Url(server.Port()))), body.Location(), m_destination.Location(), UTF8Ref("date:"),
                     date, &status, kTimeout, stop, auth),
            0);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Text(date.Ref()), "today");
  ASSERT_EQ(server.Requests().size(), 1u);
  std::string const request = server.Requests()[0].text;
  EXPECT_EQ(request.rfind("POST /file HTTP/1.0\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("Content-Length: 7\r\n"), std::string::npos);
  EXPECT_NE(request.find("User-Agent: Zelnor GetPostHTTP\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 11), "\r\n\r\npayload");
}

struct ChallengeCase {
  char const* name;
  std::vector<std::string> pieces;  // the proxy's 407
  After after;
  HttpRequestResult result;
  std::int32_t status;
  std::size_t requests;
  bool sameConnection;
};

void PrintTo(ChallengeCase const& c, std::ostream* out) { *out << c.name; }

class ProxyChallenge : public HttpRequestEngine, public ::testing::WithParamInterface<ChallengeCase> {};

// The retried request must reach the proxy as a request of its own, whatever the 407 left behind.
// The pieces come in reads of their own: what a read has taken is gone either way, so a misread
// body shows only where its rest is still on the connection.
TEST_P(ProxyChallenge, IsAnsweredOnACleanConnection) {
  ChallengeCase const& c = GetParam();
  ScriptedHttpServer proxy(
      {{c.pieces, c.after}, {{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}, After::KeepOpen}});
  Outcome const outcome = Get("http://example.invalid/x", Handler(proxy.Port()));
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.status, c.status);
  auto const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), c.requests);
  EXPECT_EQ(requests[0].text.rfind("GET http://example.invalid/x HTTP/1.0\r\n", 0), 0u) << requests[0].text;
  if (c.requests < 2) return;
  EXPECT_EQ(outcome.body, "ok");
  EXPECT_EQ(requests[1].connection == requests[0].connection, c.sameConnection);
  EXPECT_EQ(requests[1].text.rfind("GET http://example.invalid/x HTTP/1.0\r\n", 0), 0u) << requests[1].text;
  EXPECT_NE(requests[1].text.find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos)
      << requests[1].text;
}

std::string const kChallenge =
    "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
    "Proxy-Connection: Keep-Alive\r\n";
std::string const kChunkedChallenge = kChallenge + "Transfer-Encoding: chunked\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    HttpRequestEngine, ProxyChallenge,
    ::testing::Values(
        ChallengeCase{
            "ChunkedBody", {kChunkedChallenge, "5\r\nhello\r\n0\r\n\r\n"}, After::KeepOpen, 0, 200, 2, true},
        ChallengeCase{"ChunkExtensions",
                      {kChunkedChallenge, "5;name=value\r\nhello\r\n", "0;last=\"1\"\r\n\r\n"},
                      After::KeepOpen,
                      0,
                      200,
                      2,
                      true},
        ChallengeCase{"ChunkTrailers",
                      {kChunkedChallenge, "5\r\nhello\r\n0\r\nX-Sum: 1\r\n", "X-More: 2\r\n\r\n"},
                      After::KeepOpen,
                      0,
                      200,
                      2,
                      true},
        ChallengeCase{"TrailersSplitAcrossReads",
                      {kChunkedChallenge, "5\r\nhello\r\n0\r\nX-Sum: 1\r", "\n\r", "\n"},
                      After::KeepOpen,
                      0,
                      200,
                      2,
                      true},
        ChallengeCase{"SizeBlanksSplitAcrossReads",
                      {kChunkedChallenge, "5 ", "   \r\nhello\r\n0\r\n", "\r\n"},
                      After::KeepOpen,
                      0,
                      200,
                      2,
                      true},
        // Where the next reply starts is unknown: a failed read, not a guess.
        ChallengeCase{"BrokenChunkSize",
                      {kChunkedChallenge, "zz\r\nhello\r\n0\r\n\r\n"},
                      After::KeepOpen,
                      -10,
                      407,
                      1,
                      false},
        ChallengeCase{"OverlongSizeLine",
                      {kChunkedChallenge,
                       "5;" + std::string(ChunkedBodyDrain::kLongestSizeLine, 'a') + "\r\nhello\r\n"},
                      After::KeepOpen,
                      -24,
                      407,
                      1,
                      false},
        ChallengeCase{"ChunkedBodyCutShort", {kChunkedChallenge, "5\r\nhel"}, After::Close, 0, 200, 2, false},
        // The closing LF of the block comes in a read of its own; left unread, it would start
        // the next reply on this connection.
        ChallengeCase{"EmptyBodySplitAfterTheFinalCR",
                      {kChallenge + "Content-Length: 0\r\n\r", "\n"},
                      After::KeepOpen,
                      0,
                      200,
                      2,
                      true},
        // Each challenge header is a challenge of its own: Basic is answered although a scheme
        // that is not supported comes first.
        ChallengeCase{"BasicAfterNegotiate",
                      {"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
                       "Proxy-Authenticate: Basic realm=\"p\"\r\nProxy-Connection: Keep-Alive\r\n"
                       "Content-Length: 0\r\n\r\n"},
                      After::KeepOpen,
                      0,
                      200,
                      2,
                      true},
        // The proxy asked to keep the connection but dropped it: the retry takes a new one.
        ChallengeCase{"KeptConnectionDropped",
                      {kChallenge + "Content-Length: 0\r\n\r\n"},
                      After::Close,
                      0,
                      200,
                      2,
                      false}),
    [](auto const& info) { return std::string(info.param.name); });

struct KeptCase {
  char const* name;
  enumHttpMethod method;
  std::string body;  // sent with a POST or PUT
  char const* url;
  std::vector<ScriptedReply> replies;  // the proxy's, one per request it reads
  HttpRequestResult result;
  std::int32_t status;
  std::vector<int> connections;  // the proxy's connection of each request it read
};

void PrintTo(KeptCase const& c, std::ostream* out) { *out << c.name; }

class KeptConnection : public HttpRequestEngine, public ::testing::WithParamInterface<KeptCase> {};

// A 407 that keeps the connection open leads the answered request onto it; the proxy then drops
// it. A request goes once more on a connection of its own only where the proxy cannot have acted
// on it, and only once.
TEST_P(KeptConnection, DroppedByTheProxy) {
  KeptCase const& c = GetParam();
  ScriptedHttpServer proxy(c.replies);
  TemporaryFileLocation const body;
  WriteStringToFile(c.body, body.Location());
  AuthenticationHandler auth = Handler(proxy.Port());
  GetStopAdapter stop;
  Outcome const outcome =
      Get(c.url, auth, stop, c.method, c.method == HttpMethodGET ? FileLocation() : body.Location());
  EXPECT_EQ(outcome.result, c.result);
  EXPECT_EQ(outcome.status, c.status);
  std::vector<int> connections;
  for (auto const& request : proxy.Requests()) {
    connections.push_back(request.connection);
    // Each request the proxy read came whole, with its body once.
    if (c.method != HttpMethodGET) {
      EXPECT_EQ(request.text.substr(request.text.find("\r\n\r\n") + 4), c.body);
    }
  }
  EXPECT_EQ(connections, c.connections);
}

char const* const kPlain = "http://example.invalid/x";
ScriptedReply const kDroppedChallenge{{kChallenge + "Content-Length: 0\r\n\r\n"}, After::Close};
ScriptedReply const kKeptChallenge{{kChallenge + "Content-Length: 0\r\n\r\n"}, After::KeepOpen};
ScriptedReply const kDropWithoutReply{{}, After::Close};
ScriptedReply const kOk{{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}, After::KeepOpen};

INSTANTIATE_TEST_SUITE_P(
    HttpRequestEngine, KeptConnection,
    ::testing::Values(
        // Closed while idle: found before the request goes out, which goes once, on a new
        // connection. Without a body it would be sent whole on the dead one, which fails it only
        // at the reply.
        KeptCase{"PostDroppedWhileIdle", HttpMethodPOST, "payload", kPlain, {kDroppedChallenge, kOk}, 0, 200, {1, 2}},
        KeptCase{"EmptyPostDroppedWhileIdle", HttpMethodPOST, "", kPlain, {kDroppedChallenge, kOk}, 0, 200, {1, 2}},
        KeptCase{"GetDroppedAfterTheRequest", HttpMethodGET, "", kPlain, {kKeptChallenge, kDropWithoutReply, kOk}, 0,
                 200, {1, 1, 2}},
        // The proxy may have passed the body on: not sent again.
        KeptCase{"PostDroppedAfterTheRequest", HttpMethodPOST, "payload", kPlain,
                 {kKeptChallenge, kDropWithoutReply, kOk}, -10, 0, {1, 1}},
        KeptCase{"PutDroppedAfterTheRequest", HttpMethodPUT, "payload", kPlain,
                 {kKeptChallenge, kDropWithoutReply, kOk}, -10, 0, {1, 1}},
        KeptCase{"RetriedOnlyOnce", HttpMethodGET, "", kPlain,
                 {kKeptChallenge, kDropWithoutReply, kDropWithoutReply, kOk}, -10, 0, {1, 1, 2}},
        // The tunnel request goes again too; the proxy's refusal on the new connection is what
        // the caller learns.
        KeptCase{"TunnelDroppedAfterTheRequest", HttpMethodGET, "", "https://example.invalid/x",
                 {kKeptChallenge, kDropWithoutReply, {{"HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}},
                 -21, 403, {1, 1, 2}}),
    [](auto const& info) { return std::string(info.param.name); });

// The proxy whose unasked bytes go out as the next exchange begins.
ScriptedHttpServer* sUnaskedProxy = nullptr;
std::atomic<int> sLookups{0};

// "Looking up server" opens every exchange, on the caller's thread, after the one before has
// ended: the bytes come once the challenge has been read and before the connection is looked at
// again.
bool SendUnaskedBeforeTheSecondExchange(UStringRef<UTF8> const& stage) {
  if (Text(stage) != "Looking up server" || ++sLookups != 2) return true;
  return sUnaskedProxy->SendUnasked();
}

// Bytes a peer sends unasked on an idle kept connection would be read as the answer to the next
// request: that request goes on a new connection instead, and nothing goes out twice.
TEST_F(HttpRequestEngine, UnaskedBytesOnAKeptConnectionAreNotTakenForTheReply) {
  ScriptedHttpServer proxy({{{kChallenge + "Content-Length: 0\r\n\r\n"},
                             After::KeepOpen,
                             "HTTP/1.0 500 Unasked\r\nContent-Length: 4\r\n\r\njunk"},
                            kOk});
  sUnaskedProxy = &proxy;
  sLookups = 0;
  AuthenticationHandler auth = Handler(proxy.Port());
  GetStopAdapter stop;
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  Outcome const outcome =
      Run(kPlain, auth, stop, handler, HttpMethodGET, FileLocation(), &SendUnaskedBeforeTheSecondExchange);
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "ok");
  EXPECT_EQ(sLookups, 2);
  auto const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 2);
  EXPECT_NE(requests[1].text.find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << requests[1].text;
}

// A kept connection the proxy resets while the body goes out: the proxy cannot have acted on a
// request it did not get whole, so the POST goes once more, whole, on a connection of its own.
TEST_F(HttpRequestEngine, APostCutOffOnAKeptConnectionIsSentOnceMore) {
  // Far more than the client's send buffer and the proxy's receive buffer hold together, so that
  // the reset finds the body still going out. The receive buffer is fixed: grown by the first,
  // fully read body, it could take the whole of the second.
  constexpr std::size_t kBodySize = 16 << 20;
  ScriptedHttpServer proxy({kKeptChallenge, {{}, After::Reset}, kOk}, 64 * 1024);
  TemporaryFileLocation const body;
  WriteStringToFile(std::string(kBodySize, 'b'), body.Location());
  AuthenticationHandler auth = Handler(proxy.Port());
  GetStopAdapter stop;
  Outcome const outcome = Get(kPlain, auth, stop, HttpMethodPOST, body.Location());
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "ok");
  auto const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The challenged request and the cut-off one on the kept connection, the resent one alone on a
  // new connection.
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_EQ(requests[1].connection, 1);
  EXPECT_EQ(requests[2].connection, 2);
  EXPECT_EQ(requests[0].bodyLength, kBodySize);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(requests[i].text.rfind("POST http://example.invalid/x HTTP/1.0\r\n", 0), 0u) << requests[i].text;
    EXPECT_NE(requests[i].text.find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << i;
  }
  EXPECT_EQ(requests[2].bodyLength, kBodySize);
}

TEST_F(HttpRequestEngine, ASecond407EndsTheRequest) {
  std::string const challenge =
      "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n";
  ScriptedHttpServer proxy({{{challenge}}, {{challenge}}, {{challenge}}});
  EXPECT_EQ(Get("http://example.invalid/x", Handler(proxy.Port())).result, -100);
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST_F(HttpRequestEngine, ARefusedTunnelGivesTheProxysStatus) {
  ScriptedHttpServer proxy({{{"HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}}});
  Outcome const outcome = Get("https://example.invalid/x", Handler(proxy.Port()));
  EXPECT_EQ(outcome.result, -21);
  EXPECT_EQ(outcome.status, 403);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].text.rfind("CONNECT example.invalid:443 HTTP/1.0\r\n", 0), 0u);
}

TEST_F(HttpRequestEngine, APortTextThatIsNoNumberKeepsTheSchemesPort) {
  ScriptedHttpServer proxy({kOk});
  EXPECT_EQ(Get("http://example.invalid:99999999999999999999x/x", Handler(proxy.Port())).result, 0);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].text.rfind("GET http://example.invalid/x HTTP/1.0\r\n", 0), 0u)
      << proxy.Requests()[0].text;
}

// Names in the folder; the destination's own among them.
std::vector<std::string> FolderEntries(std::string const& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> const listing(::opendir(folder.c_str()), &::closedir);
  if (listing == nullptr) return names;
  while (dirent const* const entry = ::readdir(listing.get())) {
    std::string const name(entry->d_name);
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// The file is made anew under another name and renamed into place: a worker an earlier caller
// left behind writes only to the file it opened; a link at the name is replaced, not followed; a
// file the caller made keeps its permission bits (not the set-id ones), also across a redirect;
// one with another name or someone else's does not; a folder is left alone.
TEST_F(HttpRequestEngine, TheDestinationIsMadeAnew) {
  TemporaryDirectoryLocation const folder(TemporaryFileDirLocation());
  m_destination = TemporaryFileLocation(folder.Location());
  std::string const destination = Text(m_destination.Location().Path());
  std::string const name = destination.substr(destination.rfind('/') + 1);
  unsigned const newFileMode = 0666 & ~CurrentUmask();
  enum class Name { own, ownRedirected, ownSetId, planted, second, link, danglingLink, folder };
  for (Name const kind : {Name::own, Name::ownRedirected, Name::ownSetId, Name::planted, Name::second, Name::link,
                          Name::danglingLink, Name::folder}) {
    // Only the superuser can give a file away.
    if (kind == Name::planted && ::geteuid() != 0) continue;
    std::vector<ScriptedReply> replies;
    if (kind == Name::ownRedirected) {
      replies.push_back({{"HTTP/1.0 302 Found\r\nLocation: /next\r\nContent-Length: 4\r\n\r\nmove"}});
    }
    replies.push_back({{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}});
    ScriptedHttpServer server(replies);
    TemporaryFileLocation other;
    std::string const otherPath = Text(other.Location().Path());
    if (kind == Name::danglingLink) {
      other.Delete();
    } else {
      WriteStringToFile("kept", other.Location());
    }
    m_destination.Delete();
    switch (kind) {
      case Name::own:
      case Name::ownRedirected:
        WriteStringToFile("old content", m_destination.Location());
        ASSERT_EQ(::chmod(destination.c_str(), 0600), 0);
        break;
      case Name::ownSetId:
      case Name::planted:
        WriteStringToFile("old content", m_destination.Location());
        ASSERT_EQ(::chmod(destination.c_str(), 04640), 0);
        if (kind == Name::planted) {
          ASSERT_EQ(::chown(destination.c_str(), 65534, 65534), 0);
        }
        break;
      case Name::second:
        ASSERT_EQ(::link(otherPath.c_str(), destination.c_str()), 0);
        break;
      case Name::link:
      case Name::danglingLink:
        ASSERT_EQ(::symlink(otherPath.c_str(), destination.c_str()), 0);
        break;
      case Name::folder:
        ASSERT_EQ(::mkdir(destination.c_str(), 0700), 0);
        break;
    }
    Outcome const outcome = Get(Url(server.Port()));
    int const k = int(kind);
    struct stat info {};
    ASSERT_EQ(::lstat(destination.c_str(), &info), 0) << k;
    EXPECT_EQ(FolderEntries(Text(folder.Location().Path())), std::vector<std::string>{name}) << k;
    if (kind == Name::folder) {
      EXPECT_EQ(outcome.result, -24);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      ASSERT_EQ(::rmdir(destination.c_str()), 0);
      continue;
    }
    EXPECT_EQ(outcome.result, 0) << k;
    EXPECT_EQ(outcome.body, "hello") << k;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << k;
    EXPECT_EQ(info.st_nlink, 1u) << k;
    // The old file's bits when the caller's own file stood there, else a new file's.
    unsigned const expectedMode = kind == Name::own || kind == Name::ownRedirected ? 0600u
                                  : kind == Name::ownSetId                         ? 0640u
                                                                                   : newFileMode;
    EXPECT_EQ(info.st_mode & 07777, expectedMode) << k;
    EXPECT_EQ(info.st_uid, ::geteuid()) << k;
    struct stat otherInfo {};
    if (kind == Name::danglingLink) {
      EXPECT_NE(::lstat(otherPath.c_str(), &otherInfo), 0);
    } else {
      EXPECT_EQ(ReadFileIntoRawString(other.Location()), "kept") << k;
    }
  }
}

// A redirect's body is dropped from the file the exchange made, but never from a file reached
// through a link or one that has another name too.
TEST(EmptyRedirectBody, EmptiesOnlyAFileOfOneName) {
  TemporaryDirectoryLocation const folder(TemporaryFileDirLocation());
  std::string const base = Text(folder.Location().Path());
  enum class Name { own, hardLink, symbolicLink, missing };
  for (Name const kind : {Name::own, Name::hardLink, Name::symbolicLink, Name::missing}) {
    std::string const name = base + "/d" + std::to_string(int(kind));
    std::string const other = name + "-other";
    FileLocation const location(UTF8Ref(name));
    WriteStringToFile("body", FileLocation(UTF8Ref(other)));
    if (kind == Name::own) WriteStringToFile("body", location);
    if (kind == Name::hardLink) {
      ASSERT_EQ(::link(other.c_str(), name.c_str()), 0);
    }
    if (kind == Name::symbolicLink) {
      ASSERT_EQ(::symlink(other.c_str(), name.c_str()), 0);
    }
    EmptyRedirectBody(location);
    EXPECT_EQ(ReadFileIntoRawString(FileLocation(UTF8Ref(other))), "body") << int(kind);
    if (kind == Name::own) {
      EXPECT_EQ(ReadFileIntoRawString(location), "");
    }
  }
}

// A destination named without a folder lies in the current one.
TEST_F(HttpRequestEngine, ABareFileNameIsInTheCurrentFolder) {
  TemporaryDirectoryLocation const folder(TemporaryFileDirLocation());
  std::string const path = Text(folder.Location().Path());
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(path.c_str()), 0);
  ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}}});
  AuthenticationHandler auth = Handler();
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  GetStopAdapter stop;
  std::int32_t status = -1;
  HttpRequestResult const result =
      commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(Url(server.Port()))), auth, FileLocation(),
                                    FileLocation(UTF8Ref("download.bin")), handler, &status, kTimeout, nullptr, stop);
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(FolderEntries(path), std::vector<std::string>{"download.bin"});
  EXPECT_EQ(ReadFileIntoRawString(FileLocation(folder.Location(), UTF8Ref("download.bin"))), "hello");
}

TEST_F(HttpRequestEngine, RepeatedChallengesGetFourPasses) {
  std::string const challenge =
      "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"s\"\r\nContent-Length: 0\r\n\r\n";
  ScriptedHttpServer server(std::vector<ScriptedReply>(6, ScriptedReply{{challenge}}));
  Outcome const outcome = Get(Url(server.Port()), Handler(0, "su"));
  EXPECT_EQ(outcome.result, -102);
  EXPECT_EQ(outcome.status, 401);
  auto const requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].text.find("Authorization:"), std::string::npos);
  EXPECT_NE(requests[3].text.find("Authorization: Basic c3U6c3A=\r\n"), std::string::npos);
}

TEST_F(HttpRequestEngine, SixRedirectsAreTooMany) {
  std::vector<ScriptedReply> replies;
  for (int i = 0; i < 6; ++i) {
    replies.push_back({{"HTTP/1.0 302 Found\r\nLocation: next" + std::to_string(i) + "?q=1\r\nContent-Length: 0\r\n\r\n"}});
  }
  ScriptedHttpServer server(replies);
  Outcome const outcome = Get(Url(server.Port(), "/dir/start"));
  EXPECT_EQ(outcome.result, -22);
  EXPECT_EQ(outcome.status, 0);
  auto const requests = server.Requests();
  ASSERT_EQ(requests.size(), 6u);
  // A relative Location is taken relative to the URL that was asked for.
  EXPECT_EQ(requests[1].text.rfind("GET /dir/next0?q=1 HTTP/1.0\r\n", 0), 0u) << requests[1].text;
}

TEST_F(HttpRequestEngine, ALocationThatIsNoURLEndsTheRequest) {
  ScriptedHttpServer server({{{"HTTP/1.0 302 Found\r\nLocation: /\xC3\xA9\r\nContent-Length: 0\r\n\r\n"}}});
  EXPECT_EQ(Get(Url(server.Port())).result, -2);
}

TEST_F(HttpRequestEngine, ChallengesOfARedirectedHostAreNotAnswered) {
  ScriptedHttpServer other({{{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"s\"\r\n\r\n"}}});
  // The first server asks to keep its connection: the redirected request still goes to the other.
  ScriptedHttpServer first({{{"HTTP/1.0 302 Found\r\nProxy-Connection: Keep-Alive\r\nLocation: http://localhost:" +
                              std::to_string(other.Port()) + "/x\r\nContent-Length: 0\r\n\r\n"},
                             After::KeepOpen}});
  EXPECT_EQ(Get(Url(first.Port()), Handler(0, "su")).result, -100);
  EXPECT_EQ(other.Requests().size(), 1u);
  EXPECT_EQ(first.Requests().size(), 1u);
}

TEST_F(HttpRequestEngine, AMovedPermanentlyToHttpsTurnsTLSOn) {
  ScriptedHttpServer secure({});
  ScriptedHttpServer plain({{{"HTTP/1.0 301 Moved\r\nLocation: https://127.0.0.1:" + std::to_string(secure.Port()) +
                              "/x\r\nContent-Length: 0\r\n\r\n"}}});
  AuthenticationHandler auth = Handler();
  GetStopAdapter stop;
  EXPECT_NE(Get(Url(plain.Port()), auth, stop).result, 0);
  EXPECT_TRUE(secure.SawTLS());
  EXPECT_TRUE(auth.Credentials().useHttps);
  EXPECT_TRUE(auth.Credentials().authenticationRequired);
  EXPECT_TRUE(auth.Credentials().useClientAuthentication);
}

TEST_F(HttpRequestEngine, ASendBackReplyGetsArrivalTimesOnTheSameConnection) {
  std::string const header = "HTTP/1.0 200 OK\r\nx-zln-sendbackchannel: 1\r\nContent-Length: 3\r\n\r\n";
  ScriptedHttpServer server({{{header, "abc"}, After::KeepOpen}});
  Outcome const outcome = Get(Url(server.Port()));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.body, "abc");
  // The leading 0, then one record for the bytes up to the body's end: their count and the time.
  std::string back;
  for (int wait = 0; wait < 200 && back.empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    back = server.Leftover();
  }
  ASSERT_EQ(back.size(), 9u);
  EXPECT_EQ(back[0], '\0');
  std::uint32_t const count = (std::uint32_t(std::uint8_t(back[1])) << 24) | (std::uint32_t(std::uint8_t(back[2])) << 16) |
                              (std::uint32_t(std::uint8_t(back[3])) << 8) | std::uint32_t(std::uint8_t(back[4]));
  EXPECT_EQ(count, header.size() + 3);
}

TEST_F(HttpRequestEngine, AStalledServerTimesOut) {
  ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\n"}, After::Stall}});
  EXPECT_EQ(Get(Url(server.Port())).result, -28);
}

TEST_F(HttpRequestEngine, AStopRequestCancels) {
  ScriptedHttpServer server({{{}, After::Stall}});
  AuthenticationHandler auth = Handler();
  StopAfter stop(2);
  EXPECT_EQ(Get(Url(server.Port()), auth, stop).result, -100);
}

// The stop shuts the connection at once: it does not wait for the time-out to notice the stall.
TEST_F(HttpRequestEngine, AStopDoesNotWaitForTheTimeOut) {
  ScriptedHttpServer server({{{}, After::Stall}});
  AuthenticationHandler auth = Handler();
  StopAfter stop(2);
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  auto const start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(Url(server.Port()), auth, stop, handler, HttpMethodGET, FileLocation(), nullptr,
                TimeInterval::FromSeconds(60))
                .result,
            -100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The worker thread of the latest request, as it names itself to its progress callback.
std::atomic<pid_t> sWorkerThread{0};

bool NoteWorker(UStringRef<UTF8> const& stage) {
  if (Text(stage) == "Sending request") sWorkerThread = static_cast<pid_t>(::gettid());
  return true;
}

// Waits for the given thread of this process to end; false when it is still there after ten
// seconds.
bool ThreadEnds(pid_t thread) {
  std::string const entry = "/proc/self/task/" + std::to_string(thread);
  for (auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    if (::access(entry.c_str(), F_OK) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A progress callback that holds the worker at "Waiting for response" until the test lets it go.
struct HeldProgress {
  static inline std::mutex lock;
  static inline std::condition_variable changed;
  static inline bool held = false;
  static inline bool released = false;
  static inline pid_t worker = 0;

  static bool Report(UStringRef<UTF8> const& stage) {
    if (Text(stage) != "Waiting for response") return true;
    std::unique_lock guard(lock);
    held = true;
    worker = static_cast<pid_t>(::gettid());
    changed.notify_all();
    // Bounded, so that a caller that never leaves shows as a failure rather than a hang.
    changed.wait_for(guard, std::chrono::seconds(20), [] { return released; });
    return true;
  }
  static void Release() {
    std::lock_guard const guard(lock);
    released = true;
    changed.notify_all();
  }
};

TEST_F(HttpRequestEngine, AWorkerLeftInACallbackTouchesNothingOfTheCaller) {
  SetHttpWatchdogGrace({TimeInterval(), TimeInterval::FromMilliseconds(300)});
  HeldProgress::held = HeldProgress::released = false;
  ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfresh"}, After::KeepOpen}});
  TemporaryFileLocation const body;
  WriteStringToFile("payload", body.Location());
  WriteStringToFile("kept", m_destination.Location());
  AuthenticationHandler auth = Handler();
  {
    auto stop = std::make_unique<GetStopAdapter>();
    auto handler = std::make_unique<HeaderHandler>(nullptr, UTF8Ref("Test"));
    std::int32_t status = -1;
    // The watchdog closes the idle connection and gives the worker up, though the worker is
    // still in the caller's callback.
    EXPECT_EQ(commonHttpRequestWithProgress(HttpMethodPOST, URL(UTF8Ref(Url(server.Port()))), auth,
                                            body.Location(), m_destination.Location(), *handler, &status,
                                            kTimeout, &HeldProgress::Report, *stop),
              -27);
    EXPECT_TRUE(HeldProgress::held);
  }
  // The handler and stop functor are gone; the worker goes on and must touch neither, nor open
  // (and so empty) the destination.
  HeldProgress::Release();
  EXPECT_TRUE(ThreadEnds(HeldProgress::worker));
  EXPECT_EQ(ReadFileIntoRawString(m_destination.Location()), "kept");
}

// Throws once the worker has sent its request and waits for the reply.
class ThrowingMessages : public GetStopFunctor {
 public:
  explicit ThrowingMessages(ScriptedHttpServer const& server) : m_server(server) {}
  bool GetStop() override { return false; }
  bool operator()() override { return false; }
  bool GetProcessMessages() override {
    if (!m_server.Requests().empty()) throw std::runtime_error("the caller's own failure");
    return true;
  }

 private:
  ScriptedHttpServer const& m_server;
};

// A caller that leaves by an exception still lets the worker go: the connection is shut down,
// so that a worker blocked in a read wakes, and the worker ends.
TEST_F(HttpRequestEngine, ACallerLeavingByAnExceptionLetsTheWorkerEnd) {
  sWorkerThread = 0;
  ScriptedHttpServer server({{{}, After::Stall}});
  AuthenticationHandler auth = Handler();
  ThrowingMessages stop(server);
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  std::int32_t status = -1;
  EXPECT_THROW(commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(Url(server.Port()))), auth,
                                             sEmptyFileLocation, m_destination.Location(), handler, &status,
                                             TimeInterval::FromSeconds(60), &NoteWorker, stop),
               std::runtime_error);
  EXPECT_TRUE(server.WaitForClientClose(std::chrono::seconds(10)));
  ASSERT_NE(sWorkerThread.load(), 0);
  EXPECT_TRUE(ThreadEnds(sWorkerThread));
}

class StopAnswers : public GetStopFunctor {
 public:
  explicit StopAnswers(bool stop) : m_stop(stop) {}
  bool GetStop() override { return m_stop; }
  bool operator()() override { return false; }
  bool GetProcessMessages() override { return true; }

 private:
  bool m_stop;
};

class ThrowingHandler : public HeaderHandler {
 public:
  ThrowingHandler() : HeaderHandler(nullptr, UTF8Ref("Test")) {}
  void ProcessResponseHeader(UStringRef<UTF8> const&) override {
    throw std::runtime_error("handler failure");
  }
};

struct EndCase {
  char const* name;
  // No reply: nothing listens on the port.
  std::vector<ScriptedReply> replies;
  bool throwingHandler;
  bool getStop;
  HttpRequestResult result;
};

void PrintTo(EndCase const& c, std::ostream* out) { *out << c.name; }

class RequestEnd : public HttpRequestEngine, public ::testing::WithParamInterface<EndCase> {};

// A failed connect or read is the stop the caller asked for when its functor says so; a failing
// handler is not.
TEST_P(RequestEnd, GivesTheResultTheCallerSees) {
  EndCase const& c = GetParam();
  std::uint16_t port = 0;
  int bound = -1;
  std::unique_ptr<ScriptedHttpServer> server;
  if (c.replies.empty()) {
    bound = zln_test::BindOnLoopback(port, 0);
    ASSERT_NE(bound, -1);
  } else {
    server = std::make_unique<ScriptedHttpServer>(c.replies);
    port = server->Port();
  }
  AuthenticationHandler auth = Handler();
  StopAnswers stop(c.getStop);
  ThrowingHandler throwing;
  HeaderHandler plain(nullptr, UTF8Ref("Test"));
  EXPECT_EQ(Run(Url(port), auth, stop, c.throwingHandler ? throwing : plain).result, c.result);
  if (bound != -1) ::close(bound);
}

std::vector<ScriptedReply> const kCutShort{
    {{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nab"}, After::Close}};
std::vector<ScriptedReply> const kWhole{{{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}, After::Close}};

INSTANTIATE_TEST_SUITE_P(HttpRequestEngine, RequestEnd,
                         ::testing::Values(EndCase{"RefusedWhileStopping", {}, false, true, -100},
                                           EndCase{"CutShort", kCutShort, false, false, -10},
                                           EndCase{"CutShortWhileStopping", kCutShort, false, true, -100},
                                           EndCase{"ThrowingHandler", kWhole, true, false, -24},
                                           EndCase{"ThrowingHandlerWhileStopping", kWhole, true, true, -24}),
                         [](auto const& info) { return std::string(info.param.name); });

// A server reached directly is no proxy: its proxy challenge gets no proxy credentials.
TEST_F(HttpRequestEngine, AProxyChallengeFromAServerReachedDirectlyIsNotAnswered) {
  ScriptedHttpServer server({{{"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                               "Content-Length: 0\r\n\r\n"}}});
  Outcome const outcome = Get(Url(server.Port()));
  EXPECT_EQ(outcome.result, -100);
  EXPECT_EQ(outcome.status, 407);
  auto const requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text.find("Proxy-Authorization"), std::string::npos) << requests[0].text;
}

TEST_F(HttpRequestEngine, NothingListeningFailsToConnect) {
  std::uint16_t port = 0;
  int const bound = zln_test::BindOnLoopback(port, 0);
  ASSERT_NE(bound, -1);
  EXPECT_EQ(Get(Url(port)).result, -8);
  ::close(bound);
}

// Hands out the given pieces one read at a time and counts what was never asked for.
class PieceSource : public HttpReplySource {
 public:
  explicit PieceSource(std::vector<std::string> pieces) : m_pieces(std::move(pieces)) {}
  ssize_t Read(unsigned char* buffer, std::size_t size) override {
    if (m_next == m_pieces.size()) return 0;
    std::string const& piece = m_pieces[m_next++];
    std::size_t const n = std::min(size, piece.size());
    std::copy_n(piece.data(), n, buffer);
    return ssize_t(n);
  }
  std::size_t Unread() const { return m_pieces.size() - m_next; }

 private:
  std::vector<std::string> m_pieces;
  std::size_t m_next = 0;
};

class NoEvents : public HttpReplyEvents {
 public:
  void HeaderBlock(UStringRef<UTF8> const&) override {}
  void Body(ConstData) override {}
};

TEST(ExchangeReplyReader, ATunnelAnswerEndsAfterItsLastByte) {
  struct Case {
    std::vector<std::string> pieces;
    std::size_t unread;
  };
  // After CR LF CR the LF is waited for, or the TLS handshake through the tunnel would read it;
  // two bare CRs end the block at once, and what follows belongs to the tunnel.
  for (Case const& c : {Case{{"HTTP/1.0 200 Connection established\r\n\r", "\n", "tunnel"}, 1},
                        Case{{"HTTP/1.0 200 Connection established\r\r", "tunnel"}, 1},
                        Case{{"HTTP/1.0 200 Connection established\n\n", "tunnel"}, 1}}) {
    PieceSource source(c.pieces);
    NoEvents events;
    ExchangeReplyReader reader(source, events, true);
    EXPECT_EQ(reader.Read(), 0) << c.pieces[0];
    EXPECT_EQ(reader.HttpStatus(), 200);
    EXPECT_EQ(source.Unread(), c.unread) << c.pieces[0];
  }
}

TEST(ChunkedBodyDrain, AFailureIsGivenAgainByEveryLaterCall) {
  using O = ChunkedBodyDrain::Outcome;
  struct Case {
    std::string bad;
    O outcome;
  };
  for (Case const& c : {Case{"zz\r\n", O::broken},
                        Case{"5;" + std::string(ChunkedBodyDrain::kLongestSizeLine, 'a') + "\r\n", O::sizeLineTooLong}}) {
    ChunkedBodyDrain drain;
    auto bytes = [](std::string const& text) {
      auto const* const p = reinterpret_cast<unsigned char const*>(text.data());
      return ConstData(p, p + text.size());
    };
    EXPECT_EQ(drain.Consume(bytes(c.bad)).outcome, c.outcome);
    // What comes after would read as a whole body: the connection's place stays lost.
    std::string const rest = "0\r\n\r\n";
    ChunkedBodyDrain::Step const later = drain.Consume(bytes(rest));
    EXPECT_EQ(later.outcome, c.outcome) << c.bad.substr(0, 8);
    EXPECT_EQ(later.used, 0u);
    EXPECT_EQ(drain.Consume(ConstData()).outcome, c.outcome);
  }
}

TEST(HttpExchangeTexts, OnlyWholeLinesAreSent) {
  EXPECT_TRUE(IsSendableRequestText(UTF8Ref("GET / HTTP/1.0\r\nA: b\r\n")));
  EXPECT_FALSE(IsSendableRequestText(UTF8Ref("GET / HTTP/1.0\r\nA: b\nC: d\r\n")));
  EXPECT_FALSE(IsSendableRequestText(UTF8Ref("GET / HTTP/1.0\r\nA: b\rC\r\n")));
  EXPECT_FALSE(IsSendableRequestText(UTF8Ref("GET / HTTP/1.0\r\n\r\nX: y\r\n")));
  EXPECT_FALSE(IsSendableRequestText(UStringRef<UTF8>(reinterpret_cast<unsigned char const*>("A\0B\r\n"),
                                                      reinterpret_cast<unsigned char const*>("A\0B\r\n") + 5)));
  EXPECT_FALSE(IsSendableToken(UTF8Ref("host name")));
  EXPECT_TRUE(IsSendableToken(UTF8Ref("/a%20b")));
}

// ---------------------------------------------------------------------------------------------
// Credentials, ports and stalls across redirects and retries.

std::string const kBasicChallenge =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"s\"\r\nContent-Length: 0\r\n\r\n";
std::string const kOkReply = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

std::string FoundAt(std::string const& location) {
  return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// The answer to a server's challenge goes back to that server only: a redirect to another port
// or host name (where it could travel in the clear, or reach someone else) goes without it.
TEST_F(HttpRequestEngine, TheAnswerToAChallengeStaysWithItsServer) {
  struct Case {
    char const* name;
    // The Location of the redirect; "{other}" is the other server's port.
    std::string location;
    bool toOther;
    bool sent;
  };
  for (Case const& c : {Case{"OtherPort", "http://127.0.0.1:{other}/later", true, false},
                        Case{"OtherHostName", "http://localhost:{port}/later", false, false},
                        Case{"SameServer", "/later", false, true}}) {
    ScriptedHttpServer other({{{kOkReply}}});
    std::string location = c.location;
    if (std::size_t const at = location.find("{other}"); at != std::string::npos) {
      location.replace(at, 7, std::to_string(other.Port()));
    }
    ScriptedHttpServer first({{{kBasicChallenge}}, {{FoundAt(location)}}, {{kOkReply}}});
    Outcome const outcome = Get(Url(first.Port()), Handler(0, "su"));
    EXPECT_EQ(outcome.result, 0) << c.name;
    EXPECT_EQ(outcome.body, "ok") << c.name;
    auto const asked = first.Requests();
    ASSERT_GE(asked.size(), 2u) << c.name;
    EXPECT_NE(asked[1].text.find("Authorization: Basic c3U6c3A=\r\n"), std::string::npos) << c.name;
    auto const redirected = c.toOther ? other.Requests() : std::vector(asked.begin() + 2, asked.end());
    ASSERT_EQ(redirected.size(), 1u) << c.name;
    EXPECT_EQ(redirected[0].text.find("Authorization:") != std::string::npos, c.sent) << c.name << redirected[0].text;
  }
}

// A port above 65535 would lead to another service than the one named, however many digits it
// has: the redirect is refused before anything goes anywhere.
TEST_F(HttpRequestEngine, ALocationWithAPortAboveTheRangeIsRefused) {
  for (char const* port : {"70000", "4294967296", "99999999999999999999"}) {
    ScriptedHttpServer server({{{FoundAt(std::string("http://127.0.0.1:") + port + "/x")}}, {{kOkReply}}});
    Outcome const outcome = Get(Url(server.Port()));
    EXPECT_EQ(outcome.result, -2) << port;
    EXPECT_EQ(server.Requests().size(), 1u) << port;
  }
}

// Each challenge header is a challenge of its own: Basic is answered although a scheme that is
// not supported comes first.
TEST_F(HttpRequestEngine, BasicIsAnsweredWhenOfferedAfterNegotiate) {
  ScriptedHttpServer server({{{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\n"
                               "WWW-Authenticate: Basic realm=\"s\"\r\nContent-Length: 0\r\n\r\n"}},
                             {{kOkReply}}});
  Outcome const outcome = Get(Url(server.Port()), Handler(0, "su"));
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.body, "ok");
  auto const requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].text.find("Authorization: Basic c3U6c3A=\r\n"), std::string::npos) << requests[1].text;
}

// A server that stops in the middle of its reply has timed out, whatever a retry on the other
// address family gives (here: no address of that family at all); the short body is not a
// download.
TEST_F(HttpRequestEngine, AStallInTheBodyIsATimeOutWhateverTheOtherFamilyGives) {
  for (ResolveHostAddressesOrderingMode const ordering : {IPV4ThenIPV6, IPV6ThenIPV4, OnlyIPV4}) {
    ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, After::Stall}, {{kOkReply}}});
    Outcome const outcome = Get(Url(server.Port()), Handler(0, "", ordering));
    EXPECT_EQ(outcome.result, -28) << ordering;
    EXPECT_NE(outcome.status, 200) << ordering;
    // The server answered on the first family: the request is not made again.
    EXPECT_EQ(server.Requests().size(), 1u) << ordering;
  }
}

// A server that has the whole request and body may have acted on it: the retry on the other
// family does not send it again. A GET that got no answer may go again there.
TEST_F(HttpRequestEngine, AWhollySentBodyIsNotSentAgainAfterATimeOut) {
  TemporaryFileLocation const body;
  WriteStringToFile("payload", body.Location());
  struct Case {
    enumHttpMethod method;
    bool withBody;
    HttpRequestResult result;
    std::size_t requests;
  };
  for (Case const& c : {Case{HttpMethodPOST, true, -28, 1}, Case{HttpMethodPUT, true, -28, 1},
                        Case{HttpMethodPOST, false, -28, 1}, Case{HttpMethodGET, false, 0, 2}}) {
    ScriptedHttpServer server({{{}, After::Stall}, {{kOkReply}}});
    // "localhost" has an IPv4 address, which the retry after IPv6 tries again.
    AuthenticationHandler auth = Handler(0, "", IPV6ThenIPV4);
    GetStopAdapter stop;
    Outcome const outcome = Get("http://localhost:" + std::to_string(server.Port()) + "/file", auth, stop, c.method,
                                c.withBody ? body.Location() : FileLocation());
    EXPECT_EQ(outcome.result, c.result) << c.method;
    EXPECT_EQ(server.Requests().size(), c.requests) << c.method;
  }
}

// A body that never got through (the server reads nothing) may go again on the other family.
TEST_F(HttpRequestEngine, ABodyNotWhollySentMayGoAgainAfterATimeOut) {
  TemporaryFileLocation const body;
  WriteStringToFile(std::string(16 << 20, 'b'), body.Location());
  std::uint16_t port = 0;
  int const listener = zln_test::BindOnLoopback(port, 4, 4096);
  ASSERT_NE(listener, -1);
  // Takes the connections and never reads from them.
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::vector<int> taken;
  std::thread acceptor([&] {
    while (!stop) {
      pollfd entry{listener, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      int const connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      taken.push_back(connection);
      ++connections;
    }
  });
  AuthenticationHandler auth = Handler(0, "", IPV6ThenIPV4);
  GetStopAdapter stop_functor;
  Outcome const outcome =
      Get("http://localhost:" + std::to_string(port) + "/file", auth, stop_functor, HttpMethodPOST, body.Location());
  stop = true;
  acceptor.join();
  for (int const connection : taken) ::close(connection);
  ::close(listener);
  EXPECT_EQ(outcome.result, -28);
  EXPECT_EQ(connections.load(), 2);
}

// The cause of a failure whose code alone would mislead is told in words.
TEST_F(HttpRequestEngine, AFailureIsToldByItsCause) {
  struct Case {
    char const* name;
    std::string reply;
    HttpRequestResult result;
    std::string detail;
  };
  for (Case const& c :
       {Case{"UnanswerableChallenge",
             "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n", -100,
             "authentication refused: the server's challenge (HTTP 401) could not be answered"},
        Case{"ProxyChallengeFromAServer",
             "HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n", -100,
             "authentication refused: the proxy's challenge (HTTP 407) could not be answered"},
        Case{"CredentialsRefused", kBasicChallenge, -102,
             "authentication refused: the server did not accept the credentials (HTTP 401)"},
        Case{"Success", kOkReply, 0, ""}}) {
    ScriptedHttpServer server(std::vector<ScriptedReply>(4, ScriptedReply{{c.reply}}));
    AuthenticationHandler auth = Handler(0, "su");
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    GetStopAdapter stop;
    std::int32_t status = 0;
    CopiedUString<UTF8> detail;
    EXPECT_EQ(commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(Url(server.Port()))), auth, FileLocation(),
                                            m_destination.Location(), handler, &status, kTimeout, nullptr, stop,
                                            nullptr, &detail),
              c.result)
        << c.name;
    EXPECT_EQ(Text(detail.Ref()), c.detail) << c.name;
  }
}

TEST_F(HttpRequestEngine, ADestinationThatCannotBeMadeIsToldWithItsPath) {
  TemporaryDirectoryLocation const folder(TemporaryFileDirLocation());
  std::string const base = Text(folder.Location().Path());
  WriteStringToFile("a file", FileLocation(UTF8Ref(base + "/file")));
  ASSERT_EQ(::mkdir(FileLocation(UTF8Ref(base + "/folder")).LocalPath().Get(), 0700), 0);
  struct Case {
    std::string destination;
    char const* cause;
  };
  for (Case const& c : {Case{base + "/missing/download.bin", "No such file or directory"},
                        Case{base + "/file/download.bin", "Not a directory"},
                        Case{base + "/folder", "Is a directory"}}) {
    ScriptedHttpServer server({{{kOkReply}}});
    AuthenticationHandler auth = Handler();
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    GetStopAdapter stop;
    std::int32_t status = 0;
    CopiedUString<UTF8> detail;
    EXPECT_EQ(commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(Url(server.Port()))), auth, FileLocation(),
                                            FileLocation(UTF8Ref(c.destination)), handler, &status, kTimeout, nullptr,
                                            stop, nullptr, &detail),
              -24)
        << c.destination;
    EXPECT_EQ(Text(detail.Ref()), "cannot create the local file " + c.destination + ": " + c.cause);
  }
}

// A peer that has gone must not end the process: the engine's writes never raise SIGPIPE.
TEST(SocketReaderWriter, AWriteToAClosedPeerRaisesNoSignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  // Blocked, a SIGPIPE stays pending on this thread instead of ending the test program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t previous;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &pipe, &previous), 0);
  SocketReaderWriter writer;
  unsigned char const bytes[] = "request";
  EXPECT_EQ(writer.Write(false, pair[0], bytes, sizeof bytes), -1);
  EXPECT_FALSE(SendTheBytes(sizeof bytes, writer, false, pair[0], bytes, std::chrono::milliseconds(1)));
  sigset_t pending;
  sigemptyset(&pending);
  ::sigpending(&pending);
  bool const raised = sigismember(&pending, SIGPIPE) == 1;
  if (raised) {
    timespec const none{0, 0};
    ::sigtimedwait(&pipe, nullptr, &none);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(pair[0]);
  EXPECT_FALSE(raised);
}

}  // namespace

namespace {

// A verdict left from an earlier request never stands for one that failed or went in clear text.
TEST_F(HttpRequestEngine, EveryRequestClearsTheVerifiedRelayVerdictFirst) {
  ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
  AuthenticationHandler auth = Handler();
  GetStopAdapter stop;
  auth.SetReplyFromVerifiedRelay(true);
  EXPECT_EQ(Get("", auth, stop).result, -20);
  EXPECT_FALSE(auth.ReplyFromVerifiedRelay());
  auth.SetReplyFromVerifiedRelay(true);
  EXPECT_EQ(Get(Url(server.Port(), "/x"), auth, stop).result, 0);
  EXPECT_FALSE(auth.ReplyFromVerifiedRelay());
}

}  // namespace
