/*
 * Checks when WatchdogThread shuts a quiet socket down, when it reports a fatal communications
 * error and how a stop ends it. The scripted subclass overrides Sleep, which the loop calls once
 * per tick, to count ticks, note activity and look at the socket, so thousands of ticks pass
 * without waiting. The later subclasses change the length of the wait and run on a real thread,
 * started through a ThreadableRef and ended by StopThread.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>

#include "Core/Interruption.h"
#include "Network/Sockets/HttpHandlerBase.h"
#include "Network/Sockets/WatchdogThread.h"

namespace {

struct LimitCase {
  char const* name;
  std::int64_t timeoutMicroseconds;
  WatchdogThread::Limits limits;
};
void PrintTo(LimitCase const& c, std::ostream* out) { *out << c.name; }

class WatchdogLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WatchdogLimits, FollowFromTheTimeoutInWholeSeconds) {
  EXPECT_EQ(WatchdogThread::LimitsFor(TimeInterval(GetParam().timeoutMicroseconds)), GetParam().limits);
}

// The first limit is 300 plus 10 for each whole second of the timeout, and the second is 6000
// more. 60 seconds give 300 + 600 = 900 and 6900; 1'999'999 microseconds count as one second and
// give 310 and 6310.
INSTANTIATE_TEST_SUITE_P(Timeouts, WatchdogLimits,
                         ::testing::Values(LimitCase{"Zero", 0, {300, 6300}},
                                           LimitCase{"BelowOneSecond", 999'999, {300, 6300}},
                                           LimitCase{"OneSecond", 1'000'000, {310, 6310}},
                                           LimitCase{"AlmostTwoSeconds", 1'999'999, {310, 6310}},
                                           LimitCase{"OneMinute", 60'000'000, {900, 6900}}),
                         [](auto const& info) { return std::string(info.param.name); });

// Thrown from Sleep to leave the loop. The test calls Main without a try block, so Main itself has
// to end on this exception and return normally.
class EndOfScript {};

// Runs the watch loop on the test's thread, one counted tick per sleep: activity is noted at
// the ticks given, and the script ends the loop at its last tick.
class ScriptedWatchdog : public WatchdogThread {
 public:
  ScriptedWatchdog(SocketUnified& socket, std::set<std::uint32_t> activity, std::uint32_t lastTick)
      : WatchdogThread(socket), m_socket(socket), m_activity(std::move(activity)), m_lastTick(lastTick) {}

  std::uint32_t ticks = 0;
  // The tick during which the open socket was shut down for good; 0 when it was not.
  std::uint32_t closedAt = 0;

 protected:
  // Looks at the socket before counting the new tick, so a shut-down made after the sleep of tick
  // 310 is recorded as 310. Activity is noted after the count goes up, so it belongs to the new
  // tick.
  void Sleep(std::uint32_t) override {
    if (m_wasOpen && m_socket.IsShutDownForGood() && closedAt == 0) closedAt = ticks;
    // Remembers whether the socket was open at this tick, so that only a change from open to shut
    // down sets closedAt.
    m_wasOpen = m_socket.Descriptor() != -1 && !m_socket.IsShutDownForGood();
    if (ticks == m_lastTick) throw EndOfScript();
    ++ticks;
    if (m_activity.count(ticks) != 0) NoteActivity();
  }

 private:
  SocketUnified& m_socket;
  std::set<std::uint32_t> m_activity;
  std::uint32_t m_lastTick;
  bool m_wasOpen = false;
};

struct Watch {
  char const* name;
  std::int64_t timeoutSeconds;
  bool open;
  std::set<std::uint32_t> activity;
  std::uint32_t lastTick;
  std::uint32_t closedAt;  // 0: never shut down by the watchdog
  bool fatal;
  // The tick count when Main returned: lastTick if the script ended the loop, less if the watchdog
  // gave up by itself.
  std::uint32_t endedAt;
};
void PrintTo(Watch const& w, std::ostream* out) { *out << w.name; }

class WatchdogRun : public ::testing::TestWithParam<Watch> {};

TEST_P(WatchdogRun, ShutsQuietSocketsDownAndGivesUpOnStuckOnes) {
  Watch const& w = GetParam();
  // The flag is static and the fatal cases set it, so without this reset one case would spoil the
  // next.
  HttpHandlerBase::m_fatalCommunicationsError = false;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  SocketUnified socket(TimeInterval::FromSeconds(w.timeoutSeconds),
                       static_cast<SocketUnified::SocketCloseBehavior>(0));
  if (w.open) {
    ASSERT_TRUE(socket.AdoptDescriptor(pair[0]));
  } else {
    ::close(pair[0]);
  }
  ScriptedWatchdog watchdog(socket, w.activity, w.lastTick);
  watchdog.Main();
  EXPECT_EQ(watchdog.closedAt, w.closedAt);
  // TimedOut goes with the shut-down, not with the fatal error: "NeverOpened" ends fatally and
  // still reports false.
  EXPECT_EQ(watchdog.TimedOut(), w.closedAt != 0);
  EXPECT_EQ(socket.IsShutDownForGood(), w.closedAt != 0);
  EXPECT_EQ(HttpHandlerBase::m_fatalCommunicationsError.load(), w.fatal);
  EXPECT_EQ(watchdog.ticks, w.endedAt);
  // Only the owner closes: the number cannot go to a file opened by another thread meanwhile.
  if (w.open) {
    EXPECT_EQ(socket.Descriptor(), pair[0]);
  }
  ::close(pair[1]);
}

// A timeout of one second gives the limits 310 and 6310. Activity at tick 200 moves the shut-down
// to 200 + 310 = 510, and gaps of 200 ticks never reach it. With a timeout of zero an open socket
// is left alone, even beyond tick 6300. A socket that never opens is not shut down, but the
// watchdog gives up at 6310.
INSTANTIATE_TEST_SUITE_P(
    Scripts, WatchdogRun,
    ::testing::Values(Watch{"QuietSocket", 1, true, {}, 400, 310, false, 400},
                      Watch{"ActivityRestartsTheCount", 1, true, {200}, 600, 510, false, 600},
                      Watch{"SteadyActivity", 1, true, {100, 300, 500, 700}, 900, 0, false, 900},
                      Watch{"Unsupervised", 0, true, {}, 7000, 0, false, 7000},
                      Watch{"NeverOpened", 1, false, {}, 10'000, 0, true, 6310},
                      Watch{"ShutDownButNeverStopped", 1, true, {}, 10'000, 310, true, 6309}),
    [](auto const& info) { return std::string(info.param.name); });

// Real ticks, only much shorter.
class QuickWatchdog : public WatchdogThread {
 public:
  using WatchdogThread::WatchdogThread;

 protected:
  void Sleep(std::uint32_t) override { MilliSecondSleep(1); }
};

TEST(WatchdogThread, StopThreadReturnsOnceTheThreadHasFinished) {
  SocketUnified socket(TimeInterval::FromSeconds(5), static_cast<SocketUnified::SocketCloseBehavior>(0));
  // The test does not delete the object: the reference made next holds it, and the raw pointer
  // serves to call the watchdog's own methods.
  auto* const watchdog = new QuickWatchdog(socket);
  ThreadableRef const reference(watchdog);
  reference->Run();
  watchdog->NoteActivity();
  watchdog->StopThread();
  // Asked straight after StopThread with no wait between, so StopThread must itself have waited
  // for the thread to finish.
  EXPECT_TRUE(reference.GetFinished());
  EXPECT_FALSE(watchdog->TimedOut());
}

// The real wait, with a tick of an hour: only the stop's wake-up can end it before the suite's
// time-out.
class HourlyWatchdog : public WatchdogThread {
 public:
  using WatchdogThread::WatchdogThread;
  // Call it once, before Run: a promise hands out its future a single time and throws on a second
  // request.
  std::future<void> Waiting() { return m_waiting.get_future(); }
  std::atomic<int> ticks{0};

 protected:
  void Sleep(std::uint32_t) override {
    // Only the first tick sets the promise, as setting it twice would throw. It is set just before
    // the wait, so a stop that arrives between the two must end the wait as well.
    if (ticks.fetch_add(1) == 0) m_waiting.set_value();
    WatchdogThread::Sleep(3'600'000);
  }

 private:
  std::promise<void> m_waiting;
};

TEST(WatchdogThread, AStopWakesTheThreadFromItsTick) {
  SocketUnified socket(TimeInterval::FromSeconds(5), static_cast<SocketUnified::SocketCloseBehavior>(0));
  auto* const watchdog = new HourlyWatchdog(socket);
  ThreadableRef const reference(watchdog);
  std::future<void> const waiting = watchdog->Waiting();
  reference->Run();
  // Without this the stop could come before the first tick, and the count checked below could
  // still be 0.
  waiting.wait();
  watchdog->StopThread();
  EXPECT_TRUE(reference.GetFinished());
  // Woken by the stop, the loop ended without judging the socket again.
  EXPECT_EQ(watchdog->ticks.load(), 1);
  EXPECT_FALSE(watchdog->TimedOut());
}

}  // namespace
