#include "Core/MainThread.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

namespace {
// Written once at start-up, but read by every thread: the identity is published through the
// flag, so a reader that sees the flag set also sees the identity.
std::atomic<bool> mainThreadInit{false};
pthread_t mainThreadId{};
}  // namespace

void RequireMainThread() {
  if (!mainThreadInit.load(std::memory_order_acquire)) {
    mainThreadId = ::pthread_self();
    mainThreadInit.store(true, std::memory_order_release);
  }
  if (!::pthread_equal(::pthread_self(), mainThreadId)) std::abort();
}

bool IsMainThread() {
  return mainThreadInit.load(std::memory_order_acquire) && ::pthread_equal(::pthread_self(), mainThreadId);
}
