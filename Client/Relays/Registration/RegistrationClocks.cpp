#include "Client/Relays/Registration/RegistrationClocks.h"

MonotonicClock::MonotonicClock(ClockReader reader) : m_reader(reader), m_clock(CLOCK_MONOTONIC) {
  timespec probe{};
  if (m_reader(CLOCK_MONOTONIC, &probe) != 0) m_clock = CLOCK_REALTIME;
}

std::int64_t MonotonicClock::Now() const {
  timespec now{};
  if (m_reader(m_clock, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + static_cast<std::int64_t>(now.tv_nsec) / 1'000'000;
}

std::int64_t GetMonotonicMilliSeconds() {
  static MonotonicClock const clock;
  return clock.Now();
}

Instant MachineClocks::LocalNow() const { return Instant::Now(); }

std::int64_t MachineClocks::MonotonicMilliseconds() const { return GetMonotonicMilliSeconds(); }

bool MachineClockSetter::SetSystemClock(std::int64_t secondsSince1970) {
  timeval const time{static_cast<time_t>(secondsSince1970), 0};
  return m_writer(&time, nullptr) == 0;
}
