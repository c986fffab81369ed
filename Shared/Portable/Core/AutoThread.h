#pragma once
// AutoThread: the sole owner of a joinable thread. Ownership moves as with a sole-owner pointer;
// losing a thread (destruction, or being overwritten) joins it. It must not be destroyed or
// overwritten on the thread it owns.

#include "Core/Thread.h"

class AutoThread {
 public:
  AutoThread() = default;
  AutoThread(AutoThread&& other) noexcept : m_thread(other.Release()) {}
  // Takes the other's thread and joins the one owned before.
  AutoThread& operator=(AutoThread&& other);
  // A failed join cannot be reported from here; the thread is left as it is.
  ~AutoThread();

  // Throws MacintoshPlatform::ThreadError when the thread cannot start.
  static AutoThread CreateThread(Callable<void (*)()>& callable);
  static AutoThread Seize(Thread thread);

  // Hands the thread over without joining it, leaving this owner empty.
  Thread Release() noexcept;
  void Swap(AutoThread& other) noexcept;
  Thread const& Get() const { return m_thread; }

 private:
  Thread m_thread;
};
