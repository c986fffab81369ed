/*
 * Checks that shared objects are deleted exactly once, by the last holder, however the shares were
 * copied, moved, assigned or released. Most single-threaded tests give SharingPtr a Counted, whose
 * Tally records the values of destroyed objects in order, and ask Alone whether another holder
 * remains. The threaded tests use Shared with an atomic counter instead, and join their threads
 * before reading it. SharingLink, the count without a pointer, is then tested directly, and
 * MutexGuarded last, for locking across threads and for repeated locking on one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <latch>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "Core/MutexGuarded.h"
#include "Core/SharingPtr.h"
#include "CountedElement.h"

namespace {

// Counts its deletions on any thread.
struct Shared {
  // The counter is held by reference and must outlive the last holder, so the tests declare it
  // before the pointers.
  explicit Shared(std::atomic<int>& deletions) : m_deletions(deletions) {}
  ~Shared() { ++m_deletions; }
  std::atomic<int>& m_deletions;
};

TEST(SharingPtrTest, TheLastOfThreeHoldersDeletesTheObject) {
  Tally tally;
  // The optionals let a test end one holder at a chosen point with reset, without waiting for the
  // end of the scope.
  std::optional<SharingPtr<Counted>> first(std::in_place, new Counted(tally, 1));
  std::optional<SharingPtr<Counted>> second(*first);
  SharingPtr<Counted> third(*second);
  EXPECT_EQ((*second).get(), (*first).get());
  EXPECT_EQ(third.get(), (*first).get());
  EXPECT_FALSE(third.Alone());
  first.reset();
  second.reset();
  EXPECT_TRUE(tally.destroyed.empty());
  EXPECT_TRUE(third.Alone());
  // Assigning an empty pointer gives up the last share, which deletes the object at once.
  third = SharingPtr<Counted>();
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
}

TEST(SharingPtrTest, AssigningToItselfKeepsTheObject) {
  Tally tally;
  SharingPtr<Counted> p(new Counted(tally, 4));
  SharingPtr<Counted>& same = p;
  // Releasing the old object before taking the new one would delete it here, since both are the
  // same and there is no other holder.
  p = same;
  EXPECT_TRUE(tally.destroyed.empty());
  EXPECT_EQ(p->Value(), 4);
  EXPECT_TRUE(p.Alone());
}

TEST(SharingPtrTest, AssignmentReleasesTheOldObject) {
  Tally tally;
  SharingPtr<Counted> a(new Counted(tally, 1));
  SharingPtr<Counted> const b(new Counted(tally, 2));
  a = b;
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
  EXPECT_EQ(a, b);
  // Replaces the share of object 2 without deleting it, because b still holds it; b is therefore
  // alone again afterwards.
  a = AutoPtr<Counted>(new Counted(tally, 3));
  EXPECT_EQ(a->Value(), 3);
  EXPECT_TRUE(a.Alone());
  EXPECT_TRUE(b.Alone());
}

// Resetting to the pointer already held must keep the existing count. A second count for the same
// object would let p and copy each believe they were the last holder and delete it twice.
TEST(SharingPtrTest, ResetWithTheCurrentObjectDeletesNothing) {
  Tally tally;
  SharingPtr<Counted> p(new Counted(tally, 1));
  SharingPtr<Counted> const copy(p);
  p.reset(p.get());
  EXPECT_TRUE(tally.destroyed.empty());
  EXPECT_FALSE(p.Alone());
  p.reset(new Counted(tally, 2));
  EXPECT_TRUE(tally.destroyed.empty());  // the copy still holds the first
  // The new object starts a count of its own, so p is alone although it had shared the first one a
  // moment ago.
  EXPECT_TRUE(p.Alone());
  p.reset();
  EXPECT_EQ(tally.destroyed, std::vector<int>{2});
  EXPECT_FALSE(p);
}

TEST(SharingPtrTest, TakesTheObjectOfAnAutoPtr) {
  Tally tally;
  AutoPtr<Counted> owner(new Counted(tally, 9));
  Counted* const raw = owner.get();
  {
    // The constructor empties the AutoPtr it is given; if both stayed owners, the object would be
    // deleted twice.
    SharingPtr<Counted> const shared(owner);
    EXPECT_FALSE(owner);
    EXPECT_EQ(shared.get(), raw);
  }
  EXPECT_EQ(tally.destroyed, std::vector<int>{9});
}

// A move hands the object and its count over: the source is left empty, no holder is added
// or lost, and the object is deleted once, by the last holder.
TEST(SharingPtrTest, MovingHandsTheObjectOverAndLeavesTheSourceEmpty) {
  Tally tally;
  SharingPtr<Counted> source(new Counted(tally, 1));
  Counted* const raw = source.get();
  // A second holder makes the count visible: after the move it must still be two, neither three
  // nor one.
  std::optional<SharingPtr<Counted>> other(source);
  SharingPtr<Counted> moved(std::move(source));
  EXPECT_FALSE(source);  // NOLINT(bugprone-use-after-move): the empty state is what is tested
  EXPECT_EQ(source.get(), nullptr);
  // An empty pointer counts as alone, as it shares nothing.
  EXPECT_TRUE(source.Alone());
  EXPECT_EQ(moved.get(), raw);
  EXPECT_FALSE(moved.Alone());
  other.reset();
  // Once the other holder is gone, moved is alone, so the move left no share behind in source.
  EXPECT_TRUE(moved.Alone());
  EXPECT_TRUE(tally.destroyed.empty());
  SharingPtr<Counted> again;
  again = std::move(moved);
  EXPECT_FALSE(moved);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(again.get(), raw);
  EXPECT_TRUE(tally.destroyed.empty());
  again = SharingPtr<Counted>();
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
}

TEST(SharingPtrTest, MoveAssignmentReleasesTheOldObjectAndMovingToItselfKeepsIt) {
  Tally tally;
  SharingPtr<Counted> a(new Counted(tally, 1));
  SharingPtr<Counted> b(new Counted(tally, 2));
  a = std::move(b);
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
  EXPECT_EQ(a->Value(), 2);
  SharingPtr<Counted>& same = a;
  // Moving out of the source before checking for identity would leave the pointer empty or delete
  // object 2.
  a = std::move(same);
  EXPECT_EQ(a->Value(), 2);
  EXPECT_TRUE(a.Alone());
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
  // A move into a pointer that shares the same object drops one holder, not the object.
  SharingPtr<Counted> c(a);
  c = std::move(a);
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(c.Alone());
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
}

// The virtual destructor lets a holder of the base type end the derived object completely.
struct MovedBase {
  virtual ~MovedBase() = default;
};
struct MovedDerived : MovedBase {
  explicit MovedDerived(std::atomic<int>& deletions) : m_deletions(deletions) {}
  ~MovedDerived() override { ++m_deletions; }
  std::atomic<int>& m_deletions;
};

// Converting to the base type must hand over the same count. A new count for the base pointer
// would still look alone, but the deletion counter would show a second deletion if the old share
// had also survived.
TEST(SharingPtrTest, MovingToAPointerOfTheBaseKeepsOneHolder) {
  std::atomic<int> deletions{0};
  {
    SharingPtr<MovedDerived> derived(new MovedDerived(deletions));
    SharingPtr<MovedBase> base(std::move(derived));
    EXPECT_FALSE(derived);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(base.Alone());
  }
  EXPECT_EQ(deletions.load(), 1);
}

// An object made together with its count is shared and ended like any other: once, by the last
// holder, through the class it is held as; a constructor that throws leaves nothing behind.
TEST(SharingPtrTest, AnObjectMadeWithItsCountLivesUntilTheLastHolder) {
  Tally tally;
  std::optional<SharingPtr<Counted>> first(MakeSharing<Counted>(tally, 7));
  EXPECT_EQ(tally.constructed, 1);
  EXPECT_EQ((*first)->Value(), 7);
  EXPECT_TRUE(first->Alone());
  SharingPtr<Counted> second(*first);
  EXPECT_FALSE(second.Alone());
  first.reset();
  EXPECT_TRUE(tally.destroyed.empty());
  EXPECT_TRUE(second.Alone());
  second = SharingPtr<Counted>();
  EXPECT_EQ(tally.destroyed, std::vector<int>{7});

  // The third argument makes the constructor throw. The object never came to life, so neither the
  // constructed count nor the list of destroyed values may change.
  EXPECT_THROW(MakeSharing<Counted>(tally, 8, true), std::runtime_error);
  EXPECT_EQ(tally.constructed, 1);
  EXPECT_EQ(tally.destroyed, std::vector<int>{7});
}

TEST(SharingPtrTest, AnObjectMadeWithItsCountEndsThroughItsBase) {
  std::atomic<int> deletions{0};
  {
    // The count was made for the derived class, yet the last release comes from a pointer to the
    // base and must still run the derived destructor.
    SharingPtr<MovedBase> base = MakeSharing<MovedDerived>(deletions);
    SharingPtr<MovedBase> copy(base);
    EXPECT_FALSE(base.Alone());
  }
  EXPECT_EQ(deletions.load(), 1);
}

struct alignas(16) SharingPtrWide {
  long double value = 1.5L;
};

TEST(SharingPtrTest, AnObjectMadeWithItsCountIsAligned) {
  SharingPtr<SharingPtrWide> const wide = MakeSharing<SharingPtrWide>();
  // Whatever is stored along with the object must not shift it off its 16-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.get()) % alignof(SharingPtrWide), 0u);
  EXPECT_EQ(wide->value, 1.5L);
}

// The last two holders of an object made with its count, on two threads: it ends once.
TEST(SharingPtrTest, AnObjectMadeWithItsCountEndsOnceWhenReleasedOnTwoThreads) {
  // Which release comes last depends on timing, so a single round would prove little.
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> deletions{0};
    std::optional<SharingPtr<Shared>> a(MakeSharing<Shared>(deletions));
    std::optional<SharingPtr<Shared>> b(*a);
    // Both threads wait here until the other has arrived, which brings the two releases as close
    // together as possible.
    std::latch start(2);
    std::thread t([&] {
      start.arrive_and_wait();
      a.reset();
    });
    start.arrive_and_wait();
    b.reset();
    // The join must come before the check, since the other thread may be the one that deletes; it
    // also keeps the captured locals alive long enough.
    t.join();
    ASSERT_EQ(deletions.load(), 1);
  }
}

// Empty pointers hold no count, so copies of one share nothing and releasing them deletes
// nothing; they cannot fail, which lets containers move them when they grow.
TEST(SharingPtrTest, EmptyPointersShareNothingAndCannotFail) {
  static_assert(std::is_nothrow_default_constructible_v<SharingPtr<Counted>>);
  static_assert(std::is_nothrow_move_constructible_v<SharingPtr<Counted>>);
  static_assert(std::is_nothrow_move_assignable_v<SharingPtr<Counted>>);
  SharingPtr<Counted> const empty;
  SharingPtr<Counted> const copy(empty);
  // A null pointer must behave like default construction, as there is no object to count.
  SharingPtr<Counted> const fromNull(static_cast<Counted*>(nullptr));
  for (SharingPtr<Counted> const* p : {&empty, &copy, &fromNull}) {
    EXPECT_FALSE(*p);
    EXPECT_TRUE(p->Alone());
  }
  Tally tally;
  SharingPtr<Counted> filled(copy);
  filled.reset(new Counted(tally, 5));
  EXPECT_TRUE(filled.Alone());
  // Assigning an empty pointer over a filled one still releases the old object.
  filled = empty;
  EXPECT_EQ(tally.destroyed, std::vector<int>{5});
}

TEST(SharingPtrTest, AGrowingVectorKeepsEveryObjectOnce) {
  Tally tally;
  {
    std::vector<SharingPtr<Counted>> held;
    // The vector reallocates several times on the way to 100 elements, and each growth moves the
    // pointers already in it.
    for (int i = 0; i < 100; ++i) held.emplace_back(new Counted(tally, i));
    EXPECT_TRUE(tally.destroyed.empty());
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(held[i]->Value(), i);
      // A share left behind by a reallocation would show up here as a second holder.
      EXPECT_TRUE(held[i].Alone()) << i;
    }
  }
  EXPECT_EQ(tally.destroyed.size(), 100u);
}

TEST(SharingPtrTest, TheLastTwoHoldersReleasedOnTwoThreadsDeleteOnce) {
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> deletions{0};
    std::optional<SharingPtr<Shared>> a(std::in_place, new Shared(deletions));
    std::optional<SharingPtr<Shared>> b(*a);
    std::latch go(2);
    auto release = [&go](std::optional<SharingPtr<Shared>>& p) {
      go.arrive_and_wait();
      p.reset();
    };
    // std::thread copies its arguments, so std::ref is needed for the threads to reset a and b
    // themselves.
    std::thread one(release, std::ref(a));
    std::thread two(release, std::ref(b));
    one.join();
    two.join();
    ASSERT_EQ(deletions.load(), 1) << round;
  }
}

TEST(SharingPtrTest, CopiesMadeAndReleasedOnManyThreadsKeepTheCount) {
  std::atomic<int> deletions{0};
  SharingPtr<Shared> original(new Shared(deletions));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread captures its own share by value, then makes and drops two more per round, so the
    // count goes up and down on four threads at once. A lost update would either delete the object
    // early or leave original not alone at the end.
    threads.emplace_back([original]() {
      for (int i = 0; i < 2000; ++i) {
        SharingPtr<Shared> copy(original);
        SharingPtr<Shared> another;
        another = copy;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(deletions.load(), 0);
  EXPECT_TRUE(original.Alone());
}

TEST(SharingLinkTest, AloneUntilCopiedAndAgainWhenTheCopyIsGone) {
  SharingLink link;
  EXPECT_TRUE(link.Alone());
  {
    SharingLink const copy(link);
    EXPECT_FALSE(link.Alone());
    EXPECT_FALSE(copy.Alone());
  }
  EXPECT_TRUE(link.Alone());
}

// Shares counted ahead are spent by prepaid copies or given back; either way the count ends
// where plain copies would leave it.
TEST(SharingLinkTest, PrepaidCopiesUseSharesCountedAhead) {
  SharingLink link;
  // The count goes from 1 to 4. The two prepaid copies use two of the extra shares without raising
  // it, and DropShares returns the third, leaving 3 for link, a and b.
  link.AddShares(3);
  EXPECT_FALSE(link.Alone());
  {
    SharingLink const a(link, SharingLink::Prepaid{});
    SharingLink const b(link, SharingLink::Prepaid{});
    link.DropShares(1);
    EXPECT_FALSE(link.Alone());
  }
  EXPECT_TRUE(link.Alone());
  link.DropShares(0);
  EXPECT_TRUE(link.Alone());
}

TEST(SharingLinkTest, AnEmptyLinkIsAloneAndItsCopiesAndReleaseTouchNothing) {
  // Static, so that a lambda without captures can reach it. It keeps its value when the test is
  // repeated in one process, hence the assignment below.
  static int disposed;
  disposed = 0;
  SharingLink empty(SharingLink::Empty{});
  SharingLink copy(empty);
  EXPECT_TRUE(empty.Alone());
  EXPECT_TRUE(copy.Alone());
  // An empty link reports one holder, namely itself, and its release is never reported as the last
  // one.
  EXPECT_EQ(copy.Count(), 1u);
  EXPECT_FALSE(copy.Release([](void const*) { ++disposed; }, nullptr));
  EXPECT_EQ(disposed, 0);
}

TEST(SharingLinkTest, ReleaseReportsTheLastLinkAndDisposesOnlyThere) {
  static int disposed;
  disposed = 0;
  auto dispose = [](void const*) { ++disposed; };
  SharingLink a;
  SharingLink b(a);
  // The return value tells the caller whether this was the last link; here b still remains, so
  // nothing is disposed.
  EXPECT_FALSE(a.Release(dispose, nullptr));
  EXPECT_EQ(disposed, 0);
  EXPECT_TRUE(b.Release(dispose, nullptr));
  EXPECT_EQ(disposed, 1);
}

TEST(MutexGuardedTest, AccessThroughTheAccessorIsSerialised) {
  MutexGuarded<long> counter(0L);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter]() {
      // The temporary accessor lives until the end of the full expression, so the read, the
      // increment and the write all happen under one lock. Otherwise updates would be lost and the
      // sum would fall short of 4 * 10000.
      for (int i = 0; i < 10000; ++i) ++*counter.Acquire();
    });
  }
  for (std::thread& t : threads) t.join();
  MutexGuarded<long> const& reader = counter;
  EXPECT_EQ(*reader.Acquire(), 40000);
}

// With a mutex that cannot be locked twice by the same thread, the second Acquire would hang. Both
// accessors reach the same vector, so the inner one sees the element already added.
TEST(MutexGuardedTest, AThreadThatHoldsTheAccessorMayAcquireAgain) {
  MutexGuarded<std::vector<int>> guarded;
  auto outer = guarded.Acquire();
  outer->push_back(1);
  auto inner = guarded.Acquire();
  EXPECT_EQ(inner->size(), 1u);
}

}  // namespace
