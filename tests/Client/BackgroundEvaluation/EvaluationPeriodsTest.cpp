#include <gtest/gtest.h>

#include "Client/BackgroundEvaluation/EvaluationPeriods.h"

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
