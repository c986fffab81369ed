#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"

#include <sys/resource.h>

#include <algorithm>

namespace {

// Shared by every port of the process; the scanner paces a pool thread with a port of its own,
// so the value is read and written atomically.
std::atomic<std::int64_t> cpuWorkStartTime{TimingInspectorInterrupterPort::kCpuWorkStartUnset};

}  // namespace

TimingInspectorInterrupterPort::TimingInspectorInterrupterPort(TimingInspectorInterrupterPortHelper& controller,
                                                               Stopwatch::Clock clock, CpuTimeReader cpuTime)
    : InspectorInterrupterPort(clock),
      m_controller(&controller),
      m_cpuTime(cpuTime),
      m_lastStep(m_workStart),
      m_timeoutWatch(clock) {}

TimingInspectorInterrupterPort::~TimingInspectorInterrupterPort() = default;

std::atomic<std::int64_t>& TimingInspectorInterrupterPort::CpuWorkStartTime() { return cpuWorkStartTime; }

bool TimingInspectorInterrupterPort::ReadProcessCpuTime(std::int64_t& microseconds) {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return false;
  microseconds = (static_cast<std::int64_t>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1'000'000 +
                 usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  return true;
}

std::int64_t TimingInspectorInterrupterPort::GetCpuTime() const {
  std::int64_t microseconds = 0;
  if (!m_cpuTime(microseconds)) {
    m_cpuTimeUnavailable = true;
    return 0;
  }
  return microseconds;
}

void TimingInspectorInterrupterPort::SleepIfNeeded() const {
  if (m_useCpuTime) {
    SleepIfNeededCpuTime();
  } else {
    SleepIfNeededElapsedTime();
  }
}

void TimingInspectorInterrupterPort::SleepIfNeededCpuTime() const {
  std::int64_t const now = m_elapsed.ElapsedTime().Microseconds();
  std::int64_t work = 0;
  std::int64_t nextCpuMark = 0;
  if (!m_cpuTimeUnavailable) nextCpuMark = GetCpuTime();
  if (m_cpuTimeUnavailable) {
    work = now - m_workStart.Microseconds();
    nextCpuMark = 0;
  } else {
    std::int64_t start = cpuWorkStartTime.load(std::memory_order_relaxed);
    if (start == kCpuWorkStartUnset) {
      // The first pacing step of the process begins the first slice.
      if (cpuWorkStartTime.compare_exchange_strong(start, nextCpuMark, std::memory_order_relaxed)) start = nextCpuMark;
    }
    work = nextCpuMark - start;
  }
  if (work >= 0 && work <= m_workTime.Microseconds()) return;

  // Time already spent idle since the slice began counts towards the sleep it owes.
  std::int64_t const idle = std::max<std::int64_t>(0, now - m_workStart.Microseconds() - work);
  std::int64_t const want = work * m_sleepTime.Microseconds() / std::max<std::int64_t>(1, m_workTime.Microseconds());
  if (want - idle > 0) {
    m_controller->DoSleep(static_cast<unsigned>(std::min(want - idle, kMaxSleepCpuTime) / 1000));
  }
  TimeInterval const after = m_elapsed.ElapsedTime();
  m_workStart = after;
  m_slept += TimeInterval(after.Microseconds() - now);
  cpuWorkStartTime.store(nextCpuMark, std::memory_order_relaxed);
}

void TimingInspectorInterrupterPort::SleepIfNeededElapsedTime() const {
  TimeInterval const now = m_elapsed.ElapsedTime();
  TimeInterval const worked = now - m_workStart;
  if (worked >= TimeInterval() && worked <= m_adaptiveWork) return;

  // A slice that ran over shortens the next allowance, one that ended early lengthens it.
  m_adaptiveWork = TimeInterval(
      std::clamp((m_adaptiveWork + (m_workTime - worked)).Microseconds(), kMinWork, kMaxWork));
  m_controller->DoSleep(static_cast<unsigned>(m_adaptiveSleep.Microseconds() / 1000));
  TimeInterval const after = m_elapsed.ElapsedTime();
  TimeInterval const slept = after - now;
  m_workStart = after;
  m_adaptiveSleep = TimeInterval(
      std::clamp((m_adaptiveSleep + (m_sleepTime - slept)).Microseconds(), kMinSleep, kMaxSleep));
  m_slept += slept;
}

bool TimingInspectorInterrupterPort::TooSoon() const {
  if (TakeQuietCheck()) return true;
  if (--m_callsUntilStep != 0) return m_lastTooSoon;
  m_callsUntilStep = 1;
  if (m_controller->GetStopRequest()) return false;

  // Steps closer together than half the gap take twice the calls to the next, steps further
  // apart than twice the gap half of them. Time slept in the step does not count.
  TimeInterval const before = m_elapsed.ElapsedTime();
  std::int64_t const gap = (before - m_lastStep).Microseconds();
  if (gap < kStepGap / 2) {
    m_stride = std::min(m_stride * 2, kMaxStride);
  } else if (gap > kStepGap * 2) {
    m_stride = std::max<std::uint32_t>(m_stride / 2, 1);
  }
  bool const cpuReadDue = !m_cpuPaced || (before - m_lastCpuPacing).Microseconds() >= kCpuPacingGap;
  if (!m_useCpuTime || cpuReadDue) SleepIfNeeded();
  m_lastStep = m_elapsed.ElapsedTime();
  if (m_useCpuTime && cpuReadDue) {
    m_cpuPaced = true;
    m_lastCpuPacing = m_lastStep;
  }

  // No interval has passed sooner than one of 0, and the timer is not even read then.
  bool const tooSoon = m_interruptInterval > TimeInterval() && m_tooSoon.ElapsedTime() < m_interruptInterval;
  m_lastTooSoon = tooSoon;
  if (m_timeout != TimeInterval() && m_timeoutWatch.ElapsedTime() >= m_timeout) m_controller->ThrowControlAction();
  m_callsUntilStep = m_stride;
  HandOverQuietCalls();
  return tooSoon;
}

void TimingInspectorInterrupterPort::HandOverQuietCalls() const {
  // The calls left before the step, counted here or already handed over.
  std::uint32_t const left = QuietChecks() + m_callsUntilStep;
  if (m_lastTooSoon) {
    SetQuietChecks(left - 1);
    m_callsUntilStep = 1;
  } else {
    SetQuietChecks(0);
    m_callsUntilStep = left;
  }
}

void TimingInspectorInterrupterPort::ThrowInterruptingEvent() const {
  if (m_interruptInterval > TimeInterval()) {
    RestartTooSoonTimer();
  } else {
    // Without an interval every check interrupts, as often as once a value: the restart, a
    // reading of the precise clock, is put off until an interval makes it count.
    m_tooSoonRestartOwed = true;
  }
  // The interval starts again: until the next step, it is too soon. Without one, the checks
  // before the next step interrupt again, unless the controller would not look for a message
  // at them anyway.
  m_lastTooSoon = m_interruptInterval > TimeInterval() || m_controller->LooksForMessagesAtItsOwnPace();
  HandOverQuietCalls();
  m_controller->ThrowIfMessage();
}

void TimingInspectorInterrupterPort::Sleep(unsigned milliseconds) const {
  Stopwatch watch(Clock());
  watch.Start();
  m_controller->DoSleep(milliseconds);
  m_slept += watch.ElapsedTime();
}

void TimingInspectorInterrupterPort::ResetTooSoonTimer() {
  if (!m_tooSoon.running && !m_tooSoonRestartOwed) return;
  RestartTooSoonTimer();
  m_callsUntilStep = 1;
  SetQuietChecks(0);
}

void TimingInspectorInterrupterPort::SetTimeout(TimeInterval const& timeout) {
  m_callsUntilStep = 1;
  SetQuietChecks(0);
  m_timeoutWatch.Reset();
  m_timeout = timeout;
  if (timeout != TimeInterval()) m_timeoutWatch.Start();
}
