#include <gtest/gtest.h>

#include "Core/Stopwatch.h"

namespace {

TimeMark fakeNow;

TimeMark FakeClock() { return fakeNow; }

class StopwatchTest : public ::testing::Test {
 protected:
  void SetUp() override { fakeNow = TimeMark(1000); }

  Stopwatch watch{&FakeClock};
};

TEST_F(StopwatchTest, NewStopwatchIsStoppedAtZero) {
  EXPECT_FALSE(watch.running);
  EXPECT_EQ(watch.total, TimeInterval(0));
  fakeNow = TimeMark(5000);
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval(0));
}

TEST_F(StopwatchTest, AccumulatesOverRuns) {
  watch.Start();
  EXPECT_TRUE(watch.running);
  fakeNow = TimeMark(1150);
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval(150));
  fakeNow = TimeMark(1200);
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval(200));
  fakeNow = TimeMark(1300);
  watch.Stop();
  EXPECT_FALSE(watch.running);
  EXPECT_EQ(watch.total, TimeInterval(300));

  // Stopped time does not count; a second Stop does not count the run again.
  fakeNow = TimeMark(9000);
  watch.Stop();
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval(300));

  watch.Start();
  fakeNow = TimeMark(9100);
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval(400));
  watch.Stop();
  EXPECT_EQ(watch.total, TimeInterval(400));
}

TEST_F(StopwatchTest, ResetStopsARunningStopwatch) {
  watch.Start();
  fakeNow = TimeMark(2000);
  watch.Reset();
  EXPECT_FALSE(watch.running);
  EXPECT_EQ(watch.total, TimeInterval(0));
  fakeNow = TimeMark(3000);
  EXPECT_EQ(watch.ElapsedTime(), TimeInterval(0));
}

TEST(StopwatchMonotonicTest, UsesTheMonotonicClockByDefault) {
  Stopwatch watch;
  watch.Start();
  TimeInterval const first = watch.ElapsedTime();
  EXPECT_GE(watch.ElapsedTime(), first);
  watch.Stop();
  EXPECT_GE(watch.total, first);
}

}  // namespace
