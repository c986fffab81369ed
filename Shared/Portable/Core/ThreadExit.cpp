#include "Core/ThreadExit.h"

#include <mutex>

#include "Core/ExtensibleArray.h"

namespace {

struct ThreadExitRoutines {
  // Constant-initialised, so it can be taken from any static initialiser.
  std::mutex lock;
  ExtensibleArray<void (*)(), 5u> routines;
};

ThreadExitRoutines& Routines() {
  static ThreadExitRoutines routines;
  return routines;
}

// So that the list exists before any thread is started.
[[maybe_unused]] ThreadExitRoutines& g_routinesAtStartUp = Routines();

}  // namespace

void AtThreadExit(void (*routine)()) {
  ThreadExitRoutines& list = Routines();
  std::lock_guard<std::mutex> guard(list.lock);
  list.routines.Add(routine);
}

void DoThreadExitRoutines() {
  ThreadExitRoutines& list = Routines();
  // The lock is not held while a routine runs: a routine may take other locks (the disposer
  // list's) or register further routines. Elements never move and are never removed, so an
  // index stays valid between two lookups.
  for (std::uint32_t i = 0;; ++i) {
    void (*routine)() = nullptr;
    {
      std::lock_guard<std::mutex> guard(list.lock);
      if (i >= list.routines.Count()) return;
      routine = list.routines[i];
    }
    routine();
  }
}
