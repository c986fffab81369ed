#include "Processes/ToolRunner/OwnedChildren.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>

namespace owned_children {
namespace {

constexpr int kSlots = 128;
std::atomic<pid_t> g_owned[kSlots];
std::atomic<int> g_starting{0};
// A reaping pass stopped at a child it may not take yet; it runs again once that is settled.
std::atomic<bool> g_deferred{false};

void RunDeferredReaping() {
  if (g_deferred.exchange(false)) raise(SIGCHLD);
}

}  // namespace

Starting::Starting() { g_starting.fetch_add(1); }

Starting::~Starting() {
  g_starting.fetch_sub(1);
  RunDeferredReaping();
}

bool Own(pid_t child) {
  for (std::atomic<pid_t>& slot : g_owned) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, child)) return true;
  }
  return false;
}

void Release(pid_t child) {
  for (std::atomic<pid_t>& slot : g_owned) {
    pid_t expected = child;
    if (slot.compare_exchange_strong(expected, 0)) break;
  }
  RunDeferredReaping();
}

bool IsOwned(pid_t child) {
  for (std::atomic<pid_t> const& slot : g_owned)
    if (slot.load() == child) return true;
  return false;
}

void ReapUnownedChildren() {
  int const saved = errno;
  for (;;) {
    siginfo_t info{};
    // Looks at a finished child without reaping it.
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) break;
    // A child seen finished was forked before this look: either its start is still counted or
    // it is already owned.
    if (g_starting.load() > 0 || IsOwned(info.si_pid)) {
      g_deferred.store(true);
      break;
    }
    waitpid(info.si_pid, nullptr, WNOHANG);
  }
  errno = saved;
}

}  // namespace owned_children
