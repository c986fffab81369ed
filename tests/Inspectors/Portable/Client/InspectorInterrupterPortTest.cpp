/*
 * Checks the pacing state that lets a long evaluation pause: the configured sleep and work times,
 * the time already slept and the too-soon timer. Time comes from manualNow, a clock the tests set
 * by hand, so elapsed times are exact and no test has to wait. The clock is shared, so a test that
 * depends on it sets it before creating or starting anything.
 */
#include <gtest/gtest.h>

#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "tests/Inspectors/Portable/Client/TestInterrupterPort.h"

namespace {

using interrupter_test::manualNow;
using interrupter_test::PacedContext;
using interrupter_test::PlainContext;

TEST(InspectorInterrupterPortTest, IsFoundOnlyOnAContextThatIsOne) {
  PacedContext paced;
  PlainContext plain;
  InspectorContext* pacedContext = &paced;
  // The port is a base of PacedContext next to InspectorContext, so its address can differ from
  // the context's. The cast gives the port's own address for the comparison.
  EXPECT_EQ(InspectorInterrupterPort::Of(pacedContext), static_cast<InspectorInterrupterPort*>(&paced));
  EXPECT_EQ(InspectorInterrupterPort::Of(&plain), nullptr);
  EXPECT_EQ(InspectorInterrupterPort::Of(nullptr), nullptr);
}

TEST(InspectorInterrupterPortTest, StartingTheTooSoonTimerForgetsTheEarlierRun) {
  manualNow = TimeMark(1'000'000);
  PacedContext port;
  EXPECT_FALSE(port.TooSoonTimerRunning());

  port.StartTooSoonTimer();
  manualNow = TimeMark(4'000'000);
  // The clock went from 1,000,000 to 4,000,000 microseconds, so three seconds have passed.
  EXPECT_EQ(port.TooSoonElapsed(), TimeInterval::FromSeconds(3));

  port.StartTooSoonTimer();
  EXPECT_TRUE(port.TooSoonTimerRunning());
  EXPECT_EQ(port.TooSoonTimerStart(), TimeMark(4'000'000));
  // The second start replaces the first mark. Had the earlier run been kept, this would still be
  // three seconds.
  EXPECT_EQ(port.TooSoonElapsed(), TimeInterval());
}

TEST(InspectorInterrupterPortTest, SleepTimeStartsAtZero) {
  PacedContext port;
  // SleepTime is the time already slept; GetSleepTime, checked in the next test, is the configured
  // pause.
  EXPECT_EQ(port.SleepTime(), TimeInterval());
}

TEST(InspectorInterrupterPortTest, StartsWithTheDefaultPacing) {
  PacedContext port;
  EXPECT_EQ(port.GetSleepTime(), TimeInterval(480'000));
  EXPECT_EQ(port.GetWorkTime(), TimeInterval(10'000));
  EXPECT_EQ(port.GetInterruptInterval(), TimeInterval(5'000'000));
  // The adaptive pair begins at the same values as the configured work and sleep times.
  EXPECT_EQ(port.AdaptiveWork(), TimeInterval(10'000));
  EXPECT_EQ(port.AdaptiveSleep(), TimeInterval(480'000));
  EXPECT_TRUE(port.UsesCpuTime());
  EXPECT_FALSE(port.Trickle());
  EXPECT_EQ(port.TrickleSleep(), 125u);
  EXPECT_EQ(port.YieldSleep(), 10u);
  EXPECT_FALSE(port.CpuTimeUnavailable());
}

// The settings go in as milliseconds and a percentage; the expected values are in microseconds,
// and signed because the sleep can come out negative.
struct SleepTimesCase {
  unsigned sleepMs, workMs, interruptMs, cpuPercent;
  std::int64_t sleepTime, workTime, interruptInterval;
};

TEST(InspectorInterrupterPortTest, SetInterruptSleepTimesScalesTheSleepToTheProcessorShare) {
  // Sleep is the period, sleep plus work, scaled by 100 / percent, less the work. At 50 percent
  // 490 ms become 980, which leaves 970 of sleep; at 25 percent 10 ms become 40, leaving 30. In
  // the last case the unsigned sum 4,294,967,295 + 1 wraps to 0, and taking off 1 ms of work gives
  // -1 ms.
  SleepTimesCase const cases[] = {
      {480, 10, 60000, 100, 480'000, 10'000, 60'000'000},
      // The whole period doubles; the extra time goes to sleep.
      {480, 10, 60000, 50, 970'000, 10'000, 60'000'000},
      // No share given: the full share.
      {480, 10, 60000, 0, 480'000, 10'000, 60'000'000},
      {0, 10, 1000, 25, 30'000, 10'000, 1'000'000},
      // A period beyond 32 bits wraps as the settings always combined it.
      {4'294'967'295u, 1, 5, 100, -1'000, 1'000, 5'000},
  };
  for (SleepTimesCase const& c : cases) {
    PacedContext port;
    port.SetInterruptSleepTimes(c.sleepMs, c.workMs, c.interruptMs, c.cpuPercent, false);
    EXPECT_EQ(port.GetSleepTime(), TimeInterval(c.sleepTime)) << c.sleepMs << " at " << c.cpuPercent;
    EXPECT_EQ(port.GetWorkTime(), TimeInterval(c.workTime));
    EXPECT_EQ(port.GetInterruptInterval(), TimeInterval(c.interruptInterval));
    EXPECT_FALSE(port.UsesCpuTime());
    // Elapsed-time pacing keeps what it learnt.
    EXPECT_EQ(port.AdaptiveWork(), TimeInterval(10'000));
    EXPECT_EQ(port.AdaptiveSleep(), TimeInterval(480'000));
  }
  PacedContext port;
  port.SetInterruptSleepTimes(480, 10, 60000, 100, true);
  EXPECT_TRUE(port.UsesCpuTime());
}

TEST(InspectorInterrupterPortTest, ResetInterruptionTimerForgetsTheSleepAndRestartsTheTooSoonTimer) {
  manualNow = TimeMark(1'000'000);
  PacedContext port;
  // Gives the reset something to clear; the ASSERT makes sure the sleep was really recorded, or
  // the zero after the reset would prove nothing.
  port.Sleep(30);
  ASSERT_EQ(port.SleepTime(), TimeInterval::FromMilliseconds(30));
  manualNow = TimeMark(2'000'000);
  port.ResetInterruptionTimer();
  EXPECT_EQ(port.SleepTime(), TimeInterval());
  EXPECT_TRUE(port.TooSoonTimerRunning());
  // The reset starts the timer at the current clock even though it was never started before, and
  // as the clock has not moved since, the elapsed time is zero.
  EXPECT_EQ(port.TooSoonTimerStart(), TimeMark(2'000'000));
  EXPECT_EQ(port.TooSoonElapsed(), TimeInterval());
}

}  // namespace
