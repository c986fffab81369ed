#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"

InspectorInterrupterPort::InspectorInterrupterPort(Stopwatch::Clock clock)
    : m_tooSoon(clock), m_sleeping(clock), m_elapsed(clock), m_clock(clock) {
  m_elapsed.Start();
  m_workStart = m_elapsed.ElapsedTime();
  m_adaptiveWork = m_workTime;
  m_adaptiveSleep = m_sleepTime;
}

InspectorInterrupterPort::~InspectorInterrupterPort() = default;

void InspectorInterrupterPort::SetInterruptSleepTimes(unsigned sleepMs, unsigned workMs, unsigned interruptMs,
                                                      unsigned cpuPercent, bool useCpuTime) {
  std::uint64_t const percentage = cpuPercent == 0 ? 100 : cpuPercent;
  // The period is summed in 32 bits, as the settings were always combined; the scaling is done
  // in 64 so that a small percentage cannot overflow.
  std::uint32_t const period = static_cast<std::uint32_t>(sleepMs + workMs);
  std::int64_t const sleep = static_cast<std::int64_t>(std::uint64_t{period} * 100'000 / percentage) -
                             static_cast<std::int64_t>(std::uint64_t{workMs} * 1000);
  m_sleepTime = TimeInterval(sleep);
  m_workTime = TimeInterval::FromMilliseconds(workMs);
  m_interruptInterval = TimeInterval::FromMilliseconds(interruptMs);
  m_useCpuTime = useCpuTime;
  if (m_tooSoonRestartOwed && m_interruptInterval > TimeInterval()) StartTooSoonTimer();
}

void InspectorInterrupterPort::ResetInterruptionTimer() {
  m_sleeping.Reset();
  StartTooSoonTimer();
  m_slept = TimeInterval();
}

void InspectorInterrupterPort::StartTooSoonTimer() { RestartTooSoonTimer(); }

void InspectorInterrupterPort::RestartTooSoonTimer() const {
  m_tooSoonRestartOwed = false;
  m_tooSoon.Reset();
  m_tooSoon.Start();
}

InspectorInterrupterPort* InspectorInterrupterPort::Of(InspectorContext* context) {
  // The port is a sibling base of the context, hence the cross-cast.
  return dynamic_cast<InspectorInterrupterPort*>(context);
}
