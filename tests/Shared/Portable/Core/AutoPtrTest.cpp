/*
 * Checks who owns an object, and when it is destroyed, as it passes through AutoPtr, AutoArray,
 * PointerTo and SizedAutoArray. Counted objects enter their value in a Tally when they are
 * destroyed, so comparing the tally's vector proves the number and the order of deletions. Copying
 * or assigning one of these owners changes its source, which is left null or empty, so the tests
 * look at both sides of a transfer.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "Core/AutoPtr.h"
#include "CountedElement.h"

namespace {

// The virtual destructor is what lets a delete through Base* run ~Derived.
struct Base {
  virtual ~Base() = default;
};

// Counts its deletions in the caller's int, held by reference, so that int must outlive the
// object.
struct Derived : Base {
  explicit Derived(int& deletions) : m_deletions(deletions) {}
  ~Derived() override { ++m_deletions; }
  int& m_deletions;
};

// Keeps what it was given until the end of the call.
void Consume(AutoPtr<Counted> p) { EXPECT_TRUE(p); }

TEST(AutoPtrTest, PassingByValueHandsTheObjectOver) {
  Tally tally;
  AutoPtr<Counted> p(new Counted(tally, 7));
  Consume(p);
  EXPECT_FALSE(p);
  EXPECT_EQ(tally.destroyed, std::vector<int>{7});
}

TEST(AutoPtrTest, DestroyingANullOneDoesNothing) {
  {
    AutoPtr<Counted> p;
    EXPECT_FALSE(p);
    EXPECT_EQ(p.get(), nullptr);
  }
  {
    AutoPtr<Counted> p(nullptr);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.get(), nullptr);
  }
}

TEST(AutoPtrTest, AssignmentTakesTheObjectAndDeletesTheOldOne) {
  Tally tally;
  AutoPtr<Counted> a(new Counted(tally, 1));
  AutoPtr<Counted> b(new Counted(tally, 2));
  a = b;
  EXPECT_FALSE(b);
  EXPECT_EQ(a->Value(), 2);
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
}

TEST(AutoPtrTest, ResetDeletesOnlyWhenThePointerChanges) {
  Tally tally;
  Counted* const first = new Counted(tally, 1);
  AutoPtr<Counted> p(first);
  // Resetting to the pointer already held must not delete it, or p would be left pointing at a
  // destroyed object.
  p.reset(first);
  EXPECT_TRUE(tally.destroyed.empty());
  EXPECT_EQ(p.get(), first);
  p.reset(new Counted(tally, 2));
  EXPECT_EQ(tally.destroyed, std::vector<int>{1});
  p.reset();
  EXPECT_EQ(tally.destroyed, (std::vector<int>{1, 2}));
}

TEST(AutoPtrTest, ReleaseGivesTheObjectUp) {
  Tally tally;
  AutoPtr<Counted> p(new Counted(tally, 3));
  Counted* const raw = p.release();
  EXPECT_FALSE(p);
  EXPECT_TRUE(tally.destroyed.empty());
  // The released object has no owner, so a new AutoPtr takes it and deletes it when the test ends.
  AutoPtr<Counted> again(raw);
}

TEST(AutoPtrTest, ADerivedObjectIsDeletedThroughItsBase) {
  int deletions = 0;
  {
    AutoPtr<Derived> derived(new Derived(deletions));
    AutoPtr<Base> base(derived);
    EXPECT_FALSE(derived);
  }
  EXPECT_EQ(deletions, 1);
}

TEST(AutoArrayTest, ElementsAreDestroyedFromTheLastToTheFirst) {
  Tally tally;
  AutoArray<PointerTo<Counted>> array(new PointerTo<Counted>[3]);
  for (int i = 0; i < 3; ++i) array[std::size_t(i)] = new Counted(tally, i);
  array.reset();
  EXPECT_EQ(tally.destroyed, (std::vector<int>{2, 1, 0}));
  EXPECT_FALSE(array);
}

TEST(AutoArrayTest, CopyingHandsTheArrayOver) {
  AutoArray<int> a(new int[4]{1, 2, 3, 4});
  AutoArray<int> b(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(b[3], 4);
}

TEST(PointerToTest, DeletesItsObjectAndAcceptsNull) {
  Tally tally;
  { PointerTo<Counted> p(new Counted(tally, 5)); }
  { PointerTo<Counted> none; }
  EXPECT_EQ(tally.destroyed, std::vector<int>{5});
}

TEST(SizedAutoArrayTest, CreateArrayKnowsItsLength) {
  SizedAutoArray<std::uint32_t> a = CreateArray<std::uint32_t>(5);
  EXPECT_EQ(a.size(), 5u);
  EXPECT_EQ(a.end() - a.begin(), 5);
  for (std::uint32_t i = 0; i < 5; ++i) a[i] = i * i;
  SizedAutoArray<std::uint32_t> b(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.get(), nullptr);
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[4], 16u);
  EXPECT_TRUE(CreateArray<char>(0).empty());
}

TEST(SizedAutoArrayTest, CreateArrayRefusesACountWhoseByteSizeOverflows) {
  // With 8-byte pointers these counts wrap when multiplied: 2^61 * 8 is 2^64, which becomes 0, and
  // (2^62 + 5) * 8 becomes 40. An unchecked product would allocate a far too small block.
  for (std::size_t count : {std::size_t(1) << 61, (std::size_t(1) << 62) + 5, ~std::size_t(0)}) {
    EXPECT_THROW(CreateArray<void*>(count), std::bad_alloc) << count;
  }
}

}  // namespace
