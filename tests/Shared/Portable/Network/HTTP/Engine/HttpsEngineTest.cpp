// The request engine's TLS path against the openssl tool's test server on loopback: its
// status page over HTTPS, a server the CA bundle does not vouch for, and the persistent
// connection's handshake; and against a small scripted TLS server, a redirect that asks to keep
// the connection and redirects received inside a proxy's tunnel.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/X509/X509Files.h"
#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/Sockets/SocketBuilder.h"
#include "Network/Sockets/SocketUnified.h"
#include "tests/Shared/Portable/Network/HTTP/ClientTLS/TestPKI.h"

extern char** environ;

namespace {

std::string Path(FileLocation const& location) {
  return std::string(reinterpret_cast<char const*>(location.Path().begin()), location.Path().SizeInUnits());
}

std::uint16_t FreePort() {
  std::uint16_t port = 0;
  int const probe = zln_test::BindOnLoopback(port, 0);
  if (probe != -1) ::close(probe);
  return port;
}

bool Accepts(std::uint16_t port) {
  int const probe = zln_test::ConnectToLoopback(port);
  if (probe == -1) return false;
  ::close(probe);
  return true;
}

// `openssl s_server -www` with a certificate signed by a root of the test's own.
class OpensslServer : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSecurePrivateKey(m_site.key.Get(), m_keyFile.Location(), false);
    PEMWriteX509File(m_site.certificate.Get(), m_certificateFile.Location());
    PEMWriteX509File(m_root.certificate.Get(), m_rootFile.Location());
    for (int attempt = 0; attempt < 5 && m_server == 0; ++attempt) {
      m_port = FreePort();
      std::vector<std::string> arguments{"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(m_port),
                                         "-cert", Path(m_certificateFile.Location()), "-key",
                                         Path(m_keyFile.Location()), "-www"};
      std::vector<char*> argv;
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      pid_t child = 0;
      ASSERT_EQ(::posix_spawnp(&child, "openssl", nullptr, nullptr, argv.data(), environ), 0);
      for (int wait = 0; wait < 200 && !Accepts(m_port); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (Accepts(m_port)) {
        m_server = child;
      } else {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
    }
    ASSERT_NE(m_server, 0) << "the openssl test server did not start";
  }
  void TearDown() override {
    if (m_server != 0) {
      ::kill(m_server, SIGKILL);
      ::waitpid(m_server, nullptr, 0);
    }
  }

  std::string Url() const { return "https://localhost:" + std::to_string(m_port) + "/"; }

  // Fetches an outside site's URL into the destination, trusting the bundle given.
  static HttpRequestResult FetchOutside(std::string const& url, FileLocation const& destination,
                                        FileLocation const& bundle, std::int32_t& status,
                                        CopiedUString<UTF8>* failureDetail = nullptr, bool requireTls13 = false) {
    AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0, false,
                               requireTls13, IPV4ThenIPV6, UTF8Ref(""));
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    handler.externalSite = true;
    GetStopAdapter stop;
    HttpTrustSettings trust;
    trust.caCertPath = bundle;
    return commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(url)), auth, FileLocation(), destination, handler,
                                         &status, TimeInterval::FromSeconds(5), nullptr, stop, &trust, failureDetail);
  }

  zln_test::TestIdentity m_root = zln_test::MakeIdentity("Test Root", nullptr, true);
  zln_test::TestIdentity m_site = zln_test::MakeIdentity("localhost", &m_root, false);
  TemporaryFileLocation m_keyFile;
  TemporaryFileLocation m_certificateFile;
  TemporaryFileLocation m_rootFile;
  pid_t m_server = 0;
  std::uint16_t m_port = 0;
};

TEST_F(OpensslServer, AnOutsideSiteIsFetchedWhenTheBundleVouchesForIt) {
  TemporaryFileLocation const destination;
  std::int32_t status = 0;
  EXPECT_EQ(FetchOutside(Url(), destination.Location(), m_rootFile.Location(), status), 0);
  EXPECT_EQ(status, 200);
  EXPECT_NE(ReadFileIntoRawString(destination.Location()).find("s_server"), std::string::npos);

  // A bundle without the site's root: the handshake fails.
  EXPECT_EQ(FetchOutside(Url(), destination.Location(), m_certificateFile.Location(), status), -14);
}

// Serves one reply per connection over TLS, connections one after another. After its reply
// the server closes the session and waits for the client: whatever the client sends on the
// ended session (a new handshake) ends the connection too.
class ScriptedTLSServer {
 public:
  // A highest version other than 0 limits the protocol versions the server accepts.
  ScriptedTLSServer(zln_test::TestIdentity const& site, std::vector<std::string> replies, int highestVersion = 0)
      : m_replies(std::move(replies)), m_context(SSL_CTX_new(TLS_server_method())) {
    SSL_CTX_use_certificate(m_context, site.certificate.Get());
    SSL_CTX_use_PrivateKey(m_context, site.key.Get());
    if (highestVersion != 0) SSL_CTX_set_max_proto_version(m_context, highestVersion);
    m_listener = zln_test::BindOnLoopback(m_port, 4);
    m_thread = std::thread([this] { Serve(); });
  }
  ~ScriptedTLSServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
    SSL_CTX_free(m_context);
  }
  std::uint16_t Port() const { return m_port; }
  // The connections that got a request through to a reply.
  int Served() const { return m_served; }
  std::vector<std::string> Requests() const {
    std::lock_guard const guard(m_lock);
    return m_requests;
  }
  // The server name each completed handshake indicated ("" for none).
  std::vector<std::string> ServerNames() const {
    std::lock_guard const guard(m_lock);
    return m_serverNames;
  }

 private:
  bool Readable(int descriptor) const {
    for (int waited = 0; waited < 500 && !m_stop; ++waited) {
      pollfd entry{descriptor, POLLIN, 0};
      if (::poll(&entry, 1, 10) > 0) return true;
    }
    return false;
  }
  void Serve() {
    for (std::string const& reply : m_replies) {
      if (!Readable(m_listener)) return;
      int const descriptor = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (descriptor < 0) return;
      SSL* const ssl = SSL_new(m_context);
      SSL_set_fd(ssl, descriptor);
      if (SSL_accept(ssl) == 1) {
        {
          char const* const name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
          std::lock_guard const guard(m_lock);
          m_serverNames.push_back(name != nullptr ? name : "");
        }
        std::string request;
        char bytes[1024];
        int count = 0;
        while (request.find("\r\n\r\n") == std::string::npos && (count = SSL_read(ssl, bytes, sizeof bytes)) > 0) {
          request.append(bytes, std::size_t(count));
        }
        {
          std::lock_guard const guard(m_lock);
          m_requests.push_back(request);
        }
        // Counted before the reply goes: the client may be done, and the test look, once it has it.
        ++m_served;
        SSL_write(ssl, reply.data(), int(reply.size()));
        SSL_shutdown(ssl);
        Readable(descriptor);
      }
      SSL_free(ssl);
      ::close(descriptor);
    }
  }

  std::vector<std::string> m_replies;
  SSL_CTX* m_context;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_served{0};
  mutable std::mutex m_lock;
  std::vector<std::string> m_requests;
  std::vector<std::string> m_serverNames;
  std::thread m_thread;
};

// The session ends with every exchange: a redirect to the same server over TLS connects anew,
// even when the reply asked to keep the connection.
TEST_F(OpensslServer, ARedirectOverTLSConnectsAnew) {
  ScriptedTLSServer server(m_site, {"HTTP/1.0 302 Found\r\nLocation: /next\r\nProxy-Connection: Keep-Alive\r\n"
                                    "Content-Length: 0\r\n\r\n",
                                    "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  TemporaryFileLocation const destination;
  std::int32_t status = 0;
  EXPECT_EQ(FetchOutside("https://localhost:" + std::to_string(server.Port()) + "/", destination.Location(),
                         m_rootFile.Location(), status),
            0);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(server.Served(), 2);
  EXPECT_EQ(ReadFileIntoRawString(destination.Location()), "hello");
}

// A proxy that opens tunnels to loopback: it answers each CONNECT with the next scripted status
// line (200 when the script has run out) and, on 200, relays bytes both ways to 127.0.0.1 on the
// port asked for until either side closes. Connections one after another.
class TunnelProxy {
 public:
  explicit TunnelProxy(std::vector<std::string> answers = {}) : m_answers(std::move(answers)) {
    m_listener = zln_test::BindOnLoopback(m_port, 4);
    m_thread = std::thread([this] { Serve(); });
  }
  ~TunnelProxy() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }
  std::uint16_t Port() const { return m_port; }
  // The request lines of the CONNECTs seen.
  std::vector<std::string> Connects() const {
    std::lock_guard const guard(m_lock);
    std::vector<std::string> lines;
    for (std::string const& request : m_requests) lines.push_back(request.substr(0, request.find("\r\n")));
    return lines;
  }
  std::vector<std::string> Requests() const {
    std::lock_guard const guard(m_lock);
    return m_requests;
  }

 private:
  bool Readable(int descriptor) const {
    while (!m_stop) {
      pollfd entry{descriptor, POLLIN, 0};
      if (::poll(&entry, 1, 10) > 0) return true;
    }
    return false;
  }
  void Serve() {
    for (std::size_t next = 0; Readable(m_listener); ++next) {
      int const client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char bytes[4096];
      ssize_t count = 0;
      // A client that begins a handshake with the proxy itself gets no answer.
      while (request.find("\r\n\r\n") == std::string::npos && request.rfind('\x16', 0) != 0 &&
             Readable(client) && (count = ::recv(client, bytes, sizeof bytes, 0)) > 0) {
        request.append(bytes, std::size_t(count));
      }
      if (request.rfind('\x16', 0) == 0) request = "a handshake";
      std::string const line = request.substr(0, request.find("\r\n"));
      {
        std::lock_guard const guard(m_lock);
        m_requests.push_back(request);
      }
      if (line == "a handshake") {
        ::close(client);
        continue;
      }
      std::string const answer =
          next < m_answers.size() ? m_answers[next] : "HTTP/1.0 200 Connection established";
      std::string const reply = answer + "\r\n\r\n";
      ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      std::size_t const colon = line.rfind(':');
      if (answer.find(" 200 ") != std::string::npos && colon != std::string::npos) {
        Relay(client, std::uint16_t(std::stoul(line.substr(colon + 1))));
      }
      ::close(client);
    }
  }
  void Relay(int client, std::uint16_t port) {
    int const server = zln_test::ConnectToLoopback(port);
    if (server != -1) {
      while (!m_stop) {
        pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(entries, 2, 10) <= 0) continue;
        bool ended = false;
        for (int i = 0; i < 2 && !ended; ++i) {
          if (entries[i].revents == 0) continue;
          char bytes[4096];
          ssize_t const count = ::recv(entries[i].fd, bytes, sizeof bytes, 0);
          ended = count <= 0 || ::send(entries[1 - i].fd, bytes, std::size_t(count), MSG_NOSIGNAL) != count;
        }
        if (ended) break;
      }
    }
    ::close(server);
  }

  std::vector<std::string> m_answers;
  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::vector<std::string> m_requests;
  std::thread m_thread;
};

std::string Found(std::string const& location) {
  return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}
std::string const kHello = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

class TunnelledRedirect : public ::testing::Test {
 protected:
  struct Outcome {
    HttpRequestResult result;
    std::int32_t status;
    std::string body;
  };
  Outcome Get(TunnelProxy const& proxy, std::uint16_t port) {
    AuthenticationHandler auth(UTF8Ref("pu"), UTF8Ref("pp"), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""),
                               UTF8Ref("127.0.0.1"), proxy.Port(), false, false, OnlyIPV4, UTF8Ref(""));
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    GetStopAdapter stop;
    std::int32_t status = -1;
    URL const url(UTF8Ref("https://example.invalid:" + std::to_string(port) + "/"));
    HttpRequestResult const result =
        commonHttpRequestWithProgress(HttpMethodGET, url, auth, FileLocation(), m_destination.Location(),
                                      handler, &status, TimeInterval::FromSeconds(5), nullptr, stop);
    std::string body;
    try {
      body = ReadFileIntoRawString(m_destination.Location());
    } catch (...) {
    }
    return {result, status, body};
  }
  static std::string Connect(std::string const& host, std::uint16_t port) {
    return "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.0";
  }

  zln_test::TestIdentity m_root = zln_test::MakeIdentity("Test Root", nullptr, true);
  zln_test::TestIdentity m_site = zln_test::MakeIdentity("example.invalid", &m_root, false);
  TemporaryFileLocation m_destination;
};

// The server's session ends with its redirect: the next request needs a tunnel of its own.
TEST_F(TunnelledRedirect, ToTheSameHostOpensTheTunnelAgain) {
  ScriptedTLSServer server(m_site, {Found("/next"), kHello});
  TunnelProxy proxy;
  Outcome const outcome = Get(proxy, server.Port());
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_EQ(outcome.body, "hello");
  EXPECT_EQ(server.Served(), 2);
  std::string const connect = Connect("example.invalid", server.Port());
  EXPECT_EQ(proxy.Connects(), (std::vector<std::string>{connect, connect}));
}

TEST_F(TunnelledRedirect, ToAnotherHostTunnelsToIt) {
  ScriptedTLSServer other(m_site, {kHello});
  ScriptedTLSServer first(m_site, {Found("https://other.invalid:" + std::to_string(other.Port()) + "/b")});
  TunnelProxy proxy;
  Outcome const outcome = Get(proxy, first.Port());
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.body, "hello");
  EXPECT_EQ(proxy.Connects(), (std::vector<std::string>{Connect("example.invalid", first.Port()),
                                                        Connect("other.invalid", other.Port())}));
}

// Each redirect's tunnel counts against the one budget; a proxy that will not open the next
// tunnel ends the request with its status.
TEST_F(TunnelledRedirect, EndsAtTheBudgetOrARefusedTunnel) {
  {
    ScriptedTLSServer server(m_site, std::vector<std::string>(6, Found("/again")));
    TunnelProxy proxy;
    EXPECT_EQ(Get(proxy, server.Port()).result, -22);
    EXPECT_EQ(proxy.Connects().size(), 6u);
  }
  ScriptedTLSServer server(m_site, {Found("/next"), kHello});
  TunnelProxy proxy({"HTTP/1.0 200 Connection established", "HTTP/1.0 403 Forbidden"});
  Outcome const outcome = Get(proxy, server.Port());
  EXPECT_EQ(outcome.result, -21);
  EXPECT_EQ(outcome.status, 403);
  EXPECT_EQ(proxy.Connects().size(), 2u);
}

TEST_F(TunnelledRedirect, TheNewTunnelAnswersTheProxysChallenge) {
  ScriptedTLSServer server(m_site, {Found("/next"), kHello});
  TunnelProxy proxy({"HTTP/1.0 200 Connection established",
                     "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\""});
  Outcome const outcome = Get(proxy, server.Port());
  EXPECT_EQ(outcome.result, 0);
  EXPECT_EQ(outcome.body, "hello");
  auto const requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].rfind(Connect("example.invalid", server.Port()), 0), 0u) << requests[2];
  EXPECT_NE(requests[2].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << requests[2];
}

// The proxy's password is for the proxy: the request inside the tunnel goes without it, and a
// server asking for it from inside the tunnel does not get it.
TEST_F(TunnelledRedirect, TheProxysCredentialsNeverEnterTheTunnel) {
  std::string const challenge = "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"";
  ScriptedTLSServer server(m_site, {challenge + "\r\nContent-Length: 0\r\n\r\n", kHello});
  TunnelProxy proxy({challenge});
  Outcome const outcome = Get(proxy, server.Port());
  EXPECT_EQ(outcome.result, -100);
  EXPECT_EQ(outcome.status, 407);
  auto const connects = proxy.Requests();
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_NE(connects[1].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos) << connects[1];
  auto const requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].find("Proxy-Authorization"), std::string::npos) << requests[0];
}

TEST_F(OpensslServer, APersistentConnectionIsEstablishedWithTLS) {
  AuthenticationHandler auth;
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  GetStopAdapter stop;
  SharingPtr<SocketUnified> const socket(
      SocketBuilder().IPv4().Timeout(TimeInterval::FromSeconds(5)).Stream().UseCombinedStack(true).Finish());
  std::int32_t status = 0;
  EXPECT_EQ(EstablishPersistentConnection(UTF8Ref("127.0.0.1"), m_port, auth, handler, &status, nullptr, stop, socket),
            0);
  EXPECT_EQ(status, 200);
}

// An outside site is told the name asked for and must prove it: a certificate the bundle vouches
// for but that names another host is refused, and the refusal says why. So are a certificate
// past its end and one no bundle root vouches for.
// Names only other.test among its subject's alternative names.
void NameOtherHostOnly(x509_st* certificate) {
  int const at = X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1);
  if (at >= 0) X509_EXTENSION_free(X509_delete_ext(certificate, at));
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, nullptr, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* const names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:other.test");
  X509_add_ext(certificate, names, -1);
  X509_EXTENSION_free(names);
}

TEST_F(OpensslServer, AnOutsideSiteMustProveTheNameAskedFor) {
  zln_test::TestIdentity const otherHost =
      zln_test::MakeIdentity("other.test", &m_root, false, zln_test::Validity{}, NameOtherHostOnly);
  zln_test::TestIdentity const expired =
      zln_test::MakeIdentity("localhost", &m_root, false, zln_test::Validity{-7200, -3600});
  zln_test::TestIdentity const strangerRoot = zln_test::MakeIdentity("Stranger Root", nullptr, true);
  zln_test::TestIdentity const stranger = zln_test::MakeIdentity("localhost", &strangerRoot, false);
  struct Case {
    char const* name;
    zln_test::TestIdentity const& served;
    HttpRequestResult result;
    std::string detail;
  };
  for (Case const& c : {Case{"TheNameAskedFor", m_site, 0, ""},
                        Case{"AnotherHost", otherHost, -14, "certificate: host name mismatch"},
                        Case{"Expired", expired, -14, "certificate: expired"},
                        Case{"Untrusted", stranger, -14, "certificate: untrusted ("}}) {
    ScriptedTLSServer server(c.served, {kHello});
    TemporaryFileLocation const destination;
    std::int32_t status = 0;
    CopiedUString<UTF8> detail;
    EXPECT_EQ(FetchOutside("https://localhost:" + std::to_string(server.Port()) + "/", destination.Location(),
                           m_rootFile.Location(), status, &detail),
              c.result)
        << c.name;
    std::string const text(AsStringView(detail.Ref()));
    EXPECT_EQ(text.substr(0, c.detail.size()), c.detail) << c.name << ": " << text;
    if (c.result == 0) {
      EXPECT_EQ(ReadFileIntoRawString(destination.Location()), "hello");
      EXPECT_EQ(server.ServerNames(), std::vector<std::string>{"localhost"});
    } else {
      EXPECT_EQ(server.Served(), 0) << c.name;
    }
  }
}

// With TLS 1.3 required, a server that stops at TLS 1.2 is refused; without, it is taken.
TEST_F(OpensslServer, TLS13IsRequiredWhenAsked) {
  for (bool const requireTls13 : {true, false}) {
    ScriptedTLSServer server(m_site, {kHello}, TLS1_2_VERSION);
    TemporaryFileLocation const destination;
    std::int32_t status = 0;
    CopiedUString<UTF8> detail;
    EXPECT_EQ(FetchOutside("https://localhost:" + std::to_string(server.Port()) + "/", destination.Location(),
                           m_rootFile.Location(), status, &detail, requireTls13),
              requireTls13 ? -14 : 0)
        << requireTls13;
    EXPECT_EQ(server.Served(), requireTls13 ? 0 : 1);
    // The refusal names the protocol, not a certificate.
    std::string const text(AsStringView(detail.Ref()));
    if (requireTls13) EXPECT_EQ(text.rfind("TLS handshake failed: ", 0), 0u) << text;
  }
}

}  // namespace
