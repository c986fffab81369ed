// One 1 GiB download on loopback through the restartable handler (partial file, block records,
// the move into place), against "curl -o" of the same file followed by "sha256sum" of it: the
// tools' sum is the reference, since the handler's block digests are the same SHA-256 work. The
// server runs in a child process and answers "Range: bytes=N-" with 206 and the rest of a
// resource made of a repeated 1 MiB pattern. The pair is timed in alternating passes (counter
// "ratio"; "ns/value" is the time of one MiB on the measured side).

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Restartable/HttpRestartableHandler.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "PairedRatio.h"

namespace {

constexpr std::uint64_t kPattern = 1 << 20;
constexpr std::uint64_t kResourceSize = std::uint64_t(1) << 30;

// The server's child process; killed when the benchmark ends.
class ServerProcess {
 public:
  // The port is left zero, so the kernel picks a free one and getsockname reads it back. Listening
  // starts before the fork: a client that connects before the child reaches accept waits in the
  // backlog instead of being refused.
  ServerProcess() {
    int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_child = ::fork();
    // Serve never returns, so the child can't run on into the benchmark. Only the parent gets past
    // this line, and it closes its own copy of the listener.
    if (m_child == 0) Serve(listener);
    ::close(listener);
  }
  ~ServerProcess() {
    // The test matters when fork failed and m_child is -1: kill with -1 would signal every process
    // the user may signal. waitpid then reaps the killed child.
    if (m_child > 0) {
      ::kill(m_child, SIGKILL);
      ::waitpid(m_child, nullptr, 0);
    }
  }
  std::uint16_t Port() const { return m_port; }

 private:
  [[noreturn]] static void Serve(int listener) {
    // Two copies of the pattern let a send of a full 1 MiB begin at any offset within the first
    // copy. From offset 1,048,575 it ends at 2,097,151, still inside the 2,097,152 bytes.
    std::vector<char> pattern(2 * kPattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = char((i % kPattern) * 131 + 17);
    for (;;) {
      int const connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[2048];
      // The request may arrive in several pieces, so reading goes on until the blank line that
      // ends the headers, the size cap, or a closed or failed connection.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t const count = ::recv(connection, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        request.append(buffer, std::size_t(count));
      }
      std::uint64_t first = 0;
      std::size_t const range = request.find("bytes=");
      bool const ranged = range != std::string::npos;
      // The 6 skips "bytes=", and strtoull stops at the dash: "bytes=1048576-" gives 1048576. An
      // end position after the dash is ignored.
      if (ranged) first = std::strtoull(request.c_str() + range + 6, nullptr, 10);
      std::string head = std::string(ranged ? "HTTP/1.0 206 Partial Content\r\n" : "HTTP/1.0 200 OK\r\n") +
                         "Content-Length: " + std::to_string(kResourceSize - first) + "\r\n";
      // For first = 1048576 the range reads "bytes 1048576-1073741823/1073741824", as its end is
      // inclusive, and Content-Length is 1072693248.
      if (ranged) {
        head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(kResourceSize - 1) + "/" +
                std::to_string(kResourceSize) + "\r\n";
      }
      head += "\r\n";
      ::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
      // sent is a position in the whole resource, not a count for this reply, so a resumed
      // download gets the same bytes at the same offsets. send may take less than the piece, and
      // the next round goes on from there.
      for (std::uint64_t sent = first; sent < kResourceSize;) {
        std::uint64_t const at = sent % kPattern;
        std::uint64_t const piece = std::min<std::uint64_t>(kPattern, kResourceSize - sent);
        ssize_t const count = ::send(connection, pattern.data() + at, piece, MSG_NOSIGNAL);
        // A client that has gone away ends up here: MSG_NOSIGNAL turns the broken pipe into an
        // error return, where SIGPIPE would kill the server.
        if (count <= 0) break;
        sent += std::uint64_t(count);
      }
      ::close(connection);
    }
  }

  std::uint16_t m_port = 0;
  pid_t m_child = -1;
};

std::string Folder() {
  char const* const temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr ? temporary : "/tmp") + "/restartable-bench-XXXXXX";
  // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

std::int64_t FileSize(std::string const& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? std::int64_t(info.st_size) : -1;
}

__attribute__((noinline)) std::int64_t OurPass(std::string const& url, std::string const& folder) {
  DownloadFileInfo const entry(url, std::to_string(kResourceSize), "sha256:00", "", true, true, 1, false);
  HttpRestartableHandler handler;
  handler.Set(entry, url, FileLocation(UTF8Ref(folder)), "1", 1, {}, {});
  // The -1 can't be mistaken for a size, so a pass that fetched nothing differs from the expected
  // result.
  if (!handler.NeedToReceive()) return -1;
  AuthenticationHandler auth;
  HttpGet(handler, auth, TimeInterval(120'000'000), false);
  handler.Reset();
  std::string const target = folder + "/1";
  // The size is taken before the unlink, which clears the finished file away so that the next pass
  // doesn't find it.
  std::int64_t const size = FileSize(target);
  ::unlink(target.c_str());
  return size;
}

__attribute__((noinline)) std::int64_t ToolsPass(std::string const& url, std::string const& folder) {
  std::string const target = folder + "/curl.bin";
  // With "&&" the sum runs only after curl succeeds, and the status is zero only if both did.
  std::string const command = "curl -s -o " + target + " " + url + " && sha256sum " + target + " > /dev/null";
  int const status = std::system(command.c_str());
  std::int64_t const size = FileSize(target);
  ::unlink(target.c_str());
  return status == 0 ? size : -1;
}

void BM_RestartableDownload(benchmark::State& state) {
  InitializeOpenSSL(kFIPSOff, false);
  ServerProcess server;
  std::string const folder = Folder();
  std::string const url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/resource";
  // One pass counts as 1,024 values of 1 MiB, while the result expected of both sides is the
  // file's size, 1,073,741,824 bytes.
  PairedRatio::Run(state, std::int64_t(kResourceSize / kPattern), std::int64_t(kResourceSize),
                   [&] { return OurPass(url, folder); }, [&] { return ToolsPass(url, folder); });
  std::error_code ignored;
  // The overload with an error code doesn't throw when the folder can't be removed.
  std::filesystem::remove_all(folder, ignored);
}
// The fixed count keeps the library from choosing its own number of iterations, each of which
// moves whole gigabytes.
BENCHMARK(BM_RestartableDownload)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
