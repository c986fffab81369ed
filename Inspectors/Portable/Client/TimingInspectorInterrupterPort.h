#pragma once
// TimingInspectorInterrupterPort: the interruption policy of the agent's evaluations and the
// pacing through which every long job of the main thread keeps the agent's processor share
// small. The engine asks TooSoon many times while it evaluates one expression; each question
// also sleeps when the current work slice is used up, in the ratio of sleep time to work time.
// Once the interruption interval has passed the engine calls ThrowInterruptingEvent, where a
// stop request or a waiting command abandons the evaluation. An optional time-out bounds one
// evaluation as a whole.

#include <atomic>
#include <cstdint>

#include "Core/Stopwatch.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"

class TimingInspectorInterrupterPort : public InspectorInterrupterPort {
 public:
  // The process's CPU time in microseconds; false when it cannot be read.
  using CpuTimeReader = bool (*)(std::int64_t& microseconds);

  // The longest single sleep of CPU-time pacing, and the bounds of elapsed-time pacing's
  // adaptive work and sleep (all microseconds).
  static constexpr std::int64_t kMaxSleepCpuTime = 20'000'000;
  static constexpr std::int64_t kMinWork = 1'000;
  static constexpr std::int64_t kMaxWork = 1'000'000;
  static constexpr std::int64_t kMinSleep = 1'000;
  static constexpr std::int64_t kMaxSleep = 1'000'000;

  // Tests give their own clock and CPU reading; everyone else the monotonic clock and
  // getrusage.
  explicit TimingInspectorInterrupterPort(TimingInspectorInterrupterPortHelper& controller,
                                          Stopwatch::Clock clock = &TimeMark::Now,
                                          CpuTimeReader cpuTime = &ReadProcessCpuTime);
  ~TimingInspectorInterrupterPort() override;

  // One step: false (interrupt now, without pacing) when a stop was requested. Otherwise paces,
  // then throws ControlAction through the controller when the time-out has run out, and answers
  // whether the interruption interval has not yet passed since the last interruption.
  //
  // The engine asks once or more per value, far more often than a step is worth (a step reads
  // the process CPU time, a system call that costs more than the engine's own work on a value):
  // the calls between two steps answer what the last step found. The stride adapts so that a
  // step comes about every kStepGap of evaluation, and never later than kMaxStride calls; a
  // stop, a time-out or a used-up slice is seen that much later, which the pacing corrects, as
  // it sleeps in proportion to the work it measured.
  static constexpr std::int64_t kStepGap = 1'000;
  static constexpr std::uint32_t kMaxStride = 1024;
  // Within TooSoon, CPU-time pacing reads the process CPU time at most once per this much of
  // the port's clock (the first step always reads it): quick checks reach the longest stride
  // long before a gap has passed, and the reading costs as much as a thousand of them. A used-up
  // slice is seen at most this much later; the sleep is still measured from the work done.
  // SleepIfNeeded called directly always reads.
  static constexpr std::int64_t kCpuPacingGap = kStepGap;
  bool TooSoon() const override;
  // Restarts the too-soon timer, then lets the controller abandon the evaluation when a stop
  // was requested or a command waits.
  void ThrowInterruptingEvent() const override;
  void Sleep(unsigned milliseconds) const override;

  // User plus system CPU time of the process in microseconds. A reading that fails switches
  // the port to elapsed time for good and gives 0.
  std::int64_t GetCpuTime() const;
  // One pacing step: sleeps when the current work slice is used up.
  void SleepIfNeeded() const;
  // Restarts a running too-soon timer (a new message arrived, or power-save began); a stopped
  // one stays stopped.
  void ResetTooSoonTimer();
  // The time allowed to the evaluations from now on; 0 removes the limit.
  void SetTimeout(TimeInterval const& timeout);

  // getrusage of the process itself.
  static bool ReadProcessCpuTime(std::int64_t& microseconds);

  // The CPU reading at which the current work slice of the process began; every port shares
  // it. Unset until the first CPU-time pacing step, which sets it to the reading it takes.
  static constexpr std::int64_t kCpuWorkStartUnset = INT64_MIN;
  static std::atomic<std::int64_t>& CpuWorkStartTime();

 private:
  // While the answer is "too soon", the calls before the next step answer it unchanged: they
  // are handed to the engine as quiet checks, which it counts down without calling in. Taken
  // back when the answer becomes "not yet too soon" before the step.
  void HandOverQuietCalls() const;
  void SleepIfNeededCpuTime() const;
  void SleepIfNeededElapsedTime() const;

  TimingInspectorInterrupterPortHelper* m_controller;
  CpuTimeReader m_cpuTime;
  mutable std::uint32_t m_callsUntilStep = 1;
  mutable std::uint32_t m_stride = 1;
  mutable bool m_lastTooSoon = true;
  // The port's clock when the last step ended, and when the last step that paced by CPU
  // time did.
  mutable TimeInterval m_lastStep;
  mutable TimeInterval m_lastCpuPacing;
  mutable bool m_cpuPaced = false;
  Stopwatch m_timeoutWatch;
  TimeInterval m_timeout;
};
