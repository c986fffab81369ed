#pragma once
// RetryTimer: the randomised schedule of a task tried again and again (registration, relay
// selection, report posting). After a success the next try comes one success interval later,
// up to a sixteenth earlier; after a failure it comes after a delay that grows by a random
// factor between 1.25 and 1.75 from failure to failure, within the minimum and maximum delays.
// The randomness keeps many agents that failed together from retrying together.
//
// A timer carries no lock: one thread at a time uses it.

#include <cstdint>

#include "Core/Time.h"

class RetryTimer {
 public:
  // Where a timer takes the current time and its random numbers. Tests give their own; the
  // default is the system clock and the secure random source. An environment must outlive
  // every timer given it.
  class Environment {
   public:
    virtual ~Environment() = default;
    virtual Instant Now() const;
    // 32 random bits; may throw, in which case a local generator stands in.
    virtual std::uint32_t Random32() const;

    static Environment const& System();
  };

  RetryTimer(TimeInterval minRetryDelay, TimeInterval maxRetryDelay, TimeInterval successInterval,
             Instant lastTry, Instant lastSuccess, Environment const& environment = Environment::System());

  // The last try failed exactly when the last success is earlier than it.
  bool LastTryFailed() const { return lastSuccess < lastTry; }

  TimeInterval DelayAfterSuccess() const;
  TimeInterval DelayAfterFirstFailure() const;
  // previous: the time between the previous failure and this one.
  TimeInterval DelayAfterSubsequentFailure(TimeInterval previous) const;

  // Tries marked earlier than the last one are late news and do not move the schedule.
  void MarkFailure(Instant when);
  void MarkSuccess(Instant when);
  // Keeps a try that is already due from being made at once, by moving it to a random point
  // within the minimum delay from now.
  void BumpNextTryToFuture(Instant now);
  // Repairs the schedule after the system clock moved: instants in the future are forgotten, and
  // a next try that no longer fits the delays is drawn again.
  void ValidateNextTry();
  // Replaces the delays; the next try moves only if it no longer fits them.
  void SetRetryTimes(TimeInterval minDelay, TimeInterval maxDelay, TimeInterval successDelay);

  // A random fraction of x, in [0, x) for a positive x, truncated toward zero. Never throws.
  static TimeInterval Skew(TimeInterval x, Environment const& environment = Environment::System());

  TimeInterval minRetryDelay;
  TimeInterval maxRetryDelay;
  TimeInterval successInterval;
  Instant lastTry;
  Instant lastSuccess;
  Instant nextTry;

 private:
  // How far past the minimum delay the first retry after a success may fall.
  TimeInterval FirstFailureSpread() const;
  TimeInterval SkewOf(TimeInterval x) const { return Skew(x, *m_environment); }

  Environment const* m_environment;
};
