#pragma once
// InspectorInterrupterPort: the part of an evaluating context that paces its evaluations: how
// long evaluation may run before it gives way, how long it then sleeps, how often one
// evaluation may be interrupted at all, and how much time it spent sleeping. The receivers that
// stream a relevance expression into the engine reach it through the context they evaluate in:
// they restart its too-soon timer when a new expression begins, so that the expression gets its
// full slice before it can be interrupted, and they read the sleep total so that callers can
// charge an expression only with its working time.
//
// The timing port derives from this class and implements the interruption policy; the
// evaluation manager sets the parameters from the evaluation-speed settings.

#include <cstdint>

#include "Core/Stopwatch.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

class InspectorInterrupterPort : public InspectorInterrupter {
 public:
  // Tests give their own clock; everyone else the monotonic one.
  explicit InspectorInterrupterPort(Stopwatch::Clock clock = &TimeMark::Now);
  ~InspectorInterrupterPort() override;

  // Gives way for the given number of milliseconds; the time counts towards SleepTime.
  virtual void Sleep(unsigned milliseconds) const = 0;

  // Sleep and work per slice, the interval between interruptions (all milliseconds) and the
  // share of the processor evaluation may take, in per cent (0 counts as 100). Below 100 per
  // cent the whole period grows and the extra time goes to sleep. The adaptive work and sleep
  // of elapsed-time pacing keep their values.
  void SetInterruptSleepTimes(unsigned sleepMs, unsigned workMs, unsigned interruptMs, unsigned cpuPercent,
                              bool useCpuTime);
  // Before each message: the sleep total starts again at 0 and the too-soon timer restarts.
  void ResetInterruptionTimer();
  // An evaluation may not be interrupted until the interruption interval has passed since
  // this call.
  void StartTooSoonTimer();
  // The sleep accumulated since the last ResetInterruptionTimer.
  TimeInterval SleepTime() const { return m_slept; }

  TimeInterval GetSleepTime() const { return m_sleepTime; }
  TimeInterval GetWorkTime() const { return m_workTime; }
  TimeInterval GetInterruptInterval() const { return m_interruptInterval; }
  bool UsesCpuTime() const { return m_useCpuTime; }
  TimeInterval AdaptiveWork() const { return m_adaptiveWork; }
  TimeInterval AdaptiveSleep() const { return m_adaptiveSleep; }
  bool CpuTimeUnavailable() const { return m_cpuTimeUnavailable; }

  // The evaluation manager's trickle switch and step; the yield step keeps its default.
  void SetTrickle(bool trickle) { m_trickle = trickle; }
  bool Trickle() const { return m_trickle; }
  void SetTrickleSleep(std::uint32_t milliseconds) { m_trickleSleep = milliseconds; }
  std::uint32_t TrickleSleep() const { return m_trickleSleep; }
  std::uint32_t YieldSleep() const { return m_yieldSleep; }

  // The context seen as a port; null without a context or when the context is not one (a host
  // context offers pacing by deriving from a port as a further base).
  static InspectorInterrupterPort* Of(InspectorContext* context);

 protected:
  Stopwatch::Clock Clock() const { return m_clock; }
  // StartTooSoonTimer for the pacing, which runs inside the engine's const checks.
  void RestartTooSoonTimer() const;

  bool m_trickle = false;
  bool m_useCpuTime = true;
  std::uint32_t m_trickleSleep = 125;
  std::uint32_t m_yieldSleep = 10;
  TimeInterval m_sleepTime{480'000};
  TimeInterval m_workTime{10'000};
  TimeInterval m_interruptInterval{5'000'000};
  // The pacing runs inside TooSoon and ThrowInterruptingEvent, which the engine asks through a
  // const interrupter: the clocks and totals they move are mutable.
  // Stopped until the first expression starts.
  mutable Stopwatch m_tooSoon;
  // While the interval is 0 the interruptions leave the too-soon timer where it was (no answer
  // depends on when it started): the restart they owe is made when an interval is set.
  mutable bool m_tooSoonRestartOwed = false;
  mutable Stopwatch m_sleeping;
  // The port's own clock, running from construction.
  mutable Stopwatch m_elapsed;
  mutable TimeInterval m_slept;
  mutable TimeInterval m_workStart;
  mutable TimeInterval m_adaptiveWork;
  mutable TimeInterval m_adaptiveSleep;
  mutable bool m_cpuTimeUnavailable = false;

 private:
  Stopwatch::Clock m_clock;
};
