#pragma once
// Joinable threads over POSIX threads. A Thread is a handle: copies share the thread's data (the
// work and its finished flag), and the thread holds a share of its own, so the data outlives
// every handle that is dropped while the thread still runs. Exactly one holder joins it (a
// JoinThread, a successful TryJoinThread or an AutoThread); a thread nobody will join is
// detached (ThreadGroup::AbandonThreads) so that its resources go when it ends.

#include <pthread.h>

#include <cstdint>

#include "Core/Callable.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/MutexGuarded.h"
#include "Core/SharingPtr.h"

namespace MacintoshPlatform {

// A POSIX thread call failed. The text names the error number's symbol and its description.
class ThreadError : public DebuggableException {
 public:
  explicit ThreadError(int error);
  int Error() const { return m_error; }
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;

 protected:
  // For a derived error, whose text names its own type: while this constructor runs, the
  // object's type is still this one.
  ThreadError(int error, char const* typeName);

 private:
  int m_error;
  char m_text[160];
};

// The error number's symbol and description, as in "EAGAIN: Resource temporarily unavailable".
// Safe on any thread; the text is cut to the given size.
void DescribeErrorNumber(int error, char* text, std::size_t size);

// Throws ThreadError with the number unless it is 0.
void ThrowThreadError(int error);

// The smallest stack a thread of the base library gets: deep parsing and evaluation run on
// these threads, and some platforms default to far less.
inline constexpr std::size_t kMinimumThreadStack = 0x80000;

// The stack size a fresh attribute object of this process starts with is raised to the minimum
// when it is smaller; sizes of at least the minimum stay.
constexpr std::size_t ThreadStackSize(std::size_t defaultSize, std::size_t minimum = kMinimumThreadStack) {
  return defaultSize < minimum ? minimum : defaultSize;
}

struct ThreadData {
  explicit ThreadData(Callable<void (*)()>& work) : callable(&work) {}

  // Not owned, unless keepAlive holds it: the owner keeps it alive until the thread has finished.
  Callable<void (*)()>* callable;
  SharingPtr<Callable<void (*)()>> keepAlive;
  MutexGuarded<bool> finished{false};
};

class Thread {
 public:
  // The empty handle.
  Thread() = default;
  Thread(pthread_t identity, SharingPtr<ThreadData> data) : m_identity(identity), m_data(std::move(data)) {}

  bool IsEmpty() const { return !m_data; }
  // Requires a handle that is not empty.
  bool IsFinished() const;
  pthread_t PThread() const { return m_identity; }

 private:
  pthread_t m_identity{};
  SharingPtr<ThreadData> m_data;
};

// Starts a joinable thread that runs the callable and then the thread-exit routines. The
// callable must not throw: nothing above the thread could receive the exception.
Thread CreateThread(Callable<void (*)()>& callable);
// The same, with the thread sharing ownership of the callable until it ends.
Thread CreateThread(SharingPtr<Callable<void (*)()>> const& callable);
// Waits for the thread; nothing for an empty handle.
void JoinThread(Thread const& thread);
// True for an empty handle, or when the thread has finished (it is joined then); false at once
// while it still runs.
bool TryJoinThread(Thread const& thread);
// Lets the thread's resources go when it ends, without anyone joining it.
void DetachThread(Thread const& thread);
pthread_t CurrentThreadIdentifier();

// Initialises the attribute object with at least the minimum stack and, when asked, detached.
// Answers 0 or the error number of the first call that failed, and then names that call; the
// attribute object is destroyed again on failure.
int PrepareThreadAttributes(pthread_attr_t& attributes, bool detached, std::size_t minimumStack,
                            char const** failedCall);

}  // namespace MacintoshPlatform

using MacintoshPlatform::Thread;
