// A TLS 1.3 handshake on loopback: the agent's server context and connection calls against a
// plain OpenSSL server written by hand with the same certificate, key and suites. Each pass is
// a batch of handshakes over fresh TCP connections to 127.0.0.1, client and server stepped in
// turn on one thread over non-blocking sockets; the pair is timed in alternating passes
// (counter "ratio").

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"
#include "PairedRatio.h"
#include "SelfSignedCertificate.h"

namespace {

constexpr int kHandshakesPerPass = 20;

struct Fixture {
  Fixture() {
    InitializeOpenSSL(kFIPSOff, false);
    key = AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    certificate = MakeSelfSignedCertificate(key.Get());

    char const* const suites = TLSCipherList::cAllTLS13CiphersCString;
    ours = details::CreateSSLContext(certificate.Get(), key.Get(),
                                     UStringRef<Local8Bit>(suites, suites + std::strlen(suites)), true, false);

    reference = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(reference, certificate.Get());
    SSL_CTX_use_PrivateKey(reference, key.Get());
    SSL_CTX_set_min_proto_version(reference, TLS1_3_VERSION);
    SSL_CTX_set_ciphersuites(reference, suites);

    client = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(client, TLS1_3_VERSION);

    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = address.sin_port;
  }
  ~Fixture() {
    ::close(listener);
    SSL_CTX_free(client);
    SSL_CTX_free(reference);
  }

  AutoEVP_PKEY key;
  AutoX509 certificate;
  OwnedSSL_CTX ours;
  SSL_CTX* reference = nullptr;
  SSL_CTX* client = nullptr;
  int listener = -1;
  in_port_t port = 0;
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// A connected pair of non-blocking loopback sockets: the client's first, the server's second.
bool Connect(Fixture const& f, int sockets[2]) {
  sockets[0] = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = f.port;
  if (::connect(sockets[0], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  sockets[1] = ::accept(f.listener, nullptr, nullptr);
  for (int i = 0; i < 2; ++i) ::fcntl(sockets[i], F_SETFL, ::fcntl(sockets[i], F_GETFL) | O_NONBLOCK);
  return sockets[1] >= 0;
}

// One step of a handshake: 1 done, 0 call again, -1 failed.
int Step(SSL* ssl, int result) {
  if (result == 1) return 1;
  int const error = SSL_get_error(ssl, result);
  return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
}

// Steps both sides until both report the handshake done; false when either fails or it stalls.
template <typename ServerStep>
bool Drive(SSL* client, ServerStep const& serverStep) {
  int clientState = 0;
  int serverState = 0;
  for (int round = 0; clientState == 0 || serverState == 0; ++round) {
    if (round == 1000) return false;
    if (clientState == 0) clientState = Step(client, SSL_connect(client));
    if (serverState == 0) serverState = serverStep();
    if (clientState < 0 || serverState < 0) return false;
  }
  return clientState == 1 && serverState == 1;
}

std::int64_t OurHandshakes() {
  Fixture& f = TheFixture();
  std::int64_t done = 0;
  for (int i = 0; i < kHandshakesPerPass; ++i) {
    int sockets[2] = {-1, -1};
    if (Connect(f, sockets)) {
      SSL* const client = SSL_new(f.client);
      SSL_set_fd(client, sockets[0]);
      OwnedSSL const server = CreateSSL(f.ours.Get());
      SSLSetFD(server.Get(), sockets[1]);
      try {
        if (Drive(client, [&] { return SSLAccept(server.Get()) == 1 ? 1 : 0; })) ++done;
      } catch (OpenSSLError const&) {
        // Not counted: the pass then reports a wrong result.
      }
      SSL_free(client);
    }
    ::close(sockets[0]);
    ::close(sockets[1]);
  }
  return done;
}

std::int64_t ReferenceHandshakes() {
  Fixture& f = TheFixture();
  std::int64_t done = 0;
  for (int i = 0; i < kHandshakesPerPass; ++i) {
    int sockets[2] = {-1, -1};
    if (Connect(f, sockets)) {
      SSL* const client = SSL_new(f.client);
      SSL_set_fd(client, sockets[0]);
      SSL* const server = SSL_new(f.reference);
      SSL_set_fd(server, sockets[1]);
      if (Drive(client, [&] { return Step(server, SSL_accept(server)); })) ++done;
      SSL_free(server);
      SSL_free(client);
    }
    ::close(sockets[0]);
    ::close(sockets[1]);
  }
  return done;
}

void BM_TLS13Handshake(benchmark::State& state) {
  TheFixture();
  PairedRatio::Run(state, kHandshakesPerPass, kHandshakesPerPass, OurHandshakes, ReferenceHandshakes);
}
BENCHMARK(BM_TLS13Handshake)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
