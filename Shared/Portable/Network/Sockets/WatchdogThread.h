#pragma once
// WatchdogThread: runs beside every request the HTTP client sends. The transfer code bumps the
// activity counter on every connect, send and receive; when the counter has not moved for the
// socket's time-out plus a 30 s grace period, the watchdog shuts the socket down for good, which
// makes the blocked transfer call fail. A socket that stays closed while its watchdog is not
// stopped for another 600 s means the request thread is stuck: the watchdog then raises the
// process-wide fatal communications flag and ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Core/Threadable.h"
#include "Core/Time.h"
#include "Network/Sockets/SocketUnified.h"

class WatchdogThread : public Threadable {
 public:
  static constexpr std::uint32_t kTickMilliseconds = 100;
  static constexpr std::uint32_t kGraceMilliseconds = 30'000;
  static constexpr std::uint32_t kGiveUpTicks = 6000;
  static constexpr std::uint32_t kStopPollMilliseconds = 50;
  static constexpr std::int32_t kCloseBehavior = -2300;

  // In ticks of 100 ms: the socket is shut down when the count of quiet ticks reaches the limit,
  // and the flag is raised when the count reaches give-up.
  struct Limits {
    std::uint32_t limit;
    std::uint32_t giveUp;
    friend bool operator==(Limits const&, Limits const&) = default;
  };
  // The time-out counts in whole seconds, truncated; the arithmetic wraps in 32 bits.
  static Limits LimitsFor(TimeInterval timeout);

  // The socket must outlive the watchdog's thread. The creator holds the watchdog through a
  // ThreadableRef and calls Run().
  explicit WatchdogThread(SocketUnified& socket) : m_socket(socket) {}

  // The watch loop. Any exception ends it quietly.
  void Main() override;
  // Asks the loop to end, waking it from its tick, and returns once the thread has finished.
  // Only after Run(): a thread that was never asked to start never finishes.
  void StopThread();

  void NoteActivity() { m_activity.fetch_add(1, std::memory_order_relaxed); }
  // Whether the watchdog shut the socket down; the transfer code then reports a time-out.
  bool TimedOut() const { return m_timedOut.load(std::memory_order_acquire); }

 protected:
  // Every tick's wait goes through here, so that a test can drive the ticks without waiting for
  // them; the default wait ends early when a stop is asked for.
  virtual void Sleep(std::uint32_t milliseconds);

 private:
  void Watch();

  SocketUnified& m_socket;
  // Bumped by the transfer thread, read by the watchdog thread.
  std::atomic<std::uint32_t> m_activity{0};
  std::atomic<bool> m_timedOut{false};
  std::atomic<bool> m_stop{false};
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  bool m_watchEnded = false;
};
