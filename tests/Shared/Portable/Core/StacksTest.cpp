/*
 * Checks three kinds of stack memory: a fixed-size stack, a stack of objects that grows in pieces,
 * and an allocator for blocks of varying length. The tests compare addresses as well as values,
 * because reuse of the given storage and of the spare piece is part of the behaviour. Object
 * stacks fill their storage from the end downwards, while the allocator moves upwards. Counted and
 * its Tally show that elements are destroyed newest first and that a failed push leaves the stack
 * unchanged.
 */
#include "Core/Stacks.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Core/Overflow.h"
#include "CountedElement.h"

namespace stacks_test {

namespace {

// As an integer the address can be tested for alignment and compared across pointer types.
std::uintptr_t AddressOf(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

// ---- FiniteStack

TEST(FiniteStack, EleventhPushOnTenThrowsStackFullAndKeepsTheTen) {
  Tally tally;
  {
    FiniteStack<Counted, 10> stack;
    for (int i = 0; i < 10; ++i) stack.Push(tally, i);
    EXPECT_THROW(stack.Push(tally, 10), StackFull);
    EXPECT_EQ(stack.Count(), 10u);
    // The full stack is noticed before the element is constructed, so the eleventh is never
    // counted.
    EXPECT_EQ(tally.constructed, 10);
    // Depth 0 is the top, so the value at depth d is 9 - d.
    for (std::uint32_t d = 0; d < 10; ++d) EXPECT_EQ(stack.AtDepth(d).Value(), 9 - int(d));
  }
  EXPECT_EQ(tally.destroyed, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(FiniteStack, StackFullIsNamedByItsType) {
  FiniteStack<int, 1> stack;
  stack.Push(1);
  try {
    stack.Push(2);
    FAIL() << "no StackFull";
  } catch (StackFull const& e) {
    EXPECT_STREQ(e.what(), "StackFull");
  }
}

TEST(FiniteStack, PopsAndReleasesOnlyFromTheTop) {
  Tally tally;
  FiniteStack<Counted, 4> stack;
  for (int i = 0; i < 4; ++i) stack.Push(tally, i);
  // The third argument makes the constructor throw, but on a full stack StackFull comes first, as
  // the constructor is not reached. After one Pop there is room, and the constructor's own
  // exception gets through.
  EXPECT_THROW(stack.Push(tally, 9, true), StackFull);

  stack.Pop();
  EXPECT_THROW(stack.Push(tally, 9, true), std::runtime_error);
  EXPECT_EQ(stack.Count(), 3u);
  EXPECT_EQ(stack.Top().Value(), 2);

  auto& base = static_cast<FiniteStackBase&>(stack);
  // Releasing an element that is not on top is ignored, because removing it would leave a hole
  // below the top.
  base.Release(&stack.AtDepth(1));
  EXPECT_EQ(stack.Count(), 3u);
  EXPECT_EQ(base.Pop(0), 0u);

  stack.Pop(2);
  EXPECT_EQ(tally.destroyed, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(stack.Top().Value(), 0);
}

TEST(FiniteStackBase, PopReturnsTheBytesPopped) {
  alignas(8) unsigned char storage[5 * 8];
  FiniteStackBase stack(storage, 5, 8);
  // Slots are handed out from the end: offsets 32, 24, 16, 8 and 0. Popping three frees 24 bytes,
  // and the next slot is the one at 16.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(stack.Allocate(8), storage + 8 * (4 - i));
  EXPECT_EQ(stack.Pop(3), 24u);
  EXPECT_EQ(stack.Count(), 2u);
  EXPECT_EQ(stack.Allocate(8), storage + 16);
}

// ---- StackOf

TEST(StackOf, GrowsInPiecesAndReachesEveryDepth) {
  alignas(int) unsigned char storage[3 * sizeof(int)];
  StackOf<int> stack(Data(storage, storage + sizeof storage));
  for (int i = 0; i < 100; ++i) stack.Push(i);
  ASSERT_EQ(stack.Count(), 100u);
  for (std::uint32_t d = 0; d < 100; ++d) EXPECT_EQ(stack.AtDepth(d), 99 - int(d)) << d;
  // The first three sit in the given storage, from its end downwards.
  EXPECT_EQ(AddressOf(&stack.AtDepth(99)), AddressOf(storage) + 2 * sizeof(int));
  EXPECT_EQ(AddressOf(&stack.AtDepth(97)), AddressOf(storage));

  // Popping across several pieces at once.
  for (std::uint32_t n : {1u, 40u, 30u, 25u}) {
    std::uint32_t const before = stack.Count();
    stack.Pop(n);
    ASSERT_EQ(stack.Count(), before - n);
    for (std::uint32_t d = 0; d < stack.Count(); ++d) ASSERT_EQ(stack.AtDepth(d), int(stack.Count()) - 1 - int(d));
  }
  stack.Push(4);
  EXPECT_EQ(stack.Top(), 4);
  stack.PopAll();
  EXPECT_TRUE(stack.IsEmpty());
  stack.Push(7);
  // After PopAll the stack is back in the caller's storage and starts again at its last slot.
  EXPECT_EQ(AddressOf(&stack.Top()), AddressOf(storage) + 2 * sizeof(int));
}

TEST(StackOf, ReusesTheSparePiece) {
  alignas(int) unsigned char storage[2 * sizeof(int)];
  StackOf<int> stack(Data(storage, storage + sizeof storage));
  stack.Push(0);
  stack.Push(1);
  // The storage holds two, so this third element opens a new piece.
  int* const inPiece = &stack.Push(2);
  stack.Pop();  // the piece is emptied and kept as the spare
  // Keeping the emptied piece spares a push and pop at the boundary from allocating and freeing
  // each time.
  EXPECT_EQ(&stack.Push(3), inPiece);
  EXPECT_EQ(stack.AtDepth(1), 1);
}

TEST(StackOf, ConstructsInPlaceAndDestroysNewestFirst) {
  Tally tally;
  {
    alignas(Counted) unsigned char storage[2 * sizeof(Counted)];
    StackOf<Counted> stack(Data(storage, storage + sizeof storage));
    for (int i = 0; i < 6; ++i) stack.Push(tally, i);  // fills the storage and a piece of four
    // A constructor that throws in a fresh piece leaves the stack as it was.
    EXPECT_THROW(stack.Push(tally, 99, true), std::runtime_error);
    EXPECT_EQ(stack.Count(), 6u);
    EXPECT_EQ(stack.Top().Value(), 5);
    EXPECT_EQ(stack.Push(tally, 6).Value(), 6);

    // The three elements lie in two pieces: 6 is alone in the newest, 5 and 4 are in the one
    // before.
    stack.Pop(3);
    EXPECT_EQ(tally.destroyed, (std::vector<int>{6, 5, 4}));
    stack.Pop();
  }
  // Seven, because the constructor that threw is not counted and has no matching destruction.
  EXPECT_EQ(tally.constructed, 7);
  EXPECT_EQ(tally.destroyed, (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
}

// ---- StackAllocator

TEST(StackAllocator, RoundsLengthsUpToSixteen) {
  struct Case {
    std::size_t length;
    std::size_t advance;
  };
  // Even a length of zero takes 16 bytes, so two allocations never share an address. Lengths just
  // past a multiple go up to the next one: 17 to 32, 100 to 112.
  for (Case const c : {Case{0, 16}, Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{100, 112}}) {
    StackAllocator<256> allocator;
    auto* const before = static_cast<unsigned char*>(allocator.FreePointer());
    EXPECT_EQ(allocator.Allocate(c.length), before);
    EXPECT_EQ(static_cast<unsigned char*>(allocator.FreePointer()) - before, std::ptrdiff_t(c.advance)) << c.length;
    EXPECT_EQ(AddressOf(before) % 16, 0u);
  }
}

TEST(StackAllocator, LevelerReleasesItsScopeIncludingNewPieces) {
  StackAllocator<64> allocator;
  allocator.Allocate(16);
  void* const saved = allocator.FreePointer();
  {
    // Remembers the free pointer now and releases back to it when the scope ends, including the
    // pieces added in between.
    StackLeveler level(allocator);
    std::memset(allocator.Allocate(32), 1, 32);
    for (int i = 0; i < 10; ++i) std::memset(allocator.Allocate(200), 2, 200);  // several pieces
    EXPECT_NE(allocator.FreePointer(), saved);
  }
  EXPECT_EQ(allocator.FreePointer(), saved);
  // The first 16 of 64 bytes are still in use, so 48 fit exactly and must come from the first
  // piece again.
  EXPECT_EQ(allocator.Allocate(48), saved);
}

TEST(StackAllocator, ReleaseOfAPieceBeginningKeepsItAsSpare) {
  StackAllocator<32> allocator;
  void* const first = allocator.Allocate(32);
  void* const inPiece = allocator.Allocate(100);
  EXPECT_NE(inPiece, static_cast<unsigned char*>(first) + 32);

  allocator.Release(inPiece);  // back to the full first piece; the heap piece becomes the spare
  // The first piece is full, so its free pointer stands one past its end and the next allocation
  // has to go to the spare.
  EXPECT_EQ(allocator.FreePointer(), static_cast<unsigned char*>(first) + 32);
  EXPECT_EQ(allocator.Allocate(64), inPiece);

  allocator.ReleaseAll();
  EXPECT_EQ(allocator.FreePointer(), first);
  // A spare too small for the request is replaced.
  allocator.AllocatePiece(16);
  allocator.Allocate(32);
  // Writing the full length would expose a piece that is too small when run under a memory
  // checker.
  std::memset(allocator.Allocate(1000), 0, 1000);
}

TEST(StackAllocator, ReleaseToSpansPieces) {
  StackAllocator<32> allocator;
  allocator.Allocate(16);
  void* const mark = allocator.Allocate(16);
  allocator.Allocate(64);
  allocator.Allocate(500);
  // The mark lies in the first piece, two pieces back; the block that starts at the mark is
  // released too.
  allocator.ReleaseTo(mark);
  EXPECT_EQ(allocator.FreePointer(), mark);
}

TEST(StackAllocator, RefusesLengthsThatCannotBeRounded) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  // Rounding up adds 15, which overflows for the first two lengths. The third is already a
  // multiple of 16 and is refused as well. A refusal must leave the allocator usable from the same
  // place.
  for (std::size_t length : {kMax, kMax - 14, kMax - 15}) {
    StackAllocator<64> allocator;
    allocator.Allocate(16);
    void* const before = allocator.FreePointer();
    EXPECT_THROW(allocator.Allocate(length), RequiredValueWouldOverflow) << length;
    EXPECT_EQ(allocator.FreePointer(), before);
    EXPECT_EQ(allocator.Allocate(16), before);
  }
}

// Lengths beyond 32 bits are measured in full against a first piece of reserved, never touched
// address space.
TEST(StackAllocator, MeasuresRoomInSixtyFourBits) {
  constexpr std::size_t kSize = std::size_t(1) << 33;
  // With PROT_NONE a single read or write in the range would crash, so the allocator has to work
  // by address arithmetic alone.
  void* const space = mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(space, MAP_FAILED);
  {
    auto* const begin = static_cast<unsigned char*>(space);
    StackAllocatorBase allocator(Data(begin, begin + kSize));
    // Cut to 32 bits, this length would look like 1 and advance by just 16 bytes. Measured in full
    // it takes 2^32 + 16, which leaves exactly 2^32 - 16 for the second allocation.
    EXPECT_EQ(allocator.Allocate((std::size_t(1) << 32) + 1), begin);
    EXPECT_EQ(allocator.FreePointer(), begin + (std::size_t(1) << 32) + 16);
    allocator.Allocate((std::size_t(1) << 32) - 16);
    EXPECT_EQ(allocator.FreePointer(), begin + kSize);
  }
  // Unmapped after the inner scope, so that the allocator is gone before its memory is.
  munmap(space, kSize);
}

}  // namespace

}  // namespace stacks_test
