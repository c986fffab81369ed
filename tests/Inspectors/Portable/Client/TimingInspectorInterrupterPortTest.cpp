#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"

#include <gtest/gtest.h>

#include <vector>

#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/Inspectors/Portable/Client/TestTimingController.h"

namespace timing_port_test {

using interrupter_test::cpuFails;
using interrupter_test::cpuNow;
using interrupter_test::cpuReads;
using interrupter_test::ManualClock;
using interrupter_test::ManualCpuTime;
using interrupter_test::manualNow;
using interrupter_test::RecordingController;

// A port on the manual clocks, with its too-soon timer and clocks visible.
class Port : public TimingInspectorInterrupterPort {
 public:
  explicit Port(RecordingController& controller)
      : TimingInspectorInterrupterPort(controller, &ManualClock, &ManualCpuTime) {}
  bool TooSoonRunning() const { return m_tooSoon.running; }
  TimeMark TooSoonStart() const { return m_tooSoon.startMark; }
};

class TimingPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manualNow = TimeMark(100'000'000);
    cpuNow = 5'000'000;
    cpuFails = false;
    TimingInspectorInterrupterPort::CpuWorkStartTime().store(TimingInspectorInterrupterPort::kCpuWorkStartUnset);
  }
  void Advance(std::int64_t microseconds) { manualNow = manualNow + TimeInterval(microseconds); }

  RecordingController controller;
};

TEST_F(TimingPortTest, CpuPacingSleepsInProportionToTheCpuUsedLessTheTimeAlreadyIdle) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, true);
  // The first step begins the process's first slice.
  port.SleepIfNeeded();
  EXPECT_TRUE(controller.sleeps.empty());
  EXPECT_EQ(TimingInspectorInterrupterPort::CpuWorkStartTime().load(), 5'000'000);

  // Within the slice: no sleep.
  cpuNow += 10'000;
  Advance(12'000);
  port.SleepIfNeeded();
  EXPECT_TRUE(controller.sleeps.empty());

  // 20 ms of CPU in 30 ms: 960 ms owed, 10 ms of it already spent idle.
  cpuNow += 10'000;
  Advance(18'000);
  port.SleepIfNeeded();
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{950});
  EXPECT_EQ(port.SleepTime(), TimeInterval::FromMilliseconds(950));
  // The next slice starts at the reading taken before the sleep.
  EXPECT_EQ(TimingInspectorInterrupterPort::CpuWorkStartTime().load(), 5'020'000);
  port.SleepIfNeeded();
  EXPECT_EQ(controller.sleeps.size(), 1u);
}

TEST_F(TimingPortTest, CpuPacingCutsOneSleepAtTwentySeconds) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, true);
  port.SleepIfNeeded();
  cpuNow += 1'000'000;
  Advance(1'000'000);
  port.SleepIfNeeded();
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{20'000});
}

TEST_F(TimingPortTest, CpuPacingDoesNotSleepWhenTheIdleTimeCoversWhatIsOwed) {
  Port port(controller);
  port.SetInterruptSleepTimes(10, 10, 60000, 100, true);
  port.SleepIfNeeded();
  // 20 ms of CPU owe 20 ms of sleep; 30 ms passed idle beside them.
  cpuNow += 20'000;
  Advance(50'000);
  port.SleepIfNeeded();
  EXPECT_TRUE(controller.sleeps.empty());
  // The slice still ends here.
  EXPECT_EQ(TimingInspectorInterrupterPort::CpuWorkStartTime().load(), 5'020'000);
}

TEST_F(TimingPortTest, AFailingCpuReadingSwitchesToElapsedReadingsForGood) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, true);
  cpuFails = true;
  EXPECT_EQ(port.GetCpuTime(), 0);
  EXPECT_TRUE(port.CpuTimeUnavailable());
  cpuFails = false;

  // 20 ms of elapsed time since the port began count as the work done.
  Advance(20'000);
  port.SleepIfNeeded();
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{960});
  EXPECT_TRUE(port.CpuTimeUnavailable());
  EXPECT_EQ(TimingInspectorInterrupterPort::CpuWorkStartTime().load(), 0);
}

TEST_F(TimingPortTest, ElapsedPacingShortensTheNextSliceAfterAnOverrun) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, false);
  Advance(10'000);
  port.SleepIfNeeded();
  EXPECT_TRUE(controller.sleeps.empty());

  // 25 ms against an allowance of 10: the allowance drops by 15 ms, to its floor of 1 ms.
  Advance(15'000);
  port.SleepIfNeeded();
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{480});
  EXPECT_EQ(port.AdaptiveWork(), TimeInterval(1'000));
  EXPECT_EQ(port.SleepTime(), TimeInterval::FromMilliseconds(480));

  // A slice that ran 5 ms over a 1 ms allowance: 1 + 10 - 5 = 6 ms.
  Advance(5'000);
  port.SleepIfNeeded();
  EXPECT_EQ(port.AdaptiveWork(), TimeInterval(6'000));
}

TEST_F(TimingPortTest, ElapsedPacingLowersTheAllowanceByTheOverrun) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 30, 60000, 100, false);
  // The allowance is still the default 10 ms; the slice ran 25 ms: 10 + 30 - 25 = 15 ms.
  Advance(25'000);
  port.SleepIfNeeded();
  EXPECT_EQ(port.AdaptiveWork(), TimeInterval(15'000));
}

TEST_F(TimingPortTest, ElapsedPacingCorrectsTheNextSleepByTheLastOne) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, false);
  controller.sleepsTake = TimeInterval(500'000);
  Advance(11'000);
  port.SleepIfNeeded();
  // It slept 20 ms too long: the next sleep is 20 ms shorter.
  EXPECT_EQ(port.AdaptiveSleep(), TimeInterval(460'000));
  EXPECT_EQ(port.SleepTime(), TimeInterval(500'000));

  controller.sleepsTake = TimeInterval(0);
  Advance(20'000);
  port.SleepIfNeeded();
  EXPECT_EQ(controller.sleeps, (std::vector<unsigned>{480, 460}));
  // An early wake lengthens it, up to the ceiling of one second.
  EXPECT_EQ(port.AdaptiveSleep(), TimeInterval(940'000));
  Advance(20'000);
  port.SleepIfNeeded();
  EXPECT_EQ(port.AdaptiveSleep(), TimeInterval(1'000'000));
}

TEST_F(TimingPortTest, ElapsedPacingKeepsTheSleepAboveItsFloor) {
  Port port(controller);
  port.SetInterruptSleepTimes(1, 10, 60000, 100, false);
  controller.sleepsTake = TimeInterval(600'000);
  Advance(11'000);
  port.SleepIfNeeded();
  EXPECT_EQ(port.AdaptiveSleep(), TimeInterval(1'000));
}

TEST_F(TimingPortTest, TooSoonWithAStopRequestAnswersFalseWithoutPacing) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, false);
  port.StartTooSoonTimer();
  Advance(50'000);
  controller.stopRequested = true;
  EXPECT_FALSE(port.TooSoon());
  EXPECT_TRUE(controller.sleeps.empty());
  EXPECT_THROW(port.ThrowInterruptingEvent(), ControlAction);
}

TEST_F(TimingPortTest, TooSoonHoldsUntilTheInterruptIntervalHasPassed) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 1000, 100, false);
  port.StartTooSoonTimer();
  Advance(999'999 - 490'000);
  // Paces as it answers: the slice ran over, so it slept (480 ms) first.
  EXPECT_TRUE(port.TooSoon());
  EXPECT_EQ(controller.sleeps.size(), 1u);
  Advance(10'001);
  EXPECT_FALSE(port.TooSoon());

  // Interrupting restarts the interval; nothing waits, so the evaluation goes on.
  port.ThrowInterruptingEvent();
  EXPECT_EQ(controller.messageChecks, 1);
  EXPECT_EQ(port.TooSoonStart(), manualNow);
  EXPECT_TRUE(port.TooSoon());
  controller.commandPending = true;
  EXPECT_THROW(port.ThrowInterruptingEvent(), ControlAction);
}

TEST_F(TimingPortTest, TheIntervalHasPassedTheMomentItsFullLengthIsReached) {
  Port port(controller);
  // Pacing sleeps take no time here: only the interval decides.
  controller.sleepsTake = TimeInterval(0);
  port.SetInterruptSleepTimes(480, 10, 1000, 100, false);
  port.StartTooSoonTimer();
  Advance(999'999);
  EXPECT_TRUE(port.TooSoon());
  Advance(1);
  EXPECT_FALSE(port.TooSoon());
}

TEST_F(TimingPortTest, ATimeoutOfZeroNeverThrowsAndAReachedOneDoes) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 1000, 60000, 100, false);
  port.SetTimeout(TimeInterval());
  Advance(500'000);
  EXPECT_NO_THROW(port.TooSoon());

  port.SetTimeout(TimeInterval::FromSeconds(2));
  Advance(999'999);
  EXPECT_NO_THROW(port.TooSoon());
  Advance(1'000'001);
  EXPECT_THROW(port.TooSoon(), ControlAction);
  EXPECT_EQ(controller.controlActions, 1);

  // Set back to 0 after the evaluation: no limit any more.
  port.SetTimeout(TimeInterval());
  Advance(10'000'000);
  EXPECT_NO_THROW(port.TooSoon());
}

TEST_F(TimingPortTest, CallsInQuickSuccessionShareOneStepButAStopIsSeenWithinTheLongestStride) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, true);
  port.StartTooSoonTimer();
  cpuReads = 0;
  // The clock does not move: steps come far closer than the gap, and the stride grows.
  for (int call = 0; call < 5000; ++call) ASSERT_TRUE(port.TooSoon());
  EXPECT_LT(cpuReads, 30);
  EXPECT_GT(cpuReads, 0);

  controller.stopRequested = true;
  std::uint32_t calls = 0;
  while (port.TooSoon()) {
    ++calls;
    ASSERT_LE(calls, TimingInspectorInterrupterPort::kMaxStride);
  }
  EXPECT_TRUE(controller.sleeps.empty());
}

TEST_F(TimingPortTest, StepsFarApartShrinkTheStrideAgain) {
  Port port(controller);
  // A slice of 100 s: no call sleeps, each step reads the CPU time once.
  port.SetInterruptSleepTimes(480, 100'000, 600'000, 100, true);
  port.StartTooSoonTimer();
  for (int call = 0; call < 5000; ++call) port.TooSoon();
  // Slow calls, 3 ms apart: the stride halves at every step until each call steps again.
  for (int call = 0; call < 2100; ++call) {
    Advance(3'000);
    port.TooSoon();
  }
  cpuReads = 0;
  for (int call = 0; call < 10; ++call) {
    Advance(3'000);
    port.TooSoon();
  }
  EXPECT_EQ(cpuReads, 10);
  EXPECT_TRUE(controller.sleeps.empty());
}

TEST_F(TimingPortTest, StepsBetweenHalfAndTwiceTheGapApartKeepTheStride) {
  // {microseconds between calls, steps in ten calls}: the stride is 2 when the calls begin.
  struct Case {
    std::int64_t between;
    int steps;
  } const cases[] = {{250, 5}, {1000, 5}, {249, 3}, {1001, 9}};
  for (Case const& c : cases) {
    Port port(controller);
    port.SetInterruptSleepTimes(480, 100'000, 600'000, 100, true);
    port.TooSoon();
    controller.stopQueries = 0;
    for (int call = 0; call < 10; ++call) {
      Advance(c.between);
      port.TooSoon();
    }
    EXPECT_EQ(controller.stopQueries, c.steps) << c.between;
  }
}

// Quick steps pace by CPU time at most once per gap of the port's clock, the first at once;
// SleepIfNeeded asked directly reads every time.
TEST_F(TimingPortTest, QuickStepsReadTheCpuTimeAtMostOncePerGap) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, true);
  port.StartTooSoonTimer();
  cpuReads = 0;
  port.TooSoon();
  EXPECT_EQ(cpuReads, 1);
  EXPECT_EQ(TimingInspectorInterrupterPort::CpuWorkStartTime().load(), 5'000'000);
  // Ten milliseconds of calls 10 us apart, each using 5 us of CPU: within the slice.
  for (int call = 0; call < 1000; ++call) {
    Advance(10);
    cpuNow += 5;
    port.TooSoon();
  }
  EXPECT_GE(cpuReads, 5);
  EXPECT_LE(cpuReads, 11);
  EXPECT_GT(controller.stopQueries, cpuReads);
  EXPECT_TRUE(controller.sleeps.empty());
  int const before = cpuReads;
  port.SleepIfNeeded();
  port.SleepIfNeeded();
  EXPECT_EQ(cpuReads, before + 2);
}

TEST_F(TimingPortTest, StepsOneGapApartEachReadTheCpuTime) {
  for (std::int64_t const between : {TimingInspectorInterrupterPort::kCpuPacingGap - 1,
                                     TimingInspectorInterrupterPort::kCpuPacingGap}) {
    SCOPED_TRACE(between);
    SetUp();
    Port port(controller);
    port.SetInterruptSleepTimes(480, 100'000, 600'000, 100, true);
    port.TooSoon();
    // A slow call brings the stride back to 1.
    Advance(3'000);
    port.TooSoon();
    cpuReads = 0;
    controller.stopQueries = 0;
    for (int call = 0; call < 10; ++call) {
      Advance(between);
      port.TooSoon();
    }
    // Every call steps; a step reads when a whole gap has passed since the last reading.
    EXPECT_EQ(controller.stopQueries, 10);
    EXPECT_EQ(cpuReads, between == TimingInspectorInterrupterPort::kCpuPacingGap ? 10 : 5);
  }
}

TEST_F(TimingPortTest, ASliceUsedUpRightAfterAReadingIsSeenOneGapLater) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, true);
  port.StartTooSoonTimer();
  port.TooSoon();
  // The slice runs out at once, but the next steps come within the gap.
  cpuNow += 20'000;
  int calls = 0;
  while (controller.sleeps.empty() && calls < 10'000) {
    Advance(20);
    port.TooSoon();
    ++calls;
  }
  ASSERT_EQ(controller.sleeps.size(), 1u);
  // Seen once the gap had passed, and paid for in full: 20 ms of CPU owe 960 ms, less the time
  // idle beside them.
  std::int64_t const waited = std::int64_t{calls} * 20;
  EXPECT_GE(waited, TimingInspectorInterrupterPort::kCpuPacingGap);
  EXPECT_LE(waited, TimingInspectorInterrupterPort::kCpuPacingGap + 2 * 20 * 64);
  EXPECT_EQ(controller.sleeps.front(), 960u);
}

TEST_F(TimingPortTest, ElapsedPacingIsNotHeldBackBetweenSteps) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, false);
  port.StartTooSoonTimer();
  Advance(9'999);
  port.TooSoon();
  EXPECT_TRUE(controller.sleeps.empty());
  // Two microseconds later the slice of 10 ms has run out: this step sleeps.
  Advance(2);
  port.TooSoon();
  EXPECT_EQ(controller.sleeps.size(), 1u);
}

TEST_F(TimingPortTest, AnInterruptionMakesTheCallsUntilTheNextStepTooSoonAgain) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 100000, 1000, 100, false);
  port.StartTooSoonTimer();
  Advance(1'000'000);
  EXPECT_FALSE(port.TooSoon());
  port.ThrowInterruptingEvent();
  for (int call = 0; call < 100; ++call) ASSERT_TRUE(port.TooSoon());
}

// Without an interval every check interrupts, whenever the timer started: the interruptions
// leave it alone, and it starts again when an interval is set (not when another 0 is).
TEST_F(TimingPortTest, WithoutAnIntervalTheTimerStartsAgainOnlyWhenAnIntervalIsSet) {
  Port port(controller);
  // Paced by a CPU time that does not move: nothing sleeps.
  port.SetInterruptSleepTimes(480, 100'000, 1000, 100, true);
  port.StartTooSoonTimer();
  TimeMark const started = manualNow;
  // An interval of 0 and back, with no interruption between: the timer runs on.
  Advance(2'000);
  port.SetInterruptSleepTimes(480, 100'000, 0, 100, true);
  port.SetInterruptSleepTimes(480, 100'000, 1000, 100, true);
  EXPECT_EQ(port.TooSoonStart(), started);

  port.SetInterruptSleepTimes(480, 100'000, 0, 100, true);
  for (int call = 0; call < 3; ++call) {
    Advance(2'000);
    EXPECT_FALSE(port.TooSoon());
    port.ThrowInterruptingEvent();
  }
  EXPECT_EQ(controller.messageChecks, 3);
  EXPECT_EQ(port.TooSoonStart(), started);
  Advance(2'000);
  port.SetInterruptSleepTimes(480, 100'000, 0, 100, true);
  EXPECT_EQ(port.TooSoonStart(), started);

  Advance(5'000);
  port.SetInterruptSleepTimes(480, 100'000, 1000, 100, true);
  EXPECT_EQ(port.TooSoonStart(), manualNow);
  Advance(999'999);
  EXPECT_TRUE(port.TooSoon());
  Advance(1);
  EXPECT_FALSE(port.TooSoon());
  // With an interval, an interruption starts the timer at once.
  port.ThrowInterruptingEvent();
  EXPECT_EQ(port.TooSoonStart(), manualNow);
  EXPECT_TRUE(port.TooSoon());
}

// An interruption without an interval counts as a running timer, which a reset starts again.
TEST_F(TimingPortTest, AResetStartsTheTimerThatAnInterruptionWithoutAnIntervalLeftAlone) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 100'000, 0, 100, true);
  EXPECT_FALSE(port.TooSoon());
  port.ThrowInterruptingEvent();
  EXPECT_FALSE(port.TooSoonRunning());
  Advance(3'000);
  port.ResetTooSoonTimer();
  EXPECT_TRUE(port.TooSoonRunning());
  EXPECT_EQ(port.TooSoonStart(), manualNow);
  // Started, it owes nothing: an interval set later counts from the reset.
  Advance(3'000);
  port.SetInterruptSleepTimes(480, 100'000, 1000, 100, true);
  EXPECT_EQ(port.TooSoonStart(), manualNow - TimeInterval(3'000));
}

// A timing port that is the evaluation's context, as the agent's is.
class PortContext : public InspectorContext, public Port {
 public:
  using Port::Port;
};

// The engine counts down inline the checks that the port would answer "too soon" without a
// step; it must step, pace and interrupt exactly where asking the port at every check would,
// also when the port is asked directly in between or its countdown is restarted.
TEST_F(TimingPortTest, TheEnginesChecksStepPaceAndInterruptWhereAskingThePortWould) {
  struct Seen {
    int cpuReads;
    int messageChecks;
    std::size_t sleeps;
    bool operator==(Seen const&) const = default;
  };
  auto const run = [this](bool throughTheEngine) {
    SetUp();
    cpuReads = 0;
    RecordingController recorder;
    PortContext port(recorder);
    port.SetInterruptSleepTimes(480, 10, 40, 100, true);
    port.StartTooSoonTimer();
    InspectorContextMaintainer const installed(&port);
    std::vector<Seen> seen;
    for (int call = 0; call < 8000; ++call) {
      // Bursts of quick checks between slower ones, so that the stride grows and shrinks.
      Advance(call % 400 < 300 ? 2 : 90);
      cpuNow += 3;
      // A while with no interval: every step finds it is time to interrupt.
      if (call == 3000) port.SetInterruptSleepTimes(480, 10, 0, 100, true);
      if (call == 3500) port.SetInterruptSleepTimes(480, 10, 40, 100, true);
      if (call % 1700 == 0) port.ResetTooSoonTimer();
      if (call % 2300 == 0) port.SetTimeout(TimeInterval());
      if (call % 37 == 0) {
        // Another job paces itself through the same port.
        port.TooSoon();
      } else if (throughTheEngine) {
        Check_For_Inspector_Interruption();
      } else if (!port.TooSoon()) {
        port.ThrowInterruptingEvent();
      }
      seen.push_back({cpuReads, recorder.messageChecks, recorder.sleeps.size()});
    }
    return seen;
  };
  std::vector<Seen> const asked = run(false);
  std::vector<Seen> const counted = run(true);
  ASSERT_EQ(counted.size(), asked.size());
  for (std::size_t call = 0; call < asked.size(); ++call) {
    ASSERT_EQ(counted[call], asked[call]) << "call " << call;
  }
  // The run steps far less often than it checks, sleeps and is interrupted.
  EXPECT_GT(asked.back().cpuReads, 20);
  EXPECT_LT(asked.back().cpuReads, 2000);
  EXPECT_GT(asked.back().sleeps, 0u);
  EXPECT_GT(asked.back().messageChecks, 100);
}

// Without an interval, a controller that looks for messages at its own pace is asked once a
// step and one that does not at every check; either way a waiting command stops the evaluation
// within the longest stride.
TEST_F(TimingPortTest, WithoutAnIntervalAControllerAtItsOwnPaceIsAskedOnceAStep) {
  for (bool const ownPace : {false, true}) {
    SCOPED_TRACE(ownPace);
    SetUp();
    RecordingController recorder;
    recorder.ownPace = ownPace;
    PortContext port(recorder);
    // A slice of 100 s: nothing sleeps.
    port.SetInterruptSleepTimes(480, 100'000, 0, 100, true);
    port.StartTooSoonTimer();
    InspectorContextMaintainer const installed(&port);
    // The clock does not move: the stride grows to the longest.
    for (int call = 0; call < 5000; ++call) Check_For_Inspector_Interruption();
    if (ownPace) {
      EXPECT_EQ(recorder.messageChecks, recorder.stopQueries);
      EXPECT_GT(recorder.messageChecks, 0);
      EXPECT_LT(recorder.messageChecks, 30);
    } else {
      EXPECT_EQ(recorder.messageChecks, 5000);
    }
    recorder.commandPending = true;
    std::uint32_t calls = 0;
    bool stopped = false;
    while (!stopped && calls <= TimingInspectorInterrupterPort::kMaxStride) {
      try {
        Check_For_Inspector_Interruption();
        ++calls;
      } catch (ControlAction const&) {
        stopped = true;
      }
    }
    EXPECT_TRUE(stopped);
    if (!ownPace) EXPECT_EQ(calls, 0u);
  }
}

TEST_F(TimingPortTest, ResetTooSoonTimerRestartsOnlyARunningTimer) {
  Port port(controller);
  port.ResetTooSoonTimer();
  EXPECT_FALSE(port.TooSoonRunning());

  port.StartTooSoonTimer();
  Advance(3'000'000);
  port.ResetTooSoonTimer();
  EXPECT_TRUE(port.TooSoonRunning());
  EXPECT_EQ(port.TooSoonStart(), manualNow);
}

TEST_F(TimingPortTest, SleepCountsTheTimeItTookIntoTheSleepTotal) {
  Port port(controller);
  controller.sleepsTake = TimeInterval(130'000);
  port.Sleep(125);
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{125});
  EXPECT_EQ(port.SleepTime(), TimeInterval(130'000));
  port.Sleep(10);
  EXPECT_EQ(port.SleepTime(), TimeInterval(260'000));
}

TEST_F(TimingPortTest, TheBudgetBalancesAndSleepsThroughItsPort) {
  Port port(controller);
  port.SetInterruptSleepTimes(480, 10, 60000, 100, false);
  ClientCpuBudget budget(port);
  Advance(25'000);
  budget.Balance();
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{480});
  budget.Sleep(7);
  EXPECT_EQ(controller.sleeps, (std::vector<unsigned>{480, 7}));
}

TEST_F(TimingPortTest, ProcessCpuTimeIsReadable) {
  std::int64_t microseconds = -1;
  ASSERT_TRUE(TimingInspectorInterrupterPort::ReadProcessCpuTime(microseconds));
  EXPECT_GE(microseconds, 0);
}

// A context that is its own timing port, as the agent's is.
class PacedAgentContext : public InspectorContext, public TimingInspectorInterrupterPort {
 public:
  explicit PacedAgentContext(RecordingController& controller)
      : TimingInspectorInterrupterPort(controller, &ManualClock, &ManualCpuTime) {}
};

TEST_F(TimingPortTest, TheProcessBudgetNeedsThePublishedContextAndIsMadeOnce) {
  SetAgentInspectorContext(nullptr);
  EXPECT_THROW(ClientCpuBudget::The(), NoInspectorContext);
  interrupter_test::PlainContext plain;
  SetAgentInspectorContext(&plain);
  EXPECT_THROW(ClientCpuBudget::The(), NoInspectorContext);

  PacedAgentContext context(controller);
  context.SetInterruptSleepTimes(480, 10, 60000, 100, false);
  SetAgentInspectorContext(&context);
  CpuBudget* const budget = ClientCpuBudget::The();
  ASSERT_NE(budget, nullptr);
  Advance(25'000);
  budget->Balance();
  EXPECT_EQ(controller.sleeps, std::vector<unsigned>{480});
  SetAgentInspectorContext(&plain);
  EXPECT_EQ(ClientCpuBudget::The(), budget);
  SetAgentInspectorContext(nullptr);
}

}  // namespace timing_port_test
