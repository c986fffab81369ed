#pragma once
// AccessLock: a recursive lock (its holder may take it again and must release it as often),
// with its scope guard AccessLocker; and CriticalSectionPL, a lock whose holding is proven by a
// copyable token, so that operations which must run under the section can demand the proof
// in their signature.

#include <pthread.h>

#include "Core/ReferenceCounter.h"

class AccessLock {
 public:
  AccessLock();
  ~AccessLock();
  AccessLock(AccessLock const&) = delete;
  AccessLock& operator=(AccessLock const&) = delete;

  // The POSIX results; a recursive mutex that was made can only fail here through misuse.
  int Lock();
  // EBUSY when another thread holds the lock.
  int TryLock();
  int Unlock();

 private:
  pthread_mutex_t m_mutex;
};

class AccessLocker {
 public:
  explicit AccessLocker(AccessLock& lock) : m_lock(&lock) { m_lock->Lock(); }
  ~AccessLocker() { m_lock->Unlock(); }
  AccessLocker(AccessLocker const&) = delete;
  AccessLocker& operator=(AccessLocker const&) = delete;

 private:
  AccessLock* m_lock;
};

// Proof that the caller holds a CriticalSectionPL. Copies share the holding: the section stays
// locked until the last copy goes. Copies must stay on the thread that took the token.
class CriticalSectionTokenPL : public ReferenceCounterPL {
 public:
  explicit CriticalSectionTokenPL(AccessLock& lock);
  CriticalSectionTokenPL(CriticalSectionTokenPL const&) = default;
  CriticalSectionTokenPL& operator=(CriticalSectionTokenPL const&) = delete;
  ~CriticalSectionTokenPL() override;

 private:
  AccessLock* m_lock;
};

class CriticalSectionPL {
 public:
  // Locks the section; the last copy of the token unlocks it.
  CriticalSectionTokenPL GetToken() const { return CriticalSectionTokenPL(m_lock); }

 private:
  mutable AccessLock m_lock;
};
