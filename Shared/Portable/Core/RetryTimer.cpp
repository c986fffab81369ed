#include "Core/RetryTimer.h"

#include <random>

#include "Crypto/Base/SecureRandom.h"

namespace {
constexpr double kTwoTo32 = 4294967296.0;

// Stands in for the secure source when it fails. Each thread seeds its own generator once;
// should the system's entropy fail too, the clocks seed it.
std::uint32_t FallbackRandom32() {
  thread_local std::mt19937 generator = [] {
    std::uint32_t seed;
    try {
      seed = std::random_device()();
    } catch (...) {
      seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(Instant::Now().Microseconds()) ^
                                        static_cast<std::uint64_t>(TimeMark::Now().Microseconds()));
    }
    return std::mt19937(seed);
  }();
  return static_cast<std::uint32_t>(generator());
}
}  // namespace

Instant RetryTimer::Environment::Now() const { return Instant::Now(); }

std::uint32_t RetryTimer::Environment::Random32() const { return SecureRandom32(); }

RetryTimer::Environment const& RetryTimer::Environment::System() {
  static Environment const system;
  return system;
}

RetryTimer::RetryTimer(TimeInterval minRetryDelay, TimeInterval maxRetryDelay, TimeInterval successInterval,
                       Instant lastTry, Instant lastSuccess, Environment const& environment)
    : minRetryDelay(minRetryDelay),
      maxRetryDelay(maxRetryDelay),
      successInterval(successInterval),
      lastTry(lastTry),
      lastSuccess(lastSuccess),
      m_environment(&environment) {
  nextTry = LastTryFailed() ? lastTry + DelayAfterFirstFailure() : lastSuccess + DelayAfterSuccess();
}

TimeInterval RetryTimer::Skew(TimeInterval x, Environment const& environment) {
  std::uint32_t bits;
  try {
    bits = environment.Random32();
  } catch (...) {
    bits = FallbackRandom32();
  }
  double const fraction = static_cast<double>(bits) / kTwoTo32;
  return TimeInterval(static_cast<std::int64_t>(static_cast<double>(x.Microseconds()) * fraction));
}

TimeInterval RetryTimer::FirstFailureSpread() const {
  TimeInterval const half = minRetryDelay / 2;
  return minRetryDelay + half <= maxRetryDelay ? half : maxRetryDelay - minRetryDelay;
}

TimeInterval RetryTimer::DelayAfterSuccess() const { return successInterval - SkewOf(successInterval / 16); }

TimeInterval RetryTimer::DelayAfterFirstFailure() const {
  return minRetryDelay + SkewOf(FirstFailureSpread());
}

TimeInterval RetryTimer::DelayAfterSubsequentFailure(TimeInterval previous) const {
  TimeInterval low = previous + previous / 4;
  TimeInterval high = low + previous / 2;
  for (TimeInterval* bound : {&low, &high}) {
    if (*bound < minRetryDelay) *bound = minRetryDelay;
    if (*bound > maxRetryDelay) *bound = maxRetryDelay;
  }
  return low + SkewOf(high - low);
}

void RetryTimer::MarkFailure(Instant when) {
  if (when < lastTry) return;
  TimeInterval const delay =
      LastTryFailed() ? DelayAfterSubsequentFailure(when - lastTry) : DelayAfterFirstFailure();
  nextTry = when + delay;
  lastTry = when;
}

void RetryTimer::MarkSuccess(Instant when) {
  if (lastSuccess < when) lastSuccess = when;
  if (lastTry > when) return;
  nextTry = lastSuccess + DelayAfterSuccess();
  lastTry = when;
}

void RetryTimer::BumpNextTryToFuture(Instant now) {
  if (nextTry < now) nextTry = now + SkewOf(minRetryDelay);
}

void RetryTimer::ValidateNextTry() {
  Instant const now = m_environment->Now();
  if (lastTry > now || lastSuccess > now) {
    lastTry = Instant::Never();
    lastSuccess = Instant::Never();
  }
  if (nextTry <= now + minRetryDelay) return;
  if (LastTryFailed()) {
    if (nextTry >= lastTry + minRetryDelay && nextTry <= lastTry + maxRetryDelay) return;
    nextTry = lastTry + DelayAfterFirstFailure();
  } else {
    if (nextTry >= lastSuccess && nextTry <= lastSuccess + successInterval) return;
    nextTry = lastSuccess + DelayAfterSuccess();
  }
  if (nextTry < now) nextTry = now + SkewOf(minRetryDelay);
}

void RetryTimer::SetRetryTimes(TimeInterval minDelay, TimeInterval maxDelay, TimeInterval successDelay) {
  minRetryDelay = minDelay;
  maxRetryDelay = maxDelay;
  successInterval = successDelay;
  if (LastTryFailed()) {
    if (nextTry >= lastTry + minRetryDelay && nextTry <= lastTry + maxRetryDelay) return;
    nextTry = lastTry + DelayAfterFirstFailure();
  } else {
    if (nextTry <= lastSuccess + successInterval) return;
    nextTry = lastSuccess + DelayAfterSuccess();
  }
}
