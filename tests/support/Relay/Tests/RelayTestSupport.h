#pragma once
// What the relay's suites share: one relay with its sites for a whole suite (its hierarchy takes
// a moment to make), programs run without a shell under a time bound, raw loopback exchanges
// under a time bound, and fetches through the agent's request engine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/HTTP/HeaderHandler.h"
#include "tests/Shared/Portable/Network/HTTP/Engine/LoopbackSockets.h"
#include "tests/support/Relay/TestRelay.h"

extern char** environ;

namespace relay_test {

inline std::string FileText(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(std::string const& path, std::string const& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fresh folder, removed with its content at the end of the scope.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zln-relay-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  ScratchFolder(ScratchFolder const&) = delete;
  ScratchFolder& operator=(ScratchFolder const&) = delete;
  std::string const& Path() const { return m_path; }

 private:
  std::string m_path;
};

struct ToolResult {
  bool ran = false;
  int exitCode = -1;
  std::string output;
};

// Runs the program (found on PATH) without a shell, its output and error output together into a
// file; one still running after the bound is killed and counts as not run.
inline ToolResult RunTool(std::vector<std::string> arguments, std::string const& outputFile,
                          std::chrono::seconds bound = std::chrono::seconds(20)) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  int const spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ToolResult result;
  if (spawned != 0) return result;
  int status = 0;
  auto const until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      result.ran = true;
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      result.output = FileText(outputFile);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  result.output = FileText(outputFile);
  return result;
}

// Sends the text on a fresh loopback connection and reads until the peer closes, nothing arrives
// for the idle bound, or the total bound passes.
inline std::string Exchange(std::uint16_t port, std::string const& request,
                            std::chrono::milliseconds idle = std::chrono::milliseconds(3000)) {
  int const fd = zln_test::ConnectToLoopback(port);
  if (fd == -1) return "(no connection)";
  std::size_t sent = 0;
  while (sent < request.size()) {
    ssize_t const wrote = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) break;
    sent += std::size_t(wrote);
  }
  std::string reply;
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, int(idle.count())) <= 0) break;
    char buffer[65536];
    ssize_t const got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    reply.append(buffer, std::size_t(got));
  }
  ::close(fd);
  return reply;
}

// A header of a raw reply (name as written by the relay), empty when absent.
inline std::string ReplyHeader(std::string const& reply, std::string const& name) {
  std::size_t const end = reply.find("\r\n\r\n");
  std::string const head = "\r\n" + reply.substr(0, end);
  std::size_t const at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  std::size_t const from = at + name.size() + 4;
  return head.substr(from, head.find("\r\n", from) - from);
}

inline std::string ReplyBody(std::string const& reply) {
  std::size_t const end = reply.find("\r\n\r\n");
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

// Adds the given request lines after the agent's own and keeps the reply's header block.
class RecordingHeaderHandler : public HeaderHandler {
 public:
  explicit RecordingHeaderHandler(std::string extraLines)
      : HeaderHandler(nullptr, UTF8Ref("Test Relay Client")), m_extra(std::move(extraLines)) {}
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override {
    HeaderHandler::ProcessRequestHeader(request);
    request += UTF8Ref(m_extra);
  }
  void ProcessResponseHeader(UStringRef<UTF8> const& block) override {
    HeaderHandler::ProcessResponseHeader(block);
    replyHeaders = std::string(AsStringView(block));
  }
  std::string replyHeaders;

 private:
  std::string m_extra;
};

struct Fetched {
  HttpRequestResult result = 0;
  std::int32_t status = 0;
  std::string body;
  std::string replyHeaders;
};

// A GET through the agent's request engine. With a trust root, the relay's certificate must
// chain to it (relay authentication required, as the agent runs against its relay).
inline Fetched Fetch(std::string const& url, std::string const& requestLines = "",
                     x509_st* trustedRoot = nullptr) {
  AuthenticationHandler auth;
  if (trustedRoot != nullptr) {
    ClientAuthenticationCredentials& credentials = auth.Credentials();
    credentials.trustedCertificates = AutoX509_STORE(X509_STORE_new());
    X509_STORE_add_cert(credentials.trustedCertificates.Get(), trustedRoot);
    credentials.authenticationRequired = true;
    credentials.useClientAuthentication = true;
  }
  RecordingHeaderHandler handler(requestLines);
  GetStopAdapter stop;
  TemporaryFileLocation const destination;
  Fetched fetched;
  fetched.result = commonHttpRequestWithProgress(HttpMethodGET, URL(UTF8Ref(url)), auth, FileLocation(),
                                                 destination.Location(), handler, &fetched.status,
                                                 TimeInterval::FromSeconds(10), nullptr, stop);
  fetched.body = ReadFileIntoRawString(destination.Location());
  fetched.replyHeaders = handler.replyHeaders;
  return fetched;
}

// Two sites, the second the action site with an operator, three versions of content, so that
// full-site and difference archives exist; one relay for the suite.
class RelaySuite : public ::testing::Test {
 protected:
  static test_relay::SiteSpec Enterprise() {
    test_relay::SiteSpec spec;
    spec.name = "Test Content";
    spec.relevance = "version of client >= \"1\"";
    spec.versions = {
        {1, {{"first.fxf", "one\r\n"}, {"gone.fxf", "gone later\r\n"}}},
        {2, {{"first.fxf", "one, changed\r\n"}, {"second file.txt", "two\r\n"}}},
        {3,
         {{"first.fxf", "one, changed again\r\n"},
          {"second file.txt", "two\r\n"},
          {"Third%.bin", std::string("\0\1\2\3", 4)}}},
    };
    return spec;
  }
  static test_relay::SiteSpec Action() {
    test_relay::SiteSpec spec;
    spec.name = "ActionSite";
    spec.kind = test_relay::SiteKind::Action;
    spec.operatorNumber = 12;
    spec.compressedList = true;
    spec.encryptionCertificate = true;
    spec.versions = {{5, {{"actions.fxf", "action text\r\n"}}}};
    return spec;
  }

  static void SetUpTestSuite() {
    s_relay = new test_relay::TestRelay;
    s_enterprise = &s_relay->AddSite(Enterprise());
    s_action = &s_relay->AddSite(Action());
  }
  static void TearDownTestSuite() {
    delete s_relay;
    s_relay = nullptr;
  }
  void SetUp() override {
    s_relay->ClearFaults();
    s_relay->ClearRequests();
  }

  static inline test_relay::TestRelay* s_relay = nullptr;
  static inline test_relay::PublishedSite const* s_enterprise = nullptr;
  static inline test_relay::PublishedSite const* s_action = nullptr;
};

}  // namespace relay_test
