#pragma once
// The UI's repeating main-thread timer. An AppTimer is a signal: every expiry calls its slots in
// connection order. Expiries come from the main loop's timeout sources; a process-wide map from
// source id to timer routes each one back, so a source never holds a pointer to the timer and an
// expiry that arrives for a stopped timer finds nothing. Main thread only.
//
// An exception that escapes a slot never reaches the main loop: the timer keeps the latest one
// (CheckTimerExceptions raises it) and keeps running.

#include <cstdint>

#include <boost/signals2/signal.hpp>

#include "Core/Time.h"

namespace MacintoshPlatform {

// The main loop's side: repeating timeout sources of the default main context.
class AppTimer {
 public:
  AppTimer() = default;
  ~AppTimer() = default;
  AppTimer(AppTimer const&) = delete;
  AppTimer& operator=(AppTimer const&) = delete;

  // A repeating source of the interval in whole milliseconds (a negative one counts as 0); its id,
  // never 0.
  std::uint64_t Start(TimeInterval interval);
  // Removes the source of that id; 0 and an id already gone do nothing.
  void Stop(std::uint64_t id);
};

}  // namespace MacintoshPlatform

class AppTimer : public boost::signals2::signal<void()> {
 public:
  AppTimer() = default;
  virtual ~AppTimer();
  AppTimer(AppTimer const&) = delete;
  AppTimer& operator=(AppTimer const&) = delete;

  // Starts the repeating expiries. A timer already running is stopped first, so that no source
  // is left behind that the timer no longer knows.
  void Start(TimeInterval interval);
  void Stop();
  void ChangeInterval(TimeInterval interval);
  // Calls the slots now, keeping an exception that escapes them.
  void Fire();

  // 0 while stopped.
  std::uint64_t TimerID() const { return m_timerID; }

  static AppTimer* GetAppTimer(std::uint64_t id);
  // Raises the exception a slot left, once; returns when there is none.
  static void CheckTimerExceptions();

 private:
  std::uint64_t m_timerID = 0;
  MacintoshPlatform::AppTimer m_platform;
};

// Fires the timer registered under the id; nothing when none is.
void AppTimerFire(std::uint64_t id);
