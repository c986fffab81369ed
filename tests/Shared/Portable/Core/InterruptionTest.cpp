#include "Core/CaughtException.h"
#include "Core/Interruption.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <typeinfo>

namespace {

// A token that stops once asked to, as the agent's own tokens do when a stop is requested.
class FlagInterruptor : public Interruptor {
 public:
  void RequestStop() { m_stop = true; }
  void ThrowOnStopRequest() const override {
    if (m_stop) throw StopRequest();
  }

 private:
  std::atomic<bool> m_stop{false};
};

TEST(InterruptorTest, PlainTokenNeverStops) {
  Interruptor const token;
  EXPECT_NO_THROW(token.ThrowOnStopRequest());
}

TEST(InterruptorTest, StoppingTokenThrowsStopRequest) {
  FlagInterruptor token;
  Interruptor const& base = token;
  EXPECT_NO_THROW(base.ThrowOnStopRequest());
  token.RequestStop();
  EXPECT_THROW(base.ThrowOnStopRequest(), StopRequest);
  try {
    base.ThrowOnStopRequest();
  } catch (StopRequest const& stop) {
    EXPECT_NE(dynamic_cast<NonDumpableException const*>(&stop), nullptr);
    EXPECT_STREQ(stop.what(), "StopRequest");
  }
}

// Registered by the library at start-up: a stop on a worker reaches the waiter as a stop.
TEST(InterruptorTest, StopRequestCrossesThreadsWithItsType) {
  FlagInterruptor token;
  token.RequestStop();
  AutoPtr<CaughtException> caught;
  std::thread([&] {
    try {
      token.ThrowOnStopRequest();
    } catch (...) {
      caught = CopyCurrentException();
    }
  }).join();
  ASSERT_TRUE(caught);
  EXPECT_THROW(ConsumeAndThrowACopy(caught), StopRequest);
  EXPECT_FALSE(caught);
}

TEST(MilliSecondSleepTest, ZeroSleepsNothing) { EXPECT_EQ(MilliSecondSleep(0), 0); }

// Bounded below only: a loaded machine may sleep longer, never shorter.
TEST(MilliSecondSleepTest, ASecondOrMoreSleepsTheWholeSecondsAndTheRest) {
  auto const start = std::chrono::steady_clock::now();
  EXPECT_EQ(MilliSecondSleep(1'500), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1'500));
}

TEST(PlatformInformationTest, FixedAnswers) {
  EXPECT_EQ(std::string(PlatformInformation::PlatformName()), "apple_fips");
  EXPECT_TRUE(PlatformInformation::IsFips());
  for (bool answer : {PlatformInformation::IsSLE(), PlatformInformation::IsSLE12(), PlatformInformation::IsRHE(),
                      PlatformInformation::IsRHE6(), PlatformInformation::IsZLinux(), PlatformInformation::IsDebian(),
                      PlatformInformation::IsUbuntu(), PlatformInformation::IsRaspbian()})
    EXPECT_FALSE(answer);
}

}  // namespace
