#pragma once
// What the main loop tells the IO manager thread about the action it is running: whether the
// agent is busy with one (and which) and whether taking actions is blocked for now. The main
// thread sets the running action under the lock; `blocked` is set and cleared by the service
// pass without it and read by the IO manager thread, so it is atomic.

#include <atomic>
#include <cstdint>

#include "Core/AccessLock.h"
#include "Core/MainThread.h"

class ClientBusyTracker {
 public:
  // Main thread only.
  void SetRunningAction(std::uint64_t id) {
    RequireMainThread();
    AccessLocker locker(lock);
    busy = true;
    runningAction = true;
    runningActionId = id;
  }
  void ClearRunningAction() {
    RequireMainThread();
    AccessLocker locker(lock);
    busy = false;
    runningAction = false;
    runningActionId = 0;
  }
  // The progress state the IO manager reports for the action: 2 while the agent is busy or
  // blocked and that action runs, 1 while it is busy or blocked otherwise, else 0.
  std::uint32_t ProgressState(std::uint64_t actionId) {
    AccessLocker locker(lock);
    if (!busy && !blocked.load()) return 0;
    return runningAction && runningActionId == actionId ? 2 : 1;
  }

  bool busy = false;
  bool runningAction = false;
  std::atomic<bool> blocked{false};
  std::uint64_t runningActionId = 0;
  AccessLock lock;
};
