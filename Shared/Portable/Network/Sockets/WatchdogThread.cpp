#include "Network/Sockets/WatchdogThread.h"

#include "Core/Interruption.h"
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
}

void WatchdogThread::Watch() {
  TimeInterval const timeout = m_socket.Timeout();
  Limits const limits = LimitsFor(timeout);
  std::uint32_t count = 0;
  std::uint32_t lastActivity = 0;
  while (!m_stop.load(std::memory_order_acquire)) {
    Sleep(kTickMilliseconds);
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
  m_stop.store(true, std::memory_order_release);
  while (!GetFinished()) Sleep(kStopPollMilliseconds);
}

void WatchdogThread::Sleep(std::uint32_t milliseconds) { MilliSecondSleep(milliseconds); }
