// The UI's timers under a real main loop, headless: the interval of the source, routing of
// expiries through the id map, stopping inside a slot, slots that throw, destruction.

#include "ClientUI/App/AppTimer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "Core/ExceptionPL.h"

namespace {

// Runs the default main context until `done` is true or two seconds have passed; true when done.
template <typename Done>
bool RunLoopUntil(Done const& done) {
  // The deadline is counted in monotonic microseconds, so setting the wall clock neither shortens
  // nor stretches the two seconds.
  gint64 const until = g_get_monotonic_time() + 2'000'000;
  while (!done() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1'000);
  // The condition is asked once more here, so one that came true in the last iteration counts even
  // if the deadline passed meanwhile.
  return done();
}

// Runs the default main context for a while.
void RunLoopFor(gint64 microseconds) {
  gint64 const until = g_get_monotonic_time() + microseconds;
  while (g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(1'000);
}

TEST(AppTimerTest, FiftyThousandMicrosecondsIsARepeatingFiftyMillisecondSource) {
  AppTimer timer;
  int expiries = 0;
  timer.connect([&] { ++expiries; });
  // The two clock readings enclose the start, so the check needs no tolerance for a slow machine.
  // With readings of 1,000 and 1,030, the ready time must lie between 51,000 and 51,030.
  gint64 const before = g_get_monotonic_time();
  timer.Start(TimeInterval(50'000));
  gint64 const after = g_get_monotonic_time();
  std::uint64_t const id = timer.TimerID();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(AppTimer::GetAppTimer(id), &timer);
  GSource* const source = g_main_context_find_source_by_id(nullptr, guint(id));
  ASSERT_NE(source, nullptr);
  // The first expiry is due one interval after the start.
  gint64 const ready = g_source_get_ready_time(source);
  EXPECT_GE(ready - before, 50'000);
  EXPECT_LE(ready - after, 50'000);

  // The third expiry proves that the source repeats.
  ASSERT_TRUE(RunLoopUntil([&] { return expiries >= 3; }));
  // Still the same source after three expiries.
  EXPECT_EQ(timer.TimerID(), id);
  EXPECT_NE(g_main_context_find_source_by_id(nullptr, guint(id)), nullptr);
}

TEST(AppTimerTest, StoppingInsideItsSlotCompletesThatExpiryAndNothingArrivesLater) {
  AppTimer timer;
  int first = 0;
  int second = 0;
  // The slot that stops the timer is connected before the one that counts, so the second slot is
  // still to run when the timer's source and id go.
  timer.connect([&] {
    ++first;
    timer.Stop();
  });
  timer.connect([&] { ++second; });
  timer.Start(TimeInterval(5'000));
  std::uint64_t const id = timer.TimerID();
  // The loop is left once the first slot has run. Both slots belong to that same expiry, so the
  // second count can be checked without running the loop again.
  ASSERT_TRUE(RunLoopUntil([&] { return first == 1; }));
  EXPECT_EQ(second, 1) << "the expiry in which the timer stopped still reaches every slot";
  EXPECT_EQ(timer.TimerID(), 0u);
  EXPECT_EQ(AppTimer::GetAppTimer(id), nullptr);
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, guint(id)), nullptr);
  // A late expiry for the old id finds nothing.
  AppTimerFire(id);
  // 60 milliseconds would hold twelve expiries of the 5 millisecond interval if a source were
  // left.
  RunLoopFor(60'000);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(AppTimerTest, ASlotThatThrowsStillGetsTheNextExpiryAndTheErrorIsKeptOnce) {
  AppTimer timer;
  int thrower = 0;
  int other = 0;
  timer.connect([&] {
    // Only the first call throws. The error found at the end has therefore outlived at least two
    // expiries in which no slot failed.
    if (++thrower == 1) throw ExceptionPL("the slot failed");
  });
  timer.connect([&] { ++other; });
  timer.Start(TimeInterval(5'000));
  ASSERT_TRUE(RunLoopUntil([&] { return thrower >= 3; }));
  // Two and not three: the expiries after the failed one are certain to reach this slot, while the
  // failed one itself is left open.
  EXPECT_GE(other, 2) << "every slot runs again after the expiry that failed";
  timer.Stop();
  try {
    AppTimer::CheckTimerExceptions();
    // Reached only when the check returns without throwing, which means the error was lost.
    ADD_FAILURE() << "the slot's error was not kept";
  } catch (ExceptionPL const& error) {
    EXPECT_STREQ(error.what(), "the slot failed");
  }
  EXPECT_NO_THROW(AppTimer::CheckTimerExceptions()) << "the error is raised once";
}

TEST(AppTimerTest, FireOutsideTheLoopKeepsTheLatestErrorOnly) {
  AppTimer timer;
  int calls = 0;
  timer.connect([&] {
    ++calls;
    throw std::runtime_error(calls == 1 ? "older" : "newer");
  });
  // The timer was never started, so its slots run here without a main loop. The slot's exception
  // must not leave Fire(), or the second call would not be reached.
  timer.Fire();
  timer.Fire();
  try {
    AppTimer::CheckTimerExceptions();
    ADD_FAILURE() << "no error kept";
  } catch (std::exception const& error) {
    EXPECT_STREQ(error.what(), "newer");
  }
}

TEST(AppTimerTest, DestroyingARunningTimerRemovesItsIdAndItsSource) {
  int expiries = 0;
  auto timer = std::make_unique<AppTimer>();
  timer->connect([&] { ++expiries; });
  timer->Start(TimeInterval(5'000));
  std::uint64_t const id = timer->TimerID();
  ASSERT_NE(AppTimer::GetAppTimer(id), nullptr);
  // The timer goes before the main loop has had a single turn, so the count must still be 0 after
  // the 30 milliseconds below, the length of six intervals.
  timer.reset();
  EXPECT_EQ(AppTimer::GetAppTimer(id), nullptr);
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, guint(id)), nullptr);
  RunLoopFor(30'000);
  EXPECT_EQ(expiries, 0);
}

TEST(AppTimerTest, StartingARunningTimerAgainLeavesOnlyTheNewSource) {
  AppTimer timer;
  int expiries = 0;
  timer.connect([&] { ++expiries; });
  timer.Start(TimeInterval(1'000'000));
  std::uint64_t const old = timer.TimerID();
  timer.Start(TimeInterval(5'000));
  std::uint64_t const current = timer.TimerID();
  // A different id is what keeps a late expiry of the first source from reaching the restarted
  // timer.
  EXPECT_NE(current, old);
  EXPECT_EQ(AppTimer::GetAppTimer(old), nullptr);
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, guint(old)), nullptr);
  EXPECT_EQ(AppTimer::GetAppTimer(current), &timer);
  ASSERT_TRUE(RunLoopUntil([&] { return expiries >= 1; }));

  timer.ChangeInterval(TimeInterval(1'000'000));
  // Changing the interval of a running timer also replaces its source, so the id it had until now
  // leads nowhere.
  EXPECT_EQ(AppTimer::GetAppTimer(current), nullptr);
  EXPECT_NE(timer.TimerID(), 0u);
  // The count is taken after the change. The next 50 milliseconds would hold ten expiries at the
  // old interval and none at the new one of a second.
  int const before = expiries;
  RunLoopFor(50'000);
  EXPECT_EQ(expiries, before) << "the new, longer interval holds";
}

TEST(AppTimerTest, StoppingAStoppedTimerAsksTheMainLoopNothing) {
  // GLib reports a lookup of source 0 as a programming error; count every such report.
  static int reports = 0;
  // The counter is static because a GLib log handler is a plain function and its lambda can
  // capture nothing. It is set back here in case the test is repeated in one process.
  reports = 0;
  guint const handler = g_log_set_handler(
      "GLib", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](gchar const*, GLogLevelFlags, gchar const*, gpointer) { ++reports; }, nullptr);
  AppTimer timer;
  timer.Stop();
  timer.ChangeInterval(TimeInterval(1'000'000));
  timer.Stop();
  timer.Stop();
  // The handler goes before the checks, so that GLib's reports in later tests take their usual way
  // again.
  g_log_remove_handler("GLib", handler);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(timer.TimerID(), 0u);
}

TEST(AppTimerTest, ASecondTimerIsRoutedToItsOwnSlots) {
  AppTimer fast;
  AppTimer slow;
  int fastCount = 0;
  int slowCount = 0;
  fast.connect([&] { ++fastCount; });
  slow.connect([&] { ++slowCount; });
  fast.Start(TimeInterval(5'000));
  // Ten seconds is well beyond the two that RunLoopUntil allows, so this timer cannot expire by
  // itself during the test.
  slow.Start(TimeInterval(10'000'000));
  ASSERT_NE(fast.TimerID(), slow.TimerID());
  ASSERT_TRUE(RunLoopUntil([&] { return fastCount >= 3; }));
  EXPECT_EQ(slowCount, 0);
  // An expiry made by hand for the slow timer's id takes the same way through the id map, without
  // the wait.
  AppTimerFire(slow.TimerID());
  EXPECT_EQ(slowCount, 1);
}

}  // namespace
