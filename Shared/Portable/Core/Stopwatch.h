#pragma once
// Stopwatch: time accumulated over runs on the monotonic clock, for timing evaluations and
// logging durations. Starting a stopped stopwatch resumes it; only Reset clears the total.
// A stopwatch carries no lock: one thread at a time uses it.

#include "Core/Time.h"

class Stopwatch {
 public:
  // Tests give their own clock; everyone else the monotonic one.
  using Clock = TimeMark (*)();

  explicit Stopwatch(Clock clock = &TimeMark::Now) : m_clock(clock) {}

  void Start();
  void Stop();
  void Reset();
  // The finished runs, plus the current one while running.
  TimeInterval ElapsedTime() const;

  TimeInterval total;
  TimeMark startMark;
  bool running = false;

 private:
  Clock m_clock;
};
