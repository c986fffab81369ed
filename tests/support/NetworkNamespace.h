#pragma once
// Runs a test scenario in a forked child inside a network namespace of its own, after the
// shell commands that prepare its links (a veth pair, addresses). The child reports what went
// wrong as text through a pipe; the parent learns whether the system refused the namespace.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace test_support {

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
