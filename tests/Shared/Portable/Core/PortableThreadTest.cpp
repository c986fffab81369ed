/*
 * Checks when a thread runs its function, how often, and what happens when that function is null
 * or throws. The functions count in an atomic that the tests poll or read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "Core/Interruption.h"
#include "Core/PortableThread.h"

namespace {

// The argument must point to a std::atomic<int> that outlives the thread.
void Count(void* counter) { ++*static_cast<std::atomic<int>*>(counter); }

void CountAndThrow(void* counter) {
  Count(counter);
  throw std::runtime_error("work that fails");
}

// Polls without a time limit, so a count that is never reached hangs the test.
void WaitForCount(std::atomic<int> const& counter, int count) {
  while (counter.load() < count) MilliSecondSleep(1);
}

TEST(PortableThread, StartsOnceHowEverOftenStarted) {
  std::atomic<int> counter{0};
  PortableThread* const thread = PortableThread::CreatePortableThreadSuspended(Count, &counter);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(thread->Start());
  EXPECT_TRUE(thread->Start());
  while (!thread->IsCompleted()) MilliSecondSleep(1);
  EXPECT_EQ(counter.load(), 1);
  thread->Abandon();
}

TEST(PortableThread, SuspendedThreadRunsNothingUntilStarted) {
  std::atomic<int> counter{0};
  auto* const thread = PortableThread::CreatePortableThreadSuspended(Count, &counter);
  // Gives a thread that was wrongly running time to count.
  MilliSecondSleep(5);
  EXPECT_EQ(counter.load(), 0);
  delete thread;  // never started, so still the creator's
}

TEST(PortableThread, NullFunctionStartsNothing) {
  EXPECT_FALSE(PortableThread::RunPortableThread(nullptr, nullptr));
  EXPECT_EQ(PortableThread::CreatePortableThread(nullptr, nullptr), nullptr);
  EXPECT_EQ(PortableThread::CreatePortableThreadSuspended(nullptr, nullptr), nullptr);
}

TEST(PortableThread, SelfDeletingThreadSwallowsWhatItsFunctionThrows) {
  // Static, because the count is raised before the throw, so the thread may still be unwinding
  // when the test returns.
  static std::atomic<int> counter{0};
  ASSERT_TRUE(PortableThread::RunPortableThread(CountAndThrow, &counter));
  WaitForCount(counter, 1);
}

TEST(LaunchThread, RunsTheFunctionWithItsArgument) {
  static std::atomic<int> counter{0};
  LaunchThread(Count, &counter);
  LaunchThread(CountAndThrow, &counter);
  WaitForCount(counter, 2);
}

}  // namespace
