#pragma once
// MutexGuarded: a value with its own mutex. The value is reached only through the accessor that
// Acquire returns, which holds the mutex for as long as it lives; there is no other way in, so
// no code path can touch the value unlocked by forgetting a lock.
//
// The mutex is a counted owner lock: a thread that already holds an accessor may acquire
// another one without deadlocking.

#include <utility>

#include "Core/Mutex.h"

template <typename V>
class MutexAccessor {
 public:
  MutexAccessor(V* value, MacintoshPlatform::Mutex& held) noexcept : m_value(value), m_mutex(&held) {}
  MutexAccessor(MutexAccessor&& other) noexcept
      : m_value(other.m_value), m_mutex(std::exchange(other.m_mutex, nullptr)) {}
  MutexAccessor(MutexAccessor const&) = delete;
  MutexAccessor& operator=(MutexAccessor const&) = delete;
  MutexAccessor& operator=(MutexAccessor&&) = delete;
  // A failure to release leaves the lock state unknown; it ends the process.
  ~MutexAccessor() { MacintoshPlatform::ReleaseMutex(m_mutex); }

  V* Get() const noexcept { return m_value; }
  V& operator*() const noexcept { return *m_value; }
  V* operator->() const noexcept { return m_value; }

 private:
  V* m_value;
  MacintoshPlatform::Mutex* m_mutex;
};

template <typename T>
class MutexGuarded {
 public:
  using Accessor = MutexAccessor<T>;
  using ConstAccessor = MutexAccessor<T const>;

  // Throws MacintoshPlatform::MutexError when the mutex cannot be made.
  template <typename... A>
  explicit MutexGuarded(A&&... arguments) : m_value(std::forward<A>(arguments)...) {}
  MutexGuarded(MutexGuarded const&) = delete;
  MutexGuarded& operator=(MutexGuarded const&) = delete;

  // Waits for the mutex; the accessor holds it until it is destroyed.
  Accessor Acquire() { return Accessor(&m_value, MacintoshPlatform::WaitForMutex(m_mutex)); }
  ConstAccessor Acquire() const { return ConstAccessor(&m_value, MacintoshPlatform::WaitForMutex(m_mutex)); }

 private:
  // Declared after the value, so that the mutex goes first and the value last.
  T m_value;
  mutable MacintoshPlatform::Mutex m_mutex;
};
