/*
 * Runs real worker threads to check how BackgroundWorker paces its passes and answers pause,
 * resume and shutdown requests. The test workers override DoWork, which records a pass, and Sleep,
 * which replaces the length of a tick. The worker thread writes the counters while the test thread
 * polls them, so they are atomic or guarded by a mutex. A test launches the worker, waits for
 * passes or ticks, and then makes requests with a limited patience. Pacing is measured in ticks
 * and not in clock time, so a slow machine does not change the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "Core/BackgroundWorker.h"
#include "Core/Interruption.h"
#include "Core/MutexGuarded.h"

namespace {

// Counts the worker's ticks instead of waiting for them; owner waits are short real sleeps.
// Every pass is recorded with the number of ticks before it.
class TickCountingWorker : public BackgroundWorker {
 public:
  TickCountingWorker(bool startPaused, std::uint32_t answer, bool interrupts = false)
      : BackgroundWorker(startPaused), m_answer(answer), m_interrupts(interrupts) {}
  // The thread must be gone before the worker is.
  ~TickCountingWorker() override {
    // The thread calls DoWork and Sleep of this class and uses its members, so it has to end
    // before they are destroyed. A worker that was never launched has no thread to answer a
    // shutdown, so it is skipped.
    if (m_launched && !HasEnded()) Shutdown(kPatience);
  }

  void Start() {
    Launch();
    m_launched = true;
  }

  // Copies the vector while the temporary returned by Acquire still exists, so the caller gets a
  // snapshot.
  std::vector<std::uint32_t> Passes() const { return *m_passes.Acquire(); }
  std::size_t PassCount() const { return m_passes.Acquire()->size(); }
  std::uint32_t Ticks() const { return m_ticks.load(); }

  void WaitForPasses(std::size_t count) const {
    while (PassCount() < count) MilliSecondSleep(1);
  }
  void WaitForTicks(std::uint32_t count) const {
    while (Ticks() < count) MilliSecondSleep(1);
  }

  // Seconds for owner waits that should always succeed: each is only a short real sleep.
  static constexpr unsigned int kPatience = 2000;

 protected:
  std::uint32_t DoWork() override {
    // Recorded before the throw, so an interrupted pass counts as well.
    m_passes.Acquire()->push_back(m_ticks.load());
    if (m_interrupts) throw InterruptWorkException();
    return m_answer;
  }
  // The argument tells a tick from other waits. Only a tick raises the count, and it lasts about
  // one millisecond here, so many ticks pass quickly.
  void Sleep(std::uint32_t milliseconds) override {
    if (milliseconds == kTickMilliseconds) {
      ++m_ticks;
      MilliSecondSleep(1);
    } else {
      MilliSecondSleep(5);
    }
  }

 private:
  std::uint32_t const m_answer;
  bool const m_interrupts;
  bool m_launched = false;
  std::atomic<std::uint32_t> m_ticks{0};
  mutable MutexGuarded<std::vector<std::uint32_t>> m_passes;
};

// A tick is 100 ms here: 250 ms is two and a half ticks and becomes 3, while 0 still gives 1, so a
// worker that answers 0 does not spin.
TEST(TicksUntilNextPass, RoundsUpToWholeTicksAndWaitsAtLeastOne) {
  struct Case {
    std::uint32_t milliseconds, ticks;
  } const cases[] = {{0, 1}, {1, 1}, {100, 1}, {101, 2}, {150, 2}, {250, 3}, {300, 3}};
  for (Case const& c : cases) EXPECT_EQ(TicksUntilNextPass(c.milliseconds), c.ticks) << c.milliseconds;
}

struct Pacing {
  char const* name;
  std::uint32_t answer;
  bool interrupts;
  std::uint32_t ticksApart;
};
// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(Pacing const& p, std::ostream* out) { *out << p.name; }

class BackgroundWorkerPacing : public ::testing::TestWithParam<Pacing> {};

TEST_P(BackgroundWorkerPacing, PassesFollowTheAnsweredWait) {
  TickCountingWorker worker(false, GetParam().answer, GetParam().interrupts);
  worker.Start();
  worker.WaitForPasses(4);
  // After a successful shutdown no further pass is added. The list may hold more than the four
  // passes waited for, and the loop checks them all.
  ASSERT_TRUE(worker.Shutdown(TickCountingWorker::kPatience));
  std::vector<std::uint32_t> const passes = worker.Passes();
  EXPECT_EQ(passes[0], 0u);
  for (std::size_t i = 1; i < passes.size(); ++i)
    EXPECT_EQ(passes[i] - passes[i - 1], GetParam().ticksApart) << i;
}

// The last case answers 250 as well, but its exception takes the place of the answer, so the next
// pass comes after one tick and not three.
INSTANTIATE_TEST_SUITE_P(Answers, BackgroundWorkerPacing,
                         ::testing::Values(Pacing{"Zero", 0, false, 1}, Pacing{"OneTick", 100, false, 1},
                                           Pacing{"HalfTickMore", 150, false, 2},
                                           Pacing{"TwoAndAHalfTicks", 250, false, 3},
                                           Pacing{"Interrupted", 250, true, 1}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(BackgroundWorker, StartedPausedDoesNoWorkUntilResumed) {
  TickCountingWorker worker(true, 0);
  worker.Start();
  // Twenty ticks prove that the paused thread is running its loop, so zero passes is not just a
  // late start.
  worker.WaitForTicks(20);
  EXPECT_EQ(worker.PassCount(), 0u);
  EXPECT_TRUE(worker.IsPaused());
  ASSERT_TRUE(worker.Resume(TickCountingWorker::kPatience));
  worker.WaitForPasses(1);
}

TEST(BackgroundWorker, PauseResumeAndShutdownAreAnswered) {
  TickCountingWorker worker(false, 0);
  worker.Start();
  worker.WaitForPasses(1);
  ASSERT_TRUE(worker.Pause(TickCountingWorker::kPatience));
  EXPECT_TRUE(worker.IsPaused());
  std::size_t const passesWhenPaused = worker.PassCount();
  // A paused worker goes on ticking. Ten more ticks would have brought more passes if the pause
  // were ignored, since an answer of 0 gives one pass per tick.
  worker.WaitForTicks(worker.Ticks() + 10);
  EXPECT_EQ(worker.PassCount(), passesWhenPaused);

  ASSERT_TRUE(worker.Resume(TickCountingWorker::kPatience));
  worker.WaitForPasses(passesWhenPaused + 1);
  {
    // The guard pauses the worker for its scope, and leaving the scope resumes it.
    PauseBackgroundWorker const paused(worker, TickCountingWorker::kPatience);
    EXPECT_TRUE(worker.IsPaused());
  }
  EXPECT_FALSE(worker.IsPaused());
  EXPECT_TRUE(worker.Shutdown(TickCountingWorker::kPatience));
  EXPECT_TRUE(worker.HasEnded());
}

TEST(BackgroundWorker, ANewRequestIsNotAnsweredByAnEarlierAcknowledgement) {
  TickCountingWorker worker(false, 0);
  worker.Start();
  ASSERT_TRUE(worker.Pause(TickCountingWorker::kPatience));
  ASSERT_TRUE(worker.Resume(TickCountingWorker::kPatience));
  ASSERT_TRUE(worker.Shutdown(TickCountingWorker::kPatience));
  // Nobody serves requests any more: both must go unanswered.
  EXPECT_FALSE(worker.Pause(0));
  EXPECT_FALSE(worker.Resume(0));
}

// A worker whose ticks last a minute: a request ends the tick it waits in, so a stop, which
// shuts the agent's workers down one after the other, waits for none of them a whole tick.
class MinuteTickWorker : public BackgroundWorker {
 public:
  MinuteTickWorker() : BackgroundWorker(false) {}
  // Waits for the thread but requests nothing, so the test has to launch the worker and shut it
  // down before this runs.
  ~MinuteTickWorker() override {
    while (!HasEnded()) MilliSecondSleep(10);
  }
  std::atomic<int> passes{0};

 protected:
  std::uint32_t DoWork() override {
    ++passes;
    return 0;
  }
  void Sleep(std::uint32_t milliseconds) override {
    // Stretches the tick and passes it to the base class's Sleep, whose wait a request can cut
    // short. Other waits keep their length.
    BackgroundWorker::Sleep(milliseconds == kTickMilliseconds ? 60'000 : milliseconds);
  }
};

TEST(BackgroundWorker, ARequestEndsTheTickTheWorkerWaitsIn) {
  MinuteTickWorker worker;
  worker.Launch();
  while (worker.passes.load() == 0) MilliSecondSleep(1);
  // Served well within the minute the tick would last.
  EXPECT_TRUE(worker.Pause(20));
  EXPECT_TRUE(worker.Resume(20));
  EXPECT_TRUE(worker.Shutdown(20));
}

// These workers are never launched, so with no patience Pause and Shutdown return false, yet the
// request stays pending. The check, called here on the test's own thread, must then throw.
TEST(BackgroundWorker, PendingPauseOrShutdownInterruptsLongPasses) {
  TickCountingWorker idle(false, 0);
  EXPECT_NO_THROW(idle.ThrowIfShutdownRequested());
  TickCountingWorker pausing(false, 0);
  EXPECT_FALSE(pausing.Pause(0));
  EXPECT_THROW(pausing.ThrowIfShutdownRequested(), InterruptWorkException);
  TickCountingWorker stopping(false, 0);
  EXPECT_FALSE(stopping.Shutdown(0));
  EXPECT_THROW(stopping.ThrowIfShutdownRequested(), InterruptWorkException);
}

}  // namespace
