/*
 * Checks the thread functions, the owning AutoThread and ThreadGroup, together with the stack size
 * and error helpers. Most tests give a thread GatedWork, which cannot end until the test opens its
 * gate, so the test can look at a thread that is certainly still running. The gate has to be
 * opened before a join, or the join never returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "Core/AutoThread.h"
#include "Core/Interruption.h"
#include "Core/Thread.h"
#include "Core/ThreadGroup.h"

namespace thread_test {

namespace {

// Work that waits until the test opens its gate, then notes that it ran.
class GatedWork : public Callable<void (*)()> {
 public:
  void operator()() override {
    while (!open.load()) MilliSecondSleep(1);
    ran.store(true);
  }
  // Both flags are atomic because the test and the running thread use them at the same time.
  std::atomic<bool> open{false};
  std::atomic<bool> ran{false};
};

void WaitUntilFinished(Thread const& thread) {
  while (!thread.IsFinished()) MilliSecondSleep(1);
}

TEST(ThreadStackSize, RaisesOnlySmallerStacks) {
  struct Case {
    // The least stack is 0x80000 bytes, or 512 KiB: 0x7FFFF is one byte short and is raised, while
    // larger sizes pass through unchanged.
    std::size_t given, expected;
  } const cases[] = {{0, 0x80000}, {0x7FFFF, 0x80000}, {0x80000, 0x80000}, {0x800000, 0x800000}};
  for (Case const& c : cases) EXPECT_EQ(MacintoshPlatform::ThreadStackSize(c.given), c.expected) << c.given;
}

TEST(ThreadError, NamesTheCauseInWords) {
  std::string const text = MacintoshPlatform::ThreadError(EAGAIN).what();
  EXPECT_NE(text.find("ThreadError"), std::string::npos) << text;
  EXPECT_NE(text.find("EAGAIN: Resource temporarily unavailable"), std::string::npos) << text;
  EXPECT_NO_THROW(MacintoshPlatform::ThrowThreadError(0));
  EXPECT_THROW(MacintoshPlatform::ThrowThreadError(EINVAL), MacintoshPlatform::ThreadError);
}

TEST(Thread, RunsTheWorkAndIsFinishedAfterIt) {
  GatedWork work;
  Thread const thread = MacintoshPlatform::CreateThread(work);
  EXPECT_FALSE(thread.IsFinished());
  work.open = true;
  MacintoshPlatform::JoinThread(thread);
  EXPECT_TRUE(work.ran);
  EXPECT_TRUE(thread.IsFinished());
}

TEST(Thread, TryJoinAnswersAtOnceWhileTheThreadRuns) {
  EXPECT_TRUE(MacintoshPlatform::TryJoinThread(Thread()));
  GatedWork work;
  Thread const thread = MacintoshPlatform::CreateThread(work);
  EXPECT_FALSE(MacintoshPlatform::TryJoinThread(thread));
  work.open = true;
  WaitUntilFinished(thread);
  EXPECT_TRUE(MacintoshPlatform::TryJoinThread(thread));
}

TEST(AutoThread, JoinsWhenItGoesOrIsOverwritten) {
  GatedWork first, second;
  first.open = second.open = true;
  {
    AutoThread owner = AutoThread::CreateThread(first);
    // The assignment joins the first thread before it takes over the second, so first.ran is
    // already true on the next line. Both gates are open beforehand, since neither join could end
    // otherwise.
    owner = AutoThread::CreateThread(second);
    EXPECT_TRUE(first.ran);
  }
  EXPECT_TRUE(second.ran);
}

TEST(AutoThread, ReleaseHandsTheThreadOverUnjoined) {
  GatedWork work;
  Thread released;
  {
    AutoThread owner = AutoThread::CreateThread(work);
    released = owner.Release();
    EXPECT_TRUE(owner.Get().IsEmpty());
  }
  // The gate is still shut here. Had owner kept the thread, its destructor would have waited for
  // it and the test would never get this far.
  EXPECT_FALSE(work.ran);
  work.open = true;
  MacintoshPlatform::JoinThread(released);
  EXPECT_TRUE(work.ran);
}

TEST(ThreadGroup, ReapingKeepsTheOrderOfThoseStillRunning) {
  ThreadGroup group;
  GatedWork* work[3];
  for (GatedWork*& w : work) {
    w = new GatedWork;
    group.CreateThread(AutoPtr<ThreadGroup::Work>(w));
  }
  pthread_t const first = group.ThreadAt(0).PThread();
  pthread_t const third = group.ThreadAt(2).PThread();
  work[1]->open = true;
  WaitUntilFinished(group.ThreadAt(1));
  // Counting the active threads also removes the finished one, so the third thread moves from
  // index 2 to index 1.
  EXPECT_EQ(group.NumberOfActiveThreads(), 2u);
  EXPECT_TRUE(pthread_equal(group.ThreadAt(0).PThread(), first));
  EXPECT_TRUE(pthread_equal(group.ThreadAt(1).PThread(), third));
  work[0]->open = work[2]->open = true;
  group.JoinAll();
  EXPECT_EQ(group.NumberOfThreads(), 0u);
}

// The destruction is noted in a global because the object's own flags are gone by then.
std::atomic<bool> g_abandonedWorkDestroyed{false};

class AbandonedWork : public GatedWork {
 public:
  ~AbandonedWork() override { g_abandonedWorkDestroyed = true; }
};

TEST(ThreadGroup, AbandonedWorkStaysAliveUntilItsThreadEnds) {
  auto* const work = new AbandonedWork;
  {
    ThreadGroup group;
    group.CreateThread(AutoPtr<ThreadGroup::Work>(work));
    group.AbandonThreads();
    EXPECT_EQ(group.NumberOfThreads(), 0u);
  }
  EXPECT_FALSE(g_abandonedWorkDestroyed);
  work->open = true;  // the work still runs, and touches itself after the group is gone
  while (!g_abandonedWorkDestroyed) MilliSecondSleep(1);
}

}  // namespace

}  // namespace thread_test
