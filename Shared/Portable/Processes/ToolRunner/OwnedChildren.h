#pragma once
// Children whose end their starter waits for itself, and the reaping of every other finished
// child. A program that reaps its children from a SIGCHLD handler must not take a tool's end
// from the runner: the runner would lose the tool's exit status, and could send its SIGTERM to
// a process that has taken over the reused process id. `ReapUnownedChildren` leaves owned
// children to their starters; a stray that finishes while an owned child is unreaped, or while
// a child is being started, is reaped as soon as that is settled.

#include <sys/types.h>

namespace owned_children {

// Counts one child start in progress, from before the fork until the child is owned.
class Starting {
 public:
  Starting();
  ~Starting();
  Starting(Starting const&) = delete;
  Starting& operator=(Starting const&) = delete;
};

// Marks the child as waited for by its starter; false when too many children are owned at once.
// Call while a `Starting` is alive.
bool Own(pid_t child);
// After the starter has reaped the child (or given it up).
void Release(pid_t child);
bool IsOwned(pid_t child);

// For a SIGCHLD handler: reaps, without waiting, every finished child that is not owned.
// Async-signal-safe; keeps errno.
void ReapUnownedChildren();

}  // namespace owned_children
