/*
 * Runs a small HTTP and HTTPS server inside a test program, on ports the system picks, with
 * certificates and key files in a private temporary folder. One thread accepts on each port and
 * starts a thread per connection, which reads requests, records them, and writes replies that may
 * be delayed, cut or altered as the test asked. TestRelay's methods change the tables those
 * threads read, under one mutex in TestRelay::Server. A stop flag, socket shutdowns and a
 * condition variable bring the threads to an end, so Stop can join them, and Restart can listen
 * again on the same ports.
 */
#include "tests/support/Relay/TestRelay.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "Core/Parsing/TimeText.h"
#include "Core/Time.h"
#include "tests/support/Relay/RelayPersistent.h"

namespace test_relay {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Record stores header names in lower case, so the name must be given in lower case. The first of
// repeated headers wins. A missing header and an empty one both give ""; HasHeader tells them
// apart.
std::string RecordedRequest::Header(std::string const& name) const {
  for (auto const& [key, value] : headers) {
    if (key == name) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string const& name) const {
  for (auto const& header : headers) {
    if (header.first == name) return true;
  }
  return false;
}

namespace {

constexpr char kMirrorPath[] = "/cgi-bin/znenterprise/zlngathermirror.exe";

// Made new, never through a link, readable by the owner alone.
void WriteNewFile(std::string const& path, std::string const& bytes) {
  int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd == -1) throw std::runtime_error("test relay: cannot make " + path);
  std::size_t done = 0;
  // write may take fewer bytes than it is offered, so the loop goes on from where the last call
  // ended.
  while (done < bytes.size()) {
    ssize_t const wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) {
      ::close(fd);
      throw std::runtime_error("test relay: cannot write " + path);
    }
    done += std::size_t(wrote);
  }
  ::close(fd);
}

// The folders of the relays this program made, removed when it ends: a relay a test program keeps
// for its whole run is never destroyed. A process forked from the program (a death test's child,
// a test's own child) may end without destroying its relays, or be killed: its folders are named
// after the program ("of-<its process id>."), as such a child's fixture roots are
// (tests/TestRoot.h), and the program removes them too when it ends. So are the folders of a
// child started from a test program's file (a death test run in the "threadsafe" style, a child
// that names its starter in ZLN_TEST_ROOT_OWNER): they are named after the program that started it.
class TestRelayFolders {
 public:
  void Add(std::string const& folder) {
    std::lock_guard const lock(m_mutex);
    m_folders.push_back(folder);
  }
  ~TestRelayFolders() {
    // A forked child holds a copy of this object, and its destructor may run there too. Comparing
    // process ids keeps the child from deleting folders its parent still uses. ZLN_KEEP_TEST_ROOT
    // keeps the folders when it is set to any value, even an empty one.
    if (::getpid() != m_owner || std::getenv("ZLN_KEEP_TEST_ROOT") != nullptr) return;
    std::lock_guard const lock(m_mutex);
    std::error_code ignored;
    for (std::string const& folder : m_folders) std::filesystem::remove_all(folder, ignored);
    // For program 1234 the names begin "of-1234.zln-test-relay-". The dot ends the number, so
    // program 123 does not match them.
    std::string const mark = Mark(m_owner) + kFolderPrefix;
    // The error-code forms keep exceptions out of the destructor. If the folder cannot be opened,
    // the iterator equals the end and the loop does not run.
    for (auto it = std::filesystem::directory_iterator(TemporaryFolder(), ignored);
         it != std::filesystem::directory_iterator(); it.increment(ignored)) {
      if (ignored) break;
      if (it->path().filename().string().rfind(mark, 0) == 0) std::filesystem::remove_all(it->path(), ignored);
    }
  }

  // "<temporary folder>/[of-<program>.]zln-test-relay-XXXXXX", a pattern for mkdtemp.
  std::string Pattern() const {
    // The cases go from the surest sign to the weakest: a changed process id means a fork of this
    // program, a death test's argument means the parent started it, and the variable names another
    // starter. With none of them the mark stays empty, and only the list in m_folders leads to the
    // folder's removal.
    std::string mark;
    char const* const starter = std::getenv("ZLN_TEST_ROOT_OWNER");
    if (::getpid() != m_owner) mark = Mark(m_owner);
    else if (StartedForADeathTest()) mark = Mark(::getppid());
    else if (starter != nullptr && std::strtol(starter, nullptr, 10) > 0) mark = Mark(pid_t(std::strtol(starter, nullptr, 10)));
    return TemporaryFolder() + "/" + mark + kFolderPrefix + "XXXXXX";
  }

 private:
  static constexpr char kFolderPrefix[] = "zln-test-relay-";
  static std::string Mark(pid_t program) { return "of-" + std::to_string(static_cast<long>(program)) + "."; }
  static std::string TemporaryFolder() {
    char const* const temporary = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is taken; an unset, empty or relative one gives "/tmp".
    return temporary != nullptr && *temporary == '/' ? temporary : "/tmp";
  }
  static bool StartedForADeathTest() {
    // The arguments in this file are separated by zero bytes, so it is read whole as binary and
    // searched as one string.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string const arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return arguments.find("--gtest_internal_run_death_test") != std::string::npos;
  }

  // Set once, when the object is made. A fork copies the value but changes getpid(), and that
  // difference is how a child is recognised.
  pid_t const m_owner = ::getpid();
  std::mutex m_mutex;
  std::vector<std::string> m_folders;
};

// Made as the program starts, before any test forks a child.
TestRelayFolders g_relayFolders;

std::string MakePrivateFolder() {
  std::string pattern = g_relayFolders.Pattern();
  // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name from here
  // on. It is added to the list only once the folder exists.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("test relay: cannot make its folder");
  ::chmod(pattern.c_str(), 0700);
  g_relayFolders.Add(pattern);
  return pattern;
}

// Percent-decoded and lower case: how paths are compared.
std::string Normalised(std::string const& path) { return LowerCase(PercentDecoded(path)); }

// The site URL of the gather program's query: after "url=", up to "&Time=" or "?Time=".
std::string MirroredSiteURL(std::string const& query) {
  if (query.compare(0, 4, "url=") != 0) return "";
  std::string url = query.substr(4);
  // npos is the largest value, so min picks whichever mark is present. The cut comes before the
  // decoding, so a percent-encoded "&Time=" inside the site URL stays part of it.
  std::size_t const cut = std::min(url.find("&Time="), url.find("?Time="));
  if (cut != std::string::npos) url.resize(cut);
  return PercentDecoded(url);
}

// The path of an absolute URL, up to its query.
std::string PathOfURL(std::string const& url) {
  std::size_t const scheme = url.find("://");
  if (scheme == std::string::npos) return url.substr(0, url.find('?'));
  std::size_t const path = url.find('/', scheme + 3);
  if (path == std::string::npos) return "/";
  // Without a '?' the length becomes npos less path, still more than what remains, so substr takes
  // the rest.
  return url.substr(path, url.find('?', path) - path);
}

std::string ReasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 416:
      return "Range Not Satisfiable";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// What to answer and how to misbehave while sending it. Answer and the converters below fill it
// in, and Exchange carries it out. The defaults give a 200 with the whole body at full speed on a
// connection that may be kept.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds stall{0};
  // Half of the body is sent, under a Content-Length that states all of it.
  bool shortBody = false;
  bool close = false;
  // The pause before each single body byte; zero turns trickling off.
  std::chrono::milliseconds trickle{0};
  bool endless = false;
  // The most bytes an endless body sends before the connection is closed: past every limit
  // of the agent's, so that only the test stays bounded by it.
  std::uint64_t endlessBytes = std::uint64_t(1) << 30;
  // Body bytes sent before the connection is closed; negative for all of them.
  std::int64_t closeAfter = -1;
  // The body paced at this many bytes per second; 0 for no pacing.
  std::uint64_t bytesPerSecond = 0;
};

Reply Downloaded(DownloadReply const& download) {
  Reply reply;
  reply.status = download.status;
  reply.headers = download.headers;
  reply.body = download.body;
  reply.closeAfter = download.closeAfter;
  reply.bytesPerSecond = download.bytesPerSecond;
  // Zero means the body has an end, so the default limit in Reply is replaced only when the test
  // gave one.
  if (download.endlessBytes > 0) {
    reply.endless = true;
    reply.endlessBytes = download.endlessBytes;
  }
  return reply;
}

Reply Uploaded(UploadReply const& upload) {
  Reply reply;
  reply.status = upload.status;
  reply.headers = upload.headers;
  reply.body = upload.body;
  reply.stall = upload.stall;
  return reply;
}

Reply Status(int status) {
  Reply reply;
  reply.status = status;
  reply.body = std::to_string(status) + " " + ReasonOf(status) + "\r\n";
  reply.headers.emplace_back("Content-Type", "text/plain");
  return reply;
}

// A connection's thread with the flag it sets as its last act. The flag is shared with the thread,
// so Accept can look for finished threads without waiting on running ones.
struct Connection {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

// All state of the relay, shared by the accepting threads, the connection threads and the test's
// own calls. It hands `this` to its threads, so it must stay in place until Stop has joined them.
struct TestRelay::Server {
  Server(std::string const& bindAddress, std::string const& host)
      : folder(MakePrivateFolder()),
        bind(bindAddress),
        pki(host),
        tlsContext(asio::ssl::context::tls_server),
        httpAcceptor(io),
        httpsAcceptor(io) {
    // No destructor runs for an object whose constructor throws, so the folder is removed here.
    // The threads start after this block, once both ports are listening.
    try {
      WriteNewFile(folder + "/root.pem", CertificatePEM(pki.Root().certificate.Get()));
      WriteNewFile(folder + "/server-chain.pem", CertificatePEM(pki.ServerTLS().certificate.Get()) +
                                                     CertificatePEM(pki.ServerSigning().certificate.Get()));
      WriteNewFile(folder + "/server.key", PrivateKeyPEM(pki.ServerTLS().key.Get()));
      WriteNewFile(folder + "/action-registrar.pem",
                   CertificatePEM(pki.Registrar(SiteKind::Action).certificate.Get()));
      WriteNewFile(folder + "/enterprise-registrar.pem",
                   CertificatePEM(pki.Registrar(SiteKind::Enterprise).certificate.Get()));
      WriteNewFile(folder + "/foreign-root.pem", CertificatePEM(pki.ForeignRoot().certificate.Get()));
      SSL_CTX* const context = tlsContext.native_handle();
      // The certificate goes in before the key, because OpenSSL checks a key against the
      // certificate in place. add1 takes its own reference, so pki keeps its certificate.
      if (SSL_CTX_use_certificate(context, pki.ServerTLS().certificate.Get()) != 1 ||
          SSL_CTX_use_PrivateKey(context, pki.ServerTLS().key.Get()) != 1 ||
          SSL_CTX_add1_chain_cert(context, pki.ServerSigning().certificate.Get()) != 1) {
        throw std::runtime_error("test relay: cannot set up TLS");
      }
      address.host = host;
      Listen(httpAcceptor, bindAddress, address.httpPort);
      Listen(httpsAcceptor, bindAddress, address.httpsPort);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      throw;
    }
    httpThread = std::thread([this] { Accept(httpAcceptor, false); });
    httpsThread = std::thread([this] { Accept(httpsAcceptor, true); });
  }

  ~Server() {
    // The threads must be joined before the members go: destroying a std::thread that is still
    // joinable terminates the program.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // On the given port, or one the system picks for 0; the port is written back.
  static void Listen(tcp::acceptor& acceptor, std::string const& bindAddress, std::uint16_t& port) {
    tcp::endpoint const endpoint(asio::ip::make_address(bindAddress), port);
    acceptor.open(endpoint.protocol());
    // Lets Restart bind the same port while closed connections from the earlier run still linger
    // on it.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(16);
    // When 0 was asked for, this is the first time the real port is known. Since address now holds
    // it, a later Listen asks for that same port.
    port = acceptor.local_endpoint().port();
  }

  void Stop() {
    // The exchange lets one call do the work. The destructor's call after a test's own Stop
    // returns here.
    if (stopping.exchange(true)) return;
    {
      // Shutting the sockets down wakes threads blocked in a read or write. Under the lock each
      // number in the set still belongs to an open connection, as Forget removes it before the
      // close.
      std::lock_guard const lock(mutex);
      for (int const fd : openSockets) ::shutdown(fd, SHUT_RDWR);
    }
    // stopping was set before the mutex was taken above, so a waiting thread has either seen the
    // flag already or is in its wait and gets this wake-up. Notifying without that lock in between
    // could miss one.
    stallWake.notify_all();
    ::shutdown(httpAcceptor.native_handle(), SHUT_RDWR);
    ::shutdown(httpsAcceptor.native_handle(), SHUT_RDWR);
    // The accepting threads end first, so no connection can be added to the list after it is taken
    // below.
    if (httpThread.joinable()) httpThread.join();
    if (httpsThread.joinable()) httpsThread.join();
    // The list is taken under the lock but joined without it: a connection thread needs the mutex
    // in Forget, and joining it with the mutex held would never end.
    std::list<Connection> remaining;
    {
      std::lock_guard const lock(mutex);
      remaining.swap(connections);
    }
    for (Connection& connection : remaining) connection.thread.join();
    boost::system::error_code ignored;
    httpAcceptor.close(ignored);
    httpsAcceptor.close(ignored);
  }

  // Listens again on the same ports after Stop.
  void Restart() {
    // Does nothing on a running relay. Sites, faults, routes and recorded requests all outlast a
    // stop, so the relay resumes with the same content.
    if (!stopping) return;
    if (httpThread.joinable()) httpThread.join();
    if (httpsThread.joinable()) httpsThread.join();
    try {
      Listen(httpAcceptor, bind, address.httpPort);
      Listen(httpsAcceptor, bind, address.httpsPort);
    } catch (std::exception const& error) {
      // After a failure both acceptors are closed and stopping is still set, so the relay counts
      // as stopped and Restart can be called again.
      boost::system::error_code ignored;
      httpAcceptor.close(ignored);
      httpsAcceptor.close(ignored);
      throw std::runtime_error(std::string("test relay: cannot listen again on its ports: ") + error.what());
    }
    // Cleared before the threads start, as Accept leaves its loop at once while the flag is set.
    stopping = false;
    httpThread = std::thread([this] { Accept(httpAcceptor, false); });
    httpsThread = std::thread([this] { Accept(httpsAcceptor, true); });
  }

  void Accept(tcp::acceptor& acceptor, bool tls) {
    while (!stopping) {
      tcp::socket socket(io);
      boost::system::error_code error;
      acceptor.accept(socket, error);
      // Looked at before the error, as the shutdown in Stop makes accept fail and that failure is
      // expected.
      if (stopping) break;
      if (error) {
        if (error == asio::error::interrupted || error == asio::error::connection_aborted) continue;
        break;
      }
      std::lock_guard const lock(mutex);
      // Threads that have finished are joined whenever a new connection arrives, so the list does
      // not grow through a long run. The flag is set at the end of Serve, so this join hardly
      // waits.
      for (auto it = connections.begin(); it != connections.end();) {
        if (*it->done) {
          it->thread.join();
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      auto done = std::make_shared<std::atomic<bool>>(false);
      // Numbered from 1 across both ports. Requests recorded with the same number came over the
      // same connection, which lets a test see whether one was reused.
      std::uint64_t const id = ++connectionCount;
      int const fd = socket.native_handle();
      // Entered before the thread exists. Otherwise the thread's Forget could run first and leave
      // a stale number in the set.
      openSockets.insert(fd);
      // The socket moves into the thread, which then owns it; the lambda is mutable so that it can
      // move it on to Serve. Its own copy of done keeps the flag alive.
      connections.push_back(Connection{std::thread([this, tls, id, done, s = std::move(socket)]() mutable {
                                         Serve(std::move(s), tls, id, *done);
                                       }),
                                       done});
    }
  }

  void Serve(tcp::socket socket, bool tls, std::uint64_t id, std::atomic<bool>& done) {
    int const fd = socket.native_handle();
    boost::system::error_code error;
    // A TLS handshake record begins with 22; anything else on the HTTP port is plain HTTP.
    if (!tls && tlsOnHttpPort) {
      unsigned char first = 0;
      // MSG_PEEK leaves the byte in the socket, so the handshake or the HTTP parser still reads it
      // as the first one.
      tls = ::recv(fd, &first, 1, MSG_PEEK) == 1 && first == 22;
    }
    if (tls) {
      asio::ssl::stream<tcp::socket> stream(std::move(socket), tlsContext);
      stream.handshake(asio::ssl::stream_base::server, error);
      std::string peer;
      // get1 hands over a reference, which X509_free gives back. A client that presented no
      // certificate gives null, and peer stays empty.
      if (X509* const presented = error ? nullptr : SSL_get1_peer_certificate(stream.native_handle())) {
        peer = CertificatePEM(presented);
        X509_free(presented);
      }
      if (!error) Exchange(stream, true, id, peer, fd);
      // This must come before the close. Once the socket is closed the system may give its number
      // to another one, and Stop would then shut down a stranger.
      Forget(fd);
      stream.next_layer().shutdown(tcp::socket::shutdown_both, error);
      stream.next_layer().close(error);
    } else {
      Exchange(socket, false, id, "", fd);
      Forget(fd);
      socket.shutdown(tcp::socket::shutdown_both, error);
      socket.close(error);
    }
    done = true;
  }

  void Forget(int fd) {
    std::lock_guard const lock(mutex);
    openSockets.erase(fd);
  }

  // Serves requests on one connection, plain or TLS, until a reply or an error ends it; returning
  // makes Serve close the socket. Handlers are asked in a fixed order: trackers, persistent
  // connections, uploads, downloads, then Answer for routes, sites and files. The first that
  // claims a request answers it.
  template <typename Stream>
  void Exchange(Stream& stream, bool tls, std::uint64_t id, std::string const& peer, int fd) {
    // Kept across requests, because one read may bring in the start of the next request, and those
    // bytes must not be lost.
    boost::beast::flat_buffer buffer;
    while (!stopping) {
      // A parser takes one message only, so each request gets a new one. A header over 64 KiB or a
      // body over 1 MiB becomes an error, answered with 400 below.
      http::request_parser<http::string_body> parser;
      parser.header_limit(64 * 1024);
      parser.body_limit(1024 * 1024);
      boost::system::error_code error;
      http::read_header(stream, buffer, parser, error);
      // The header is read by itself first, so that an upload can be broken off while its body is
      // still arriving.
      bool const cut = !error && RelayUploads::Handles(std::string(parser.get().method_string()),
                                                       std::string(parser.get().target())) &&
                       uploads.CutsHalfway(std::string(parser.get().target()));
      if (cut) {
        // With a Content-Length of 1000, reading goes on until at least 500 body bytes are in,
        // then the connection ends with no answer and no record. Without a length, half is 0 and
        // it ends after the header.
        std::uint64_t const half = parser.content_length().value_or(0) / 2;
        while (!error && !parser.is_done() && parser.get().body().size() < half) http::read_some(stream, buffer, parser, error);
        return;
      }
      if (!error) http::read(stream, buffer, parser, error);
      Reply reply;
      bool keepAlive = false;
      unsigned version = 10;
      if (error) {
        // Bytes that do not make a request get a 400. A client that closes between requests, or
        // sends nothing, gets no answer.
        if (error != http::error::end_of_stream && parser.got_some()) {
          reply = Status(400);
          reply.close = true;
        } else {
          return;
        }
      } else {
        auto const& request = parser.get();
        // Any version but 1.1 is answered as 1.0.
        version = request.version() == 11 ? 11 : 10;
        keepAlive = request.keep_alive();
        if (auto const tracked = trackers.Answer(std::string(request.method_string()), std::string(request.target()),
                                                 std::string(request[http::field::content_type]), request.body())) {
          Record(request, tls, id, peer);
          reply = Status(tracked->status);
          if (tracked->status == 200) reply = Reply{200, {{"Content-Type", "application/octet-stream"}}, tracked->body};
        } else {
          RecordedRequest const recorded = Record(request, tls, id, peer);
          // The answer is written just as it comes, with no status line or headers added here.
          // Hold gets the stop flag along with the socket, so that it can end with the relay. The
          // connection is not used for further requests.
          if (tls && RelayPersistent::Handles(recorded)) {
            asio::write(stream, asio::buffer(persistent.Answer(recorded)), error);
            if (!error && !persistent.Refused()) persistent.Hold(fd, stopping);
            return;
          }
          if (RelayUploads::Handles(recorded.method, recorded.target)) {
            reply = Uploaded(uploads.Answer(recorded, request.body()));
          } else if (RelayDownloads::Handles(recorded.method, recorded.target)) {
            reply = Downloaded(downloads.Answer(recorded));
          } else {
            reply = Answer(recorded);
          }
        }
      }
      if (reply.stall.count() > 0) {
        // Waiting releases the mutex, so other connections are served meanwhile. Stop ends the
        // wait early, and the reply is then dropped.
        std::unique_lock lock(mutex);
        stallWake.wait_for(lock, reply.stall, [this] { return stopping.load(); });
      }
      if (stopping) return;
      // With a body of 300 bytes, a closeAfter of 100 sends 100 of them under a Content-Length of
      // 300. A closeAfter of 300 or more cuts nothing, and the connection may be kept.
      bool const cutShort = reply.closeAfter >= 0 && std::uint64_t(reply.closeAfter) < reply.body.size();
      bool const close = reply.close || reply.shortBody || reply.endless || reply.trickle.count() > 0 || cutShort ||
                         reply.bytesPerSecond > 0 || !keepAlive;
      std::string head = std::string(version == 11 ? "HTTP/1.1 " : "HTTP/1.0 ") +
                         std::to_string(reply.status) + " " + ReasonOf(reply.status) + "\r\n";
      for (auto const& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      // An endless body has no length to state, so the client has to read until the connection
      // closes.
      if (!reply.endless) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
      std::size_t const sent = reply.shortBody ? reply.body.size() / 2
                               : cutShort      ? std::size_t(reply.closeAfter)
                                               : reply.body.size();
      asio::write(stream, asio::buffer(head), error);
      if (reply.endless) {
        // The text is doubled until it holds at least 256 KiB, so that a large total takes few
        // writes: one byte grows to exactly 262144, and a 3-byte body to 393216. The last write is
        // trimmed to what is left.
        std::string piece = reply.body.empty() ? std::string(1, '-') : reply.body;
        while (piece.size() < 256 * 1024) piece += piece;
        for (std::uint64_t left = reply.endlessBytes; !error && !stopping && left > 0;) {
          std::size_t const size = std::size_t(std::min<std::uint64_t>(piece.size(), left));
          asio::write(stream, asio::buffer(piece.data(), size), error);
          left -= size;
        }
        return;
      }
      if (reply.trickle.count() > 0) {
        // The pause comes before each byte, the first included: 100 bytes at 10 ms take about a
        // second. The stop flag is looked at again after the wait, so nothing is written once the
        // relay is stopping.
        for (std::size_t at = 0; !error && !stopping && at < sent; ++at) {
          {
            std::unique_lock lock(mutex);
            stallWake.wait_for(lock, reply.trickle, [this] { return stopping.load(); });
          }
          if (!stopping) asio::write(stream, asio::buffer(reply.body.data() + at, 1), error);
        }
        return;
      }
      if (reply.bytesPerSecond > 0) {
        // Twenty pieces a second, each waiting on the stop.
        std::size_t const piece = std::max<std::size_t>(1, reply.bytesPerSecond / 20);
        for (std::size_t at = 0; !error && !stopping && at < sent; at += piece) {
          asio::write(stream, asio::buffer(reply.body.data() + at, std::min(piece, sent - at)), error);
          std::unique_lock lock(mutex);
          stallWake.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping.load(); });
        }
        return;
      }
      if (!error && sent > 0) asio::write(stream, asio::buffer(reply.body.data(), sent), error);
      if (error || close) return;
    }
  }

  // Lower-case names are what RecordedRequest's lookups rely on. The caller gets a copy, so it can
  // go on using the request after ClearRequests has emptied the list.
  RecordedRequest Record(http::request<http::string_body> const& request, bool tls, std::uint64_t id,
                         std::string const& peer) {
    RecordedRequest recorded;
    recorded.peerCertificate = peer;
    recorded.connection = id;
    recorded.tls = tls;
    recorded.method = std::string(request.method_string());
    recorded.target = std::string(request.target());
    recorded.version = request.version();
    recorded.body = request.body();
    for (auto const& field : request) {
      recorded.headers.emplace_back(LowerCase(std::string(field.name_string())), std::string(field.value()));
    }
    std::lock_guard const lock(mutex);
    requests.push_back(recorded);
    return recorded;
  }

  // Finds the content for a request, then applies the fault set for its path, so that a fault can
  // spoil a site's list and a plain file in the same way.
  Reply Answer(RecordedRequest const& request) {
    std::string const path = request.target.substr(0, request.target.find('?'));
    // Routes come before the method check, so they can take a POST, and before the lock, because
    // Routed locks the same mutex and std::mutex cannot be locked twice by one thread.
    if (std::optional<Reply> routed = Routed(Normalised(path), request)) return *routed;
    if (request.method != "GET") return Status(405);
    std::string const query =
        path.size() < request.target.size() ? request.target.substr(path.size() + 1) : "";
    std::string const normalised = Normalised(path);
    std::lock_guard const lock(mutex);
    std::shared_ptr<PublishedSite const> directory;
    if (normalised == std::string(kMirrorPath) + "/-siteversion") return SiteVersion(request.target);
    if (normalised == kMirrorPath) {
      // Only the path of the mirrored URL counts; its host and port are ignored. Site lists asked
      // for directly are matched on the same gatherPath further down.
      std::string const sitePath = Normalised(PathOfURL(MirroredSiteURL(query)));
      for (auto const& site : sites) {
        if (site->gatherPath == sitePath) directory = site;
      }
      if (directory == nullptr) return Status(404);
    } else {
      for (auto const& site : sites) {
        if (site->gatherPath == normalised) directory = site;
      }
    }
    // A request through the mirror has the fault of the site it names, so one SetFault on the
    // site's own path covers both ways of asking.
    std::string const faultPath = directory != nullptr ? directory->gatherPath : normalised;
    auto const fault = faults.find(faultPath);
    Reply reply;
    if (directory != nullptr) {
      reply = Directory(*directory, request, fault != faults.end() ? &fault->second : nullptr);
    } else {
      // A path that is not published gives 404 whether or not a fault is set on it.
      auto const found = resources.find(normalised);
      if (found == resources.end()) return Status(404);
      reply.headers.emplace_back("Content-Type", "application/octet-stream");
      reply.body = *found->second;
    }
    if (fault == faults.end()) return reply;
    // The signature and date faults have done their work in Directory by now, and fall to the
    // default here.
    switch (fault->second.kind) {
      case FaultKind::NotFound:
        return Status(404);
      case FaultKind::Unavailable:
        return Status(503);
      case FaultKind::ChangedByte:
        // Flips the lowest bit of the middle byte, so the length stays right and only the content
        // differs: in a 5-byte body byte 2 changes, 'a' to '`'. The body is a copy, so the
        // published file is untouched.
        if (!reply.body.empty()) reply.body[reply.body.size() / 2] ^= 0x01;
        break;
      case FaultKind::ShortBody:
        reply.shortBody = true;
        break;
      case FaultKind::Stall:
        reply.stall = fault->second.stall;
        break;
      case FaultKind::Trickle:
        // Exchange takes a zero trickle to mean none, so a fault set without a time still gets a
        // pause.
        reply.trickle = std::max(fault->second.stall, std::chrono::milliseconds(1));
        break;
      case FaultKind::Endless:
        reply.endless = true;
        break;
      default:
        break;
    }
    return reply;
  }

  // The parent's word on a site's version: "x-zln-siteversion:" with the CRC set for the site
  // URL of the "url" query value; 404 for a site without one, 400 without "useCRC=1". The
  // caller holds the lock.
  Reply SiteVersion(std::string const& target) {
    std::string url;
    bool useCRC = false;
    for (auto const& [key, value] : QueryPairs(target)) {
      if (key == "url") url = PercentDecoded(value);
      if (key == "useCRC") useCRC = value == "1";
    }
    if (!useCRC) return Status(400);
    auto const found = siteVersionCRCs.find(url);
    if (found == siteVersionCRCs.end()) return Status(404);
    Reply reply;
    reply.headers.emplace_back("x-zln-siteversion", std::to_string(found->second));
    return reply;
  }

  // An empty result means that no route is set for the path and the usual lookup goes on. The path
  // must come in normalised, as AddRoute stores it.
  std::optional<Reply> Routed(std::string const& path, RecordedRequest const& request) {
    Route route;
    {
      std::lock_guard const lock(mutex);
      auto const found = routes.find(path);
      if (found == routes.end()) return std::nullopt;
      // The route is copied so that it can be called after the lock is released. It may then use
      // the relay's own methods, such as Requests or SetFault, and a slow one does not hold up
      // other connections.
      route = found->second;
    }
    RouteReply const answer = route(request);
    Reply reply;
    reply.status = answer.status;
    reply.headers = answer.headers;
    reply.body = answer.body;
    // The hour stands for no answer at all; Stop cuts it short.
    if (answer.hang) reply.stall = std::chrono::hours(1);
    return reply;
  }

  // The signed list, or an empty answer when the client holds the current version.
  static Reply Directory(PublishedSite const& site, RecordedRequest const& request, Fault const* fault) {
    Reply reply;
    std::string const version = std::to_string(site.version);
    std::string const plain = request.Header("x_zelnor_client_site_version");
    std::string const many = request.Header("x_zelnor_client_site_many_version");
    // The client must call its copy valid, send at least one of the version headers, and have each
    // one it sends equal the site's version. At version 3, "3" alone is current, but "3" in one
    // header and "2" in the other gets the whole list.
    bool const current = request.Header("x_zelnor_client_valid") == "true" &&
                         (!plain.empty() || !many.empty()) && (plain.empty() || plain == version) &&
                         (many.empty() || many == version);
    bool const malformedDate = fault != nullptr && fault->kind == FaultKind::MalformedDate;
    reply.headers.emplace_back("Content-Type", "application/octet-stream");
    reply.headers.emplace_back(
        "x-zelnor-directory-server-date",
        malformedDate ? "yesterday, around noon"
                      : std::string(ConstData(TimeToText(Instant::Now(), TimeZone(0))).AsStringView()));
    reply.headers.emplace_back("x-zln-http-local-addr", site.fileBase);
    reply.headers.emplace_back("x-zlngather-fullsite-url", site.fullSitePath);
    reply.headers.emplace_back("x-zlngather-fullsite-size", std::to_string(site.fullSite.size()));
    char* end = nullptr;
    // The whole header must be a number: strtoul stops at the first other character, so "12x"
    // leaves end short of the terminator and no difference archive is offered.
    unsigned long const from = std::strtoul(plain.c_str(), &end, 10);
    if (!plain.empty() && end != nullptr && *end == '\0') {
      auto const difference = site.differencePaths.find(std::uint32_t(from));
      if (difference != site.differencePaths.end()) {
        reply.headers.emplace_back("x-zlngather-diffsite-url", difference->second);
      }
    }
    // A current client gets the headers with an empty body even when a signature fault is set, so
    // such a fault shows only to a client that needs the list.
    if (current) return reply;
    if (fault != nullptr && fault->kind == FaultKind::ForeignSignature) {
      reply.body = site.foreignList;
    } else if (fault != nullptr && fault->kind == FaultKind::RevokedSignature) {
      reply.body = site.revokedList;
    } else {
      reply.body = site.list;
    }
    return reply;
  }

  // The caller holds the lock. Publishing a path again replaces its bytes, which is how an update
  // takes over names that stay the same.
  void Publish(std::string const& path, std::string const& bytes) {
    resources[Normalised(path)] = std::make_shared<std::string const>(bytes);
  }

  // The site's files under each of their names, its full-site and difference archives.
  void PublishContent(PublishedSite const& site) {
    // Each file answers to three paths: its haurlName under the site's base, the last part of its
    // URL under that base, and the URL's own path.
    for (PublishedEntry const& entry : site.entries) {
      Publish(site.fileBase + entry.haurlName, entry.bytes);
      Publish(site.fileBase + entry.url.substr(entry.url.rfind('/') + 1), entry.bytes);
      Publish(PathOfURL(entry.url), entry.bytes);
    }
    Publish(site.fullSitePath, site.fullSite);
    // Each version in differencePaths needs its archive in differences, as at() throws for a
    // missing one.
    for (auto const& [from, path] : site.differencePaths) Publish(path, site.differences.at(from));
  }

  std::string const folder;
  std::string const bind;
  RelayPKI pki;
  RelayAddress address;
  // Declared before the acceptors, which are built on it. Members are destroyed in reverse order,
  // so it also outlives them.
  asio::io_context io;
  asio::ssl::context tlsContext;
  tcp::acceptor httpAcceptor;
  tcp::acceptor httpsAcceptor;
  std::thread httpThread;
  std::thread httpsThread;
  // Atomic because the threads test it between steps without holding the mutex.
  std::atomic<bool> stopping{false};
  std::atomic<bool> tlsOnHttpPort{false};
  // Raised by both accepting threads, under the mutex.
  std::uint64_t connectionCount = 0;

  // Guards the containers from openSockets to requests, and connectionCount. It is also the mutex
  // for waits on stallWake, so a thread must not already hold it when it begins one.
  mutable std::mutex mutex;
  std::condition_variable stallWake;
  std::set<int> openSockets;
  std::list<Connection> connections;
  // Held by pointer so that a growing vector moves only the pointers, and the references AddSite
  // gave out stay good. A site's place here also fixes its serial number.
  std::vector<std::shared_ptr<PublishedSite const>> sites;
  // Earlier versions of updated sites, kept for the references handed out.
  std::vector<std::shared_ptr<PublishedSite const>> retiredSites;
  // Keys here and in faults and routes are normalised paths, so lookups ignore case and
  // percent-encoding. The keys of siteVersionCRCs are whole URLs, kept as given.
  std::map<std::string, std::shared_ptr<std::string const>> resources;
  std::map<std::string, Fault> faults;
  std::map<std::string, Route> routes;
  std::map<std::string, std::uint32_t> siteVersionCRCs;
  std::vector<RecordedRequest> requests;
  // Exchange calls these from several connection threads without holding the mutex above.
  PeerTrackers trackers;
  RelayUploads uploads;
  RelayDownloads downloads;
  RelayPersistent persistent;
};

TestRelay::TestRelay() : TestRelay("127.0.0.1") {}

TestRelay::TestRelay(std::string const& bindAddress) : TestRelay(bindAddress, "127.0.0.1") {}

TestRelay::TestRelay(std::string const& bindAddress, std::string const& host)
    : m_server(std::make_unique<Server>(bindAddress, host)) {}

TestRelay::~TestRelay() = default;

// Signs and publishes a new site, writes its masthead, keys and certificates to the relay's
// folder, and only then starts to serve it. A site that signs for another has to be added before
// it, since the signer is looked up among those already published.
PublishedSite const& TestRelay::AddSite(SiteSpec const& spec) {
  long serial = 0;
  bool firstActionSite = spec.kind == SiteKind::Action;
  std::shared_ptr<PublishedSite const> signingSite;
  {
    std::lock_guard const lock(m_server->mutex);
    // Sites get 100, 110, 120 and so on, ten apart. UpdateSite works out the same number from the
    // site's position.
    serial = 100 + 10 * long(m_server->sites.size());
    for (auto const& site : m_server->sites) {
      if (site->pathName == PathName(spec.name)) {
        throw std::runtime_error("test relay: a site named \"" + spec.name + "\" is published already");
      }
      // Only the first action site gets the file name "actionsite.avkm"; a second one is named
      // after its path like other sites, so the two files do not collide.
      if (site->kind == SiteKind::Action) firstActionSite = false;
      if (!spec.signedByOwnerOf.empty() && site->pathName == PathName(spec.signedByOwnerOf)) signingSite = site;
    }
  }
  // The signing is done without the lock, so requests are still answered meanwhile. The shared
  // pointer keeps the signing site alive even if it is updated at the same moment.
  std::shared_ptr<PublishedSite> site =
      PublishSite(spec, m_server->pki, m_server->address, serial, signingSite.get());
  site->mastheadFile =
      m_server->folder + "/" +
      (firstActionSite ? std::string("actionsite.avkm")
                       : site->pathName + (spec.kind == SiteKind::Action ? ".avkm" : ".vkm"));
  WriteNewFile(site->mastheadFile, site->masthead);
  WriteNewFile(SiteFile(*site, "-owner.pem"), CertificatePEM(site->owner.certificate.Get()));
  WriteNewFile(SiteFile(*site, "-owner.key"), PrivateKeyPEM(site->owner.key.Get()));
  WriteNewFile(SiteFile(*site, "-revoked-owner.pem"), CertificatePEM(site->revokedOwner.certificate.Get()));
  WriteNewFile(SiteFile(*site, "-foreign-owner.pem"), CertificatePEM(site->foreignOwner.certificate.Get()));
  if (!site->operatorIdentity.certificate.IsEmpty()) {
    WriteNewFile(SiteFile(*site, "-operator.pem"), CertificatePEM(site->operatorIdentity.certificate.Get()));
  }
  // The list names the revoked owner's serial number, so the certificate behind revokedList shows
  // as revoked while the current owner's does not.
  AutoX509_CRL const revocations = m_server->pki.RevocationList(
      site->kind, {ASN1_INTEGER_get(X509_get0_serialNumber(site->revokedOwner.certificate.Get()))});
  WriteNewFile(SiteFile(*site, "-revocations.pem"), RevocationListPEM(revocations.Get()));

  // Files and site go in under one lock, after every write to disk has succeeded, so a request
  // cannot find the site without its files, and a failed write leaves nothing served.
  std::lock_guard const lock(m_server->mutex);
  m_server->PublishContent(*site);
  m_server->sites.push_back(site);
  return *site;
}

// The lock is held throughout, so requests that need the tables wait and then see the new version
// complete, never half of it. Paths of the old version that the new one does not use stay
// published.
PublishedSite const& TestRelay::UpdateSite(SiteSpec const& spec) {
  std::lock_guard const lock(m_server->mutex);
  auto const found = std::find_if(m_server->sites.begin(), m_server->sites.end(),
                                  [&](auto const& site) { return site->pathName == PathName(spec.name); });
  if (found == m_server->sites.end()) {
    throw std::runtime_error("test relay: no site named \"" + spec.name + "\" is published");
  }
  // The third site, at index 2, gets 120 again, the number it had when it was added.
  long const serial = 100 + 10 * long(found - m_server->sites.begin());
  std::shared_ptr<PublishedSite const> signingSite;
  for (auto const& other : m_server->sites)
    if (!spec.signedByOwnerOf.empty() && other->pathName == PathName(spec.signedByOwnerOf)) signingSite = other;
  std::shared_ptr<PublishedSite> site =
      PublishSite(spec, m_server->pki, m_server->address, serial, signingSite.get(), found->get());
  // The masthead stays that of the first publication, so a client that has already read it can go
  // on using it. No file is written, as WriteNewFile refuses a name that exists.
  site->mastheadFile = (*found)->mastheadFile;
  site->masthead = (*found)->masthead;
  m_server->PublishContent(*site);
  // Kept so that references returned for the earlier version do not dangle.
  m_server->retiredSites.push_back(*found);
  *found = site;
  return *site;
}

RelayAddress const& TestRelay::Address() const { return m_server->address; }

std::string TestRelay::HttpBase() const { return m_server->address.HttpBase(); }

std::string TestRelay::HttpsBase() const {
  return "https://" + m_server->address.host + ":" + std::to_string(m_server->address.httpsPort);
}

RelayPKI const& TestRelay::PKI() const { return m_server->pki; }

std::string const& TestRelay::Folder() const { return m_server->folder; }

std::string TestRelay::RootCertificateFile() const { return m_server->folder + "/root.pem"; }

std::string TestRelay::ServerChainFile() const { return m_server->folder + "/server-chain.pem"; }

std::string TestRelay::MastheadFile(PublishedSite const& site) const { return site.mastheadFile; }

std::string TestRelay::SiteFile(PublishedSite const& site, std::string const& suffix) const {
  return m_server->folder + "/" + site.pathName + suffix;
}

std::string TestRelay::RegistrarFile(SiteKind kind) const {
  return m_server->folder +
         (kind == SiteKind::Action ? "/action-registrar.pem" : "/enterprise-registrar.pem");
}

// One path has one fault, and a later call replaces it. For a site's list the path is the one it
// is gathered from. Case and percent-encoding do not matter.
void TestRelay::SetFault(std::string const& path, Fault fault) {
  std::lock_guard const lock(m_server->mutex);
  m_server->faults[Normalised(path)] = fault;
}

void TestRelay::RequireClientCertificates() {
  std::lock_guard const lock(m_server->mutex);
  // OpenSSL copies these settings into a connection when it is made, so the demand holds for
  // connections opened after this call and leaves open ones alone.
  SSL_CTX* const context = m_server->tlsContext.native_handle();
  if (X509_STORE_add_cert(SSL_CTX_get_cert_store(context), m_server->pki.Root().certificate.Get()) != 1) {
    throw std::runtime_error("test relay: cannot trust its root for client certificates");
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
}

void TestRelay::SetSiteVersionCRC(std::string const& siteUrl, std::uint32_t crc) {
  std::lock_guard const lock(m_server->mutex);
  m_server->siteVersionCRCs[siteUrl] = crc;
}

std::string TestRelay::MirrorGatherURL() const { return HttpBase() + kMirrorPath; }

// A route wins over a site or file published on the same path, and sees requests of every method.
// Adding one again for a path replaces it.
void TestRelay::AddRoute(std::string const& path, Route route) {
  std::lock_guard const lock(m_server->mutex);
  m_server->routes[Normalised(path)] = std::move(route);
}

void TestRelay::AskForClientCertificates() {
  std::lock_guard const lock(m_server->mutex);
  SSL_CTX* const context = m_server->tlsContext.native_handle();
  X509_STORE_add_cert(SSL_CTX_get_cert_store(context), m_server->pki.Root().certificate.Get());
  // Without the fail flag, a client that presents no certificate still gets through, with an empty
  // peerCertificate on record. One that presents a certificate not issued under the root fails the
  // handshake.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
}

// Read once as a connection begins, so it applies to connections served after the call. Plain HTTP
// goes on working on the port beside TLS.
void TestRelay::AnswerTLSOnHttpPort() { m_server->tlsOnHttpPort = true; }

void TestRelay::PresentForeignCertificate() {
  std::lock_guard const lock(m_server->mutex);
  SSL_CTX* const context = m_server->tlsContext.native_handle();
  RelayPKI const& pki = m_server->pki;
  // The old chain is cleared first, because adding a chain certificate appends to those in place.
  // The certificate comes before the key for the same reason as in the constructor.
  if (SSL_CTX_clear_chain_certs(context) != 1 ||
      SSL_CTX_use_certificate(context, pki.ForeignServerTLS().certificate.Get()) != 1 ||
      SSL_CTX_use_PrivateKey(context, pki.ForeignServerTLS().key.Get()) != 1 ||
      SSL_CTX_add1_chain_cert(context, pki.ForeignServerSigning().certificate.Get()) != 1) {
    throw std::runtime_error("test relay: cannot present the foreign certificate");
  }
}

void TestRelay::ClearFaults() {
  std::lock_guard const lock(m_server->mutex);
  m_server->faults.clear();
}

PeerTrackers& TestRelay::Trackers() { return m_server->trackers; }

// A copy, so a test can look through it while connections go on recording.
std::vector<RecordedRequest> TestRelay::Requests() const {
  std::lock_guard const lock(m_server->mutex);
  return m_server->requests;
}

void TestRelay::ClearRequests() {
  std::lock_guard const lock(m_server->mutex);
  m_server->requests.clear();
}

void TestRelay::Stop() { m_server->Stop(); }

void TestRelay::Restart() { m_server->Restart(); }

RelayUploads& TestRelay::Uploads() { return m_server->uploads; }

RelayDownloads& TestRelay::Downloads() { return m_server->downloads; }

RelayPersistent& TestRelay::Persistent() { return m_server->persistent; }

// "/p?a=1&b&c=x=y" gives (a, 1), (b, "") and (c, "x=y"): the first '=' splits, and an element
// without one gets an empty value. Nothing is decoded, and order and repeated keys are kept. A
// target without '?' gives no pairs.
std::vector<std::pair<std::string, std::string>> QueryPairs(std::string const& target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t const mark = target.find('?');
  if (mark == std::string::npos) return pairs;
  std::string const query = target.substr(mark + 1);
  std::size_t at = 0;
  // The test allows at to equal the size, so the empty element after a last '&' counts too: "a=1&"
  // gives a second pair of empty strings, and a bare "?" gives one.
  while (at <= query.size()) {
    std::size_t const end = std::min(query.find('&', at), query.size());
    std::string const element = query.substr(at, end - at);
    std::size_t const equals = element.find('=');
    if (equals == std::string::npos) {
      pairs.emplace_back(element, "");
    } else {
      pairs.emplace_back(element.substr(0, equals), element.substr(equals + 1));
    }
    at = end + 1;
  }
  return pairs;
}

}  // namespace test_relay
