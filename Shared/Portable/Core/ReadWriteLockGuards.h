#pragma once
// Scope guards for the two sides of a POSIX reader-writer lock. Taking the lock reports a
// failure as PthreadError; releasing it in the destructor never throws, so an error there is
// dropped (the lock is then no longer usable anyway, and a destructor must not fail).

#include <pthread.h>

#include "Core/Thread.h"

// A lock call of the reader-writer lock failed; the text names the error number in words:
// "PthreadError (EDEADLK: Resource deadlock avoided)".
class PthreadError : public MacintoshPlatform::ThreadError {
 public:
  explicit PthreadError(int error);
};

// Returns for 0; any other result of a POSIX thread call throws PthreadError with it.
void ThrowPthreadError(int result);

class ReadLockAquisition {
 public:
  // Throws PthreadError when the read lock cannot be taken.
  explicit ReadLockAquisition(pthread_rwlock_t& lock);
  ~ReadLockAquisition();
  ReadLockAquisition(ReadLockAquisition const&) = delete;
  ReadLockAquisition& operator=(ReadLockAquisition const&) = delete;

 private:
  pthread_rwlock_t& m_lock;
};

class WriteLockAquisition {
 public:
  // Throws PthreadError when the write lock cannot be taken.
  explicit WriteLockAquisition(pthread_rwlock_t& lock);
  ~WriteLockAquisition();
  WriteLockAquisition(WriteLockAquisition const&) = delete;
  WriteLockAquisition& operator=(WriteLockAquisition const&) = delete;

 private:
  pthread_rwlock_t& m_lock;
};
