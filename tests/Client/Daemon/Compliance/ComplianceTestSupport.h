#pragma once
// What the compliance suites share: a system root with the agent's folder, version file and
// process entry; the probe program run as a child process with its output read under a bound;
// and a raw client that speaks frames to the API thread directly.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Client/Daemon/Compliance/Agent/ClientAPIThread.h"
#include "Client/Daemon/Compliance/Documents/ClientCompliance.h"
#include "Files/AgentInstallation.h"
#include "tests/TestRoot.h"

extern char** environ;

namespace compliance_test {

inline void WriteFile(std::string const& path, std::string const& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string VersionList(std::string const& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>" +
         version + "</string></dict></plist>\n";
}

// A system root of its own: the agent's folder (0755), an installed agent of the given version
// and, when running, a process named "ZLNAgent" in its process folder.
class ComplianceRoot {
 public:
  ComplianceRoot() {
    std::string patternPath = zln_test::TestRootPattern("zln-compliance-XXXXXX");
    char* const pattern = patternPath.data();
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    std::filesystem::create_directories(Folder());
    for (std::string path = Folder(); path.size() > m_root.size(); path = path.substr(0, path.rfind('/')))
      ::chmod(path.c_str(), 0755);
    ::chmod(m_root.c_str(), 0755);
    Install("8.2.377.0");
    SetRunning(true);
  }
  ~ComplianceRoot() { std::filesystem::remove_all(m_root); }
  ComplianceRoot(ComplianceRoot const&) = delete;
  ComplianceRoot& operator=(ComplianceRoot const&) = delete;

  std::string const& Root() const { return m_root; }
  std::string Folder() const { return m_root + kClientComplianceSocketFolder; }
  std::string Socket() const { return Folder() + "/" + kClientComplianceSocketName; }
  std::string VersionFile() const { return m_root + kAgentVersionFile; }

  void Install(std::string const& version) { WriteFile(VersionFile(), VersionList(version)); }
  void Uninstall() { std::filesystem::remove(VersionFile()); }
  void SetRunning(bool running) {
    if (running)
      WriteFile(m_root + "/proc/4242/comm", "ZLNAgent\n");
    else
      std::filesystem::remove_all(m_root + "/proc/4242");
  }

 private:
  std::string m_root;
};

// The probe with its arguments, its standard input a pipe the test may write a line to.
class Probe {
 public:
  Probe(std::string const& program, std::string const& root, std::vector<std::string> const& args) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"ZLN_ROOT=" + root};
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "ZLN_ROOT=", 9) != 0) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int const spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Probe() {
    if (m_in >= 0) ::close(m_in);
    ::close(m_out);
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  Probe(Probe const&) = delete;
  Probe& operator=(Probe const&) = delete;

  // The next line; "timeout" when none comes in time, "end" when the probe ended. While it waits
  // the callback runs every few milliseconds (the test's service loop).
  std::string Line(std::chrono::milliseconds limit = std::chrono::milliseconds(20000),
                   std::function<void()> const& meanwhile = {}) {
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::size_t const newline = m_buffer.find('\n');
      if (newline != std::string::npos) {
        std::string line = m_buffer.substr(0, newline);
        m_buffer.erase(0, newline + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() >= end) return "timeout";
      if (meanwhile) meanwhile();
      pollfd watched{m_out, POLLIN, 0};
      if (::poll(&watched, 1, 5) <= 0) continue;
      char chunk[4096];
      ssize_t const n = ::read(m_out, chunk, sizeof chunk);
      if (n <= 0) return "end";
      m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void Continue() {
    ssize_t const written = ::write(m_in, "\n", 1);
    (void)written;
  }
  // The exit code, waiting at most the limit (-1 on time-out).
  int Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    auto const end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_buffer;
};

// Frames to and from the API thread, for what the exported functions do not show.
class RawClient {
 public:
  explicit RawClient(std::string const& socket) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(m_fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot connect to " + socket);
  }
  ~RawClient() { Close(); }
  RawClient(RawClient const&) = delete;
  RawClient& operator=(RawClient const&) = delete;

  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  bool SendBytes(std::string const& bytes) { return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size()); }
  bool Send(ClientComplianceRequest const& request) { return SendBytes(ClientComplianceFrame(ClientComplianceRequestWrite(request))); }
  // The next answer; nothing when none comes in time or the connection ends.
  std::optional<ClientComplianceResponse> Receive(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::optional<std::string> document = ReceiveDocument(limit);
    if (!document) return std::nullopt;
    return ClientComplianceResponseRead(*document);
  }
  std::optional<std::string> ReceiveDocument(std::chrono::milliseconds limit) {
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (std::optional<std::string> document = m_reader.Next()) return document;
      auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watched{m_fd, POLLIN, 0};
      if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t const n = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        m_ended = true;
        return std::nullopt;
      }
      m_reader.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
  }
  // The agent ended the connection (seen by a receive).
  bool Ended(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    if (!m_ended) ReceiveDocument(limit);
    return m_ended;
  }

 private:
  int m_fd = -1;
  bool m_ended = false;
  ClientComplianceFrameReader m_reader{kMaximumComplianceResponseBytes};
};

// The API thread on the root's socket, running until the end of the test.
class RunningThread {
 public:
  explicit RunningThread(ComplianceRoot const& root, std::uint32_t polling = 200)
      : m_thread(new ClientAPIThread(polling, root.Socket())), m_ref(m_thread) {
    m_ref.Run();
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_thread->Listening() && !m_thread->GetFinished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~RunningThread() {
    m_thread->Stop();
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_thread->GetFinished() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  RunningThread(RunningThread const&) = delete;
  RunningThread& operator=(RunningThread const&) = delete;

  ClientAPIThread& operator*() const { return *m_thread; }
  ClientAPIThread* operator->() const { return m_thread; }
  ThreadableRef const& Ref() const { return m_ref; }

 private:
  ClientAPIThread* m_thread;
  ThreadableRef m_ref;
};

}  // namespace compliance_test
