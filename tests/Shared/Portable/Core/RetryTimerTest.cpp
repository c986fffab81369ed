/*
 * Checks when RetryTimer schedules the next try, with a clock and a random source that the tests
 * set by hand. Unless a test changes it, the random fraction is one half, so a drawn delay is an
 * exact number: the base plus or minus half of its spread. Timers keep referring to the fixture's
 * environment, so a test can build a timer first and choose the random bits for a later call. The
 * schedule rests on three values, lastTry, lastSuccess and the configured delays; the marking,
 * bumping and validating calls are checked by the nextTry they leave behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "Core/RetryTimer.h"

namespace {

// The count is in microseconds, so fractions such as 18.75 and 9.375 seconds are exact; anything
// finer is cut off by the cast.
TimeInterval Seconds(double seconds) { return TimeInterval(static_cast<std::int64_t>(seconds * 1'000'000)); }

constexpr std::uint32_t kHalf = 0x8000'0000u;       // a fraction of exactly 0.5
constexpr std::uint32_t kAlmostOne = 0xFFFF'FFFFu;  // the largest fraction

// Stands in for the clock and the random source. The fields are public so that a test can change
// them between two calls on the same timer.
class FakeEnvironment : public RetryTimer::Environment {
 public:
  Instant Now() const override { return now; }
  std::uint32_t Random32() const override {
    // Skew has to survive this exception, as an unavailable random source must not stop the
    // scheduling.
    if (fails) throw std::runtime_error("no entropy");
    return bits;
  }

  Instant now{1'000'000'000'000'000};
  std::uint32_t bits = kHalf;
  bool fails = false;
};

class RetryTimerTest : public ::testing::Test {
 protected:
  // Equal instants give a healthy timer; a lastSuccess earlier than lastTry gives a failing one.
  RetryTimer Make(Instant lastTry, Instant lastSuccess) {
    return RetryTimer(kMin, kMax, kSuccess, lastTry, lastSuccess, env);
  }

  static constexpr TimeInterval kMin = TimeInterval::FromSeconds(60);
  static constexpr TimeInterval kMax = TimeInterval::FromSeconds(3600);
  static constexpr TimeInterval kSuccess = TimeInterval::FromSeconds(600);
  FakeEnvironment env;
  // Initialised from env, so it must stay declared after it.
  Instant const t = env.now;
};

TEST_F(RetryTimerTest, FirstTryIsDueAtOnceWithoutHistory) {
  RetryTimer const timer = Make(Instant::Never(), Instant::Never());
  EXPECT_FALSE(timer.LastTryFailed());
  // The healthy delay is shortened by a random part of one sixteenth of the success interval: 600
  // / 16 = 37.5, and half of that is 18.75.
  EXPECT_EQ(timer.nextTry, Instant::Never() + Seconds(600 - 18.75));
  // Never lies so far back that adding the interval still gives an instant before zero, so the
  // first try is already due.
  EXPECT_LT(timer.nextTry, Instant(0));
}

TEST_F(RetryTimerTest, ConstructorSchedulesFromTheLastTry) {
  RetryTimer const healthy = Make(t, t);
  EXPECT_EQ(healthy.nextTry, t + Seconds(600 - 18.75));
  RetryTimer const failing = Make(t, t - Seconds(1));
  EXPECT_TRUE(failing.LastTryFailed());
  // The first failure waits the minimum plus a random part of half the minimum: 60 + 0.5 * 30 =
  // 75.
  EXPECT_EQ(failing.nextTry, t + Seconds(60 + 15));
  EXPECT_EQ(failing.minRetryDelay, kMin);
  EXPECT_EQ(failing.maxRetryDelay, kMax);
  EXPECT_EQ(failing.successInterval, kSuccess);
}

// Skew multiplies the interval by the random fraction and drops the remainder towards zero: -3 *
// 0.5 = -1.5 gives -1, and 10 * 0.25 = 2.5 gives 2. Even the largest fraction stays below the
// interval itself, so the upper bound is exclusive.
TEST_F(RetryTimerTest, Skew) {
  struct Case {
    std::uint32_t bits;
    std::int64_t x;
    std::int64_t expected;
  };
  Case const cases[] = {
      {0, 1'000'000, 0},  {kHalf, 1'000'000, 500'000}, {kHalf, -3, -1}, {kAlmostOne, 1'000'000, 999'999},
      {kAlmostOne, 0, 0}, {0x4000'0000u, 10, 2},
  };
  for (Case const& c : cases) {
    env.bits = c.bits;
    EXPECT_EQ(RetryTimer::Skew(TimeInterval(c.x), env), TimeInterval(c.expected)) << c.bits << " " << c.x;
  }
}

TEST_F(RetryTimerTest, SkewFallsBackWhenTheSecureSourceFails) {
  env.fails = true;
  // The fallback's values are not under the test's control, so just the range can be checked, over
  // many draws.
  for (int i = 0; i < 100; ++i) {
    TimeInterval const skew = RetryTimer::Skew(Seconds(10), env);
    EXPECT_GE(skew, TimeInterval(0));
    EXPECT_LT(skew, Seconds(10));
  }
  // Without an environment argument the same range must hold.
  TimeInterval const skew = RetryTimer::Skew(Seconds(10));
  EXPECT_GE(skew, TimeInterval(0));
  EXPECT_LT(skew, Seconds(10));
}

TEST_F(RetryTimerTest, FirstFailureDelayStaysWithinNarrowBounds) {
  // The maximum is below one and a half times the minimum: the spread is max - min.
  for (std::uint32_t bits : {0u, kHalf, kAlmostOne}) {
    env.bits = bits;
    RetryTimer const timer(Seconds(60), Seconds(80), kSuccess, t, t, env);
    TimeInterval const delay = timer.DelayAfterFirstFailure();
    EXPECT_GE(delay, Seconds(60));
    EXPECT_LT(delay, Seconds(80));
  }
  env.bits = kHalf;
  // Half of the minimum would be 30, but the maximum leaves room for 20, so the delay is 60 + 0.5
  // * 20 = 70. With a maximum of 90 both limits are 30 and the usual 75 comes out.
  EXPECT_EQ(RetryTimer(Seconds(60), Seconds(80), kSuccess, t, t, env).DelayAfterFirstFailure(), Seconds(70));
  EXPECT_EQ(RetryTimer(Seconds(60), Seconds(90), kSuccess, t, t, env).DelayAfterFirstFailure(), Seconds(75));
}

// The next delay is drawn between 1.25 and 1.75 times the previous one, and each bound is then
// clamped to the configured limits. For 2400 the bounds are 3000 and 4200; the upper one drops to
// 3600, and the middle is 3300.
TEST_F(RetryTimerTest, SubsequentFailureDelays) {
  struct Case {
    double previous;
    std::uint32_t bits;
    double expected;
  };
  Case const cases[] = {
      {100, kHalf, 150},  // between 125 and 175
      {100, 0, 125},
      {10, kAlmostOne, 60},      // both bounds raised to the minimum
      {2400, kHalf, 3300},       // high lowered to the maximum
      {5000, kAlmostOne, 3600},  // both bounds lowered to the maximum
  };
  RetryTimer const timer = Make(t, t);
  for (Case const& c : cases) {
    env.bits = c.bits;
    EXPECT_EQ(timer.DelayAfterSubsequentFailure(Seconds(c.previous)), Seconds(c.expected)) << c.previous;
  }
}

TEST_F(RetryTimerTest, FailuresAndSuccess) {
  RetryTimer timer = Make(t, t);
  timer.MarkFailure(t + Seconds(10));
  EXPECT_TRUE(timer.LastTryFailed());
  EXPECT_EQ(timer.lastTry, t + Seconds(10));
  EXPECT_EQ(timer.nextTry, t + Seconds(10 + 75));

  timer.MarkFailure(t + Seconds(110));
  // The previous delay is the time that really passed between the two tries, 110 - 10 = 100, and
  // not the 75 that had been scheduled; its middle is 150.
  EXPECT_EQ(timer.nextTry, t + Seconds(110 + 150));

  timer.MarkSuccess(t + Seconds(300));
  EXPECT_FALSE(timer.LastTryFailed());
  EXPECT_EQ(timer.lastTry, t + Seconds(300));
  EXPECT_EQ(timer.lastSuccess, t + Seconds(300));
  EXPECT_EQ(timer.nextTry, t + Seconds(300 + 600 - 18.75));
}

// Marks may arrive out of order. One older than lastTry must not move lastTry or nextTry, and
// lastSuccess can only go forward.
TEST_F(RetryTimerTest, LateMarksLeaveTheScheduleAlone) {
  RetryTimer timer = Make(t + Seconds(100), t);
  Instant const nextTry = timer.nextTry;

  timer.MarkFailure(t + Seconds(50));
  EXPECT_EQ(timer.lastTry, t + Seconds(100));
  EXPECT_EQ(timer.nextTry, nextTry);

  // A success earlier than the last try still counts as the latest success.
  timer.MarkSuccess(t + Seconds(50));
  EXPECT_EQ(timer.lastSuccess, t + Seconds(50));
  EXPECT_EQ(timer.lastTry, t + Seconds(100));
  EXPECT_EQ(timer.nextTry, nextTry);
  // The success at 50 is still older than the try at 100, so the timer keeps counting as failing.
  EXPECT_TRUE(timer.LastTryFailed());

  timer.MarkSuccess(t + Seconds(20));
  EXPECT_EQ(timer.lastSuccess, t + Seconds(50));
}

TEST_F(RetryTimerTest, BumpNextTryToFuture) {
  RetryTimer timer = Make(Instant::Never(), Instant::Never());
  timer.BumpNextTryToFuture(t);
  // An overdue try moves to now plus a random part of the minimum delay, 0.5 * 60 = 30.
  EXPECT_EQ(timer.nextTry, t + Seconds(30));
  timer.BumpNextTryToFuture(t + Seconds(10));
  // At t + 10 the try is still ahead, so it is kept; a new draw would have given t + 40.
  EXPECT_EQ(timer.nextTry, t + Seconds(30));
}

// A last try later than now means the history cannot be relied on. Both instants go back to Never,
// and the next try falls within one minimum delay from now instead of waiting for the old clock
// time.
TEST_F(RetryTimerTest, ValidateAfterTheClockWasSetBack) {
  RetryTimer timer = Make(t + Seconds(1000), t + Seconds(1000));
  for (std::uint32_t bits : {kHalf, kAlmostOne}) {
    env.bits = bits;
    timer.nextTry = t + Seconds(2000);
    timer.ValidateNextTry();
    EXPECT_EQ(timer.lastTry, Instant::Never());
    EXPECT_EQ(timer.lastSuccess, Instant::Never());
    EXPECT_GE(timer.nextTry, t);
    EXPECT_LT(timer.nextTry, t + kMin);
  }
  env.bits = kHalf;
  timer.nextTry = t + Seconds(2000);
  timer.ValidateNextTry();
  EXPECT_EQ(timer.nextTry, t + Seconds(30));
}

// A next try outside the range that its history allows is drawn again from lastTry. In the last
// row that gives -1000 + 581.25 = -418.75, which is already past, so it is bumped to 30.
TEST_F(RetryTimerTest, ValidateKeepsOrRedrawsTheNextTry) {
  struct Case {
    double lastTry;
    double lastSuccess;
    double nextTry;
    double expected;
  };
  Case const cases[] = {
      {-10, -10, 50, 50},               // due within the minimum delay
      {-10, -20, 200, 200},             // failing, within [lastTry + min, lastTry + max]
      {-10, -20, 5000, -10 + 60 + 15},  // failing, beyond the maximum
      {-10, -10, 500, 500},             // healthy, within the success interval
      {-10, -10, 900, -10 + 581.25},    // healthy, beyond the success interval
      {-1000, -1000, 900, 30},          // redrawn into the past: bumped
  };
  for (Case const& c : cases) {
    RetryTimer timer = Make(t + Seconds(c.lastTry), t + Seconds(c.lastSuccess));
    timer.nextTry = t + Seconds(c.nextTry);
    timer.ValidateNextTry();
    EXPECT_EQ(timer.nextTry, t + Seconds(c.expected)) << c.lastTry << " " << c.nextTry;
    EXPECT_EQ(timer.lastTry, t + Seconds(c.lastTry));
  }
}

// New limits replace nextTry only if it no longer fits them. The healthy 581.25 fits within 1200
// but not within 300; the failing 75 fits 30 to 100 but not 120 to 3600, where a first failure
// gives 120 + 0.5 * 60 = 150.
TEST_F(RetryTimerTest, SetRetryTimes) {
  RetryTimer healthy = Make(t, t);
  healthy.SetRetryTimes(Seconds(60), Seconds(3600), Seconds(1200));
  EXPECT_EQ(healthy.nextTry, t + Seconds(581.25));
  EXPECT_EQ(healthy.successInterval, Seconds(1200));
  healthy.SetRetryTimes(Seconds(60), Seconds(3600), Seconds(300));
  EXPECT_EQ(healthy.nextTry, t + Seconds(300 - 9.375));

  RetryTimer failing = Make(t, Instant::Never());
  EXPECT_EQ(failing.nextTry, t + Seconds(75));
  failing.SetRetryTimes(Seconds(30), Seconds(100), kSuccess);
  EXPECT_EQ(failing.nextTry, t + Seconds(75));
  failing.SetRetryTimes(Seconds(120), Seconds(3600), kSuccess);
  EXPECT_EQ(failing.nextTry, t + Seconds(120 + 30));
  EXPECT_EQ(failing.minRetryDelay, Seconds(120));
  EXPECT_EQ(failing.maxRetryDelay, Seconds(3600));
}

}  // namespace
