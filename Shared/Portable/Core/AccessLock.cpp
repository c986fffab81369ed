#include "Core/AccessLock.h"

AccessLock::AccessLock() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

AccessLock::~AccessLock() { pthread_mutex_destroy(&m_mutex); }

int AccessLock::Lock() { return pthread_mutex_lock(&m_mutex); }

int AccessLock::TryLock() { return pthread_mutex_trylock(&m_mutex); }

int AccessLock::Unlock() { return pthread_mutex_unlock(&m_mutex); }

CriticalSectionTokenPL::CriticalSectionTokenPL(AccessLock& lock) : m_lock(&lock) { m_lock->Lock(); }

CriticalSectionTokenPL::~CriticalSectionTokenPL() {
  if (IsLastHolder()) m_lock->Unlock();
}
