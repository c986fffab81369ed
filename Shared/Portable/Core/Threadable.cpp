#include "Core/Threadable.h"

#include <utility>

#include "Core/Thread.h"
#include "Core/ThreadExit.h"

std::atomic<bool> ThreadKiller::m_kill{false};
MacintoshPlatform::EventMaster ThreadKiller::m_Event;

Threadable::~Threadable() = default;

namespace {

extern "C" void* WindowsThreadFunc(void* argument) {
  auto* const reference = static_cast<ThreadableRef*>(argument);
  try {
    reference->Main();
  } catch (...) {
    // Recorded only: the owner polls the flag, there is no one to rethrow to.
    reference->UnhandledException();
  }
  reference->ThreadFinished();
  // May delete the object, when its owners have let go already.
  delete reference;
  DoThreadExitRoutines();
  return nullptr;
}

}  // namespace

void Threadable::Run() {
  // Only one caller gets to start the thread.
  if (m_started.exchange(true)) return;
  pthread_attr_t attributes;
  char const* failedCall = nullptr;
  int result = MacintoshPlatform::PrepareThreadAttributes(
      attributes, true, MacintoshPlatform::kMinimumThreadStack, &failedCall);
  if (result == 0) {
    auto* const reference = new ThreadableRef(this);
    // The identity is not kept: once started, the thread may end and free this object at once.
    pthread_t identity{};
    result = ::pthread_create(&identity, &attributes, WindowsThreadFunc, reference);
    ::pthread_attr_destroy(&attributes);
    if (result != 0) delete reference;
  }
  if (result != 0) {
    m_unhandledException.store(true, std::memory_order_release);
    m_finished.store(true, std::memory_order_release);
  }
}

std::int32_t Threadable::AddReference() {
  AccessLocker locker(m_referenceLock);
  return ++m_referenceCount;
}

std::int32_t Threadable::RemoveReference() {
  AccessLocker locker(m_referenceLock);
  if (m_referenceCount > 0) --m_referenceCount;
  return m_referenceCount;
}

ThreadableRef::ThreadableRef(Threadable* threadable) : m_threadable(threadable) {
  if (m_threadable != nullptr) m_threadable->AddReference();
}

ThreadableRef::ThreadableRef(ThreadableRef const& other) : ThreadableRef(other.m_threadable) {}

ThreadableRef& ThreadableRef::operator=(ThreadableRef const& other) {
  ThreadableRef copy(other);
  std::swap(m_threadable, copy.m_threadable);
  return *this;
}

ThreadableRef::~ThreadableRef() {
  if (m_threadable == nullptr) return;
  try {
    if (m_threadable->RemoveReference() == 0) delete m_threadable;
  } catch (...) {
    // The object is kept: deleting what may still be referenced would be worse than a leak.
  }
}
