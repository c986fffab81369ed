#pragma once
// Runs a test scenario in a forked child inside a network namespace of its own, after the
// shell commands that prepare its links (a veth pair, addresses). The child reports what went
// wrong as text through a pipe; the parent learns whether the system refused the namespace.

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include <signal.h>

namespace test_support {

// A child process that holds a network namespace of its own until it is killed, for links and
// commands run into it (nsenter -t PID -n); -1 when the system refuses one.
inline pid_t NamespaceHolder() {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t const parent = ::getpid();
  pid_t const holder = ::fork();
  if (holder == 0) {
    // The holder ends with the process that made it, also when that one exits early on a
    // failure: a holder left behind would keep the test's output open.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
    char const byte = ::unshare(CLONE_NEWNET) == 0 ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  char byte = 0;
  bool const ok = holder != -1 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  if (!ok && holder > 0) {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
  return ok ? holder : -1;
}

// Waits at most `boundMs` until the link reports that it carries traffic (both ends up); a
// datagram sent before that is lost on a busy machine. The namespace's own sysfs is not mounted
// in a test's namespace, so the state is asked of ip.
inline bool AwaitLinkUp(char const* name, int boundMs) {
  std::string const command = std::string("ip -o link show dev ") + name;
  for (int waited = 0; waited < boundMs; waited += 10) {
    FILE* const out = ::popen(command.c_str(), "r");
    std::string text;
    char room[512];
    while (out != nullptr && std::fgets(room, sizeof room, out) != nullptr) text += room;
    if (out != nullptr) ::pclose(out);
    if (text.find("LOWER_UP") != std::string::npos && text.find("state UP") != std::string::npos) return true;
    ::usleep(10000);
  }
  return false;
}

struct NamespaceRun {
  // The system gives no network namespace or no veth pair: the caller skips.
  bool refused = false;
  // The child's exit status (0 when it reported), or -1 when it did not exit.
  int status = -1;
  // The scenario's text: empty when nothing went wrong.
  std::string message;
};

inline NamespaceRun RunInNetworkNamespace(char const* setup, unsigned boundSeconds,
                                          std::function<std::string()> const& scenario) {
  constexpr int kRefused = 77;
  NamespaceRun run;
  int result[2];
  if (::pipe(result) != 0) return run;
  std::fflush(nullptr);
  pid_t const child = ::fork();
  if (child == -1) return run;
  if (child == 0) {
    ::alarm(boundSeconds);
    ::close(result[0]);
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(kRefused);
    if (std::system(setup) != 0) ::_exit(kRefused);
    std::string message;
    try {
      message = scenario();
    } catch (std::exception const& e) {
      message = std::string("threw: ") + e.what();
    }
    bool const written = ::write(result[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(result[1]);
  char buffer[4096];
  for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) run.message.append(buffer, got);
  ::close(result[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
  run.status = WEXITSTATUS(status);
  run.refused = run.status == kRefused;
  return run;
}

}  // namespace test_support
