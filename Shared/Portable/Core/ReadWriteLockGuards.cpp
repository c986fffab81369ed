#include "Core/ReadWriteLockGuards.h"

#include <typeinfo>

#include "Core/TypeNames/ReadableTypeName.h"

PthreadError::PthreadError(int error)
    : MacintoshPlatform::ThreadError(error, ReadableTypeName(typeid(PthreadError))) {}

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
