#pragma once
// Threadable: a reference-counted thread object whose Main runs on a detached thread that holds
// one reference of its own, so the object lives until both its owners and its thread let go.
// An exception escaping Main is recorded in a flag and never propagated.
//
// ThreadKiller: the process-wide stop switch that long-lived threads watch. The control logic
// sets the event first and then the flag; nothing resets them.

#include <atomic>
#include <cstdint>

#include "Core/AccessLock.h"
#include "Core/Event.h"

class ThreadKiller {
 public:
  static std::atomic<bool> m_kill;
  static MacintoshPlatform::EventMaster m_Event;
};

class Threadable : public ThreadKiller {
 public:
  Threadable() = default;
  Threadable(Threadable const&) = delete;
  Threadable& operator=(Threadable const&) = delete;
  virtual ~Threadable();

  // The thread's work.
  virtual void Main() = 0;

  // Starts Main on a detached thread, once; later calls do nothing. When the thread cannot be
  // started, the object is marked finished with an unhandled exception; nothing is thrown.
  void Run();

  void ThreadFinished() { m_finished.store(true, std::memory_order_release); }
  void UnhandledException() { m_unhandledException.store(true, std::memory_order_release); }

  bool GetFinished() const { return m_finished.load(std::memory_order_acquire); }
  bool GetTimeoutAbort() const { return m_timeoutAbort.load(std::memory_order_acquire); }
  bool GetUnhandledException() const { return m_unhandledException.load(std::memory_order_acquire); }

  std::int32_t AddReference();
  // Never goes below 0.
  std::int32_t RemoveReference();

 protected:
  // For derived threads that give up on a time-out of their own.
  void SetTimeoutAbort() { m_timeoutAbort.store(true, std::memory_order_release); }

 private:
  std::int32_t m_referenceCount = 0;
  AccessLock m_referenceLock;
  // Written by the thread and polled by its owners: atomics, so an owner that sees the flag also
  // sees what the thread did before setting it.
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_unhandledException{false};
  std::atomic<bool> m_timeoutAbort{false};
};

// One counted reference to a Threadable (or to nothing); the last reference deletes the object.
class ThreadableRef {
 public:
  explicit ThreadableRef(Threadable* threadable = nullptr);
  ThreadableRef(ThreadableRef const& other);
  ThreadableRef& operator=(ThreadableRef const& other);
  ~ThreadableRef();

  void Main() { m_threadable->Main(); }
  void Run() { m_threadable->Run(); }
  void ThreadFinished() { m_threadable->ThreadFinished(); }
  void UnhandledException() { m_threadable->UnhandledException(); }
  Threadable* GetThreadable() const { return m_threadable; }
  Threadable* operator->() const { return m_threadable; }
  // A null reference counts as finished and as timed out.
  bool GetFinished() const { return m_threadable == nullptr || m_threadable->GetFinished(); }
  bool GetTimeoutAbort() const { return m_threadable == nullptr || m_threadable->GetTimeoutAbort(); }

 private:
  Threadable* m_threadable;
};
