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
  EXPECT_EQ(port.TooSoonElapsed(), TimeInterval::FromSeconds(3));

  port.StartTooSoonTimer();
  EXPECT_TRUE(port.TooSoonTimerRunning());
  EXPECT_EQ(port.TooSoonTimerStart(), TimeMark(4'000'000));
  EXPECT_EQ(port.TooSoonElapsed(), TimeInterval());
}

TEST(InspectorInterrupterPortTest, SleepTimeStartsAtZero) {
  PacedContext port;
  EXPECT_EQ(port.SleepTime(), TimeInterval());
}

}  // namespace
