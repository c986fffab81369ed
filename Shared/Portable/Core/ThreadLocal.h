#pragma once
// ThreadLocalPtr: a pointer of which every thread sees its own value, null at first. The value a
// thread leaves behind is disposed when the thread runs the thread-exit routines (every thread
// the base library starts does, last), and the destroying thread's value when the pointer is
// destroyed. The disposer policy decides what disposing means: DisposeByDeleting deletes the
// value, DoNotDispose only forgets it (for values owned elsewhere, such as a stack object).

#include <pthread.h>

#include "Core/Callable.h"
#include "Core/Exceptions/Exceptions.h"

namespace MacintoshPlatform {

class InsufficientMemoryToCreateThreadLocalKey : public DebuggableException {};
class TooManyThreadLocalKeys : public DebuggableException {};
class InvalidThreadLocalKey : public DebuggableException {};
class UnknownThreadLocalError : public DebuggableException {};

// One POSIX thread-specific data key, made without a destructor function: disposal goes
// through the thread-exit routines instead, in a defined order and with C++ deleters.
class ThreadLocalKey {
 public:
  // Throws InsufficientMemoryToCreateThreadLocalKey (ENOMEM), TooManyThreadLocalKeys (EAGAIN)
  // or UnknownThreadLocalError.
  ThreadLocalKey();
  ~ThreadLocalKey();
  ThreadLocalKey(ThreadLocalKey const&) = delete;
  ThreadLocalKey& operator=(ThreadLocalKey const&) = delete;

 private:
  friend void SetThreadLocalValue(ThreadLocalKey const& key, void* value);
  friend void* GetThreadLocalValue(ThreadLocalKey const& key);
  pthread_key_t m_key;
};

// Throws InsufficientMemoryToCreateThreadLocalKey (ENOMEM), InvalidThreadLocalKey (EINVAL) or
// UnknownThreadLocalError.
void SetThreadLocalValue(ThreadLocalKey const& key, void* value);
// Null when the calling thread has set nothing.
void* GetThreadLocalValue(ThreadLocalKey const& key);

}  // namespace MacintoshPlatform

// Registers a disposer run on every thread that runs the thread-exit routines, first registered
// first. The list is locked, so pointers may be made (a function-local static on first use)
// while other threads end.
void CallThreadLocalDisposerAtThreadExit(Callable<void (*)()>* disposer);
// Takes a disposer out of the list again; waits while another thread is running the disposers.
void ForgetThreadLocalDisposer(Callable<void (*)()>* disposer);
// Runs every registered disposer on the calling thread. Registered as a thread-exit routine.
void DisposeThreadLocals();

struct DisposeByDeleting {
  template <typename T>
  static void Dispose(T* value) {
    delete value;
  }
};

struct DoNotDispose {
  template <typename T>
  static void Dispose(T*) {}
};

template <typename T, typename Disposer>
class ThreadLocalPtr : public Callable<void (*)()> {
 public:
  ThreadLocalPtr() {
    // If registration fails, the key member is deleted again as the constructor unwinds.
    CallThreadLocalDisposerAtThreadExit(this);
  }
  // Disposes only the destroying thread's value: other threads' values are not reachable.
  ~ThreadLocalPtr() override {
    ForgetThreadLocalDisposer(this);
    reset(nullptr);
  }
  ThreadLocalPtr(ThreadLocalPtr const&) = delete;
  ThreadLocalPtr& operator=(ThreadLocalPtr const&) = delete;

  T* get() const { return static_cast<T*>(MacintoshPlatform::GetThreadLocalValue(m_key)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

  // Replaces the calling thread's value and disposes the old one; the current value again
  // changes nothing.
  void reset(T* value) {
    T* const old = get();
    if (old == value) return;
    MacintoshPlatform::SetThreadLocalValue(m_key, value);
    if (old != nullptr) Disposer::Dispose(old);
  }

  // The disposer run at thread exit.
  void operator()() override { reset(nullptr); }

 private:
  MacintoshPlatform::ThreadLocalKey m_key;
};
