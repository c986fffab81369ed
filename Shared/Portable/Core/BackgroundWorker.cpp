#include "Core/BackgroundWorker.h"

#include <chrono>

#include "Core/Interruption.h"
#include "Core/PortableThread.h"
#include "Crypto/Base/ThreadCryptoState.h"

BackgroundWorker::BackgroundWorker(bool startPaused) : m_startPaused(startPaused), m_paused(startPaused) {}

BackgroundWorker::~BackgroundWorker() = default;

void BackgroundWorker::Launch() { LaunchThread(&BackgroundWorker::ThreadRoutine, this); }

void BackgroundWorker::ThreadRoutine(void* worker) { static_cast<BackgroundWorker*>(worker)->RunLoop(); }

void BackgroundWorker::RunLoop() {
  // Any exception other than InterruptWorkException leaves here without setting ended: the
  // owner's Shutdown then waits its full time and answers false.
  m_workerThread.store(std::this_thread::get_id(), std::memory_order_release);
  SetPausedFlag(m_startPaused);
  std::uint32_t countdown = 0;
  while (!m_shutdownRequested.load(std::memory_order_acquire)) {
    // A pause that arrives together with a resume is served first; the resume waits a tick.
    // The request is taken before it is served, so one made meanwhile is served next tick.
    if (m_pauseRequested.exchange(false, std::memory_order_acq_rel)) {
      SetPausedFlag(true);
      m_pauseAcknowledged.store(true, std::memory_order_release);
    } else if (m_resumeRequested.exchange(false, std::memory_order_acq_rel)) {
      SetPausedFlag(false);
      m_resumeAcknowledged.store(true, std::memory_order_release);
    }
    if (countdown == 0 && !IsPaused()) {
      try {
        countdown = DoWork();
      } catch (InterruptWorkException const&) {
        countdown = 0;
      }
    }
    countdown = countdown >= kTickMilliseconds ? countdown - kTickMilliseconds : 0;
    Sleep(kTickMilliseconds);
  }
  // Ended is the thread's last touch of the worker: an owner that sees it may destroy the worker,
  // or end the process before this thread ends, so what OpenSSL holds for the thread goes first.
  ReleaseThreadCryptoState();
  m_shutdownRequested.store(false, std::memory_order_release);
  m_ended.store(true, std::memory_order_release);
}

bool BackgroundWorker::WaitFor(std::atomic<bool> const& acknowledgement, unsigned int seconds) {
  // At most the seconds, looking at the acknowledgement every slice: a worker that answers at
  // once is not waited for a whole second (a stop waits for every worker in turn).
  std::uint64_t const slices =
      std::uint64_t{seconds} * (kAcknowledgementStepMilliseconds / kAcknowledgementSliceMilliseconds);
  for (std::uint64_t slice = 0; slice < slices && !acknowledgement.load(std::memory_order_acquire); ++slice) {
    Sleep(kAcknowledgementSliceMilliseconds);
  }
  return acknowledgement.load(std::memory_order_acquire);
}

bool BackgroundWorker::Shutdown(unsigned int seconds) {
  m_shutdownRequested.store(true, std::memory_order_release);
  NotifyShutdownRequested();
  WakeWorker();
  return WaitFor(m_ended, seconds);
}

bool BackgroundWorker::Pause(unsigned int seconds) {
  m_pauseAcknowledged.store(false, std::memory_order_release);
  m_pauseRequested.store(true, std::memory_order_release);
  NotifyPauseRequested();
  WakeWorker();
  return WaitFor(m_pauseAcknowledged, seconds);
}

bool BackgroundWorker::Resume(unsigned int seconds) {
  m_resumeAcknowledged.store(false, std::memory_order_release);
  m_resumeRequested.store(true, std::memory_order_release);
  WakeWorker();
  return WaitFor(m_resumeAcknowledged, seconds);
}

bool BackgroundWorker::RequestPending() const {
  return m_shutdownRequested.load(std::memory_order_acquire) || m_pauseRequested.load(std::memory_order_acquire) ||
         m_resumeRequested.load(std::memory_order_acquire);
}

void BackgroundWorker::WakeWorker() {
  // Taken between the request's store and the notice, so that a worker about to wait either
  // sees the request or is already waiting when the notice comes.
  { std::lock_guard<std::mutex> const lock(m_wakeMutex); }
  m_wake.notify_all();
}

void BackgroundWorker::ThrowIfShutdownRequested() const {
  if (m_shutdownRequested.load(std::memory_order_acquire) ||
      m_pauseRequested.load(std::memory_order_acquire)) {
    throw InterruptWorkException();
  }
}

void BackgroundWorker::NotifyShutdownRequested() {}

void BackgroundWorker::NotifyPauseRequested() {}

void BackgroundWorker::SetPausedFlag(bool paused) { m_paused.store(paused, std::memory_order_release); }

void BackgroundWorker::Sleep(std::uint32_t milliseconds) {
  if (m_workerThread.load(std::memory_order_acquire) != std::this_thread::get_id()) {
    MilliSecondSleep(milliseconds);
    return;
  }
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return RequestPending(); });
}

PauseBackgroundWorker::PauseBackgroundWorker(BackgroundWorker& worker, unsigned int seconds)
    : m_worker(worker), m_seconds(seconds) {
  m_worker.Pause(m_seconds);
}

PauseBackgroundWorker::~PauseBackgroundWorker() { m_worker.Resume(m_seconds); }
