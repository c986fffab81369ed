/*
 * Checks that the owners of counted platform objects release each reference exactly once, and that
 * OSError holds on to its first code. Watched objects count their destruction in an int of the
 * test, which makes a lost or doubled release visible.
 */
#include <gtest/gtest.h>

#include "Platform/CFOwners.h"
#include "Platform/CFValues.h"
#include "Platform/OSErrors.h"

namespace {

// A counted object whose destruction the test can see.
class Watched : public ODSessionObject {
 public:
  explicit Watched(int& destroyed) : m_destroyed(destroyed) {}
  ~Watched() override { ++m_destroyed; }

 private:
  // Held by reference, so the counter has to be declared before the owners and outlive them.
  int& m_destroyed;
};

TEST(CFOwners, DuplicateGivesTwoOwnersThatEachReleaseOnce) {
  int destroyed = 0;
  {
    AutoODSession first(new Watched(destroyed));
    {
      AutoODSession second = Duplicate(first.get());
      EXPECT_EQ(second.get(), first.get());
    }
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(CFOwners, AssignmentTakesTheSourceAndReleasesTheOldReferenceOnce) {
  int oldDestroyed = 0;
  int newDestroyed = 0;
  AutoODSession target(new Watched(oldDestroyed));
  AutoODSession source(new Watched(newDestroyed));
  ODSessionRef const moved = source.get();
  // Plain assignment moves the reference even from a named owner: source ends up null and the old
  // object of target is destroyed at once.
  target = source;
  EXPECT_EQ(source.get(), nullptr);
  EXPECT_EQ(target.get(), moved);
  EXPECT_EQ(oldDestroyed, 1);
  EXPECT_EQ(newDestroyed, 0);
  // Releasing the old reference before taking the new one would destroy the object here.
  target = target;
  EXPECT_EQ(target.get(), moved);
  EXPECT_EQ(newDestroyed, 0);
}

TEST(CFOwners, DuplicateOfNullIsEmpty) {
  EXPECT_EQ(Duplicate(static_cast<CFStringRef>(nullptr)).get(), nullptr);
}

TEST(CFOwners, PropertyArraySlotReleasesWhatItHeldBefore) {
  int first = 0;
  int second = 0;
  {
    AutoCFPropertyArray slots = CreateCFPropertyArray(2);
    slots[0] = AutoCFPropertyList(AutoODSession(new Watched(first)));
    slots[0] = AutoCFPropertyList(AutoODSession(new Watched(second)));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(slots[1], nullptr);
    CFPropertyArray<2> fixed;
    // Two owners now share the second object. Both end with this block, and a count of one shows
    // that it was destroyed once, not twice.
    fixed[1] = AutoCFPropertyList(Duplicate(static_cast<CFTypeRef>(slots[0])));
  }
  EXPECT_EQ(second, 1);
}

TEST(OSError, KeepsTheFirstCodeUntilItIsFixed) {
  OSError status(-36);
  status = -37;
  EXPECT_EQ(status.GetCode(), -36);
  status = OSError(-38);
  EXPECT_EQ(status.GetCode(), -36);
  // Fix clears the status only when it names the code that is held, so -37 changes nothing, while
  // -36 lets the next assignment in.
  status.Fix(-37);
  EXPECT_EQ(status.GetCode(), -36);
  status.Fix(-36);
  status = -37;
  EXPECT_EQ(status.GetCode(), -37);
  EXPECT_EQ(OSError(status).GetCode(), -37);
}

TEST(OSError, MemoryFullIsRaisedAsAMemoryError) {
  EXPECT_THROW(ThrowRealOSError(kMemoryFullErrorCode), MemoryError);
  // MemoryError is also an OSError, so its handler has to come first to tell the two apart.
  try {
    ThrowRealOSError(-43);
    FAIL();
  } catch (MemoryError const&) {
    FAIL() << "-43 is no memory error";
  } catch (OSError const& error) {
    EXPECT_EQ(error.GetCode(), -43);
  }
  try {
    ThrowRealOSError(kMemoryFullErrorCode);
  } catch (OSError const& error) {
    EXPECT_EQ(error.GetCode(), kMemoryFullErrorCode);
  }
}

}  // namespace
