#pragma once
// Runs a few file operations as another user ("nobody", user id 65534), the way a local user
// would plant links and folders for the agent that runs as root: a child process drops its
// privileges with setgid and setuid and runs the step. Only a test run as root can do that;
// `CanActAsOtherUser` says whether this one can. The child is ended after a bound.

#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zln_test {

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

inline bool CanActAsOtherUser() { return ::geteuid() == 0; }

// Runs `step` (returning true when it did what it should) as the other user; whether it did.
template <typename Step>
bool AsOtherUser(Step step) {
  pid_t const child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::alarm(10);
    gid_t const group = kOtherGroup;
    if (::setgroups(1, &group) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) std::_Exit(2);
    std::_Exit(step() ? 0 : 1);
  }
  // The child dies of its alarm at the latest; the wait ends with it.
  int status = 0;
  pid_t waited = -1;
  do waited = ::waitpid(child, &status, 0);
  while (waited < 0 && errno == EINTR);
  return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zln_test
