#pragma once
// One cached value of T per thread, dropped when the host clears the inspector caches (each
// thread's clearing drops that thread's value only) or when the thread ends. Each thread reads
// and fills only its own value, so no lock is needed. Instances are static objects: they
// register with the engine's cache list for their whole life.

#include <map>
#include <memory>

#include "Core/Time.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"

class ThreadLocalInspectorCacheBase {
 public:
  ThreadLocalInspectorCacheBase(ThreadLocalInspectorCacheBase const&) = delete;
  ThreadLocalInspectorCacheBase& operator=(ThreadLocalInspectorCacheBase const&) = delete;

  // The engine's clear callback; the instant is not used.
  static void OnClearCache(Instant const& limit, void* cache);

 protected:
  ThreadLocalInspectorCacheBase();
  virtual ~ThreadLocalInspectorCacheBase();

  // Drops the calling thread's value.
  virtual void ClearCache();

  // The calling thread's value of this cache, or null.
  std::shared_ptr<void> const* Find() const;
  void Store(std::shared_ptr<void> value);

 private:
  CacheRegistrationBlock m_block;
};

template <typename T>
class ThreadLocalInspectorCache : public ThreadLocalInspectorCacheBase {
 public:
  ThreadLocalInspectorCache() = default;

  // The calling thread's value, or null.
  T* Get() const {
    std::shared_ptr<void> const* const value = Find();
    return value ? static_cast<T*>(value->get()) : nullptr;
  }
  // Replaces the calling thread's value.
  T& Set(std::unique_ptr<T> value) {
    T& stored = *value;
    Store(std::shared_ptr<T>(std::move(value)));
    return stored;
  }
};
