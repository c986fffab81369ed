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
    : InspectorInterrupterPort(clock), m_controller(&controller), m_cpuTime(cpuTime), m_timeoutWatch(clock) {}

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
  if (m_controller->GetStopRequest()) return false;
  SleepIfNeeded();
  bool const tooSoon = m_tooSoon.ElapsedTime() < m_interruptInterval;
  if (m_timeout != TimeInterval() && m_timeoutWatch.ElapsedTime() >= m_timeout) m_controller->ThrowControlAction();
  return tooSoon;
}

void TimingInspectorInterrupterPort::ThrowInterruptingEvent() const {
  m_tooSoon.Reset();
  m_tooSoon.Start();
  m_controller->ThrowIfMessage();
}

void TimingInspectorInterrupterPort::Sleep(unsigned milliseconds) const {
  Stopwatch watch(Clock());
  watch.Start();
  m_controller->DoSleep(milliseconds);
  m_slept += watch.ElapsedTime();
}

void TimingInspectorInterrupterPort::ResetTooSoonTimer() {
  if (!m_tooSoon.running) return;
  m_tooSoon.Reset();
  m_tooSoon.Start();
}

void TimingInspectorInterrupterPort::SetTimeout(TimeInterval const& timeout) {
  m_timeoutWatch.Reset();
  m_timeout = timeout;
  if (timeout != TimeInterval()) m_timeoutWatch.Start();
}
