#pragma once
// A running PeerAgent program inside a member of a NamespaceBridge segment, as a test drives
// it: command lines to its standard input, its answer lines read with a bound. The program is
// asked to quit when the object ends and killed when it does not within three seconds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/NamespaceBridge.h"

namespace test_support {

class PeerAgentProcess {
 public:
  PeerAgentProcess() = default;
  PeerAgentProcess(PeerAgentProcess const&) = delete;
  PeerAgentProcess& operator=(PeerAgentProcess const&) = delete;
  ~PeerAgentProcess() {
    if (m_pid > 0) {
      Send("quit");
      for (int waited = 0; waited < 300 && m_pid > 0; ++waited) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
          m_pid = -1;
        else
          ::usleep(10000);
      }
      Kill();
    }
    if (m_in != -1) ::close(m_in);
    if (m_out != -1) ::close(m_out);
  }

  // Starts the program in the member and waits for its "ready" line; false when it did not come
  // within the bound, with the program's last line in `Last()`.
  bool Start(NamespaceBridge const& segment, int member, std::vector<std::string> arguments) {
    // A program that died must not end the caller with SIGPIPE at the next command.
    ::signal(SIGPIPE, SIG_IGN);
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return false;
    m_pid = segment.Spawn(member, std::move(arguments), input[0], output[1]);
    ::close(input[0]);
    ::close(output[1]);
    m_in = input[1];
    m_out = output[0];
    return m_pid > 0 && !WaitLine("ready", 15000).empty();
  }

  void Send(std::string const& line) {
    std::string const text = line + "\n";
    if (m_in != -1) (void)!::write(m_in, text.data(), text.size());
  }

  // The first line from now on that begins with the prefix, waiting at most `boundMs`; empty
  // when none came. Lines before it are kept in `Lines()`.
  std::string WaitLine(std::string const& prefix, int boundMs) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
      for (std::size_t at; (at = m_pending.find('\n')) != std::string::npos;) {
        std::string const line = m_pending.substr(0, at);
        m_pending.erase(0, at + 1);
        m_lines.push_back(line);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      auto const left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || m_out == -1) return std::string();
      pollfd waiting{m_out, POLLIN, 0};
      if (::poll(&waiting, 1, int(left.count())) != 1) return std::string();
      char room[1024];
      ssize_t const got = ::read(m_out, room, sizeof room);
      if (got <= 0) return std::string();
      m_pending.append(room, std::size_t(got));
    }
  }

  void Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  pid_t Pid() const { return m_pid; }
  std::vector<std::string> const& Lines() const { return m_lines; }
  std::string Last() const { return m_lines.empty() ? std::string() : m_lines.back(); }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_pending;
  std::vector<std::string> m_lines;
};

}  // namespace test_support
