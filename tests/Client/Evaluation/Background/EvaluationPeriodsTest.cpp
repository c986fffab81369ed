#include <gtest/gtest.h>

#include "Client/Evaluation/Background/EvaluationPeriods.h"

namespace evaluation_periods_test {

TimeInterval Seconds(std::int64_t seconds) { return TimeInterval::FromSeconds(seconds); }

TEST(EvaluationPeriods, AFileIsDueOncePerSlotAndCycle) {
  struct Case {
    std::int64_t lastPass, thisPass, change, spread, period;
    bool due;
  };
  Case const cases[] = {
      // Both in slot 1 of 60 s.
      {100, 110, 0, 0, 60, false},
      {100, 110, 105, 0, 60, false},
      // Slots 3 and 4 of 30 s: due when the cycle began in the slot of the last pass or later,
      // so that a file evaluated earlier in this cycle waits for the next.
      {100, 130, 89, 0, 30, false},
      {100, 130, 90, 0, 30, true},
      {100, 130, 119, 0, 30, true},
      {100, 130, 125, 0, 30, true},
      // The spread shifts the slots: with 15 s, 115 and 125 lie in slots 3 and 4 of 30 s; with
      // 5 s, 105 and 115 share slot 3.
      {100, 110, 100, 15, 30, true},
      {100, 110, 100, 5, 30, false},
      // Under one second, or never evaluated: always due.
      {100, 100, 200, 0, 0, true},
      {0, 0, 0, 0, 60, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastPass << " " << c.thisPass << " " << c.change << " " << c.spread << " "
                                    << c.period);
    EvaluationPeriods periods;
    periods.UpdateChangeTime(Seconds(c.change));
    periods.ResetEvaluationTimes(Seconds(c.lastPass), Seconds(c.thisPass), Seconds(c.spread));
    EXPECT_EQ(periods.TimeToEvaluate(c.period == 0 ? TimeInterval(999'999) : Seconds(c.period)), c.due);
  }
}

// One schedule serves every file and keeps its last answers: after any change of the times they
// rest on it answers as a schedule made for those times alone.
TEST(EvaluationPeriods, AScheduleInUseAnswersAsAFreshOne) {
  struct Step {
    std::int64_t lastPass, thisPass, change, spread;
    // Only the change time moves: the file is not started again. Each step asks first for the
    // period the step before asked for last.
    bool changeOnly;
  };
  Step const steps[] = {
      {100, 130, 59, 0, false},  {100, 130, 60, 0, true},    {100, 130, 59, 0, true},   {100, 130, 89, 0, false},
      {100, 130, 90, 0, true},   {100, 130, 89, 0, true},    {100, 110, 100, 15, false},
      {100, 110, 100, 5, false}, {0, 0, 0, 0, false},        {100, 130, 125, 0, false}, {100, 130, 60, 0, true},
      {100, 110, 60, 0, false},  {100, 160, 60, 0, false},  {100, 160, 60, 45, false},  {100, 160, 99, 45, true},  {100, 100, 200, 0, false},
  };
  std::int64_t const asked[] = {60, 30, 30, 15, 0, 60};
  EvaluationPeriods kept;
  for (Step const& step : steps) {
    SCOPED_TRACE(testing::Message() << step.lastPass << " " << step.thisPass << " " << step.change << " "
                                    << step.spread);
    kept.UpdateChangeTime(Seconds(step.change));
    if (!step.changeOnly) kept.ResetEvaluationTimes(Seconds(step.lastPass), Seconds(step.thisPass), Seconds(step.spread));
    EvaluationPeriods fresh;
    fresh.UpdateChangeTime(Seconds(step.change));
    fresh.ResetEvaluationTimes(Seconds(step.lastPass), Seconds(step.thisPass), Seconds(step.spread));
    for (std::int64_t const period : asked) {
      TimeInterval const p = period == 0 ? TimeInterval(999'999) : Seconds(period);
      EXPECT_EQ(kept.TimeToEvaluate(p), fresh.TimeToEvaluate(p)) << period;
    }
  }

  // The second divisor takes a period only while this pass lies in an earlier slot than the
  // cycle's start: a cycle that starts later counts for the same period at once.
  EvaluationPeriods periods;
  periods.UpdateChangeTime(Seconds(0));
  periods.ResetEvaluationTimes(Seconds(100), Seconds(110), Seconds(0));
  periods.Gcd(Seconds(60));
  EXPECT_EQ(periods.NextInterval1(), EvaluationPeriods::kMaximum);
  periods.UpdateChangeTime(Seconds(1000));
  periods.Gcd(Seconds(60));
  EXPECT_EQ(periods.NextInterval1(), Seconds(60));
  periods.ResetEvaluationTimes(Seconds(100), Seconds(1100), Seconds(0));
  periods.Gcd(Seconds(60));
  EXPECT_EQ(periods.NextInterval1(), EvaluationPeriods::kMaximum);
}

TEST(EvaluationPeriods, SlotsRoundTowardsMinusInfinity) {
  EXPECT_EQ(EvaluationPeriods::Slot(Seconds(59), Seconds(60)), 0);
  EXPECT_EQ(EvaluationPeriods::Slot(Seconds(60), Seconds(60)), 1);
  EXPECT_EQ(EvaluationPeriods::Slot(Seconds(-1), Seconds(60)), -1);
  EXPECT_EQ(EvaluationPeriods::Slot(Seconds(-60), Seconds(60)), -1);
  EXPECT_EQ(EvaluationPeriods::Slot(Seconds(-61), Seconds(60)), -2);
}

TEST(EvaluationPeriods, TheFilesPeriodsAreTheDivisorsOfItsMessages) {
  EvaluationPeriods periods;
  periods.UpdateChangeTime(Seconds(1000));
  periods.ResetEvaluationTimes(Seconds(100), Seconds(110), Seconds(0));
  EXPECT_EQ(periods.NextInterval0(), EvaluationPeriods::kMinimum);
  EXPECT_EQ(periods.NextInterval1(), EvaluationPeriods::kMaximum);
  periods.Gcd(Seconds(60));
  EXPECT_EQ(periods.NextInterval0(), Seconds(60));
  periods.Gcd(Seconds(90));
  EXPECT_EQ(periods.NextInterval0(), Seconds(30));
  // Periods under a second count as one second.
  periods.Gcd(TimeInterval(10));
  EXPECT_EQ(periods.NextInterval0(), Seconds(1));
  // This pass (110) lies in an earlier slot than the cycle's start (1000): both divisors grow.
  EXPECT_EQ(periods.NextInterval1(), Seconds(1));

  // A cycle that began before this pass leaves the second divisor alone.
  periods.UpdateChangeTime(Seconds(0));
  periods.ResetEvaluationTimes(Seconds(100), Seconds(110), Seconds(0));
  periods.Gcd(Seconds(60));
  EXPECT_EQ(periods.NextInterval0(), Seconds(60));
  EXPECT_EQ(periods.NextInterval1(), EvaluationPeriods::kMaximum);
}

TEST(EvaluationPeriods, ChildPeriodsFollowTheNestingWithinABound) {
  EvaluationPeriods periods;
  periods.ResetEvaluationTimes(Seconds(0), Seconds(1), Seconds(0));
  EXPECT_EQ(periods.ChildPeriod(), EvaluationPeriods::kMinimum);
  periods.PushChildPeriod(Seconds(60));
  EXPECT_EQ(periods.ChildPeriod(), Seconds(60));
  for (std::size_t i = 0; i < 3 * EvaluationPeriods::kMaxDepth; ++i) periods.PushChildPeriod(Seconds(5));
  for (std::size_t i = 0; i < 3 * EvaluationPeriods::kMaxDepth; ++i) periods.PopChildPeriod();
  EXPECT_EQ(periods.ChildPeriod(), Seconds(60));
  periods.PopChildPeriod();
  EXPECT_EQ(periods.ChildPeriod(), EvaluationPeriods::kMinimum);
}

}  // namespace evaluation_periods_test
