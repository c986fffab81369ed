// A download over loopback into a file through the request engine, plain and with TLS, beside
// `curl -o` fetching the same reply from the same server in the same run. The server runs in a
// child process, so that each side's CPU time is its own: the engine's is this process's, curl's
// that of its child. Reports MB/s and CPU milliseconds per MB of both sides and the ratios
// (engine over curl; below 1 means the engine is faster or cheaper).
//
// The size is 1 GiB; ZLN_BENCH_DOWNLOAD_MB sets another (in MiB). curl must be installed.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/HTTP/HeaderHandler.h"

// Two listeners, one plain and one for TLS, are opened before a fork; the child answers on them
// and the parent keeps only their port numbers. Each iteration fetches one URL into one temporary
// file, first through the request engine in this process and then through a spawned curl, and each
// transfer yields a Measure of wall and processor seconds. Download sums these over the iterations
// and turns the sums into counters at the end. A negative time stands for a failed transfer and
// ends the run with an error.
extern char** environ;

namespace {

// The shift by 20 turns MiB into bytes: with the variable unset, 1024 << 20 is 1,073,741,824. The
// forked child inherits the environment, so the length it serves agrees with the megabytes the
// parent reports.
std::uint64_t Size() {
  char const* const mb = std::getenv("ZLN_BENCH_DOWNLOAD_MB");
  return (mb != nullptr ? std::strtoull(mb, nullptr, 10) : 1024) << 20;
}

// The socket is already listening on return, so a client that connects before the child reaches
// its accept waits in the queue instead of being refused.
int Listen(std::uint16_t& port) {
  int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes bind choose a free one; getsockname reads the choice back
  // below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 8);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

// The certificate is self-signed: issuer and subject are the same name, and the key signs its own
// certificate. Clients must therefore skip verification, as both sides of the comparison do.
SSL_CTX* ServerContext() {
  EVP_PKEY* const key = EVP_EC_gen("P-256");
  X509* const certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                             reinterpret_cast<unsigned char const*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  // Signing comes after the other fields are set, since the signature covers them; a field changed
  // later would no longer match it.
  X509_sign(certificate, key, EVP_sha256());
  SSL_CTX* const context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context, certificate);
  SSL_CTX_use_PrivateKey(context, key);
  return context;
}

// Answers every request on the listener with the header and `size` bytes, one connection at a
// time, until it is killed.
[[noreturn]] void Serve(int plain, int secure, std::uint64_t size) {
  SSL_CTX* const context = ServerContext();
  std::vector<char> block(1 << 20, 'x');
  std::string const header = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  for (;;) {
    fd_set ready;
    // select overwrites the set with the descriptors that are ready, so it is filled anew before
    // each wait.
    FD_ZERO(&ready);
    FD_SET(plain, &ready);
    FD_SET(secure, &ready);
    ::select(std::max(plain, secure) + 1, &ready, nullptr, nullptr, nullptr);
    // If both listeners are ready, TLS goes first; the plain connection stays queued and the next
    // select reports it.
    bool const tls = FD_ISSET(secure, &ready);
    int const connection = ::accept(tls ? secure : plain, nullptr, nullptr);
    if (connection < 0) continue;
    SSL* ssl = nullptr;
    if (tls) {
      ssl = SSL_new(context);
      SSL_set_fd(ssl, connection);
      if (SSL_accept(ssl) <= 0) {
        SSL_free(ssl);
        ::close(connection);
        continue;
      }
    }
    // The casts to int hold because a piece is at most 1 MiB. MSG_NOSIGNAL makes a plain send to a
    // client that has gone return an error instead of raising SIGPIPE.
    auto const write = [&](char const* bytes, std::size_t length) {
      return tls ? SSL_write(ssl, bytes, int(length)) > 0 : ::send(connection, bytes, length, MSG_NOSIGNAL) > 0;
    };
    std::string request;
    char bytes[4096];
    // The request head may come in several reads. The whole text is searched each time, so a blank
    // line split between two reads is still found.
    while (request.find("\r\n\r\n") == std::string::npos) {
      int const count = tls ? SSL_read(ssl, bytes, sizeof bytes) : int(::recv(connection, bytes, sizeof bytes, 0));
      if (count <= 0) break;
      request.append(bytes, std::size_t(count));
    }
    bool sending = write(header.data(), header.size());
    for (std::uint64_t left = size; sending && left > 0;) {
      // The same block is sent over and over, 1024 times for the default size, so the body is
      // never held in full.
      std::size_t const piece = std::size_t(std::min<std::uint64_t>(left, block.size()));
      sending = write(block.data(), piece);
      left -= piece;
    }
    if (ssl != nullptr) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::close(connection);
  }
}

struct Server {
  Server() {
    int const plain = Listen(plainPort);
    int const secure = Listen(securePort);
    child = ::fork();
    // Serve never returns, so the child goes no further than this line. The ports were stored
    // before the fork, so the parent needs no message from the child to know them.
    if (child == 0) Serve(plain, secure, Size());
    ::close(plain);
    ::close(secure);
  }
  // The server loop has no exit of its own, hence the kill; the wait then reaps the child so that
  // no zombie is left.
  ~Server() {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  pid_t child;
  std::uint16_t plainPort = 0;
  std::uint16_t securePort = 0;
};

double CpuSeconds(rusage const& usage) {
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Measure {
  double seconds;
  double cpuSeconds;
};

Measure Engine(std::string const& url, FileLocation const& destination) {
  AuthenticationHandler auth;
  HeaderHandler handler(nullptr, UTF8Ref("Bench"));
  // An outside site without verification, as curl -k.
  handler.externalSite = true;
  HttpTrustSettings trust;
  trust.allowUntrustedSites = true;
  GetStopAdapter stop;
  std::int32_t status = 0;
  // RUSAGE_SELF covers all threads of this process but not its children, so the difference leaves
  // out the server and curl.
  rusage before{};
  rusage after{};
  ::getrusage(RUSAGE_SELF, &before);
  auto const start = std::chrono::steady_clock::now();
  HttpRequestResult const result =
      commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(url)), auth, FileLocation(), destination, handler,
                                    &status, TimeInterval::FromSeconds(60), nullptr, stop, &trust);
  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::getrusage(RUSAGE_SELF, &after);
  // A finished exchange with another status also counts as failed, so that a short error reply
  // can't pass for a fast download.
  if (result != 0 || status != 200) return {-1, -1};
  return {seconds, CpuSeconds(after) - CpuSeconds(before)};
}

Measure Curl(std::string const& url, FileLocation const& destination) {
  std::string const path(reinterpret_cast<char const*>(destination.Path().begin()), destination.Path().SizeInUnits());
  std::vector<std::string> arguments{"curl", "-s", "-k", "-o", path, url};
  // These pointers lead into the strings of arguments, which must stay unchanged until the spawn;
  // the null pointer ends the list.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The clock starts before the spawn, so curl's figure includes starting its process, a cost that
  // weighs less the larger the download.
  auto const start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (::posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return {-1, -1};
  int status = 0;
  // wait4 fills in the usage of this child alone, whereas RUSAGE_CHILDREN would add up all
  // children waited for so far.
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
  return {seconds, CpuSeconds(usage)};
}

void Download(benchmark::State& state, bool tls) {
  InitializeOpenSSL(kFIPSOff, false);
  Server const server;
  std::string const url = std::string(tls ? "https" : "http") + "://127.0.0.1:" +
                          std::to_string(tls ? server.securePort : server.plainPort) + "/file";
  TemporaryFileLocation const destination;
  double const megabytes = double(Size()) / double(1 << 20);
  Measure engine{0, 0};
  Measure curl{0, 0};
  for (auto _ : state) {
    Measure const e = Engine(url, destination.Location());
    Measure const c = Curl(url, destination.Location());
    if (e.seconds < 0 || c.seconds < 0) {
      state.SkipWithError(e.seconds < 0 ? "the engine's download failed" : "curl's download failed");
      return;
    }
    engine = {engine.seconds + e.seconds, engine.cpuSeconds + e.cpuSeconds};
    curl = {curl.seconds + c.seconds, curl.cpuSeconds + c.cpuSeconds};
    // Under UseManualTime this is the time the library reports, so curl's turn stays out of it.
    state.SetIterationTime(e.seconds);
  }
  double const runs = double(state.iterations());
  // Three runs of 1024 MiB in 6 engine seconds give 3072 / 6 = 512; a megabyte here is 1,048,576
  // bytes.
  state.counters["MB/s"] = megabytes * runs / engine.seconds;
  state.counters["cpu_ms/MB"] = engine.cpuSeconds * 1000 / (megabytes * runs);
  state.counters["curl_MB/s"] = megabytes * runs / curl.seconds;
  state.counters["curl_cpu_ms/MB"] = curl.cpuSeconds * 1000 / (megabytes * runs);
  state.counters["ratio"] = engine.seconds / curl.seconds;
  state.counters["cpu_ratio"] = engine.cpuSeconds / curl.cpuSeconds;
}

void HTTPDownload(benchmark::State& state) { Download(state, false); }
void HTTPSDownload(benchmark::State& state) { Download(state, true); }

BENCHMARK(HTTPDownload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HTTPSDownload)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
