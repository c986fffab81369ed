// A small host of the HTTP server for the file-serving benchmark: the counted file handler on
// "/" over a folder, one I/O thread as the agent runs it, a plain server on one port and a TLS
// server (the stand-in relay's test chain, made at start) on the next. Writes the TLS
// certificate and key where it is told, so that the reference server uses the same ones, prints
// "ready" and serves until killed.
//
//   HttpFileServeHost ROOT PORT CERT_OUT KEY_OUT

#include <openssl/pem.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"
#include "tests/support/Relay/RelayPKI.h"

namespace {

bool WritePem(char const* path, test_relay::RelayPKI const& pki, bool key) {
  FILE* const file = std::fopen(path, "w");
  if (file == nullptr) return false;
  bool const ok = key ? PEM_write_PrivateKey(file, pki.ServerTLS().key.Get(), nullptr, nullptr, 0, nullptr, nullptr) == 1
                      : PEM_write_X509(file, pki.ServerTLS().certificate.Get()) == 1;
  std::fclose(file);
  return ok;
}

std::unique_ptr<zn::HttpServer> Serve(zn::io_context_pool& pool, SharedSslContext tls,
                                      zn::HTTPServerConfiguration const& configuration,
                                      MetricsCollectorRegistry& registry) {
  auto server = std::make_unique<zn::HttpServer>(pool, std::move(tls), configuration, 0, registry);
  server->Router().Add(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(0));
  zn::StopEvent stop;
  boost::system::error_code ec;
  server->Bind(stop, ec);
  if (ec) {
    std::fprintf(stderr, "HttpFileServeHost: cannot listen on port %u: %s\n", configuration.Port, ec.message().c_str());
    std::exit(2);
  }
  server->Start();
  return server;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: HttpFileServeHost ROOT PORT CERT_OUT KEY_OUT\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  InitializeOpenSSL(kFIPSOff, false);
  test_relay::RelayPKI const pki;
  if (!WritePem(argv[3], pki, false) || !WritePem(argv[4], pki, true)) {
    std::fprintf(stderr, "HttpFileServeHost: cannot write the certificate or key\n");
    return 2;
  }
  zn::HTTPServerConfiguration plain;
  plain.RootPath = argv[1];
  plain.BindAddressList = "127.0.0.1";
  plain.Port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  plain.MaxConnections = 1024;
  zn::HTTPServerConfiguration secure = plain;
  secure.Port = static_cast<std::uint16_t>(plain.Port + 1);
  static char const kCiphers[] = "HIGH";
  SharedSslContext tls = MakeSharedSslContext(pki.ServerTLS().certificate.Get(), pki.ServerTLS().key.Get(),
                                              UStringRef<Local8Bit>(kCiphers, kCiphers + std::strlen(kCiphers)),
                                              false, false);
  MetricsCollectorRegistry registry;
  zn::io_context_pool pool(1);
  auto const plainServer = Serve(pool, SharedSslContext(), plain, registry);
  auto const tlsServer = Serve(pool, std::move(tls), secure, registry);
  std::printf("ready\n");
  std::fflush(stdout);
  pool.Run();
  return 0;
}
