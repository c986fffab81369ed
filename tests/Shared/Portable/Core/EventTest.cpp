#include "Core/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace event_test {

using namespace MacintoshPlatform;

namespace {

// Long enough that a wait which should return at once can only pass by returning at once.
constexpr TimeInterval kLongWait = TimeInterval::FromSeconds(600);
// Generous bound on "at once", so that a loaded machine does not fail the tests.
constexpr auto kAtOnce = std::chrono::seconds(30);

class Timed {
 public:
  bool WithinBound() const { return std::chrono::steady_clock::now() - m_start < kAtOnce; }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

TEST(EventTest, AlreadySetEventReturnsAtOnce) {
  EventMaster event;
  event.SetEvent();
  Timed timed;
  EXPECT_TRUE(WaitForSingleEvent(event, kLongWait));
  EXPECT_TRUE(WaitForSingleEvent(event, kInfiniteWait));
  EXPECT_TRUE(WaitForSingleEvent(event, TimeInterval(-1)));
  EXPECT_TRUE(timed.WithinBound());
}

TEST(EventTest, OfEventsSetAlreadyTheFirstArgumentWins) {
  Event a, b, c;
  SetEvent(a);
  SetEvent(b);
  SetEvent(c);
  Timed timed;
  EXPECT_EQ(WaitForTwoEvents(a, b, kLongWait), &a);
  EXPECT_EQ(WaitForTwoEvents(b, a, kLongWait), &b);
  EXPECT_EQ(WaitForThreeEvents(c, b, a, kLongWait), &c);
  ResetEvent(c);
  EXPECT_EQ(WaitForThreeEvents(c, b, a, kLongWait), &b);
  EXPECT_TRUE(timed.WithinBound());
}

TEST(EventTest, NegativeOrZeroIntervalTimesOutAtOnce) {
  Event a, b, c;
  Timed timed;
  // Part of a second before now: unclamped, it makes a negative nanosecond field.
  for (TimeInterval interval :
       {TimeInterval(-1), TimeInterval(-999'999), TimeInterval(-5'000'000), TimeInterval(0)}) {
    EXPECT_FALSE(WaitForSingleEvent(a, interval));
    EXPECT_EQ(WaitForTwoEvents(a, b, interval), nullptr);
    EXPECT_EQ(WaitForThreeEvents(a, b, c, interval), nullptr);
  }
  EXPECT_TRUE(timed.WithinBound());
}

// An hour before now, read as its magnitude or as a huge unsigned count, would wait an hour or
// more. The wait runs on a worker so that such a fault fails the test within the bound instead
// of holding it up; setting the event then releases the worker.
TEST(EventTest, AnIntervalFarInThePastTimesOutAtOnce) {
  Event event;
  std::future<bool> waited = std::async(
      std::launch::async, [&] { return WaitForSingleEvent(event, TimeInterval::FromSeconds(-3'600)); });
  bool const returned = waited.wait_for(kAtOnce) == std::future_status::ready;
  if (!returned) event.SetEvent();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(waited.get());
}

TEST(EventTest, ResetEventBlocksTheNextWaitUntilTimeOut) {
  Event event;
  event.SetEvent();
  event.ResetEvent();
  EXPECT_FALSE(WaitForSingleEvent(event, TimeInterval::FromMilliseconds(20)));
}

TEST(EventTest, WaiterWakesWhenAnotherThreadSets) {
  for (TimeInterval interval : {kLongWait, kInfiniteWait}) {
    Event event;
    std::thread setter([&] { event.SetEvent(); });
    EXPECT_TRUE(WaitForSingleEvent(event, interval));
    setter.join();
  }
}

TEST(EventTest, WaitOnTwoAnswersTheOneThatIsSet) {
  Event a, b, c;
  std::thread setter([&] { SetEvent(b); });
  EXPECT_EQ(WaitForTwoEvents(a, b, kLongWait), &b);
  setter.join();
  std::thread thirdSetter([&] { SetEvent(c); });
  EXPECT_EQ(WaitForThreeEvents(a, c, a, kLongWait), &c);
  thirdSetter.join();
}

// Many waiters and setters on shared events: every wait ends, and no link outlives its wait.
TEST(EventTest, ConcurrentWaitersAndSetters) {
  Event go, stop;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      for (int round = 0; round < 50; ++round) WaitForTwoEvents(go, stop, TimeInterval::FromMilliseconds(1));
      // A set of `go` may still wake this wait; only `stop` ends the loop.
      while (WaitForTwoEvents(stop, go, kLongWait) != &stop) {
      }
    });
  for (int round = 0; round < 50; ++round) {
    go.SetEvent();
    go.ResetEvent();
  }
  stop.SetEvent();
  for (std::thread& waiter : waiters) waiter.join();
}

TEST(EventTest, ConvertToTimeoutAddsTheIntervalToTheMonotonicClock) {
  struct Case {
    TimeInterval interval;
    std::int64_t expectedMicros;
  };
  Case const cases[] = {
      {TimeInterval(-1), 0},
      {TimeInterval(-999'999), 0},
      {TimeInterval::FromSeconds(-3'600), 0},
      {TimeInterval(0), 0},
      {TimeInterval(999'999), 999'999},
      {TimeInterval(2'500'000), 2'500'000},
      {TimeInterval(4'294'967'294'999), 4'294'967'294'999},
  };
  for (Case const& c : cases) {
    timespec now{};
    ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &now), 0);
    static int clockResult = -1;
    timespec const deadline = ConvertToTimeout(c.interval, [](int result) { clockResult = result; });
    EXPECT_EQ(clockResult, 0);
    EXPECT_GE(deadline.tv_nsec, 0);
    EXPECT_LT(deadline.tv_nsec, 1'000'000'000);
    std::int64_t const added = (std::int64_t(deadline.tv_sec) - now.tv_sec) * 1'000'000 + (deadline.tv_nsec - now.tv_nsec) / 1000;
    EXPECT_GE(added, c.expectedMicros - 1) << c.interval.Microseconds();
    EXPECT_LT(added, c.expectedMicros + 30'000'000) << c.interval.Microseconds();
  }
}

}  // namespace

}  // namespace event_test
