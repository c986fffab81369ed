#pragma once
// The clocks the registration manager keeps the server's time by: the machine's wall clock, a
// monotonic millisecond count that clock changes do not move, and the setter of the machine's
// clock that a synchronisation with the server uses. Tests give their own; nothing but
// MachineClockSetter touches the machine's clock.

#include <sys/time.h>
#include <time.h>

#include <cstdint>

#include "Core/Time.h"

class RegistrationClocks {
 public:
  virtual ~RegistrationClocks() = default;
  // The machine's wall clock.
  virtual Instant LocalNow() const = 0;
  // Milliseconds on a clock that only moves forward.
  virtual std::int64_t MonotonicMilliseconds() const = 0;
};

class SystemClockSetter {
 public:
  virtual ~SystemClockSetter() = default;
  // Sets the machine's clock to that many whole seconds since 1970 UTC; false when the system
  // refuses.
  virtual bool SetSystemClock(std::int64_t secondsSince1970) = 0;
};

// The monotonic count: CLOCK_MONOTONIC, or CLOCK_REALTIME when the first read of that fails;
// the choice made at construction holds for every later read. Seconds times 1000 plus
// nanoseconds divided by 1,000,000.
class MonotonicClock {
 public:
  using ClockReader = int (*)(clockid_t, timespec*);

  explicit MonotonicClock(ClockReader reader = &::clock_gettime);

  std::int64_t Now() const;
  clockid_t Clock() const { return m_clock; }

 private:
  ClockReader m_reader;
  clockid_t m_clock;
};

// The process's one count, made on first use.
std::int64_t GetMonotonicMilliSeconds();

// The machine's clocks: Instant::Now and GetMonotonicMilliSeconds.
class MachineClocks final : public RegistrationClocks {
 public:
  Instant LocalNow() const override;
  std::int64_t MonotonicMilliseconds() const override;
};

// settimeofday with the microseconds 0 (tests give a stand-in for the call).
class MachineClockSetter final : public SystemClockSetter {
 public:
  using ClockWriter = int (*)(timeval const*, struct timezone const*);

  explicit MachineClockSetter(ClockWriter writer = &::settimeofday) : m_writer(writer) {}

  bool SetSystemClock(std::int64_t secondsSince1970) override;

 private:
  ClockWriter m_writer;
};
