#include "Core/AutoThread.h"

#include <utility>

AutoThread& AutoThread::operator=(AutoThread&& other) {
  AutoThread previous(std::move(other));
  Swap(previous);
  // The thread owned before leaves with `previous`, which joins it.
  return *this;
}

AutoThread::~AutoThread() {
  try {
    MacintoshPlatform::JoinThread(m_thread);
  } catch (MacintoshPlatform::ThreadError const&) {
  }
}

AutoThread AutoThread::CreateThread(Callable<void (*)()>& callable) {
  return Seize(MacintoshPlatform::CreateThread(callable));
}

AutoThread AutoThread::Seize(Thread thread) {
  AutoThread owner;
  owner.m_thread = std::move(thread);
  return owner;
}

Thread AutoThread::Release() noexcept { return std::exchange(m_thread, Thread()); }

void AutoThread::Swap(AutoThread& other) noexcept { std::swap(m_thread, other.m_thread); }
