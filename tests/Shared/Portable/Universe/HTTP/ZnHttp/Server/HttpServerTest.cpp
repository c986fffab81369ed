#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace {

using namespace server_test;

// ---------------------------------------------------------------------------------------------
// Endpoints and binding.

struct EndpointCase {
  char const* list;
  std::vector<std::string> endpoints;
  std::vector<std::string> critical;
};
void PrintTo(EndpointCase const& c, std::ostream* os) { *os << '"' << c.list << '"'; }

class MakeEndpointsTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(MakeEndpointsTest, ListPiecesBecomeEndpointsOrOneCriticalLine) {
  LogLines log;
  ServerRun run;
  run.configuration.BindAddressList = GetParam().list;
  run.configuration.Port = 8123;
  zn::HttpServer server(run.pool, SharedSslContext(), run.configuration, 2, run.registry);
  std::vector<std::string> made;
  for (auto const& endpoint : server.MakeEndpoints()) {
    made.push_back(endpoint.address().to_string() + " " + std::to_string(endpoint.port()));
  }
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, GetParam().endpoints);
  EXPECT_EQ(log.With("critical|"), GetParam().critical);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MakeEndpointsTest,
    ::testing::Values(
        EndpointCase{"127.0.0.1; ::1;", {"127.0.0.1 8123", "::1 8123"}, {"critical|Illegal binding-address specification: "}},
        EndpointCase{"fe80::1",
                     {},
                     {"critical|Illegal binding-address specification: fe80::1 is a link-local IPV6 address and thus "
                      "requires a zone index."}},
        EndpointCase{"fe80::1%lo", {"fe80::1%lo 8123"}, {}},
        EndpointCase{"10.1.2.3;10.1.2.3; nonsense", {"10.1.2.3 8123"},
                     {"critical|Illegal binding-address specification: nonsense"}}));

TEST(HttpServerBindTest, PortInUseRetriesUntilTheStopEventCancels) {
  LogLines log;
  ServerRun holder;
  holder.Start(false);
  ASSERT_FALSE(holder.bindError);
  ServerRun run;
  run.configuration.Port = holder.Port();
  zn::HttpServer server(run.pool, SharedSslContext(), run.configuration, 2, run.registry);
  zn::StopEvent stop;
  boost::system::error_code ec;
  std::thread binder([&] { server.Bind(stop, ec); });
  std::string const expected = "critical|Unable to start http server: socket may already be in use on port " +
                               std::to_string(holder.Port()) + ",  next retry in 30 seconds";
  bool const logged = log.WaitFor(expected);
  auto const set = std::chrono::steady_clock::now();
  stop.Set();
  binder.join();
  EXPECT_TRUE(logged);
  EXPECT_LT(std::chrono::steady_clock::now() - set, std::chrono::seconds(5));
  EXPECT_EQ(ec, boost::asio::error::operation_aborted);
  EXPECT_EQ(log.With("critical|bind: ").size(), 1u);
  EXPECT_TRUE(server.Listeners().empty());
}

TEST(HttpServerBindTest, LocalSocketReplacesAStaleSocketAndRefusesARegularFile) {
  LogLines log;
  {
    ServerRun run;
    run.configuration.ServePeers = false;
    run.configuration.ListenOnLocalSocket = true;
    run.Echo(HTTPMethod::GET, "/a");
    // A socket file left by an earlier run.
    int const stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", run.SocketPath().c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    run.Start(false, 2);
    ASSERT_FALSE(run.bindError) << run.bindError.message();
    struct stat status {};
    ASSERT_EQ(::stat(run.SocketPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    Client client = Client::Local(run.SocketPath());
    ASSERT_TRUE(client.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(client.Response().find("ok /a"), std::string::npos);
  }
  ServerRun run;
  run.configuration.ServePeers = false;
  run.configuration.ListenOnLocalSocket = true;
  WriteText(run.SocketPath(), "not a socket");
  run.Start(false, 2);
  EXPECT_EQ(run.bindError, boost::system::errc::address_in_use);
  EXPECT_TRUE(run.server->Listeners().empty());
  run.server.reset();
  // A path longer than a socket address holds is refused with a clear error.
  ServerRun longer;
  longer.configuration.ServePeers = false;
  longer.configuration.ListenOnLocalSocket = true;
  longer.server = std::make_unique<zn::HttpServer>(longer.pool, SharedSslContext(), longer.configuration, 2,
                                                    longer.registry);
  longer.server->SetLocalSocketPath("/tmp/" + std::string(120, 'x'));
  zn::StopEvent stop;
  longer.server->Bind(stop, longer.bindError);
  EXPECT_EQ(longer.bindError, boost::asio::error::name_too_long);
  longer.server.reset();
  // The socket's folders are made when missing, writable by their owner alone.
  ServerRun nested;
  nested.configuration.ServePeers = false;
  nested.configuration.ListenOnLocalSocket = true;
  std::string const top = nested.SocketPath() + ".d";
  nested.server = std::make_unique<zn::HttpServer>(nested.pool, SharedSslContext(), nested.configuration, 2,
                                                    nested.registry);
  nested.server->SetLocalSocketPath(top + "/var/run/s.sock");
  nested.server->Bind(stop, nested.bindError);
  EXPECT_FALSE(nested.bindError) << nested.bindError.message();
  EXPECT_EQ(nested.server->Listeners().size(), 1u);
  struct stat folder {};
  ASSERT_EQ(::stat((top + "/var/run").c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 0777 & ~0755u, 0u);
  nested.server.reset();
  std::filesystem::remove_all(top);
}

// ---------------------------------------------------------------------------------------------
// Sessions.

std::string HeadOf(std::string const& response) { return response.substr(0, response.find("\r\n\r\n") + 4); }

// The head without its Date line.
std::string WithoutDate(std::string head) {
  std::size_t const date = head.find("Date: ");
  if (date != std::string::npos) head.erase(date, head.find("\r\n", date) + 2 - date);
  return head;
}

TEST(HttpSessionTest, GetsShareAConnectionPostAndConnectionCloseEndIt) {
  ServerRun run;
  run.configuration.ListenOnLocalSocket = true;
  run.Echo(HTTPMethod::GET, "/a");
  run.Echo(HTTPMethod::POST, "/a");
  run.Start(false);
  ASSERT_FALSE(run.bindError);
  for (bool local : {false, true}) {
    Client client = local ? Client::Local(run.SocketPath()) : Client::Tcp(run.Port());
    ASSERT_TRUE(client.Send("GET /a/1 HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string const first = client.Response();
    EXPECT_EQ(WithoutDate(HeadOf(first)),
              "HTTP/1.1 200 OK\r\nStrict-Transport-Security: max-age=31536000; includeSubDomains\r\n"
              "Content-Length: 7\r\n\r\n");
    EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\nDate: ", 0), 0u);
    ASSERT_TRUE(client.Send("GET /a/2 HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(client.Response().find("ok /a/2"), std::string::npos);
    ASSERT_TRUE(client.Send("POST /a/3 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_NE(client.Response().find("ok /a/3"), std::string::npos);
    EXPECT_TRUE(client.ClosedWithin(5000));
  }
  for (char const* value : {"close", "CLOSE", "Close"}) {
    Client client = Client::Tcp(run.Port());
    ASSERT_TRUE(client.Send(std::string("GET /a HTTP/1.1\r\nConnection: ") + value + "\r\n\r\n"));
    EXPECT_NE(client.Response().find("ok /a"), std::string::npos);
    EXPECT_TRUE(client.ClosedWithin(5000)) << value;
  }
  Client kept = Client::Tcp(run.Port());
  ASSERT_TRUE(kept.Send("GET /a HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"));
  EXPECT_NE(kept.Response().find("ok /a"), std::string::npos);
  EXPECT_FALSE(kept.ClosedWithin(300));
}

TEST(HttpSessionTest, KeepAliveOffClosesEveryConnectionAndSaysSo) {
  ServerRun run;
  run.configuration.UseKeepAlive = false;
  run.Echo(HTTPMethod::GET, "/a");
  run.Start(false);
  for (int i = 0; i < 2; ++i) {
    Client client = Client::Tcp(run.Port());
    ASSERT_TRUE(client.Send("GET /a HTTP/1.1\r\n\r\n"));
    std::string const response = client.Response();
    EXPECT_NE(HeadOf(response).find("\r\nConnection: close\r\nStrict-Transport-Security: "), std::string::npos);
    EXPECT_TRUE(client.ClosedWithin(5000));
  }
}

TEST(HttpSessionTest, SecureHeadersAddTheirLinesUnlessTheHandlerSetThem) {
  ServerRun run;
  run.configuration.UseSecureHeaders = true;
  run.Echo(HTTPMethod::GET, "/plain");
  run.Echo(HTTPMethod::GET, "/cached").fields = {{"Cache-Control", "max-age=5"}, {"Content-Length", "10"}};
  run.Start(false);
  Client client = Client::Tcp(run.Port());
  ASSERT_TRUE(client.Send("GET /plain HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(WithoutDate(HeadOf(client.Response())),
            "HTTP/1.1 200 OK\r\nStrict-Transport-Security: max-age=31536000; includeSubDomains\r\n"
            "X-Content-Type-Options: nosniff\r\nX-Frame-Options: SAMEORIGIN\r\nPragma: no-cache\r\n"
            "Cache-Control: no-cache\r\nExpires: 0\r\nX-XSS-Protection: 1; mode=block\r\nContent-Length: 9\r\n\r\n");
  ASSERT_TRUE(client.Send("GET /cached HTTP/1.1\r\n\r\n"));
  std::string const head = HeadOf(client.Response());
  EXPECT_EQ(head.find("Cache-Control: no-cache"), std::string::npos);
  EXPECT_NE(head.find("Cache-Control: max-age=5\r\n"), std::string::npos);
  EXPECT_NE(head.find("Pragma: no-cache\r\n"), std::string::npos);
  // The handler's own length stays.
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos);
  EXPECT_EQ(head.find("Server:"), std::string::npos);
}

struct BadInputCase {
  char const* name;
  std::string request;
  char const* status;
  bool json;
};
void PrintTo(BadInputCase const& c, std::ostream* os) { *os << c.name; }

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, IsAnsweredAndOthersAreStillServed) {
  ServerRun run;
  run.Echo(HTTPMethod::GET, "/a");
  run.Start(false);
  Client bad = Client::Tcp(run.Port());
  ASSERT_TRUE(bad.Send(GetParam().request));
  std::string const response = bad.Response();
  EXPECT_EQ(response.rfind(std::string("HTTP/1.1 ") + GetParam().status, 0), 0u) << response;
  EXPECT_EQ(response.find("Content-Type: application/json") != std::string::npos, GetParam().json) << response;
  Client good = Client::Tcp(run.Port());
  ASSERT_TRUE(good.Send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_NE(good.Response().find("ok /a"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadInputTest,
    ::testing::Values(BadInputCase{"unsupported_method", "PATCH /a HTTP/1.1\r\n\r\n", "501 ", false},
                      BadInputCase{"space_in_target", "GET /a b HTTP/1.1\r\n\r\n", "400 ", false},
                      BadInputCase{"head_over_limit",
                                   "GET /a HTTP/1.1\r\nX-Long: " + std::string(9000, 'a') + "\r\n\r\n", "413 ", false},
                      BadInputCase{"no_route", "GET /none HTTP/1.1\r\n\r\n", "501 ", true}));

// ---------------------------------------------------------------------------------------------
// Access over plain TCP and the local socket.

struct VersionCase {
  char const* userAgent;
  char const* status;
};
void PrintTo(VersionCase const& c, std::ostream* os) { *os << (c.userAgent ? c.userAgent : "none"); }

class PlainAccessTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PlainAccessTest, AgentVersionDecidesBetweenRedirectAndRefusal) {
  ServerRun run;
  run.configuration.ListenOnLocalSocket = true;
  run.Echo(HTTPMethod::GET, "/secure").httpsOnly = true;
  run.Start(false, 2);
  std::string request = "GET /secure/x?q=1 HTTP/1.1\r\nHost: agent.example:52311\r\n";
  if (GetParam().userAgent) request += std::string("User-Agent: ") + GetParam().userAgent + "\r\n";
  request += "\r\n";
  Client client = Client::Tcp(run.Port());
  ASSERT_TRUE(client.Send(request));
  std::string const response = client.Response();
  EXPECT_EQ(response.rfind(std::string("HTTP/1.1 ") + GetParam().status, 0), 0u) << response;
  if (std::string(GetParam().status) == "301 ") {
    EXPECT_NE(response.find("Location: https://agent.example:52311/secure/x?q=1\r\n"), std::string::npos) << response;
  } else {
    EXPECT_NE(response.find("application/json"), std::string::npos);
  }
  // The local socket passes.
  Client local = Client::Local(run.SocketPath());
  ASSERT_TRUE(local.Send(request));
  EXPECT_NE(local.Response().find("ok /secure/x?q=1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Agents, PlainAccessTest,
                         ::testing::Values(VersionCase{"Zelnor Agent 10.0.6", "403 "},
                                           VersionCase{"ZLNRelay (Linux 10.0.6.12)", "403 "},
                                           VersionCase{"Zelnor Agent 10.0.7", "301 "},
                                           VersionCase{"Zelnor Agent 10.0", "301 "},
                                           VersionCase{"curl/7.88", "301 "}, VersionCase{nullptr, "301 "}));

TEST(ZelnorVersionOfTest, TakesTheLastWordOfTheSystemsAgents) {
  EXPECT_EQ(zn::ZelnorVersionOf(UTF8Ref("Zelnor Agent 10.0.6")), WinVersion(10, 0, 6, 0, 3));
  EXPECT_EQ(zn::ZelnorVersionOf(UTF8Ref("ZLNRelay (Linux 11.2.3.4)")), WinVersion(11, 2, 3, 4, 4));
  EXPECT_EQ(zn::ZelnorVersionOf(UTF8Ref("zelnor 10.0.6")), WinVersion());
  EXPECT_EQ(zn::ZelnorVersionOf(UTF8Ref("Zelnor10.0.6")), WinVersion());
  EXPECT_EQ(zn::ZelnorVersionOf(UTF8Ref("")), WinVersion());
}

TEST(RemoteAddressTextTest, NamesLocalMappedAndScopedPeers) {
  namespace ip = boost::asio::ip;
  EXPECT_EQ(zn::RemoteAddressText(ip::make_address("0.0.0.0")), "local(ipc)");
  EXPECT_EQ(zn::RemoteAddressText(ip::make_address("::")), "local(ipc)");
  EXPECT_EQ(zn::RemoteAddressText(ip::make_address("::ffff:10.1.2.3")), "10.1.2.3");
  EXPECT_EQ(zn::RemoteAddressText(ip::make_address("10.1.2.3")), "10.1.2.3");
  EXPECT_EQ(zn::RemoteAddressText(ip::make_address("2001:db8::1")), "2001:db8::1");
}

// ---------------------------------------------------------------------------------------------
// Limits and time-outs.

// Connections that proved themselves (here: the local socket, which only root reaches) keep
// their slots: the next connection waits in the backlog until one closes.
TEST(HttpSessionLimitsTest, TheConnectionLimitHoldsTheNextInTheBacklogUntilOneCloses) {
  ServerRun run;
  run.configuration.MaxConnections = 3;
  run.configuration.ListenOnLocalSocket = true;
  run.Echo(HTTPMethod::GET, "/a");
  run.Start(false);
  std::vector<Client> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(Client::Local(run.SocketPath()));
    ASSERT_TRUE(idle.back().Send("GET /a HTTP/1.1\r\n\r\n"));
    EXPECT_NE(idle.back().Response().find("ok /a"), std::string::npos);
  }
  Client fourth = Client::Local(run.SocketPath());
  ASSERT_TRUE(fourth.IsConnected());
  ASSERT_TRUE(fourth.Send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(fourth.ReadFor(500), "");
  EXPECT_EQ(run.Gauge(), 3u);
  idle.front().Close();
  EXPECT_NE(fourth.Response().find("ok /a"), std::string::npos);
}

// Connections without a credential that wait for a request give their slots to newcomers, the
// one idle longest first; one that proved itself keeps its slot.
TEST(HttpSessionLimitsTest, AtTheLimitIdleConnectionsWithoutACredentialGiveWay) {
  ServerRun run;
  run.configuration.MaxConnections = 3;
  run.configuration.ListenOnLocalSocket = true;
  run.Echo(HTTPMethod::GET, "/a");
  run.Start(false);
  Client proven = Client::Local(run.SocketPath());
  ASSERT_TRUE(proven.Send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_NE(proven.Response().find("ok /a"), std::string::npos);
  Client oldest = Client::Tcp(run.Port());
  ASSERT_TRUE(oldest.Send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_NE(oldest.Response().find("ok /a"), std::string::npos);
  Client silent = Client::Tcp(run.Port());
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (run.Gauge() != 3 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(run.Gauge(), 3u);
  // The fourth and the fifth are served at once: the two idle ones without a credential close,
  // the answered one first (it has waited longest), the silent one next.
  Client fourth = Client::Tcp(run.Port());
  ASSERT_TRUE(fourth.Send("GET /a/4 HTTP/1.1\r\n\r\n"));
  EXPECT_NE(fourth.Response(5000).find("ok /a/4"), std::string::npos);
  EXPECT_TRUE(oldest.ClosedWithin(5000));
  EXPECT_FALSE(silent.ClosedWithin(200));
  Client fifth = Client::Tcp(run.Port());
  ASSERT_TRUE(fifth.Send("GET /a/5 HTTP/1.1\r\n\r\n"));
  EXPECT_NE(fifth.Response(5000).find("ok /a/5"), std::string::npos);
  EXPECT_TRUE(silent.ClosedWithin(5000));
  ASSERT_TRUE(proven.Send("GET /a/kept HTTP/1.1\r\n\r\n"));
  EXPECT_NE(proven.Response().find("ok /a/kept"), std::string::npos);
}

// Without a credential a connection waits for its first head, and between heads, only for the
// short bound, whatever the read and keep-alive time-outs say.
TEST(HttpSessionLimitsTest, WithoutACredentialTheWaitsForAHeadAreShort) {
  LogLines log;
  ServerRun run;
  run.configuration.ListenOnLocalSocket = true;
  run.configuration.UnprovenTimeOut = std::chrono::seconds(1);
  run.Echo(HTTPMethod::GET, "/a");
  run.Start(false);
  Client silent = Client::Tcp(run.Port());
  EXPECT_TRUE(silent.ClosedWithin(8000));
  Client idle = Client::Tcp(run.Port());
  ASSERT_TRUE(idle.Send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_NE(idle.Response().find("ok /a"), std::string::npos);
  EXPECT_TRUE(idle.ClosedWithin(8000));
  EXPECT_TRUE(log.WaitFor("(DoReadNextRequest) Waited more than 1s"));
  // The local socket keeps the keep-alive wait (900 s here).
  Client local = Client::Local(run.SocketPath());
  ASSERT_TRUE(local.Send("GET /a HTTP/1.1\r\n\r\n"));
  EXPECT_NE(local.Response().find("ok /a"), std::string::npos);
  EXPECT_FALSE(local.ClosedWithin(2500));
}

// The sessions a holding handler was given, with their completions, none answered.
struct HeldSessions {
  std::size_t Count() {
    std::lock_guard<std::mutex> const lock(mutex);
    return held.size();
  }

  std::mutex mutex;
  std::vector<std::pair<std::shared_ptr<zn::HttpSession>, zn::HttpCompletion>> held;
};

// Keeps every session it is given, as work on a pool of its own would.
class HoldingHandler : public zn::HttpRequestHandler {
 public:
  explicit HoldingHandler(HeldSessions& sessions) : m_sessions(sessions) {}
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session, zn::HttpRequest const&,
                               zn::HttpCompletion completion) override {
    std::lock_guard<std::mutex> const lock(m_sessions.mutex);
    m_sessions.held.emplace_back(std::move(session), std::move(completion));
  }

 private:
  HeldSessions& m_sessions;
};

TEST(HttpSessionLimitsTest, ASessionHeldPastItsServerEndsWithoutTouchingIt) {
  HeldSessions sessions;
  ServerRun run;
  run.configuration.MaxConnections = 1;
  run.Route(HTTPMethod::GET, "/held", std::make_unique<HoldingHandler>(sessions));
  run.Start(false);
  Client client = Client::Tcp(run.Port());
  ASSERT_TRUE(client.Send("GET /held HTTP/1.1\r\n\r\n"));
  for (int i = 0; i < 500 && sessions.Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(sessions.Count(), 1u);
  // At the limit: the slot the session gives back would start the listener again.
  EXPECT_EQ(run.Gauge(), 1u);
  // The server and its listeners go, the connection's loop stays; the session's end then gives
  // its slot to nobody.
  run.Stop();
  sessions.held.clear();
}

TEST(HttpSessionLimitsTest, SilentSlowAndIdleConnectionsAreClosed) {
  LogLines log;
  ServerRun run;
  run.configuration.ListenOnLocalSocket = true;
  run.configuration.ReadTimeOut = std::chrono::seconds(1);
  run.configuration.KeepAliveTimeOut = std::chrono::seconds(1);
  run.Echo(HTTPMethod::GET, "/a");
  run.Start(false);
  Client silent = Client::Local(run.SocketPath());
  EXPECT_TRUE(silent.ClosedWithin(5000));
  EXPECT_TRUE(log.WaitFor("debug|local(ipc): (AsyncReadRequestHeader) Did not received any bytes from peer for more "
                          "than 1s. Closing."));
  // A byte every 300 ms: each read is quick, the head is not.
  Client slow = Client::Tcp(run.Port());
  std::string const head = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
  bool closed = false;
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    slow.Send(head.substr(i, 1));
    closed = slow.ClosedWithin(300);
  }
  EXPECT_TRUE(closed);
  Client idle = Client::Tcp(run.Port());
  ASSERT_TRUE(idle.Send(head));
  EXPECT_NE(idle.Response().find("ok /a"), std::string::npos);
  EXPECT_TRUE(idle.ClosedWithin(5000));
  EXPECT_TRUE(log.WaitFor("debug|127.0.0.1: (DoReadNextRequest) Waited more than 1s on an previously open "
                          "connection without receiving any request."));
}

// ---------------------------------------------------------------------------------------------
// Events, throttling and metrics.

class EventHandler : public zn::HttpRequestHandler {
 public:
  std::atomic<bool> lengthError{false};
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session, zn::HttpRequest const&,
                               zn::HttpCompletion completion) override {
    session->AsyncStartSseStream([this, session, completion](boost::system::error_code ec) {
      if (ec) return completion(ec);
      try {
        session->AsyncWriteEvent({"big", std::string(8192, 'x')}, completion);
      } catch (std::length_error const&) {
        lengthError = true;
      }
      session->AsyncWriteEvent({"e", "d"}, [session, completion](boost::system::error_code ec) {
        if (ec) return completion(ec);
        session->AsyncWriteEvent({"e2", "d2"}, completion);
      });
    });
  }
};

TEST(HttpSessionEventsTest, EventsAreFramedAndAnOversizedOneFailsWithALengthError) {
  ServerRun run;
  auto events = std::make_unique<EventHandler>();
  EventHandler& handler = *events;
  run.Route(HTTPMethod::GET, "/events", std::move(events));
  run.Start(false);
  Client client = Client::Tcp(run.Port());
  ASSERT_TRUE(client.Send("GET /events HTTP/1.1\r\n\r\n"));
  std::string received;
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received.find("data: d2\n\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
    received += client.ReadFor(100);
  }
  std::string const head = HeadOf(received);
  EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_NE(head.find("Connection: keep-alive\r\n"), std::string::npos);
  EXPECT_NE(head.find("Cache-Control: no-cache\r\n"), std::string::npos);
  EXPECT_EQ(received.substr(head.size()), "event: e\ndata: d\n\nevent: e2\ndata: d2\n\n");
  EXPECT_TRUE(handler.lengthError);
}

TEST(AnyStreamTest, AThrottledStreamWritesItsBudgetOncePerSecond) {
  boost::asio::io_context context;
  boost::asio::local::stream_protocol::socket ours(context), theirs(context);
  boost::asio::local::connect_pair(ours, theirs);
  zn::AnyStream stream(std::move(ours), std::chrono::seconds(5), std::chrono::seconds(5));
  stream.SetByteBudget(1000);
  stream.SetRateFunction([] { return std::uint64_t(1000); });
  std::string const data(3000, 'z');
  std::vector<std::size_t> pieces;
  auto const start = std::chrono::steady_clock::now();
  std::function<void(std::size_t)> write = [&](std::size_t offset) {
    stream.async_write_some(boost::asio::buffer(data.data() + offset, data.size() - offset),
                            [&, offset](boost::system::error_code ec, std::size_t n) {
                              ASSERT_FALSE(ec);
                              pieces.push_back(n);
                              if (offset + n < data.size()) write(offset + n);
                            });
  };
  write(0);
  context.run_for(std::chrono::seconds(10));
  EXPECT_EQ(pieces, (std::vector<std::size_t>{1000, 1000, 1000}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_EQ(stream.ByteBudget(), 0u);
}

TEST(AnyStreamTest, AStalledWriteEndsWithOperationAbortedAfterTheWriteTimeOut) {
  boost::asio::io_context context;
  boost::asio::local::stream_protocol::socket ours(context), theirs(context);
  boost::asio::local::connect_pair(ours, theirs);
  zn::AnyStream stream(std::move(ours), std::chrono::seconds(5), std::chrono::milliseconds(200));
  std::string const data(8 << 20, 'z');
  boost::system::error_code result;
  boost::asio::async_write(stream, boost::asio::buffer(data),
                           [&](boost::system::error_code ec, std::size_t) { result = ec; });
  context.run_for(std::chrono::seconds(10));
  EXPECT_EQ(result, boost::asio::error::operation_aborted);
}

// Reads one after the other on a stream, each under its own time-out: the first gets a byte at
// once, the second waits on a silent peer. Completes with the second's error and how long it took.
std::pair<boost::system::error_code, std::chrono::steady_clock::duration> SecondReadOnSilence(
    std::chrono::milliseconds first, std::chrono::milliseconds second) {
  boost::asio::io_context context;
  boost::asio::local::stream_protocol::socket ours(context), theirs(context);
  boost::asio::local::connect_pair(ours, theirs);
  zn::AnyStream stream(std::move(ours), first, std::chrono::seconds(5));
  boost::asio::write(theirs, boost::asio::buffer("x", 1));
  char byte = 0;
  bool done = false;
  boost::system::error_code result;
  auto started = std::chrono::steady_clock::now();
  stream.async_read_some(boost::asio::buffer(&byte, 1), [&](boost::system::error_code ec, std::size_t) {
    EXPECT_FALSE(ec);
    stream.SetReadTimeOut(second);
    started = std::chrono::steady_clock::now();
    stream.async_read_some(boost::asio::buffer(&byte, 1), [&](boost::system::error_code ec, std::size_t) {
      result = ec;
      done = true;
    });
  });
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && std::chrono::steady_clock::now() < end) context.run_one_for(std::chrono::milliseconds(100));
  return {done ? result : boost::asio::error::timed_out, std::chrono::steady_clock::now() - started};
}

TEST(AnyStreamTest, AReadEndsByItsOwnTimeOutWhenAnEarlierReadHadALongerOne) {
  auto const [ec, took] = SecondReadOnSilence(std::chrono::seconds(60), std::chrono::milliseconds(200));
  EXPECT_EQ(ec, boost::asio::error::operation_aborted);
  EXPECT_LT(took, std::chrono::seconds(15));
}

TEST(AnyStreamTest, AReadEndsByItsOwnTimeOutWhenAnEarlierReadHadAShorterOne) {
  auto const [ec, took] = SecondReadOnSilence(std::chrono::milliseconds(300), std::chrono::milliseconds(1000));
  EXPECT_EQ(ec, boost::asio::error::operation_aborted);
  // Not at the first read's expiry: the timer found the second's deadline ahead and waited on.
  EXPECT_GE(took, std::chrono::milliseconds(1000));
}

TEST(HttpServerAccessTest, StreamsWithoutTlsNeverHoldAValidCertificate) {
  ServerRun run;
  zn::HttpServer server(run.pool, run.TlsContext(), run.configuration, 2, run.registry);
  boost::asio::io_context context;
  boost::asio::local::stream_protocol::socket ours(context), theirs(context);
  boost::asio::local::connect_pair(ours, theirs);
  zn::AnyStream local(std::move(ours), std::chrono::seconds(1), std::chrono::seconds(1));
  EXPECT_FALSE(server.CheckPeerCertificateValidity(local));
  zn::AnyStream plain(boost::asio::ip::tcp::socket(context), {}, std::chrono::seconds(1), std::chrono::seconds(1));
  EXPECT_FALSE(server.CheckPeerCertificateValidity(plain));
  EXPECT_FALSE(plain.HasVerifiedCertificate());
  // A handshake asked of a stream that is not TLS fails, after the call.
  boost::system::error_code result;
  bool called = false;
  local.async_handshake({}, [&](boost::system::error_code ec, std::size_t) {
    result = ec;
    called = true;
  });
  EXPECT_FALSE(called);
  context.run_for(std::chrono::seconds(2));
  EXPECT_EQ(result, boost::asio::error::invalid_argument);
}

TEST(HttpServerMetricsTest, CountsRequestsAndReturnsTheGaugeToZero) {
  ServerRun run;
  EchoHandler& echo = run.Echo(HTTPMethod::POST, "/m");
  echo.route = "/m";
  run.Start(false);
  constexpr int kRequests = 5;
  for (int i = 0; i < kRequests; ++i) {
    Client client = Client::Tcp(run.Port());
    ASSERT_TRUE(client.Send("POST /m HTTP/1.1\r\nContent-Type: text/\"x\"\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_NE(client.Response().find("ok /m"), std::string::npos);
    EXPECT_TRUE(client.ClosedWithin(5000));
  }
  run.Stop();
  std::string const text = run.Exposition();
  EXPECT_NE(text.find("\nzelnor_http_server_handled_requests_count 5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nzelnor_http_server_accepted_sockets_count 5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nzelnor_http_server_active_connections 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("zelnor_http_server_request_parsing_time_count{method=\"POST\",route=\"/m\",contentType=\"text/\\\"x\\\"\"} 5\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("zelnor_http_server_handlers_processing_time_count{method=\"POST\",route=\"/m\""), std::string::npos);
}

// One kept-alive connection asks two routes, then the first again, and last the first with
// another method (which ends the connection): each request is counted under its own method and
// route.
TEST(HttpServerMetricsTest, EachRequestOfAConnectionIsCountedUnderItsOwnRoute) {
  ServerRun run;
  run.Echo(HTTPMethod::GET, "/a").route = "/a";
  run.Echo(HTTPMethod::GET, "/b").route = "/b";
  run.Echo(HTTPMethod::DELETE, "/a").route = "/a";
  run.Start(false);
  Client client = Client::Tcp(run.Port());
  for (char const* request : {"GET /a HTTP/1.1\r\n\r\n", "GET /b HTTP/1.1\r\n\r\n", "GET /a HTTP/1.1\r\n\r\n",
                              "DELETE /a HTTP/1.1\r\n\r\n"}) {
    ASSERT_TRUE(client.Send(request));
    EXPECT_NE(client.Response().find("HTTP/1.1 200"), std::string::npos) << request;
  }
  run.Stop();
  std::string const text = run.Exposition();
  for (char const* counted : {"zelnor_http_server_request_parsing_time_count{method=\"GET\",route=\"/a\"} 2\n",
                              "zelnor_http_server_request_parsing_time_count{method=\"GET\",route=\"/b\"} 1\n",
                              "zelnor_http_server_request_parsing_time_count{method=\"DELETE\",route=\"/a\"} 1\n"}) {
    EXPECT_NE(text.find(counted), std::string::npos) << counted << text;
  }
}

class ManyClientsTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ManyClientsTest, EveryAnswerIsRightAndTheGaugeReturnsToZero) {
  ServerRun run(GetParam());
  run.configuration.MaxConnections = 256;
  run.Echo(HTTPMethod::GET, "/c");
  run.Start(false);
  constexpr int kClients = 200;
  constexpr int kRequests = 50;
  std::atomic<int> right{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      Client client = Client::Tcp(run.Port());
      for (int r = 0; r < kRequests; ++r) {
        std::string const target = "/c/" + std::to_string(c) + "/" + std::to_string(r);
        if (!client.Send("GET " + target + " HTTP/1.1\r\n\r\n")) return;
        std::string const response = client.Response(30000);
        if (response.size() >= target.size() + 3 &&
            response.compare(response.size() - target.size() - 3, std::string::npos, "ok " + target) == 0) {
          ++right;
        }
      }
    });
  }
  for (auto& thread : clients) thread.join();
  EXPECT_EQ(right.load(), kClients * kRequests);
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (run.Gauge() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(run.Gauge(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Threads, ManyClientsTest, ::testing::Values(std::size_t(1), std::size_t(4)));

}  // namespace
