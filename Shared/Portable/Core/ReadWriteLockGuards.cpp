#include "Core/ReadWriteLockGuards.h"

#include <cstdio>

PthreadError::PthreadError(int error) : m_error(error) {
  char cause[120];
  MacintoshPlatform::DescribeErrorNumber(error, cause, sizeof cause);
  std::snprintf(m_text, sizeof m_text, "%s (%s)", TypeName(), cause);
}

void ThrowPthreadError(int result) {
  if (result != 0) throw PthreadError(result);
}

ReadLockAquisition::ReadLockAquisition(pthread_rwlock_t& lock) : m_lock(lock) {
  ThrowPthreadError(::pthread_rwlock_rdlock(&m_lock));
}

ReadLockAquisition::~ReadLockAquisition() { (void)::pthread_rwlock_unlock(&m_lock); }

WriteLockAquisition::WriteLockAquisition(pthread_rwlock_t& lock) : m_lock(lock) {
  ThrowPthreadError(::pthread_rwlock_wrlock(&m_lock));
}

WriteLockAquisition::~WriteLockAquisition() { (void)::pthread_rwlock_unlock(&m_lock); }
