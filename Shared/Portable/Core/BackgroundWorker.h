#pragma once
// BackgroundWorker: the base of a manager whose periodic work runs on a thread of its own. The
// thread ticks every 100 ms and calls DoWork whenever the countdown that DoWork answered has run
// out; the owner pauses, resumes and shuts the worker down, waiting in whole seconds for the
// worker to acknowledge. Requests are served at tick boundaries; a request cuts the worker's
// tick short, so that a stop, which shuts every worker down in turn, waits for none of them a
// whole tick.
//
// Every flag is shared between the owner and the worker thread, so every flag is an atomic. An
// acknowledgement is cleared when a new request of its kind is made: otherwise the answer to an
// earlier pause or resume would answer a later one before the worker has served it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Core/Exceptions/Exceptions.h"

// Thrown inside DoWork to end the current pass early.
class InterruptWorkException : public DebuggableException {};

class BackgroundWorker {
 public:
  static constexpr std::uint32_t kTickMilliseconds = 100;
  static constexpr std::uint32_t kAcknowledgementStepMilliseconds = 1000;
  static constexpr std::uint32_t kAcknowledgementSliceMilliseconds = 10;

  explicit BackgroundWorker(bool startPaused);
  BackgroundWorker(BackgroundWorker const&) = delete;
  BackgroundWorker& operator=(BackgroundWorker const&) = delete;
  // The thread must have ended before the worker goes (Shutdown answered true).
  virtual ~BackgroundWorker();

  // Requests the end of the thread and waits up to the given seconds; whether it has ended.
  virtual bool Shutdown(unsigned int seconds);
  // Requests a pause and waits up to the given seconds; whether the pause was acknowledged.
  virtual bool Pause(unsigned int seconds);
  // Requests the end of a pause and waits up to the given seconds; whether it was acknowledged.
  bool Resume(unsigned int seconds);

  // Starts the worker thread. Throws ThreadPoolError when no thread can be started.
  void Launch();

  // Throws InterruptWorkException while a shutdown or a pause is requested; long passes call it
  // between their steps.
  void ThrowIfShutdownRequested() const;

  // Whether a shutdown, or a pause, has been requested; a pass that was cut short tells the two
  // apart with them.
  bool ShutdownRequested() const { return m_shutdownRequested.load(std::memory_order_acquire); }
  bool PauseRequested() const { return m_pauseRequested.load(std::memory_order_acquire); }
  bool IsPaused() const { return m_paused.load(std::memory_order_acquire); }
  bool HasEnded() const { return m_ended.load(std::memory_order_acquire); }

  // The thread's body; the argument is the worker.
  static void ThreadRoutine(void* worker);

 protected:
  // One pass of the work; answers the milliseconds until the next pass.
  virtual std::uint32_t DoWork() = 0;
  // Called on the owner's thread right after the request is recorded, to cut a running pass short.
  virtual void NotifyShutdownRequested();
  virtual void NotifyPauseRequested();
  // Called on the worker thread; while the flag is true DoWork is not called.
  virtual void SetPausedFlag(bool paused);
  // Every wait of the worker and of its owner goes through here, so that a test can count
  // ticks instead of waiting for them. On the worker's thread the wait ends early once a
  // request is pending.
  virtual void Sleep(std::uint32_t milliseconds);

 private:
  void RunLoop();
  bool WaitFor(std::atomic<bool> const& acknowledgement, unsigned int seconds);
  bool RequestPending() const;
  // Wakes the worker's tick after a request was recorded.
  void WakeWorker();

  std::atomic<bool> m_shutdownRequested{false};
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_pauseRequested{false};
  std::atomic<bool> m_pauseAcknowledged{false};
  std::atomic<bool> m_resumeRequested{false};
  std::atomic<bool> m_resumeAcknowledged{false};
  bool const m_startPaused;
  std::atomic<bool> m_paused;
  std::atomic<std::thread::id> m_workerThread{};
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
};

// Pauses the worker for as long as it lives, waiting up to the given seconds each way.
class PauseBackgroundWorker {
 public:
  PauseBackgroundWorker(BackgroundWorker& worker, unsigned int seconds);
  ~PauseBackgroundWorker();
  PauseBackgroundWorker(PauseBackgroundWorker const&) = delete;
  PauseBackgroundWorker& operator=(PauseBackgroundWorker const&) = delete;

 private:
  BackgroundWorker& m_worker;
  unsigned int m_seconds;
};

// The number of 100 ms ticks from one pass to the next after a pass that answered the given
// milliseconds: at least one, and one more for every started 100 ms.
constexpr std::uint32_t TicksUntilNextPass(std::uint32_t milliseconds) {
  std::uint32_t const ticks = milliseconds / BackgroundWorker::kTickMilliseconds +
                              (milliseconds % BackgroundWorker::kTickMilliseconds != 0 ? 1 : 0);
  return ticks == 0 ? 1 : ticks;
}
