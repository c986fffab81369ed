/*
 * Starts, joins and detaches POSIX threads and turns their error numbers into exceptions. Both
 * CreateThread overloads put the work into a ThreadData and hand it to StartThread, which gives
 * the new thread its own heap-allocated share. ThreadFunction runs the work, then the exit
 * routines, and then sets the finished flag that TryJoinThread reads through IsFinished.
 */
#include "Core/Thread.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "Core/ThreadExit.h"

namespace MacintoshPlatform {

void DescribeErrorNumber(int error, char* text, std::size_t size) {
  char const* const name = ::strerrorname_np(error);
  char const* const description = ::strerrordesc_np(error);
  // Both lookups give null for a number the C library does not know; 9999 then reads "error number
  // 9999".
  if (name != nullptr && description != nullptr) {
    std::snprintf(text, size, "%s: %s", name, description);
  } else {
    std::snprintf(text, size, "error number %d", error);
  }
}

namespace {

// The thread's own share of its data: released only after the finished flag is set, so that
// handles dropped meanwhile cannot free what the thread still writes.
extern "C" void* ThreadFunction(void* argument) {
  SharingPtr<ThreadData>* const share = static_cast<SharingPtr<ThreadData>*>(argument);
  ThreadData& data = **share;
  (*data.callable)();
  // These run before the flag is set, so a holder that sees the thread finished knows that the
  // exit routines are done too.
  DoThreadExitRoutines();
  *data.finished.Acquire() = true;
  delete share;
  return nullptr;
}

}  // namespace

ThreadError::ThreadError(int error) : ThreadError(error, ReadableTypeName(typeid(ThreadError))) {}

ThreadError::ThreadError(int error, char const* typeName) : m_error(error) {
  char cause[120];
  DescribeErrorNumber(error, cause, sizeof cause);
  std::snprintf(m_text, sizeof m_text, "%s (%s)", typeName, cause);
}

char const* ThreadError::what() const noexcept { return m_text; }

UStringRef<UTF8> ThreadError::uwhat() const { return UTF8Ref(m_text); }

void ThrowThreadError(int error) {
  if (error != 0) throw ThreadError(error);
}

bool Thread::IsFinished() const { return *m_data->finished.Acquire(); }

int PrepareThreadAttributes(pthread_attr_t& attributes, bool detached, std::size_t minimumStack,
                            char const** failedCall) {
  int result = ::pthread_attr_init(&attributes);
  if (result != 0) {
    *failedCall = "pthread_attr_init";
    return result;
  }
  if (detached) {
    result = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (result != 0) *failedCall = "pthread_attr_setdetachstate";
  }
  std::size_t stack = 0;
  if (result == 0) {
    result = ::pthread_attr_getstacksize(&attributes, &stack);
    if (result != 0) *failedCall = "pthread_attr_getstacksize";
  }
  // Set only when the size would change: a default of 0x20000 is raised to a minimum of 0x80000,
  // while 0x800000 stays.
  if (result == 0 && ThreadStackSize(stack, minimumStack) != stack) {
    result = ::pthread_attr_setstacksize(&attributes, ThreadStackSize(stack, minimumStack));
    if (result != 0) *failedCall = "pthread_attr_setstacksize";
  }
  // A failed init has already returned above, so the object is initialised here.
  if (result != 0) ::pthread_attr_destroy(&attributes);
  return result;
}

namespace {

Thread StartThread(SharingPtr<ThreadData> const& data) {
  pthread_attr_t attributes;
  char const* failedCall = nullptr;
  ThrowThreadError(PrepareThreadAttributes(attributes, false, kMinimumThreadStack, &failedCall));
  auto* const share = new SharingPtr<ThreadData>(data);
  pthread_t identity{};
  int const result = ::pthread_create(&identity, &attributes, ThreadFunction, share);
  ::pthread_attr_destroy(&attributes);
  if (result != 0) {
    // ThreadFunction deletes the share, but it never runs when creation fails.
    delete share;
    throw ThreadError(result);
  }
  return Thread(identity, data);
}

}  // namespace

Thread CreateThread(Callable<void (*)()>& callable) {
  return StartThread(SharingPtr<ThreadData>(new ThreadData(callable)));
}

Thread CreateThread(SharingPtr<Callable<void (*)()>> const& callable) {
  SharingPtr<ThreadData> data(new ThreadData(*callable));
  // Set before the start, so the callable lives as long as the data even if the caller drops its
  // pointer at once.
  data->keepAlive = callable;
  return StartThread(data);
}

void JoinThread(Thread const& thread) {
  if (thread.IsEmpty()) return;
  // The handle is not emptied by this, so it must not be joined or detached again.
  ThrowThreadError(::pthread_join(thread.PThread(), nullptr));
}

bool TryJoinThread(Thread const& thread) {
  if (thread.IsEmpty()) return true;
  // With the flag set, the join below waits only for the thread's last steps, not for its work.
  if (!thread.IsFinished()) return false;
  ThrowThreadError(::pthread_join(thread.PThread(), nullptr));
  return true;
}

void DetachThread(Thread const& thread) {
  if (thread.IsEmpty()) return;
  ThrowThreadError(::pthread_detach(thread.PThread()));
}

pthread_t CurrentThreadIdentifier() { return ::pthread_self(); }

}  // namespace MacintoshPlatform
