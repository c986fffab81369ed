#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "../../../Crypto/X509/TestCertificates.h"
#include "../../../Platform/TemporaryFolder.h"
#include "../ClientTLS/TestPKI.h"
#include "Network/HTTP/Get/IndirectRevocationPort.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Files/FileLocation.h"
#include "Formats/MIME/MessageReader.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Network/HTTP/Get/HttpGetTLS.h"
#include "Network/HTTP/Get/HttpReplyReader.h"
#include "Network/HTTP/HttpErrors.h"
#include "Network/Sockets/HttpHandlerBase.h"

namespace {

std::string Text(UStringRef<UTF8> const& ref) { return std::string(AsStringView(ref)); }

// What the loopback server does after a reply: close the connection, read the next request on
// it, or hold it open until the test lets go (so that a client waiting for the close would hang
// and be seen).
enum class After { close, keep, hold };

// One reply and what becomes of the connection afterwards. A step written with the reply alone
// closes the connection, so a client that reads until the end sees one.
struct Step {
  std::string reply;
  After after = After::close;
};

// A scripted HTTP server on 127.0.0.1: each request (read up to its empty line) takes the next
// step's reply. It records the requests and, with TLS, the server name each client indicated.
// As a proxy with TLS in tunnels, it speaks TLS on a connection once it has answered CONNECT
// with 200.
class ScriptServer {
 public:
  // The context is borrowed, not owned: a caller declares it before the server so that it is
  // destroyed after it. With tlsInTunnels a connection starts in plain text even though a context
  // is given.
  explicit ScriptServer(std::vector<Step> script, SSL_CTX* tls = nullptr, bool tlsInTunnels = false)
      : m_script(std::move(script)), m_tls(tls), m_tlsInTunnels(tlsInTunnels) {
    // The server's TLS writes go through plain write(): a client that has gone must not end
    // the test program.
    std::signal(SIGPIPE, SIG_IGN);
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one, so tests running side by side do not
    // collide. getsockname reads the chosen port back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int const on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket listens before the constructor returns, so a client may connect at once: the
    // connection waits in the backlog until the thread accepts it.
    EXPECT_EQ(::listen(m_listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, when the listener and the port are set. The members declared after m_thread
    // are ready too, since member initialisers run before the constructor's body.
    m_thread = std::thread([this] { Serve(); });
  }
  // Release comes first, or the join could sit out the rest of a ten-second hold. The listener is
  // closed only after the join because the thread still polls it. A kept connection is read until
  // its client closes it, so the client must have let go before the server is destroyed.
  ~ScriptServer() {
    Release();
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }

  std::uint16_t Port() const { return m_port; }
  std::string PortText() const { return std::to_string(m_port); }
  // Lets a held connection go.
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is never reset: a hold that begins after the release ends at once, so it does not
    // matter which of the two comes first.
    m_released = true;
    m_changed.notify_all();
  }
  // Returns a copy taken under the lock, as the server thread may still be adding to the list.
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  std::vector<std::string> ServerNames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serverNames;
  }
  // True when a held connection was not released within ten seconds, which is how a client that
  // waited for the close instead of ending at the reply's length shows up.
  bool HoldTimedOut() const { return m_holdTimedOut; }

 private:
  // Serves one connection at a time. A second client waits in the backlog until the first
  // connection has ended.
  void Serve() {
    while (!m_stop) {
      pollfd entry{m_listener, POLLIN, 0};
      // The short wait lets the loop look at m_stop about every 20 ms; a blocking accept would
      // keep the destructor's join waiting.
      if (::poll(&entry, 1, 20) <= 0) continue;
      int const connection = ::accept(m_listener, nullptr, nullptr);
      if (connection < 0) continue;
      SSL* ssl = nullptr;
      // Three ways in: no context means plain text, tunnels mean plain text until a CONNECT is
      // answered, and otherwise the handshake comes first and a failed one skips the serving.
      if (m_tls == nullptr || m_tlsInTunnels || (ssl = Accept(connection)) != nullptr) ServeConnection(connection, ssl);
      // ServeConnection takes the pointer by reference, so a session begun inside a tunnel is also
      // seen, shut down and freed here.
      if (ssl != nullptr) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      ::close(connection);
    }
  }

  // Does the server's side of the handshake and returns the session, which the caller must free,
  // or null when it fails. The socket stays the caller's in both cases.
  SSL* Accept(int connection) {
    SSL* const ssl = SSL_new(m_tls);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) <= 0) {
      SSL_free(ssl);
      return nullptr;
    }
    char const* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Noted only after a successful handshake, so the list has one entry for each TLS session,
    // empty where the client indicated no name.
    m_serverNames.push_back(name != nullptr ? name : "");
    return ssl;
  }

  // Reads requests and plays steps until a step closes, the client goes, a handshake fails or the
  // script runs out. On return a non-null ssl is the caller's to free.
  void ServeConnection(int connection, SSL*& ssl) {
    for (;;) {
      std::string request;
      char byte = 0;
      // One byte at a time, so nothing past the empty line is taken. After a CONNECT the next
      // bytes are the client's hello, which must still be in the socket for SSL_accept.
      while (request.find("\r\n\r\n") == std::string::npos) {
        long const count = ssl != nullptr ? SSL_read(ssl, &byte, 1) : ::recv(connection, &byte, 1, 0);
        // The client closed or failed: a request cut off before its empty line is not recorded.
        if (count <= 0) return;
        request += byte;
      }
      Step step;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the script is checked, so a request beyond the last step still counts.
        // The client then gets a close without a reply, and the test sees the surplus in the
        // number of requests.
        m_requests.push_back(request);
        if (m_next >= m_script.size()) return;
        step = m_script[m_next++];
      }
      if (ssl != nullptr) {
        SSL_write(ssl, step.reply.data(), static_cast<int>(step.reply.size()));
      } else {
        ::send(connection, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
      }
      if (step.after == After::close) return;
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // request begins with CONNECT. A 403 answer leaves the connection in plain text.
      bool const tunnelOpened = request.rfind("CONNECT", 0) == 0 && step.reply.find(" 200 ") != std::string::npos;
      // The null check limits this to one handshake per connection; requests inside the tunnel go
      // through the session already made. The assignment runs only when all the conditions before
      // it hold.
      if (m_tlsInTunnels && ssl == nullptr && tunnelOpened && (ssl = Accept(connection)) == nullptr) return;
      if (step.after == After::hold) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // wait_for gives the predicate's value at the end, so false means ten seconds passed
        // without a release. Waiting gives up the mutex, so Release and Requests can still take
        // it.
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; })) m_holdTimedOut = true;
        return;
      }
    }
  }

  std::vector<Step> m_script;
  // Null for a server that speaks plain text only.
  SSL_CTX* m_tls;
  bool m_tlsInTunnels;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::thread m_thread;
  // Atomic because the destructor sets it while the thread's loop reads it without the lock.
  std::atomic<bool> m_stop{false};
  // Guards m_released, m_next, m_requests and m_serverNames, which the server thread shares with
  // the test.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_released = false;
  std::atomic<bool> m_holdTimedOut{false};
  // Index of the next step, kept across connections: a client that reconnects goes on with the
  // script where it stood.
  std::size_t m_next = 0;
  std::vector<std::string> m_requests;
  std::vector<std::string> m_serverNames;
};

// A type of the tests' own, so that a stop raised by the handler can be told from the engine's
// failures.
class StopRequested : public DebuggableException {};

// Records every call the engine makes, in order; it can ask for a stop at a progress text.
class RecordingHandler : public HttpHandlerBase {
 public:
  explicit RecordingHandler(std::string url) : m_url(std::move(url)) {}

  UStringRef<UTF8> GetURL() const override { return UTF8Ref(m_url); }
  // Adds one field to each request through the engine's header interface. The literal request in
  // the first test shows where it lands: after the engine's own fields.
  void ProcessRequestHeader(MessageReceiver& header) override {
    DataReceiver& value = header.StartField(0, ConstData(std::string_view("Range")));
    value.Start();
    value.Receive(ConstData(std::string_view("bytes=0-")));
    value.ReceiveEnd();
    header.EndField(0);
  }
  void ProcessResponseHeader(UStringRef<UTF8> const& block) override {
    // The block is kept for comparing, but only the word "headers" enters the call list, so that
    // the order can be checked apart from the text.
    headerBlock = Text(block);
    calls.push_back("headers");
  }
  void SetHttpStatus(unsigned status) override { calls.push_back("status " + std::to_string(status)); }
  void SetContentLength(unsigned long long length) override {
    calls.push_back("length " + std::to_string(length));
  }
  void SetHeadersProcessed() override { calls.push_back("processed"); }
  void ReceiveStart() override { calls.push_back("start"); }
  // Adds no entry to calls: how many pieces a body comes in depends on the reads, and a list with
  // them in it would differ from run to run.
  void Receive(ConstData piece) override { body.append(piece.begin(), piece.end()); }
  void ReceiveEnd() override { calls.push_back("end"); }
  void ReportProgress(UStringRef<UTF8> const& text) override {
    // Only marks the stop. It takes effect at the engine's next GetStop, which throws; an empty
    // stopAt never stops.
    if (!stopAt.empty() && Text(text) == stopAt) m_stopNow = true;
  }
  // Stops by throwing and never by returning true, so the test can follow the exception type
  // through the engine.
  bool GetStop() override {
    if (m_stopNow) throw StopRequested();
    return false;
  }

  std::vector<std::string> calls;
  std::string headerBlock;
  std::string body;
  std::string stopAt;

 private:
  std::string m_url;
  bool m_stopNow = false;
};

// The two pairs of user name and password differ, so a test can tell from a request which of them
// went out. With the defaults the server is reached directly.
AuthenticationHandler Auth(std::string const& proxy = "", std::uint16_t proxyPort = 0, std::string const& bearer = "") {
  return AuthenticationHandler(UTF8Ref("pu"), UTF8Ref("pp"), UTF8Ref(""), UTF8Ref("su"), UTF8Ref("sp"),
                               UTF8Ref(proxy), proxyPort, false, false, IPV4ThenIPV6, UTF8Ref(bearer));
}

TimeInterval const kTimeout = TimeInterval(5'000'000);

// For the transfers that end without a TLS handshake: they are plain, or fail while the tunnel is
// being opened. The tests that need a trust setting call HttpGet themselves.
void Get(RecordingHandler& handler, AuthenticationHandler& auth) { HttpGet(handler, auth, kTimeout, false); }

// Without a line end, find gives npos and the whole text comes back, so a failed comparison shows
// what was sent.
std::string FirstLine(std::string const& request) { return request.substr(0, request.find("\r\n")); }

TEST(HttpGet, AnEmptyReplyEndsAtItsLengthWithEveryHandlerCall) {
  // The server holds the connection open after the reply, so only the length of 0 can tell the
  // client that the transfer is over.
  ScriptServer server({{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-A: b\r\n\r\n", After::hold}});
  RecordingHandler handler("http://127.0.0.1:" + server.PortText() + "/a%20b/c?x=1");
  AuthenticationHandler auth = Auth();
  Get(handler, auth);
  server.Release();
  EXPECT_FALSE(server.HoldTimedOut());
  // Start and end are reported even though no body byte came, and the status and the length come
  // before the header block.
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"status 200", "length 0", "headers", "processed", "start", "end"}));
  // The block arrives in lower case, values included, with each CR LF reduced to a CR, without the
  // closing empty line and with a null byte at the end. The null is added separately because a
  // string built from a literal stops at the first one.
  EXPECT_EQ(handler.headerBlock, std::string("http/1.1 200 ok\rcontent-length: 0\rx-a: b\r") + '\0');
  std::vector<std::string> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole request is compared, so a change in the order, the spelling or the number of fields
  // fails here. The path keeps its %20 as written.
  EXPECT_EQ(requests[0], "GET /a%20b/c?x=1 HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
                         "Range: bytes=0-\r\n\r\n");
}

TEST(HttpGet, LineFeedsAloneEndWhenThePeerCloses) {
  ScriptServer server({{"HTTP/1.0 200 OK\nContent-Length: 0\n\n"}});
  RecordingHandler handler("http://127.0.0.1:" + server.PortText() + "/");
  AuthenticationHandler auth = Auth();
  Get(handler, auth);
  EXPECT_EQ(handler.calls, (std::vector<std::string>{"status 200", "length 0", "headers", "processed", "start", "end"}));
  // Bare line feeds stay as they are in the block, where CR LF pairs would have become CRs.
  EXPECT_EQ(handler.headerBlock, std::string("http/1.0 200 ok\ncontent-length: 0\n") + '\0');
}

// A server reached directly is no proxy: its proxy challenge gets no proxy credentials.
TEST(HttpGet, AProxyChallengeFromAServerReachedDirectlyIsNotAnswered) {
  // The default step closes, and a second request would find no step but would still be counted
  // below.
  ScriptServer server({{"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\nContent-Length: 0\r\n\r\n"}});
  RecordingHandler handler("http://127.0.0.1:" + server.PortText() + "/");
  AuthenticationHandler auth = Auth();
  EXPECT_THROW(Get(handler, auth), Http_err_AuthenticationFailed);
  std::vector<std::string> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos) << requests[0];
}

TEST(HttpGet, ALengthRightAfterTheColonIsReadAndEndsTheBody) {
  // Eight bytes follow a length of 5, on a connection held open: the body must be cut after
  // "hello" and the transfer must end without waiting for a close.
  ScriptServer server({{"HTTP/1.0 200 OK\r\ncontent-length:5\r\n\r\nhelloXYZ", After::hold}});
  RecordingHandler handler("http://127.0.0.1:" + server.PortText() + "/");
  AuthenticationHandler auth = Auth();
  Get(handler, auth);
  server.Release();
  EXPECT_FALSE(server.HoldTimedOut());
  EXPECT_EQ(handler.body, "hello");
  // The status is the first call, so the length is at index 1.
  EXPECT_EQ(handler.calls[1], "length 5");
}

TEST(HttpGet, ARelativeLocationIsTakenAgainstTheRequestedURL) {
  // The redirect has a body of its own, "abc", which must not reach the handler.
  ScriptServer server({{"HTTP/1.0 302 Found\r\nLocation: next?q=2\r\nContent-Length: 3\r\n\r\nabc"},
                       {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  RecordingHandler handler("http://127.0.0.1:" + server.PortText() + "/dir/first");
  AuthenticationHandler auth = Auth();
  Get(handler, auth);
  EXPECT_EQ(handler.body, "ok");
  // Only the final reply's status is reported; the 302 leaves no trace in the calls.
  EXPECT_EQ(handler.calls.front(), "status 200");
  std::vector<std::string> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The relative target replaces what follows the last slash: "/dir/first" with "next?q=2" gives
  // "/dir/next?q=2", and the new query comes from the Location.
  EXPECT_EQ(FirstLine(requests[1]), "GET /dir/next?q=2 HTTP/1.0");
}

TEST(HttpGet, AServersChallengeAnswerIsNotSentToAnotherServer) {
  // Built first because the other server's script has to name its port.
  ScriptServer other({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  ScriptServer first({{"HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n"},
                      {"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" + other.PortText() +
                       "/x\r\nContent-Length: 0\r\n\r\n"}});
  RecordingHandler handler("http://127.0.0.1:" + first.PortText() + "/a");
  AuthenticationHandler auth = Auth();
  Get(handler, auth);
  EXPECT_EQ(handler.body, "ok");
  std::vector<std::string> const asked = first.Requests();
  // The first request drew the challenge and the second carried the answer, which drew the
  // redirect.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[1].find("Authorization: Basic"), std::string::npos);
  std::vector<std::string> const redirected = other.Requests();
  ASSERT_EQ(redirected.size(), 1u);
  EXPECT_EQ(redirected[0].find("Authorization:"), std::string::npos);
}

// A URL or a Location whose text holds a control byte would add header lines, or a whole second
// request, of the URL's making; a port above 65535 would lead to another service. Such a target
// is refused before a byte goes to it.
TEST(HttpGet, AnUnsendableTargetIsRefusedBeforeAnythingIsSent) {
  // A case with an empty location tests the URL itself and expects no request at all. The others
  // let the first request through and expect the refusal at the redirect, so the server sees one.
  struct Case {
    char const* name;
    std::string path;
    std::string location;
    std::size_t requests;
  };
  Case const cases[] = {
      {"CRLFInTheQuery", "/ok?q=a\r\nX-Injected: 1", "", 0},
      {"LFInTheQuery", "/ok?q=a\nGET /other HTTP/1.0", "", 0},
      {"TabInTheQuery", "/ok?q=a\tb", "", 0},
      {"PortAboveTheRange", ":" + std::to_string(65536 + 80) + "/ok", "", 0},
      {"ControlByteInTheLocation", "/ok", "/next?q=a\x01b", 1},
      {"PortAboveTheRangeInTheLocation", "/ok", "http://127.0.0.1:70000/next", 1},
      {"PortBeyond32BitsInTheLocation", "/ok", "http://127.0.0.1:99999999999999999999/next", 1},
  };
  for (Case const& c : cases) {
    std::vector<Step> script;
    if (!c.location.empty()) {
      script.push_back({"HTTP/1.0 302 Found\r\nLocation: " + c.location + "\r\nContent-Length: 0\r\n\r\n", After::keep});
    }
    // A good reply waits at the end of each script, so a target that was wrongly followed would
    // succeed and be seen, not fail for some other reason.
    script.push_back({"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    ScriptServer server(script);
    // The port of a case that names one is the server's own plus 65536: read modulo 65536 it
    // would reach the server.
    std::string const port = c.path.rfind(':', 0) == 0 ? "" : ":" + server.PortText();
    std::string path = c.path;
    // The port in the table only marks the case; the real one depends on the server. With the
    // server on 40000 the URL names 105536, which cut to 16 bits is 40000 again.
    if (path.rfind(':', 0) == 0) path = ":" + std::to_string(65536 + server.Port()) + "/ok";
    RecordingHandler handler("http://127.0.0.1" + port + path);
    AuthenticationHandler auth = Auth();
    EXPECT_THROW(Get(handler, auth), Http_err_BAD_URL) << c.name;
    // Checked beside the exception: it shows that the refusal came before the sending and not
    // after it.
    EXPECT_EQ(server.Requests().size(), c.requests) << c.name;
    EXPECT_EQ(handler.body, "") << c.name;
  }
}

// A port text that is no number is no port: the scheme's port stays.
TEST(HttpGet, APortTextThatIsNoNumberKeepsTheSchemesPort) {
  // Going through the proxy means that the names in these URLs are passed on in the request line
  // and need not lead to a real host.
  ScriptServer proxy({{"HTTP/1.0 302 Found\r\nLocation: http://example.invalid:8x0/next\r\nContent-Length: 0\r\n\r\n"},
                      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  RecordingHandler handler("http://example.invalid/x");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  Get(handler, auth);
  EXPECT_EQ(handler.body, "ok");
  std::vector<std::string> const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // "8x0" is dropped whole, not read as 8, and the default port is not written out.
  EXPECT_EQ(FirstLine(requests[1]), "GET http://example.invalid/next HTTP/1.0");
}

TEST(HttpGet, ABlankInTheQueryOrTheLocationGoesOutEncoded) {
  ScriptServer server({{"HTTP/1.0 302 Found\r\nLocation: /next?q=c d\r\nContent-Length: 0\r\n\r\n", After::keep},
                       {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  RecordingHandler handler("http://127.0.0.1:" + server.PortText() + "/ok?q=a b");
  AuthenticationHandler auth = Auth();
  Get(handler, auth);
  EXPECT_EQ(handler.body, "ok");
  std::vector<std::string> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A blank is encoded and sent, while the tab of the refusal cases above is turned away.
  EXPECT_EQ(FirstLine(requests[0]), "GET /ok?q=a%20b HTTP/1.0");
  EXPECT_EQ(FirstLine(requests[1]), "GET /next?q=c%20d HTTP/1.0");
}

// Each case runs against a server that answers every request with the reply; the transfer must
// throw the failure.
struct FailureCase {
  char const* name;
  std::string reply;
  std::string bearer;
  // Runs the transfer and checks the exception's type, which a table of plain values could not
  // name.
  std::function<void(RecordingHandler&, AuthenticationHandler&)> get;
  // How many requests the server must have seen by then, which pins the number of retries as well
  // as the failure.
  std::size_t requests;
};
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

// EXPECT_THROW needs the type at compile time. The template builds it into a function, so that
// cases with different failures share one table. A type derived from Failure would pass as well.
template <typename Failure>
std::function<void(RecordingHandler&, AuthenticationHandler&)> Expect() {
  return [](RecordingHandler& handler, AuthenticationHandler& auth) {
    EXPECT_THROW(Get(handler, auth), Failure);
  };
}

class HttpGetFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpGetFailure, ThrowsItsType) {
  FailureCase const& c = GetParam();
  // Eight equal steps are more than the largest count expected, six. One request too many would be
  // answered and counted, not cut off by the end of the script.
  ScriptServer server(std::vector<Step>(8, Step{c.reply}));
  RecordingHandler handler("http://127.0.0.1:" + server.PortText() + "/");
  AuthenticationHandler auth = Auth("", 0, c.bearer);
  c.get(handler, auth);
  EXPECT_EQ(server.Requests().size(), c.requests);
}

// SixthRedirect sees six requests: the first one and five redirects followed, then the sixth 302
// throws. The two challenge cases see two, one without credentials and one with them, and give up
// at the second 401. BrokenChunkSizeOfA407 fails on the size "zz" before the challenge is judged.
// LengthPastTheRange is 2 to the power of 64, one more than 64 bits hold.
INSTANTIATE_TEST_SUITE_P(
    Replies, HttpGetFailure,
    ::testing::Values(
        FailureCase{"SixthRedirect", "HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n", "",
                    Expect<Http_err_URL_REDIRECTION>(), 6},
        FailureCase{"RedirectWithoutLocation", "HTTP/1.0 301 Moved\r\n\r\n", "", Expect<Http_err_URL_REDIRECTION>(), 1},
        FailureCase{"SecondBasicChallenge", "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n", "",
                    Expect<Http_err_AuthenticationFailed>(), 2},
        FailureCase{"SecondBearerChallenge", "HTTP/1.0 401 No\r\nWWW-Authenticate: Bearer realm=\"r\"\r\n\r\n", "tok",
                    Expect<Http_err_AuthenticationFailed>(), 2},
        FailureCase{"Chunked200", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "",
                    Expect<Http_err_CHUNKED_TRANSFER>(), 1},
        FailureCase{"ShortBody", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", "",
                    Expect<Http_err_SHORT_RESPONSE>(), 1},
        FailureCase{"ClosedBeforeTheHeadersEnded", "HTTP/1.0 200 OK\r\nContent-Le", "",
                    Expect<Http_err_SHORT_RESPONSE>(), 1},
        FailureCase{"BrokenChunkSizeOfA407",
                    "HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "zz\r\n",
                    "", Expect<Http_err_SOCKET_RECEIVE>(), 1},
        FailureCase{"LengthPastTheRange", "HTTP/1.0 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nab", "",
                    Expect<Http_err_SOCKET_RECEIVE>(), 1}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(HttpGet, AnUnknownSchemeIsAProtocolFailure) {
  // No server is needed, as the scheme is refused before any connection matters.
  RecordingHandler handler("ftp://127.0.0.1/a");
  AuthenticationHandler auth = Auth();
  EXPECT_THROW(Get(handler, auth), Http_err_PROTOCOL);
  RecordingHandler noScheme("/a");
  EXPECT_THROW(Get(noScheme, auth), Http_err_PROTOCOL);
}

TEST(HttpGet, AChunked407IsDrainedAndAnsweredOnTheKeptConnection) {
  // The chunk-size line has a blank and an extension with a quoted blank in it. The drain must
  // take 4 from it, drop "wxyz" and stop exactly after the last empty line, or what follows on the
  // connection would be misread.
  ScriptServer proxy({{"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\nProxy-Connection: Keep-Alive\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n4 ;note=\"a b\"\r\nwxyz\r\n0\r\n\r\n",
                       After::keep},
                      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  RecordingHandler handler("http://files.test/x");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  Get(handler, auth);
  EXPECT_EQ(handler.body, "ok");
  std::vector<std::string> const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A proxy is given the full URL, where a server reached directly gets the path alone.
  EXPECT_EQ(FirstLine(requests[0]), "GET http://files.test/x HTTP/1.0");
  EXPECT_NE(requests[1].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << requests[1];
}

// The proxy asked to keep the connection but closed it within the body: the answer goes on a
// new one, not on the closed one.
TEST(HttpGet, AChunked407CutShortIsAnsweredOnANewConnection) {
  // The chunk announces 5 bytes and only "hel" comes before the close. For the body of a final 200
  // that would be a failure; here the body is of no use and the challenge can still be answered.
  ScriptServer proxy(
      {{"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\nProxy-Connection: Keep-Alive\r\n"
        "Transfer-Encoding: chunked\r\n\r\n5\r\nhel",
        After::close},
       {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}});
  RecordingHandler handler("http://files.test/x");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  EXPECT_NO_THROW(Get(handler, auth));
  EXPECT_EQ(handler.body, "ok");
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

TEST(HttpGet, ARedirectToHttpsBehindAProxyOpensANewTunnel) {
  // Neither reply has a length, so each ends when the connection closes, and the second request
  // needs a new connection.
  ScriptServer proxy({{"HTTP/1.0 302 Found\r\nLocation: https://secure.test/b\r\n\r\n"},
                      {"HTTP/1.0 403 Forbidden\r\n\r\n"}});
  RecordingHandler handler("http://files.test/a");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  EXPECT_THROW(Get(handler, auth), Http_err_PROXY_CONNECT);
  std::vector<std::string> const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(FirstLine(requests[0]), "GET http://files.test/a HTTP/1.0");
  // The https URL names no port, so the tunnel is asked for on 443. The 403 ends the transfer
  // there: no GET follows.
  EXPECT_EQ(FirstLine(requests[1]), "CONNECT secure.test:443 HTTP/1.0");
}

TEST(HttpGet, ALocalHttpsHostBehindAProxyIsStillAskedToConnect) {
  ScriptServer server({{"HTTP/1.0 400 Bad\r\n\r\n"}});
  RecordingHandler handler("https://127.0.0.1:" + server.PortText() + "/");
  // A proxy name that cannot be resolved: a CONNECT that arrives at the local server shows that
  // the client went there directly.
  AuthenticationHandler auth = Auth("proxy.invalid", 8080);
  EXPECT_THROW(Get(handler, auth), Http_err_PROXY_CONNECT);
  std::vector<std::string> const requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The local host is spared the proxy but not the CONNECT, so an answer other than 200 is still
  // reported as a proxy failure.
  EXPECT_EQ(FirstLine(requests[0]), "CONNECT 127.0.0.1:" + server.PortText() + " HTTP/1.0");
}

TEST(HttpGet, AStopDuringTheTunnelIsAProxyFailure) {
  ScriptServer proxy({{"HTTP/1.0 200 Connection established\r\n\r\n", After::keep}});
  RecordingHandler handler("https://secure.test/a");
  // This progress text comes before the CONNECT goes out, so the stop strikes while the tunnel is
  // being set up.
  handler.stopAt = "Sending request";
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  // The handler throws StopRequested, but while the tunnel is being opened it reaches the caller
  // as the proxy's failure.
  EXPECT_THROW(Get(handler, auth), Http_err_PROXY_CONNECT);
  EXPECT_TRUE(proxy.Requests().empty());
  // Outside a tunnel the stop is the handler's own.
  ScriptServer server({{"HTTP/1.0 200 OK\r\n\r\n"}});
  RecordingHandler direct("http://127.0.0.1:" + server.PortText() + "/");
  direct.stopAt = "Sending request";
  AuthenticationHandler plain = Auth();
  EXPECT_THROW(Get(direct, plain), StopRequested);
}

TEST(HttpGet, ATunnelsAnswerWithABodyIsAProxyFailure) {
  // Both ways of announcing a body are tried. Either would leave it open where the body ends and
  // the tunnel's own bytes begin, so the 200 is refused.
  for (std::string const framing : {"Transfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
                                     "Content-Length: 2\r\n\r\nab"}) {
    ScriptServer proxy({{"HTTP/1.0 200 Connection established\r\n" + framing, After::keep}});
    RecordingHandler handler("https://secure.test/a");
    AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
    EXPECT_THROW(Get(handler, auth), Http_err_PROXY_CONNECT) << framing;
    EXPECT_EQ(proxy.Requests().size(), 1u);
  }
}

// ---------------------------------------------------------------------------------------------
// TLS: a server with a certificate for "localhost" made at test time.

struct TlsServerIdentity {
  // Declared before the certificates because members are initialised in that order and both are
  // made from this key.
  AutoEVP_PKEY key = zln_test::ECKey();
  AutoX509 certificate = zln_test::SelfSigned("localhost", key.Get(), 7, {{NID_subject_alt_name, "DNS:localhost"}});
  AutoX509 other = zln_test::SelfSigned("other.test", key.Get(), 8, {{NID_subject_alt_name, "DNS:other.test"}});
};

// Made once, at first use, and kept for the whole run: the bundle written to disk and the
// certificate served must be the same one.
TlsServerIdentity const& Identity() {
  static TlsServerIdentity const identity;
  return identity;
}

// Gives either certificate with the shared key. The caller owns the context and must keep it alive
// until the ScriptServer using its raw pointer is gone.
OwnedSSL_CTX ServerContext(X509* certificate) {
  OwnedSSL_CTX context(SSL_CTX_new(TLS_server_method()));
  SSL_CTX_use_certificate(context.Get(), certificate);
  SSL_CTX_use_PrivateKey(context.Get(), Identity().key.Get());
  return context;
}

// Writes one or two certificates one after the other as PEM. The file lies in the folder passed
// in, which must outlive its use, and a second call for the same folder overwrites it.
std::string WriteBundle(zln_test::TemporaryFolder const& folder, X509* certificate, X509* also = nullptr) {
  std::string const path = folder.Path() + "/bundle.pem";
  std::FILE* file = std::fopen(path.c_str(), "w");
  PEM_write_X509(file, certificate);
  if (also != nullptr) PEM_write_X509(file, also);
  std::fclose(file);
  return path;
}

TEST(HttpGetTLS, AnOutsideSiteIsVerifiedByNameAndToldItsName) {
  zln_test::TemporaryFolder const folder;
  // The bundle vouches for both certificates: the one that names another host is refused for
  // its name alone.
  std::string const bundle = WriteBundle(folder, Identity().certificate.Get(), Identity().other.Get());
  struct Case {
    X509* served;
    bool allowUntrusted;
    bool succeeds;
  };
  // The name matches; the name differs and is refused; the name differs but untrusted sites are
  // allowed. The last two serve the same certificate, so the flag alone makes the difference.
  Case const cases[] = {{Identity().certificate.Get(), false, true},
                        {Identity().other.Get(), false, false},
                        {Identity().other.Get(), true, true}};
  for (Case const& c : cases) {
    OwnedSSL_CTX const context = ServerContext(c.served);
    ScriptServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, context.Get());
    RecordingHandler handler("https://localhost:" + server.PortText() + "/");
    AuthenticationHandler auth = Auth();
    ClientDownloadTrust trust;
    trust.caBundle = FileLocation(UTF8Ref(bundle));
    trust.allowUntrustedSites = c.allowUntrusted;
    if (c.succeeds) {
      HttpGet(handler, auth, kTimeout, trust);
      EXPECT_EQ(handler.body, "ok");
      // Checked only on success, as the server notes a name only once its handshake is complete.
      EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});
    } else {
      // Caught by hand, not with EXPECT_THROW, because the message is checked too. Any other
      // exception leaves the test and fails it.
      try {
        HttpGet(handler, auth, kTimeout, trust);
        ADD_FAILURE() << "the handshake succeeded";
      } catch (Http_err_SSL const& failure) {
        EXPECT_NE(Text(failure.uwhat()).find("SSL failed to complete the handshake"), std::string::npos);
      }
    }
  }
}

// With TLS 1.3 required, a server that stops at TLS 1.2 is refused; without, it is taken.
TEST(HttpGetTLS, TLS13IsRequiredWhenAsked) {
  for (bool const requireTls13 : {true, false}) {
    OwnedSSL_CTX const context = ServerContext(Identity().certificate.Get());
    // The limit is on the server's side, so the client's requirement alone decides whether the two
    // find a common version.
    SSL_CTX_set_max_proto_version(context.Get(), TLS1_2_VERSION);
    ScriptServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, context.Get());
    RecordingHandler handler("https://localhost:" + server.PortText() + "/");
    AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0, false,
                               requireTls13, IPV4ThenIPV6, UTF8Ref(""));
    ClientDownloadTrust trust;
    // The certificate is self-signed, so it has to be allowed; otherwise the refusal could be the
    // certificate's and say nothing about the version.
    trust.allowUntrustedSites = true;
    if (requireTls13) {
      EXPECT_THROW(HttpGet(handler, auth, kTimeout, trust), Http_err_SSL);
      // The refusal comes in the handshake, before any HTTP request is sent.
      EXPECT_TRUE(server.Requests().empty());
    } else {
      HttpGet(handler, auth, kTimeout, trust);
      EXPECT_EQ(handler.body, "ok");
    }
  }
}

TEST(HttpGetTLS, RedirectsBetweenTunnelsAndPlainRequestsShareOneBudget) {
  OwnedSSL_CTX const context = ServerContext(Identity().other.Get());
  std::vector<Step> script;
  // Each round has two redirects and one CONNECT, so three rounds make six redirects and nine
  // requests. With five followed at most, the sixth 302, the script's last step, throws.
  for (int round = 0; round < 3; ++round) {
    script.push_back({"HTTP/1.0 302 Found\r\nLocation: https://secure.test/b\r\n\r\n"});
    script.push_back({"HTTP/1.0 200 Connection established\r\n\r\n", After::keep});
    script.push_back({"HTTP/1.0 302 Found\r\nLocation: http://files.test/a\r\n\r\n"});
  }
  ScriptServer proxy(script, context.Get(), true);
  RecordingHandler handler("http://files.test/a");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  ClientDownloadTrust trust;
  trust.allowUntrustedSites = true;
  EXPECT_THROW(HttpGet(handler, auth, kTimeout, trust), Http_err_URL_REDIRECTION);
  std::vector<std::string> const requests = proxy.Requests();
  // A CONNECT does not use up the budget. Separate budgets for tunnels and plain requests would
  // have counted three redirects each and gone on to a tenth request.
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(FirstLine(requests[1]), "CONNECT secure.test:443 HTTP/1.0");
  // Inside the tunnel the request line still names the full URL.
  EXPECT_EQ(FirstLine(requests[2]), "GET https://secure.test/b HTTP/1.0");
  // Each tunnel has a handshake of its own, and the name indicated is the target's, not the
  // proxy's.
  EXPECT_EQ(proxy.ServerNames(), (std::vector<std::string>{"secure.test", "secure.test", "secure.test"}));
}

TEST(HttpGetTLS, BytesAfterATunnelsAnswerAreTheTunnels) {
  // No server speaks before the client's hello: what follows the proxy's answer goes to the
  // handshake as the server's first bytes, which fails it, just as it would had those bytes
  // come in a later read. Dropped, they would have let the same tunnel through.
  OwnedSSL_CTX const context = ServerContext(Identity().other.Get());
  // The second step would answer the GET if the handshake went through, so a client that dropped
  // the extra bytes would succeed and fail the test.
  ScriptServer proxy({{"HTTP/1.0 200 Connection established\r\n\r\nnot a server hello", After::keep},
                      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                     context.Get(), true);
  RecordingHandler handler("https://secure.test/a");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  ClientDownloadTrust trust;
  trust.allowUntrustedSites = true;
  EXPECT_THROW(HttpGet(handler, auth, kTimeout, trust), Http_err_SSL);
  EXPECT_TRUE(handler.body.empty());
}

TEST(HttpGetTLS, AChallengeInsideATunnelIsAnsweredThroughANewTunnel) {
  OwnedSSL_CTX const context = ServerContext(Identity().other.Get());
  // The 401 step closes the connection and the tunnel with it, so the answer needs a second
  // CONNECT and a second handshake: four requests in all.
  ScriptServer proxy({{"HTTP/1.0 200 Connection established\r\n\r\n", After::keep},
                      {"HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"s\"\r\nContent-Length: 0\r\n\r\n"},
                      {"HTTP/1.0 200 Connection established\r\n\r\n", After::keep},
                      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                     context.Get(), true);
  RecordingHandler handler("https://secure.test/a");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  ClientDownloadTrust trust;
  trust.allowUntrustedSites = true;
  HttpGet(handler, auth, kTimeout, trust);
  EXPECT_EQ(handler.body, "ok");
  std::vector<std::string> const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(FirstLine(requests[2]), "CONNECT secure.test:443 HTTP/1.0");
  // The server's credentials go to the server alone, inside the tunnel.
  EXPECT_EQ(requests[2].find("Authorization"), std::string::npos);
  EXPECT_NE(requests[3].find("\r\nAuthorization: Basic c3U6c3A=\r\n"), std::string::npos) << requests[3];
}

TEST(HttpGetTLS, TheProxysCredentialsNeverEnterTheTunnel) {
  OwnedSSL_CTX const context = ServerContext(Identity().other.Get());
  // The first 407 comes from the proxy itself, before the tunnel, and is answered. The last one
  // arrives through the tunnel, so it is the server speaking, and it must not draw out the proxy's
  // credentials.
  ScriptServer proxy({{"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\nProxy-Connection: Keep-Alive\r\n"
                       "Content-Length: 0\r\n\r\n",
                       After::keep},
                      {"HTTP/1.0 200 Connection established\r\n\r\n", After::keep},
                      {"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"q\"\r\n\r\n"}},
                     context.Get(), true);
  RecordingHandler handler("https://secure.test/a");
  AuthenticationHandler auth = Auth("127.0.0.1", proxy.Port());
  ClientDownloadTrust trust;
  trust.allowUntrustedSites = true;
  // The challenge from inside ends the transfer at once; a retry would have made a fourth request.
  EXPECT_THROW(HttpGet(handler, auth, kTimeout, trust), Http_err_AuthenticationFailed);
  std::vector<std::string> const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].find("\r\nProxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << requests[1];
  EXPECT_EQ(FirstLine(requests[2]), "GET https://secure.test/a HTTP/1.0");
  EXPECT_EQ(requests[2].find("Proxy-Authorization"), std::string::npos) << requests[2];
}

TEST(HttpGetTLS, TheThreadsTrustSettingIsUsedForOutsideSites) {
  OwnedSSL_CTX const context = ServerContext(Identity().other.Get());
  ScriptServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, context.Get());
  // Set before the transfer, which passes only true and takes the details from this thread's
  // setting. An empty location names no bundle.
  SetClientDownloadHttpsConf(FileLocation(), true);
  RecordingHandler handler("https://localhost:" + server.PortText() + "/");
  AuthenticationHandler auth = Auth();
  HttpGet(handler, auth, kTimeout, true);
  EXPECT_EQ(handler.body, "ok");
  // Another thread has its own setting: nothing trusted.
  std::thread([&] {
    RecordingHandler other("https://localhost:" + server.PortText() + "/");
    // The same server and arguments as above, so the thread is the only difference. It is joined
    // at once because it uses the test's locals by reference.
    EXPECT_THROW(HttpGet(other, auth, kTimeout, true), Http_err_SSL);
  }).join();
  // The setting outlasts the test, so it is put back for the tests that run later on this thread.
  SetClientDownloadHttpsConf(FileLocation(), false);
}

TEST(HttpGetTLS, ARelayIsReachedOverTLSAndJudgedByTheTunnelFile) {
  zln_test::TemporaryFolder const folder;
  // The file vouches for one of the two certificates. The setting stays until it is replaced,
  // hence the call with an empty location at the end.
  HttpOverrideHttps(FileLocation(UTF8Ref(WriteBundle(folder, Identity().certificate.Get()))));
  for (X509* served : {Identity().certificate.Get(), Identity().other.Get()}) {
    OwnedSSL_CTX const context = ServerContext(served);
    ScriptServer server({{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}}, context.Get());
    // The relay's URL says http; the credentials ask for TLS.
    RecordingHandler handler("http://localhost:" + server.PortText() + "/");
    AuthenticationHandler auth = Auth();
    // Turns the http URL into a TLS connection; the server speaks nothing else, so a plain request
    // would get no reply.
    auth.Credentials().useHttps = true;
    if (served == Identity().certificate.Get()) {
      HttpGet(handler, auth, kTimeout, false);
      EXPECT_EQ(handler.body, "ok");
    } else {
      EXPECT_THROW(HttpGet(handler, auth, kTimeout, false), Http_err_SSL);
    }
  }
  HttpOverrideHttps(FileLocation());
}

// Registration's answer, recorded.
class RevocationDouble : public IndirectRevocationPort {
 public:
  // Notes the certificate's address, not a copy: the test checks that exactly the certificate
  // under judgement was asked about.
  bool IsComputerIndirectlyRevoked(x509_st* certificate, x509_store_st*) override {
    asked.push_back(certificate);
    return revoked;
  }
  bool revoked = false;
  std::vector<x509_st*> asked;
};

// Runs the relay check on one certificate with the verification error given, as a handshake
// would with the credentials attached to its connection.
int JudgeRelay(ClientAuthenticationCredentials& credentials, X509* certificate, int error) {
  OwnedSSL_CTX const context(SSL_CTX_new(TLS_client_method()));
  OwnedSSL const ssl(SSL_new(context.Get()));
  // The callback finds its credentials in two hops: from the verification to the SSL object, and
  // from there to the pointer stored here. Both links have to be set by hand because no handshake
  // runs.
  SSL_set_ex_data(ssl.Get(), GetClientAuthCredDataIndex(), &credentials);
  AutoX509_STORE const store(X509_STORE_new());
  X509_STORE_CTX* const verification = X509_STORE_CTX_new();
  X509_STORE_CTX_init(verification, store.Get(), certificate, nullptr);
  X509_STORE_CTX_set_ex_data(verification, SSL_get_ex_data_X509_STORE_CTX_idx(), ssl.Get());
  X509_STORE_CTX_set_current_cert(verification, certificate);
  // No chain is verified. The error is set as if OpenSSL had just found it, so one certificate can
  // be judged under several errors.
  X509_STORE_CTX_set_error(verification, error);
  // The 0 says that OpenSSL's own check failed, and the answer replaces that verdict: 1 accepts
  // the certificate, 0 refuses it.
  int const verdict = HttpGetTLS::verify_clientauth_callback(0, verification);
  // Freed by hand before the return, while the store and the SSL object it points to still exist;
  // those are released when the function ends.
  X509_STORE_CTX_free(verification);
  return verdict;
}

TEST(HttpGetTLS, ARelayPassesByTheOwnRulesUnlessExpiredOrIndirectlyRevoked) {
  zln_test::TestIdentity const authority = zln_test::MakeIdentity("Client Certificate Authority", nullptr, true);
  zln_test::TestIdentity const stranger = zln_test::MakeIdentity("relay.test", nullptr, false);
  // An agent's own client certificate past its end may not stand in for a relay.
  auto const addVersion = [](x509_st* x) { AddZLNClientCertificateVersionExtension(x); };
  // The validity ended before now, and the unary plus turns the captureless lambda into a plain
  // function pointer.
  zln_test::TestIdentity const expiredClient =
      zln_test::MakeIdentity("relay.test", nullptr, false, zln_test::Validity{-7200, -3600}, +addVersion);
  ClientAuthenticationCredentials credentials;
  credentials.authenticationRequired = true;
  credentials.useClientAuthentication = true;
  // Only the authority is put in this store, which sets it apart from the stranger in the cases
  // below.
  credentials.trustedCertificates = AutoX509_STORE(X509_STORE_new());
  X509_STORE_add_cert(credentials.trustedCertificates.Get(), authority.certificate.Get());
  RevocationDouble registration;
  struct Case {
    X509* certificate;
    int error;
    bool revoked;
    int verdict;
  };
  // With the date error the stranger passes until it is reported as revoked, while the authority
  // passes even then, being in the trusted store itself. An untrusted error stays a refusal. An
  // expired certificate passes when it is an ordinary one and is refused when it carries the
  // client version extension.
  Case const cases[] = {
      {stranger.certificate.Get(), X509_V_ERR_CERT_NOT_YET_VALID, false, 1},
      {stranger.certificate.Get(), X509_V_ERR_CERT_NOT_YET_VALID, true, 0},
      {authority.certificate.Get(), X509_V_ERR_CERT_NOT_YET_VALID, true, 1},
      {stranger.certificate.Get(), X509_V_ERR_CERT_UNTRUSTED, false, 0},
      {stranger.certificate.Get(), X509_V_ERR_CERT_HAS_EXPIRED, false, 1},
      {expiredClient.certificate.Get(), X509_V_ERR_CERT_HAS_EXPIRED, false, 0},
  };
  // The port keeps the address of a local object, so it has to be taken out again before the test
  // ends.
  IndirectRevocationPort::Install(&registration);
  for (Case const& c : cases) {
    registration.revoked = c.revoked;
    // The same object serves every case, so the list is emptied to show that each judgement asks
    // exactly once, even when the certificate is trusted or refused in the end.
    registration.asked.clear();
    EXPECT_EQ(JudgeRelay(credentials, c.certificate, c.error), c.verdict) << c.revoked;
    EXPECT_EQ(registration.asked, std::vector<x509_st*>{c.certificate});
  }
  // Without registration nothing counts as revoked.
  IndirectRevocationPort::Install(nullptr);
  EXPECT_EQ(JudgeRelay(credentials, stranger.certificate.Get(), X509_V_ERR_CERT_NOT_YET_VALID), 1);
}

// ---------------------------------------------------------------------------------------------
// Header lines.

TEST(HttpHandlerBase, ExtractsTheLineThatBeginsWithTheName) {
  // The name also stands in the middle of another line's value, and the real line runs on over two
  // continuation lines, one begun by a blank and one by a tab.
  std::string const text =
      "HTTP/1.0 200 OK\r\nX-Note: says content-type: no\r\ncontent-type: a/b\r\n continued\r\n\tmore\r\nz: 1\r\n";
  struct Case {
    char const* name;
    char const* line;
    char const* value;
  };
  // Blanks and a colon around the name asked for are ignored, but its case counts: "Content-Type"
  // finds nothing here, which suits the lower-case block the engine hands out. The value keeps its
  // leading blank and its continuations, and loses only the last line end. The status line has no
  // name and is never found.
  Case const cases[] = {
      {"content-type", "content-type: a/b\r\n continued\r\n\tmore", " a/b\r\n continued\r\n\tmore"},
      {"  content-type: ", "content-type: a/b\r\n continued\r\n\tmore", " a/b\r\n continued\r\n\tmore"},
      {"Content-Type", "", ""},
      {"z", "z: 1", " 1"},
      {"says content-type", "", ""},
      {"HTTP/1.0 200 OK", "", ""},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Text(HttpHandlerBase::ExtractHeaderLine(UTF8Ref(text), UTF8Ref(c.name))), c.line) << c.name;
    EXPECT_EQ(Text(HttpHandlerBase::ExtractHeaderValue(UTF8Ref(text), UTF8Ref(c.name))), c.value) << c.name;
  }
  // An empty value must stay empty and not run on into the next line.
  EXPECT_EQ(Text(HttpHandlerBase::ExtractHeaderValue(UTF8Ref("a:\nb: 2"), UTF8Ref("a"))), "");
}

// The reader fed a byte at a time must read what it reads in one piece.
class PieceEvents : public HttpReplyReader::Events {
 public:
  // A count and not a flag, so that headers reported twice would be noticed.
  void HeadersEnded(HttpReplyReader const&) override { ++headers; }
  void BodyPiece(ConstData piece) override { body.append(piece.begin(), piece.end()); }
  void CheckStop() override {}
  int headers = 0;
  std::string body;
};

TEST(HttpReplyReader, ReadsTheSameInAnyPieces) {
  // The second chunk's size is hexadecimal: "10" means the 16 bytes that follow. Read as decimal
  // it would end after the "9" and break the coding.
  std::string const reply =
      "HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"p\"\r\nProxy-Authenticate:  Bearer\r\n"
      "Transfer-Encoding: chunked\r\nLocation: /l\r\n\r\n3\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n";
  // One byte splits each line end and each size, seven cuts at shifting places, and the last feeds
  // everything at once.
  for (std::size_t piece : {std::size_t(1), std::size_t(7), reply.size()}) {
    PieceEvents events;
    HttpReplyReader reader(events, false);
    for (std::size_t at = 0; at < reply.size() && !reader.Complete(); at += piece) {
      reader.Consume(ConstData(std::string_view(reply).substr(at, piece)));
    }
    EXPECT_TRUE(reader.Complete()) << piece;
    EXPECT_EQ(events.headers, 1);
    EXPECT_EQ(reader.Status(), 407u);
    // Repeated challenge lines are joined in order, each trimmed of leading blanks and closed with
    // a CR.
    EXPECT_EQ(reader.ProxyAuthenticate(), "Basic realm=\"p\"\rBearer\r");
    EXPECT_EQ(reader.Location(), "/l");
    EXPECT_TRUE(events.body.empty());
  }
}

TEST(HttpReplyReader, ATunnelsAnswerIsCompleteOnceNoMoreCanCome) {
  struct Case {
    char const* reply;
    bool complete;
  };
  // After CR LF CR the closing line feed is still to come; after bare line ends nothing is.
  Case const cases[] = {{"HTTP/1.0 200 x\n\n", true}, {"HTTP/1.0 200 x\r\r", true}, {"HTTP/1.0 200 x\r\n\r", false}};
  for (Case const& c : cases) {
    PieceEvents events;
    // The true marks the reply as a proxy's answer to CONNECT, where the reader must not wait for
    // bytes that may never come.
    HttpReplyReader reader(events, true);
    reader.Consume(ConstData(std::string_view(c.reply)));
    EXPECT_EQ(reader.Complete(), c.complete) << c.reply;
    // Completes the third case. For the first two the reader is already complete and must stay so.
    reader.Consume(ConstData(std::string_view("\n")));
    EXPECT_TRUE(reader.Complete()) << c.reply;
  }
}

// A tunnel's reply fed in two pieces cut at `cut` (none when it is the whole length) up to its
// completion: the failure's name, or the status and what the tunnel gets (the bytes the reader
// kept for it and those it was never given).
std::string TunnelOutcome(std::string const& reply, std::size_t cut) {
  // For example, a reply with "xyz" after its headers, cut behind the x: the reader has kept "x",
  // the second piece is never given to it, and the outcome still reads "200 complete [xyz]".
  PieceEvents events;
  HttpReplyReader reader(events, true);
  std::string const pieces[] = {reply.substr(0, cut), reply.substr(cut)};
  std::string unread;
  try {
    for (std::string const& piece : pieces) {
      // Stands in for a connection that stops reading once the reply is complete and leaves the
      // rest to the tunnel.
      if (reader.Complete()) {
        unread += piece;
      } else if (!piece.empty()) {
        reader.Consume(ConstData(std::string_view(piece)));
      }
    }
  } catch (Http_err_PROXY_CONNECT const&) {
    // This handler has to come before the one for DebuggableException, which would otherwise take
    // the refusal as well.
    return "refused";
  } catch (DebuggableException const& failure) {
    // The type's name matches no expected outcome, so a wrong failure fails the comparison and is
    // named in its message.
    return typeid(failure).name();
  }
  EXPECT_TRUE(events.body.empty());
  return std::to_string(reader.Status()) + (reader.Complete() ? " complete [" : " open [") + reader.TunnelBytes() +
         unread + "]";
}

TEST(HttpReplyReader, ATunnelsReplyEndsTheSameHoweverItIsCut) {
  // The outcome is one text holding status, completeness and the tunnel's bytes, so a single
  // comparison covers all three at every cut.
  struct Case {
    std::string reply;
    std::string outcome;
  };
  // The mixed line ends are the fine part. CR CR LF ends the headers at the second CR, so the line
  // feed belongs to the tunnel; CR LF CR waits for one more byte, and when that is an "a" the byte
  // is already the tunnel's.
  Case const cases[] = {
      // A body on a tunnel's 200 leaves no telling where the tunnel begins.
      {"HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "refused"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nabcd", "refused"},
      {"HTTP/1.0 200 OK\nTransfer-Encoding: chunked\n\n", "refused"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nxyz", "200 complete [xyz]"},
      {"HTTP/1.0 200 Connection established\r\n\r\n\x16\x03\x01", "200 complete [\x16\x03\x01]"},
      {"HTTP/1.0 200 OK\r\n\r\n", "200 complete []"},
      {"HTTP/1.0 200 OK\n\nab\n", "200 complete [ab\n]"},
      {"HTTP/1.0 200 OK\r\r\nab", "200 complete [\nab]"},
      {"HTTP/1.0 200 OK\r\n\rab", "200 complete [ab]"},
      // Other answers are no tunnel: a challenge's body is read and dropped.
      {"HTTP/1.0 407 Auth\r\nContent-Length: 3\r\n\r\nabc", "407 complete []"},
      {"HTTP/1.0 407 Auth\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", "407 complete []"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(TunnelOutcome(c.reply, c.reply.size()), c.outcome) << c.reply;
    // Starts at 1, since a cut at 0 leaves an empty first piece, which is skipped and gives the
    // whole reply again.
    for (std::size_t cut = 1; cut < c.reply.size(); ++cut) {
      EXPECT_EQ(TunnelOutcome(c.reply, cut), c.outcome) << c.reply << " cut at " << cut;
    }
  }
}

TEST(HttpReplyReader, ReadsTheLengthAndLocationOfTheirLines) {
  PieceEvents events;
  HttpReplyReader reader(events, false);
  reader.Consume(ConstData(std::string_view(
      "HTTP/1.0 302 x\r\nLocation: \t/next?a=1 \t\r\nContent-Length: 18446744073709551615\r\n\r\n")));
  // Blanks and tabs are trimmed on both sides of the value.
  EXPECT_EQ(reader.Location(), "/next?a=1");
  // The largest number 64 bits hold is still read; one more is refused just below.
  EXPECT_EQ(reader.ContentLength(), 18446744073709551615u);
  HttpReplyReader tooLong(events, false);
  // No empty line follows, so the failure must come as the length's own line is read, not at the
  // end of the headers.
  std::string_view const pastTheRange = "HTTP/1.0 200 x\r\nContent-Length: 18446744073709551616\r\n";
  EXPECT_THROW(tooLong.Consume(ConstData(pastTheRange)), Http_err_SOCKET_RECEIVE);
}

// The body of a chunked 407, drained as the chunk coding reads; whole and a byte at a time.
enum class Drained { complete, waiting, broken, tooLong };
// One chunked body and how draining it ends: whole, still waiting for more, broken, or with a size
// line past the limit.
struct ChunkCase {
  char const* name;
  std::string body;
  Drained outcome;
};
void PrintTo(ChunkCase const& c, std::ostream* out) { *out << c.name; }

class ChunkDrain : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkDrain, ReadsSizesAsThePeerWritesThem) {
  ChunkCase const& c = GetParam();
  std::string const reply = "HTTP/1.0 407 A\r\nTransfer-Encoding: chunked\r\n\r\n" + c.body;
  // The reader must reach the same outcome for the whole reply and for single bytes, where each
  // state has to survive from one call to the next.
  for (std::size_t piece : {reply.size(), std::size_t(1)}) {
    PieceEvents events;
    HttpReplyReader reader(events, false);
    // A lambda, so that the same feeding can run bare or inside EXPECT_THROW. It stops at
    // completion and hands the reader nothing beyond it.
    auto const consume = [&] {
      for (std::size_t at = 0; at < reply.size() && !reader.Complete(); at += piece) {
        reader.Consume(ConstData(std::string_view(reply).substr(at, piece)));
      }
    };
    switch (c.outcome) {
      case Drained::complete:
      case Drained::waiting:
        consume();
        // Waiting means that nothing was thrown and the end was not reached either.
        EXPECT_EQ(reader.Complete(), c.outcome == Drained::complete) << piece;
        break;
      case Drained::broken:
        EXPECT_THROW(consume(), Http_err_SOCKET_RECEIVE) << piece;
        break;
      case Drained::tooLong:
        EXPECT_THROW(consume(), ChunkSizeTooLong) << piece;
        break;
    }
    // The body of a 407 is read only to clear the connection; none of it may reach the events.
    EXPECT_TRUE(events.body.empty());
  }
}

// Sizes are hexadecimal in either case: "000a" takes ten bytes and "00B" eleven. In
// DataThatLooksLikeASize the three data bytes are "0", CR and LF, and must not be taken for the
// last chunk. "4;" and kLongestChunkSize minus 2 letters fill the size line exactly to its limit
// and pass; one letter more is too long. SizePastTheRange is 2 to the power of 64.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkDrain,
    ::testing::Values(
        ChunkCase{"Plain", "4\r\nwxyz\r\n0\r\n\r\n", Drained::complete},
        ChunkCase{"BlanksAfterTheSize", "4 \t \r\nwxyz\r\n0  \r\n\r\n", Drained::complete},
        ChunkCase{"Extensions", "4;name=value\r\nwxyz\r\n0 ; last ; q=\"x y\"\r\n\r\n", Drained::complete},
        ChunkCase{"HexAnyCaseWithLeadingZeros", "000a\r\n0123456789\r\n00B\r\n0123456789A\r\n0\r\n\r\n",
                  Drained::complete},
        ChunkCase{"LineFeedsAlone", "4\nwxyz\n0\n\n", Drained::complete},
        ChunkCase{"Trailers", "4\r\nwxyz\r\n0\r\nX-Sum: 1\r\nX-B: 2\r\n\r\n", Drained::complete},
        ChunkCase{"DataThatLooksLikeASize", "3\r\n0\r\n\r\n0\r\n\r\n", Drained::complete},
        ChunkCase{"TrailerStillToCome", "4\r\nwxyz\r\n0\r\nX-Sum: 1\r\n", Drained::waiting},
        ChunkCase{"NoDigits", ";x\r\nwxyz\r\n", Drained::broken},
        ChunkCase{"NotHexadecimal", "4g\r\nwxyz\r\n", Drained::broken},
        ChunkCase{"BlankInsideTheSize", "4 4\r\nwxyz\r\n", Drained::broken},
        ChunkCase{"CarriageReturnAlone", "4\rwxyz\r\n", Drained::broken},
        ChunkCase{"DataLongerThanItsSize", "4\r\nwxyzv\r\n0\r\n\r\n", Drained::broken},
        ChunkCase{"SizePastTheRange", "10000000000000000\r\n", Drained::broken},
        ChunkCase{"LongestSizeLine", "4;" + std::string(HttpReplyReader::kLongestChunkSize - 2, 'a') +
                                         "\r\nwxyz\r\n0\r\n\r\n", Drained::complete},
        ChunkCase{"OverlongExtension", "4;" + std::string(HttpReplyReader::kLongestChunkSize - 1, 'a') + "\r\n",
                  Drained::tooLong}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(HttpReplyReader, RefusesAnOverlongChunkSizeAndHeaderBlock) {
  PieceEvents events;
  HttpReplyReader chunked(events, false);
  // The zeros add up to a size of nothing, so it is the line's length that is judged, not its
  // value. No line end follows: the refusal comes while the line is still open.
  std::string const reply = "HTTP/1.0 407 A\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(1025, '0');
  EXPECT_THROW(chunked.Consume(ConstData(std::string_view(reply))), ChunkSizeTooLong);
  HttpReplyReader headers(events, false);
  // Each line is 1007 bytes long, so one more round than the limit divided by 1000 is sure to pass
  // the limit. No empty line is sent, and the header block goes on growing until the reader
  // refuses it.
  std::string const line = "x-a: " + std::string(1000, 'a') + "\r\n";
  EXPECT_THROW(
      for (std::size_t i = 0; i <= HttpReplyReader::kLongestHeaderBlock / 1000; ++i) headers.Consume(
          ConstData(std::string_view(line))),
      Http_err_MEMORY);
}

}  // namespace
