// The request engine's TLS path against the openssl tool's test server on loopback: its
// status page over HTTPS, a server the CA bundle does not vouch for, and the persistent
// connection's handshake; and against a small scripted TLS server, a redirect that asks to keep
// the connection.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
  int const probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

bool Accepts(std::uint16_t port) {
  int const probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool const connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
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

  zln_test::TestIdentity m_root = zln_test::MakeIdentity("Test Root", nullptr, true);
  zln_test::TestIdentity m_site = zln_test::MakeIdentity("localhost", &m_root, false);
  TemporaryFileLocation m_keyFile;
  TemporaryFileLocation m_certificateFile;
  TemporaryFileLocation m_rootFile;
  pid_t m_server = 0;
  std::uint16_t m_port = 0;
};

TEST_F(OpensslServer, AnOutsideSiteIsFetchedWhenTheBundleVouchesForIt) {
  AuthenticationHandler auth;
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  handler.externalSite = true;
  GetStopAdapter stop;
  TemporaryFileLocation const destination;
  HttpTrustSettings trust;
  trust.caCertPath = m_rootFile.Location();
  std::int32_t status = 0;
  EXPECT_EQ(commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(Url())), auth, FileLocation(),
                                          destination.Location(), handler, &status, TimeInterval::FromSeconds(5),
                                          nullptr, stop, &trust),
            0);
  EXPECT_EQ(status, 200);
  EXPECT_NE(ReadFileIntoRawString(destination.Location()).find("s_server"), std::string::npos);

  // A bundle without the site's root: the handshake fails.
  HttpTrustSettings strangers;
  strangers.caCertPath = m_certificateFile.Location();
  EXPECT_EQ(commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(Url())), auth, FileLocation(),
                                          destination.Location(), handler, &status, TimeInterval::FromSeconds(5),
                                          nullptr, stop, &strangers),
            -14);
}

// Serves one reply per connection over TLS, connections one after another. After its reply
// the server closes the session and waits for the client: whatever the client sends on the
// ended session (a new handshake) ends the connection too.
class ScriptedTLSServer {
 public:
  ScriptedTLSServer(zln_test::TestIdentity const& site, std::vector<std::string> replies)
      : m_replies(std::move(replies)), m_context(SSL_CTX_new(TLS_server_method())) {
    SSL_CTX_use_certificate(m_context, site.certificate.Get());
    SSL_CTX_use_PrivateKey(m_context, site.key.Get());
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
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
        std::string request;
        char bytes[1024];
        int count = 0;
        while (request.find("\r\n\r\n") == std::string::npos && (count = SSL_read(ssl, bytes, sizeof bytes)) > 0) {
          request.append(bytes, std::size_t(count));
        }
        SSL_write(ssl, reply.data(), int(reply.size()));
        ++m_served;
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
  std::thread m_thread;
};

// The session ends with every exchange: a redirect to the same server over TLS connects anew,
// even when the reply asked to keep the connection.
TEST_F(OpensslServer, ARedirectOverTLSConnectsAnew) {
  ScriptedTLSServer server(m_site, {"HTTP/1.0 302 Found\r\nLocation: /next\r\nProxy-Connection: Keep-Alive\r\n"
                                    "Content-Length: 0\r\n\r\n",
                                    "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"});
  AuthenticationHandler auth;
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  handler.externalSite = true;
  GetStopAdapter stop;
  TemporaryFileLocation const destination;
  HttpTrustSettings trust;
  trust.caCertPath = m_rootFile.Location();
  std::int32_t status = 0;
  URL const url(UTF8Ref("https://localhost:" + std::to_string(server.Port()) + "/"));
  EXPECT_EQ(commonHttpRequestWithProgress(HttpMethodGET, url, auth, FileLocation(), destination.Location(), handler,
                                          &status, TimeInterval::FromSeconds(5), nullptr, stop, &trust),
            0);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(server.Served(), 2);
  EXPECT_EQ(ReadFileIntoRawString(destination.Location()), "hello");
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

}  // namespace
