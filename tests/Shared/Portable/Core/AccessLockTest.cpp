#include "Core/AccessLock.h"
#include "Core/ReferenceCounter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace {

// The result of TryLock on a thread that holds nothing; a successful probe is undone.
int ProbeFromAnotherThread(AccessLock& lock) {
  int result = -1;
  std::thread([&] {
    result = lock.TryLock();
    if (result == 0) lock.Unlock();
  }).join();
  return result;
}

TEST(ReferenceCounterPLTest, CopiesShareOneCount) {
  ReferenceCounterPL first;
  EXPECT_TRUE(first.IsLastHolder());
  {
    ReferenceCounterPL second(first);
    EXPECT_FALSE(first.IsLastHolder());
    EXPECT_FALSE(second.IsLastHolder());
  }
  EXPECT_TRUE(first.IsLastHolder());
}

// g++ 12 at -O3, with the two copies' releases at the end of this test inlined one after the
// other, follows the path on which the first frees the count and the second reads it; the count
// is 2 at the first release, so that path cannot happen and the warning is a false one.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
TEST(ReferenceCounterPLTest, AssignmentLeavesTheOldCountFirst) {
  ReferenceCounterPL a;
  ReferenceCounterPL aCopy(a);
  ReferenceCounterPL b;
  aCopy = b;
  EXPECT_TRUE(a.IsLastHolder());
  EXPECT_FALSE(b.IsLastHolder());
  aCopy = aCopy;
  EXPECT_FALSE(b.IsLastHolder());
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

TEST(AccessLockTest, HolderMayLockAgainAndMustUnlockAsOften) {
  AccessLock lock;
  ASSERT_EQ(lock.Lock(), 0);
  ASSERT_EQ(lock.Lock(), 0);
  lock.Unlock();
  EXPECT_EQ(ProbeFromAnotherThread(lock), EBUSY);
  lock.Unlock();
  EXPECT_EQ(ProbeFromAnotherThread(lock), 0);
}

TEST(AccessLockTest, LockerHoldsForItsScope) {
  AccessLock lock;
  {
    AccessLocker locker(lock);
    EXPECT_EQ(ProbeFromAnotherThread(lock), EBUSY);
  }
  EXPECT_EQ(ProbeFromAnotherThread(lock), 0);
}

TEST(AccessLockTest, SerialisesCounterUpdates) {
  AccessLock lock;
  int count = 0;
  auto work = [&] {
    for (int i = 0; i < 1000; ++i) {
      AccessLocker outer(lock);
      AccessLocker inner(lock);
      ++count;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(count, 2000);
}

TEST(CriticalSectionPLTest, TheLastTokenCopyUnlocks) {
  AccessLock lock;
  auto first = std::make_unique<CriticalSectionTokenPL>(lock);
  auto second = std::make_unique<CriticalSectionTokenPL>(*first);
  first.reset();
  EXPECT_EQ(ProbeFromAnotherThread(lock), EBUSY);
  second.reset();
  EXPECT_EQ(ProbeFromAnotherThread(lock), 0);
}

// The holder may take further tokens; once they are gone, another thread gets one.
TEST(CriticalSectionPLTest, TokensOfTheHolderNestAndAllUnlock) {
  CriticalSectionPL section;
  {
    CriticalSectionTokenPL const token = section.GetToken();
    CriticalSectionTokenPL const nested = section.GetToken();
    CriticalSectionTokenPL const copy(token);
  }
  bool entered = false;
  std::thread([&] {
    CriticalSectionTokenPL const token = section.GetToken();
    entered = true;
  }).join();
  EXPECT_TRUE(entered);
}

}  // namespace
