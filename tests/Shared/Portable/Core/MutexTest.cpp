/*
 * Checks a mutex that its owner may take again, and a value guarded for use by several threads.
 * TryMutex succeeds for the owner, so whether the mutex is free can only be judged from another
 * thread, which is what the probe helper does.
 */
#include "Core/Mutex.h"
#include "Core/MutexGuarded.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace mutex_test {

using namespace MacintoshPlatform;

namespace {

// TryMutex from a thread that holds nothing; a successful probe is released again.
bool FreeForAnotherThread(Mutex& mutex) {
  // Plain bool is enough: the thread writes it and join comes before the read.
  bool free = false;
  std::thread([&] {
    Mutex* const held = TryMutex(mutex);
    free = held != nullptr;
    ReleaseMutex(held);
  }).join();
  return free;
}

TEST(MutexTest, TwiceHeldStaysHeldAfterOneRelease) {
  Mutex mutex;
  WaitForMutex(mutex);
  EXPECT_EQ(TryMutex(mutex), &mutex);  // the owner may take it again at once
  ReleaseMutex(&mutex);
  EXPECT_FALSE(FreeForAnotherThread(mutex));
  ReleaseMutex(&mutex);
  EXPECT_TRUE(FreeForAnotherThread(mutex));
}

TEST(MutexTest, ReleasingNullDoesNothing) {
  Mutex mutex;
  ReleaseMutex(nullptr);
  EXPECT_TRUE(FreeForAnotherThread(mutex));
}

TEST(MutexTest, WaiterGetsTheMutexWhenItIsReleased) {
  Mutex mutex;
  std::atomic<bool> waiterHolds{false};
  WaitForMutex(mutex);
  std::thread waiter([&] {
    Mutex& held = WaitForMutex(mutex);
    waiterHolds = true;
    ReleaseMutex(&held);
  });
  // Timing cannot break this check, because the waiter sets the flag only after getting the mutex,
  // which this thread still holds.
  EXPECT_FALSE(waiterHolds);
  ReleaseMutex(&mutex);
  waiter.join();
  EXPECT_TRUE(waiterHolds);
}

TEST(MutexTest, GuardsAValueAcrossThreads) {
  MutexGuarded<long> total(0L);
  auto work = [&] {
    for (int i = 0; i < 1000; ++i) {
      auto outer = total.Acquire();
      auto inner = total.Acquire();  // counted: the holder may acquire again
      ++*inner;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  // Three threads add 1000 each; a lost update would leave less than 3000.
  EXPECT_EQ(*total.Acquire(), 3000);
}

}  // namespace

}  // namespace mutex_test
