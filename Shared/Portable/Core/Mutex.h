#pragma once
// MacintoshPlatform::Mutex: a counted owner lock. The owning thread may take it again (each
// hold adds one to the count) and must release it as often. The internal POSIX mutex is held
// only inside the operations below, never while a holder works, so a holder may wait on other
// locks without risking a deadlock on this one's bookkeeping.

#include <pthread.h>

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"

namespace MacintoshPlatform {

// A POSIX call on a mutex or its condition variable failed; carries the error number (errno value).
class MutexError : public DebuggableException {
 public:
  explicit MutexError(int error) : m_error(error) {}
  int Error() const { return m_error; }

 private:
  int m_error;
};

class Mutex {
 public:
  // Throws MutexError when the internal mutex or the condition variable cannot be made.
  Mutex();
  ~Mutex();
  Mutex(Mutex const&) = delete;
  Mutex& operator=(Mutex const&) = delete;

 private:
  friend Mutex& WaitForMutex(Mutex& mutex);
  friend Mutex* TryMutex(Mutex& mutex);
  friend void ReleaseMutex(Mutex* mutex);

  // The three steps below assume the caller holds the internal mutex.
  // True when nobody holds the mutex or the calling thread does.
  bool Available() const;
  // Records the calling thread as owner and adds one hold.
  void Acquire();
  // Takes one hold away; true when the mutex became free.
  bool Release();

  pthread_mutex_t m_internal;
  pthread_cond_t m_condition;
  pthread_t m_owner{};
  std::int32_t m_count = 0;
};

// Waits until the mutex is free or held by the caller, then holds it once more.
Mutex& WaitForMutex(Mutex& mutex);
// Holds the mutex when that is possible at once; null otherwise.
Mutex* TryMutex(Mutex& mutex);
// Releases one hold; nothing for null. The owner is not compared with the caller.
void ReleaseMutex(Mutex* mutex);

}  // namespace MacintoshPlatform
