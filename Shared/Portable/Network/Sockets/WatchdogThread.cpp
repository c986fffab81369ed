#include "Network/Sockets/WatchdogThread.h"

#include <thread>

#include "Network/Sockets/HttpHandlerBase.h"

WatchdogThread::Limits WatchdogThread::LimitsFor(TimeInterval timeout) {
  auto const seconds =
      static_cast<std::uint32_t>(timeout.Microseconds() / TimeInterval::kMicrosecondsPerSecond);
  std::uint32_t const limit = (seconds * 1000u + kGraceMilliseconds) / kTickMilliseconds;
  return Limits{limit, limit + kGiveUpTicks};
}

void WatchdogThread::Main() {
  try {
    Watch();
  } catch (...) {
    // The watchdog reports nothing: the thread layer marks it finished all the same.
  }
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_watchEnded = true;
  }
  m_wake.notify_all();
}

void WatchdogThread::Watch() {
  TimeInterval const timeout = m_socket.Timeout();
  Limits const limits = LimitsFor(timeout);
  std::uint32_t count = 0;
  std::uint32_t lastActivity = 0;
  while (!m_stop.load(std::memory_order_acquire)) {
    Sleep(kTickMilliseconds);
    // A stop that woke the sleep ends the watch before it judges the socket once more.
    if (m_stop.load(std::memory_order_acquire)) break;
    // A socket shut down for good keeps its number until its owner closes it: it counts as
    // closed all the same.
    bool closed = m_socket.Descriptor() == -1 || m_socket.IsShutDownForGood();
    if (!closed) {
      if (timeout <= TimeInterval(0)) continue;
      std::uint32_t const activity = m_activity.load(std::memory_order_relaxed);
      if (activity != lastActivity) {
        lastActivity = activity;
        count = 0;
        continue;
      }
      if (++count != limits.limit) continue;
      m_timedOut.store(true, std::memory_order_release);
      m_socket.ShutdownSocket(static_cast<SocketUnified::SocketCloseBehavior>(kCloseBehavior), true);
    }
    if (++count >= limits.giveUp) {
      HttpHandlerBase::m_fatalCommunicationsError.store(true, std::memory_order_release);
      return;
    }
  }
}

void WatchdogThread::StopThread() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_stop.store(true, std::memory_order_release);
  }
  m_wake.notify_all();
  // Woken when the watch loop ends; the thread layer marks the thread finished right after, which
  // is only a moment's wait. A thread that could not be started is marked finished by Run, so the
  // wait ends at once; a watchdog whose Run was never called never finishes, and this would wait
  // for ever: stopping must follow Run.
  {
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (!m_watchEnded && !GetFinished()) m_wake.wait_for(lock, std::chrono::milliseconds(kStopPollMilliseconds));
  }
  while (!GetFinished()) std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void WatchdogThread::Sleep(std::uint32_t milliseconds) {
  // A stop cuts the tick short, so that an exchange does not wait a tick for its watchdog.
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                  [this] { return m_stop.load(std::memory_order_acquire); });
}
