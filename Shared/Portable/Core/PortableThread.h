#pragma once
// PortableThread: a plain function and argument run on a detached thread. In self-deleting mode
// the thread frees the object as soon as the function returns; in waiting mode it sets the
// completed flag and frees the object only once its creator has abandoned it, so the creator
// may poll the flag for as long as it holds the pointer. A started object is never freed by its
// creator.
//
// LaunchThread: fire and forget of a function and its argument on a self-deleting thread.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Core/Exceptions/Exceptions.h"

// No thread could be started for LaunchThread.
class ThreadPoolError : public DebuggableException {};

class PortableThread {
 public:
  using Function = void (*)(void*);

  // The stack every PortableThread gets at least.
  static std::uint32_t cMinStackSize;

  PortableThread(Function function, void* argument, bool selfDeleting);
  // Only for an object that was never started: a started one is freed by its own thread.
  ~PortableThread() = default;
  PortableThread(PortableThread const&) = delete;
  PortableThread& operator=(PortableThread const&) = delete;

  // Starts the thread on the first call; true when it was started, now or before. A failure
  // writes one line to standard error and answers false; later calls answer true and start
  // nothing.
  bool Start();

  // A self-deleting object, started at once; false (and the object freed) when it cannot start
  // or the function is null.
  static bool RunPortableThread(Function function, void* argument);
  // A waiting-mode object, started at once; null when it cannot start or the function is null.
  static PortableThread* CreatePortableThread(Function function, void* argument);
  // The same, not started: the caller calls Start(). Null for a null function.
  static PortableThread* CreatePortableThreadSuspended(Function function, void* argument);

  // The creator gives the object up; its thread frees it once the function has returned.
  void Abandon() { m_abandoned.store(true, std::memory_order_release); }
  void Complete() { m_completed.store(true, std::memory_order_release); }
  bool IsCompleted() const { return m_completed.load(std::memory_order_acquire); }
  bool IsAbandoned() const { return m_abandoned.load(std::memory_order_acquire); }

  // The thread entries of the two modes.
  static void WaitForCompletion(void* record);
  static void WaitForAbandon(void* record);

  // How long a waiting-mode thread sleeps between two looks at the abandoned flag.
  static constexpr std::uint32_t kAbandonPollMilliseconds = 100;

 private:
  // Written by the creator and polled by the thread, and the other way round: atomics, so each
  // side sees the other's write and nothing the thread wrote before it.
  std::atomic<bool> m_abandoned{false};
  std::atomic<bool> m_completed{false};
  Function m_function;
  void* m_argument;
  bool m_startPending = true;
  bool m_selfDeleting;
  pthread_t m_thread{};
};

// Runs the function with its argument on a thread of its own; an exception it throws is
// swallowed. Throws ThreadPoolError when no thread can be started.
void LaunchThread(void (*function)(void*), void* argument);
