#include "Core/Mutex.h"

namespace MacintoshPlatform {
namespace {

void ThrowOnMutexError(int result) {
  if (result != 0) throw MutexError(result);
}

// Unlocks the internal mutex on every path out of an operation.
class InternalLock {
 public:
  explicit InternalLock(pthread_mutex_t& mutex) : m_mutex(mutex) { ThrowOnMutexError(pthread_mutex_lock(&m_mutex)); }
  ~InternalLock() { pthread_mutex_unlock(&m_mutex); }
  InternalLock(InternalLock const&) = delete;
  InternalLock& operator=(InternalLock const&) = delete;

 private:
  pthread_mutex_t& m_mutex;
};

}  // namespace

Mutex::Mutex() {
  ThrowOnMutexError(pthread_mutex_init(&m_internal, nullptr));
  pthread_condattr_t attributes;
  int result = pthread_condattr_init(&attributes);
  if (result == 0) {
    result = pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
  }
  if (result != 0) {
    pthread_mutex_destroy(&m_internal);
    throw MutexError(result);
  }
}

Mutex::~Mutex() {
  pthread_cond_destroy(&m_condition);
  pthread_mutex_destroy(&m_internal);
}

bool Mutex::Available() const { return m_count == 0 || pthread_equal(m_owner, pthread_self()) != 0; }

void Mutex::Acquire() {
  m_owner = pthread_self();
  ++m_count;
}

bool Mutex::Release() { return --m_count == 0; }

Mutex& WaitForMutex(Mutex& mutex) {
  InternalLock lock(mutex.m_internal);
  while (!mutex.Available()) ThrowOnMutexError(pthread_cond_wait(&mutex.m_condition, &mutex.m_internal));
  mutex.Acquire();
  return mutex;
}

Mutex* TryMutex(Mutex& mutex) {
  InternalLock lock(mutex.m_internal);
  if (!mutex.Available()) return nullptr;
  mutex.Acquire();
  return &mutex;
}

void ReleaseMutex(Mutex* mutex) {
  if (mutex == nullptr) return;
  InternalLock lock(mutex->m_internal);
  if (mutex->Release()) ThrowOnMutexError(pthread_cond_signal(&mutex->m_condition));
}

}  // namespace MacintoshPlatform
