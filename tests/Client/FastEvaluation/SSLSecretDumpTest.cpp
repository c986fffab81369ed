#include "Client/FastEvaluation/SSLSecretDump.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"
#include "tests/OpenSSLTool.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace ssl_secret_dump_test {

namespace {

class CriticalLog : public LogSink {
 public:
  bool HasWriter(std::string_view level) const override { return level == "critical"; }
  void Write(std::string_view level, std::string_view message) override {
    std::lock_guard<std::mutex> const hold(m_mutex);
    if (level == "critical") m_lines.emplace_back(message);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> const hold(m_mutex);
    return m_lines;
  }
  std::size_t Count(std::string const& part) {
    std::vector<std::string> const lines = Lines();
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](std::string const& line) { return line.find(part) != std::string::npos; }));
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// The secret lines of a key-log file in order; the tool's own file begins with a comment line.
std::vector<std::string> SortedLines(std::string const& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("#", 0) != 0) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class KeyLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearSSLSecretOutputFile();
    m_before = SetLogSink(&m_log);
  }
  void TearDown() override {
    ClearSSLSecretOutputFile();
    SetLogSink(m_before);
  }

  static OwnedSSL_CTX ServerContext() {
    static AutoEVP_PKEY const key = zln_test::ECKey();
    static AutoX509 const certificate = zln_test::SelfSigned("keylog.test", key.Get());
    char const* const ciphers = TLSCipherList::cDefaultCiphersCString;
    return details::CreateSSLContext(certificate.Get(), key.Get(),
                                     UStringRef<Local8Bit>(ciphers, ciphers + std::strlen(ciphers)), false, false);
  }

  // `count` handshakes of "openssl s_client" with a loopback server of the context; the lines the
  // client wrote to its own key-log file.
  std::string Handshakes(ssl_ctx_st* context, int count) {
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string const port = std::to_string(ntohs(address.sin_port));
    std::thread server([&] {
      for (int i = 0; i < count; ++i) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 20'000) != 1) return;
        int const connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        timeval bound{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        try {
          OwnedSSL const ssl = CreateSSL(context);
          SSLSetFD(ssl.Get(), connection);
          SSLAccept(ssl.Get());
          char ignored[256];
          while (SSL_read(ssl.Get(), ignored, sizeof ignored) > 0) {
          }
        } catch (std::exception const& e) {
          ADD_FAILURE() << "server: " << e.what();
        }
        ::close(connection);
      }
    });
    std::string const clientLog = m_folder.PathOf("client.keys");
    for (int i = 0; i < count; ++i)
      EXPECT_TRUE(zln_test::RunOpenSSL({"s_client", "-connect", "127.0.0.1:" + port, "-keylogfile", clientLog},
                                       m_folder.PathOf("client.out"), "/dev/null")
                      .has_value());
    server.join();
    ::close(listener);
    return m_folder.Read("client.keys");
  }

  zln_test::TemporaryFolder m_folder;
  CriticalLog m_log;
  LogSink* m_before = nullptr;
};

TEST_F(KeyLog, WithoutALimitTheFileTakesTheSecretsTheClientSaw) {
  std::string const path = m_folder.PathOf("keys.log");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(path)), 0);
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{"Writing the SSL Master Secret keys in file: " + path + "."});
  OwnedSSL_CTX const context = ServerContext();
  std::string const client = Handshakes(context.Get(), 3);
  std::vector<std::string> const lines = SortedLines(m_folder.Read("keys.log"));
  EXPECT_EQ(lines, SortedLines(client));
  EXPECT_GE(lines.size(), 15u);
  EXPECT_EQ(m_log.Count("exceeded"), 0u);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(KeyLog, TheLineThatReachesTheLimitIsWrittenWholeAndTheFileIsClosed) {
  std::string const path = m_folder.PathOf("keys.log");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(path)), 100);
  OwnedSSL_CTX const context = ServerContext();
  std::vector<std::string> const client = SortedLines(Handshakes(context.Get(), 2));
  std::string const written = m_folder.Read("keys.log");
  std::vector<std::string> const lines = SortedLines(written);
  ASSERT_EQ(lines.size(), 1u) << written;
  EXPECT_GT(written.size(), 100u);
  EXPECT_EQ(written.back(), '\n');
  EXPECT_NE(std::find(client.begin(), client.end(), lines[0]), client.end());
  EXPECT_EQ(m_log.Count("The Output SSL Master Secret file " + path +
                        " exceeded the max length (100 B), no line will be added."),
            1u);
  // Closed for good: later lines go nowhere and are not logged again.
  SslCtxKeyLogCallback(nullptr, "LATE 1");
  EXPECT_EQ(m_folder.Read("keys.log"), written);
  EXPECT_EQ(m_log.Count("exceeded"), 1u);
  EXPECT_TRUE(IsSSLSecretDumpEnabled());
}

TEST_F(KeyLog, LinesAreCountedAgainstTheLimitBeforeEachLine) {
  struct Case {
    std::uint64_t limit;
    char const* kept;
    std::size_t closedLines;
  };
  // Each line takes its text and a line feed: 7 bytes.
  Case const cases[] = {{0, "LINE 1\nLINE 2\nLINE 3\n", 0},
                        {7, "LINE 1\n", 1},
                        {8, "LINE 1\nLINE 2\n", 1},
                        {14, "LINE 1\nLINE 2\n", 1},
                        {15, "LINE 1\nLINE 2\nLINE 3\n", 1}};
  for (Case const& c : cases) {
    ClearSSLSecretOutputFile();
    std::string const name = "cap" + std::to_string(c.limit) + ".log";
    SetSSLSecretOutputFile(FileLocation(UTF8Ref(m_folder.PathOf(name))), c.limit);
    std::size_t const before = m_log.Count("exceeded");
    for (char const* line : {"LINE 1", "LINE 2", "LINE 3"}) SslCtxKeyLogCallback(nullptr, line);
    EXPECT_EQ(m_folder.Read(name), c.kept) << "limit " << c.limit;
    EXPECT_EQ(m_log.Count("exceeded") - before, c.closedLines) << "limit " << c.limit;
  }
}

TEST_F(KeyLog, ALongLineIsCutTo511BytesAndALineFeed) {
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(m_folder.PathOf("long.log"))), 0);
  std::string const longLine(600, 'k');
  std::string const exact(511, 'e');
  SslCtxKeyLogCallback(nullptr, longLine.c_str());
  SslCtxKeyLogCallback(nullptr, exact.c_str());
  SslCtxKeyLogCallback(nullptr, "");
  SslCtxKeyLogCallback(nullptr, nullptr);
  EXPECT_EQ(m_folder.Read("long.log"), std::string(511, 'k') + "\n" + exact + "\n\n");
}

TEST_F(KeyLog, MissingParentFoldersAreCreated) {
  std::string const path = m_folder.PathOf("a/b/c/keys.log");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(path)), 0);
  EXPECT_TRUE(IsSSLSecretDumpEnabled());
  SslCtxKeyLogCallback(nullptr, "CLIENT_RANDOM 01");
  EXPECT_EQ(m_folder.Read("a/b/c/keys.log"), "CLIENT_RANDOM 01\n");
}

TEST_F(KeyLog, AReloadKeepsTheFileAndNeverTurnsLoggingOff) {
  std::string const first = m_folder.PathOf("first.log");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(first)), 0);
  SslCtxKeyLogCallback(nullptr, "ONE");
  // The same path again (the file exists now): the open file goes on, with the new limit.
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(first)), 8);
  SslCtxKeyLogCallback(nullptr, "TWO");
  SslCtxKeyLogCallback(nullptr, "THREE");
  EXPECT_EQ(m_folder.Read("first.log"), "ONE\nTWO\n");
  EXPECT_EQ(m_log.Count("Unable"), 0u);

  // An empty path changes nothing; another path opens a new file.
  ClearSSLSecretOutputFile();
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(m_folder.PathOf("second.log"))), 0);
  SetSSLSecretOutputFile(FileLocation(), 0);
  EXPECT_TRUE(IsSSLSecretDumpEnabled());
  SslCtxKeyLogCallback(nullptr, "A");
  std::string const third = m_folder.PathOf("third.log");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(third)), 0);
  SslCtxKeyLogCallback(nullptr, "B");
  EXPECT_EQ(m_folder.Read("second.log"), "A\n");
  EXPECT_EQ(m_folder.Read("third.log"), "B\n");

  // A file that exists, or a link, is never used: the failure is logged and the open file goes on.
  std::string const existing = m_folder.Write("existing.log", "someone else's\n");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(existing)), 0);
  std::string const link = m_folder.PathOf("link.log");
  std::filesystem::create_symlink(m_folder.PathOf("target.log"), link);
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(link)), 0);
  SslCtxKeyLogCallback(nullptr, "C");
  EXPECT_TRUE(IsSSLSecretDumpEnabled());
  EXPECT_EQ(m_folder.Read("third.log"), "B\nC\n");
  EXPECT_EQ(m_folder.Read("existing.log"), "someone else's\n");
  EXPECT_FALSE(std::filesystem::exists(m_folder.PathOf("target.log")));
  EXPECT_EQ(m_log.Count("Unable to write the Output SSL Master Secret file: " + existing + "; File exists"), 1u);
  EXPECT_EQ(m_log.Count("Unable to write the Output SSL Master Secret file: " + link + "; "), 1u);
}

TEST_F(KeyLog, AFailureWithoutAnEarlierFileLeavesTheDumpOff) {
  std::string const existing = m_folder.Write("existing.log", "");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(existing)), 0);
  EXPECT_FALSE(IsSSLSecretDumpEnabled());
  SslCtxKeyLogCallback(nullptr, "LATE");
  EXPECT_EQ(m_folder.Read("existing.log"), "");
}

TEST_F(KeyLog, TheFileNeverTakesAStandardDescriptor) {
  int const savedInput = ::dup(0);
  ASSERT_GE(savedInput, 0);
  ::close(0);
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(m_folder.PathOf("low.log"))), 0);
  bool const inputStillClosed = ::fcntl(0, F_GETFD) == -1;
  SslCtxKeyLogCallback(nullptr, "CLIENT_RANDOM 01");
  ClearSSLSecretOutputFile();
  ::dup2(savedInput, 0);
  ::close(savedInput);
  EXPECT_TRUE(inputStillClosed);
  EXPECT_EQ(m_folder.Read("low.log"), "CLIENT_RANDOM 01\n");
}

TEST_F(KeyLog, AFailedWriteClosesTheFileWithOneLine) {
  std::string const path = m_folder.PathOf("full.log");
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(path)), 0);
  // The descriptor made read-only behind the dump's back: the next write fails.
  int descriptor = -1;
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) descriptor = std::stoi(entry.path().filename());
  }
  ASSERT_GE(descriptor, 3);
  int const reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::dup2(reader, descriptor), descriptor);
  ::close(reader);
  SslCtxKeyLogCallback(nullptr, "LOST 1");
  SslCtxKeyLogCallback(nullptr, "LOST 2");
  EXPECT_EQ(m_log.Count("Error writing to Output SSL Master Secret file " + path + ": Bad file descriptor"), 1u);
  EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}

}  // namespace

}  // namespace ssl_secret_dump_test
