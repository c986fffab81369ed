#include "Core/ThreadLocal.h"

#include <cerrno>
#include <mutex>

#include "Core/ExtensibleArray.h"
#include "Core/ThreadExit.h"

namespace MacintoshPlatform {

ThreadLocalKey::ThreadLocalKey() {
  switch (pthread_key_create(&m_key, nullptr)) {
    case 0:
      return;
    case ENOMEM:
      throw InsufficientMemoryToCreateThreadLocalKey();
    case EAGAIN:
      throw TooManyThreadLocalKeys();
    default:
      throw UnknownThreadLocalError();
  }
}

ThreadLocalKey::~ThreadLocalKey() { pthread_key_delete(m_key); }

void SetThreadLocalValue(ThreadLocalKey const& key, void* value) {
  switch (pthread_setspecific(key.m_key, value)) {
    case 0:
      return;
    case ENOMEM:
      throw InsufficientMemoryToCreateThreadLocalKey();
    case EINVAL:
      throw InvalidThreadLocalKey();
    default:
      throw UnknownThreadLocalError();
  }
}

void* GetThreadLocalValue(ThreadLocalKey const& key) { return pthread_getspecific(key.m_key); }

}  // namespace MacintoshPlatform

namespace {

struct ThreadLocalDisposerList {
  ThreadLocalDisposerList() { AtThreadExit(DisposeThreadLocals); }

  // Recursive, because a value deleted by a disposer may make a pointer of its own on the same
  // thread (a function-local static on first use) while the walk holds the lock.
  std::recursive_mutex lock;
  // A forgotten disposer leaves a null slot: elements never move, so a walk by index stays valid.
  ExtensibleArray<Callable<void (*)()>*, 5u> disposers;
};

ThreadLocalDisposerList& ThreadLocalDisposers() {
  static ThreadLocalDisposerList list;
  return list;
}

// So that the list exists, and DisposeThreadLocals is a thread-exit routine, before any thread
// is started.
[[maybe_unused]] ThreadLocalDisposerList& g_disposersAtStartUp = ThreadLocalDisposers();

}  // namespace

void CallThreadLocalDisposerAtThreadExit(Callable<void (*)()>* disposer) {
  ThreadLocalDisposerList& list = ThreadLocalDisposers();
  std::lock_guard<std::recursive_mutex> guard(list.lock);
  list.disposers.Add(disposer);
}

void ForgetThreadLocalDisposer(Callable<void (*)()>* disposer) {
  ThreadLocalDisposerList& list = ThreadLocalDisposers();
  std::lock_guard<std::recursive_mutex> guard(list.lock);
  for (std::uint32_t i = 0; i < list.disposers.Count(); ++i)
    if (list.disposers[i] == disposer) list.disposers[i] = nullptr;
}

void DisposeThreadLocals() {
  ThreadLocalDisposerList& list = ThreadLocalDisposers();
  // The lock is held while the disposers run, so that no pointer is destroyed under a walk.
  std::lock_guard<std::recursive_mutex> guard(list.lock);
  for (std::uint32_t i = 0; i < list.disposers.Count(); ++i)
    if (Callable<void (*)()>* disposer = list.disposers[i]) (*disposer)();
}
