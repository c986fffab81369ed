#include "Core/ExtensibleArray.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Core/Overflow.h"
#include "CountedElement.h"
#include "SanitizerBuild.h"

#if defined(ZLN_TEST_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace extensible_array_test {

namespace {

// Address space that is reserved but never backed, so that an array may be given a huge inline
// storage that costs nothing as long as nobody writes to it.
class ReservedAddressSpace {
 public:
  explicit ReservedAddressSpace(std::size_t size) : m_size(size) {
    void* const p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot reserve address space");
    m_begin = static_cast<unsigned char*>(p);
  }
  ~ReservedAddressSpace() { munmap(m_begin, m_size); }
  Data AsData() const { return Data(m_begin, m_begin + m_size); }

 private:
  unsigned char* m_begin;
  std::size_t m_size;
};

std::uintptr_t AddressOf(void const* p) { return reinterpret_cast<std::uintptr_t>(p); }

bool IsInside(void const* p, void const* object, std::size_t size) {
  return AddressOf(p) >= AddressOf(object) && AddressOf(p) < AddressOf(object) + size;
}

TEST(ExtensibleArray, PlacesElementsInChunksOfDoublingSize) {
  ExtensibleArray<std::uint32_t, 2> array;
  for (std::uint32_t i = 0; i < 14; ++i) array.Add(i);

  EXPECT_TRUE(IsInside(&array[0], &array, sizeof array));
  EXPECT_EQ(AddressOf(&array[1]), AddressOf(&array[0]) + 4);
  EXPECT_FALSE(IsInside(&array[2], &array, sizeof array));
  // Elements 2 to 5 fill the 16 bytes of chunk 1, 6 to 13 the 32 bytes of chunk 2.
  for (std::uint32_t i = 3; i <= 5; ++i) EXPECT_EQ(AddressOf(&array[i]), AddressOf(&array[2]) + 4 * (i - 2)) << i;
  for (std::uint32_t i = 7; i <= 13; ++i) EXPECT_EQ(AddressOf(&array[i]), AddressOf(&array[6]) + 4 * (i - 6)) << i;
  EXPECT_NE(AddressOf(&array[6]), AddressOf(&array[5]) + 4);

  std::uint32_t* const second = &array[1];
  for (std::uint32_t i = 14; i < 114; ++i) array.Add(i);
  EXPECT_EQ(&array[1], second);
  ASSERT_EQ(array.Count(), 114u);
  for (std::uint32_t i = 0; i < 114; ++i) EXPECT_EQ(array[i], i);
}

// A shrinking array keeps the chunks that twice its remaining size needs.
// Neighbours lie side by side except across the start of a chunk, at N * (2^s - 1); checked
// for an inline count that is not a power of two.
TEST(ExtensibleArray, NeighboursAreAdjacentWithinAChunkOnly) {
  ExtensibleArray<std::uint64_t, 20> array;
  constexpr std::uint32_t kCount = 20 * 127 + 5;
  for (std::uint32_t i = 0; i < kCount; ++i) array.Add(i);
  std::uint32_t nextChunk = 20;
  for (std::uint32_t i = 0; i + 1 < kCount; ++i) {
    EXPECT_EQ(array[i], i);
    if (i + 1 == nextChunk) {
      EXPECT_NE(&array[i + 1], &array[i] + 1) << i;
      nextChunk = 2 * nextChunk + 20;
    } else {
      EXPECT_EQ(&array[i + 1], &array[i] + 1) << i;
    }
  }
  EXPECT_EQ(nextChunk, 20u * 255);
  EXPECT_EQ(array[kCount - 1], kCount - 1);
  EXPECT_EQ(&array.Last(), &array[kCount - 1]);
}

// Chunks of hundreds of kilobytes have their pages asked for a stretch at a time, ahead of the
// elements; 24-byte elements put stretch boundaries inside elements as well as between them.
// Shrinking and growing again crosses the same boundaries a second time.
TEST(ExtensibleArray, LargeChunksKeepEveryElementAcrossTheirStretches) {
  struct Triple {
    std::uint64_t a, b, c;
  };
  ExtensibleArray<Triple, 20> array;
  constexpr std::uint32_t kCount = 20 * 2047;  // chunk 10 is 480 KiB
  auto const fill = [&](std::uint32_t from) {
    for (std::uint32_t i = from; i < kCount; ++i) array.Add(Triple{i, ~std::uint64_t(i), 3ull * i});
  };
  errno = EAGAIN;
  fill(0);
  EXPECT_EQ(errno, EAGAIN);
  array.Release(kCount - 20 * 300);
  fill(20 * 300);
  ASSERT_EQ(array.Count(), kCount);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(array[i].a, i);
    ASSERT_EQ(array[i].b, ~std::uint64_t(i));
    ASSERT_EQ(array[i].c, 3ull * i);
  }
}

TEST(ExtensibleArray, ReleaseKeepsChunksForTwiceTheRemainingSize) {
  struct Case {
    std::uint32_t remaining;
    std::uint32_t firstFreedIndex;  // the first element of the first chunk freed
  };
  for (Case const c : {Case{1, 6}, Case{3, 14}, Case{0, 2}}) {
    ExtensibleArray<std::uint32_t, 2> array;
    for (std::uint32_t i = 0; i < 62; ++i) array.Add(i);  // chunks 0 to 4
    std::vector<std::uint32_t*> addresses;
    for (std::uint32_t i = 0; i < 62; ++i) addresses.push_back(&array[i]);

    array.Release(62 - c.remaining);
    EXPECT_EQ(array.Count(), c.remaining);
#if defined(ZLN_TEST_ADDRESS_SANITIZER)
    for (std::uint32_t i = 2; i < 62; ++i)
      EXPECT_EQ(__asan_address_is_poisoned(addresses[i]) != 0, i >= c.firstFreedIndex) << c.remaining << " " << i;
#endif
    // Kept chunks are used again in place.
    for (std::uint32_t i = c.remaining; i < c.firstFreedIndex; ++i) EXPECT_EQ(&array.Add(i), addresses[i]);
  }
}

TEST(ExtensibleArray, ReleaseOfAPointerReleasesOnlyTheLastElement) {
  ExtensibleArray<std::uint32_t, 2> array;
  for (std::uint32_t i = 0; i < 5; ++i) array.Add(i);

  static_cast<ExtensibleArrayBase&>(array).Release(static_cast<void const*>(&array[3]));
  EXPECT_EQ(array.Count(), 5u);
  static_cast<ExtensibleArrayBase&>(array).Release(static_cast<void const*>(&array[4]));
  EXPECT_EQ(array.Count(), 4u);
  array.Release(&array[0]);
  EXPECT_EQ(array.Count(), 4u);
  array.Release(&array[3]);
  EXPECT_EQ(array.Count(), 3u);
}

TEST(ExtensibleArray, ConstructsInPlaceAndDestroysNewestFirst) {
  Tally tally;
  {
    ExtensibleArray<Counted, 3> array;
    for (int i = 0; i < 10; ++i) array.Add(tally, i);
    EXPECT_EQ(tally.constructed, 10);

    array.Release(std::uint32_t(3));
    EXPECT_EQ(tally.destroyed, (std::vector<int>{9, 8, 7}));

    // A constructor that throws leaves the array as it was.
    EXPECT_THROW(array.Add(tally, 99, true), std::runtime_error);
    EXPECT_EQ(array.Count(), 7u);
    EXPECT_EQ(array.Add(tally, 7).Value(), 7);

    array.ReleaseAll();
    EXPECT_EQ(tally.destroyed, (std::vector<int>{9, 8, 7, 7, 6, 5, 4, 3, 2, 1, 0}));
    array.Add(tally, 20);
    array.Add(tally, 21);
  }
  EXPECT_EQ(tally.constructed, 13);
  EXPECT_EQ(tally.destroyed.size(), 13u);
  EXPECT_EQ(tally.destroyed.back(), 20);
}

// An element that would end at 2^31 bytes or beyond is refused before anything is allocated.
// The inline storage is reserved address space that is never touched.
TEST(ExtensibleArray, RefusesElementsReachingTwoGigabytes) {
  struct Case {
    std::uint32_t elementSize;
    std::uint32_t inlineCount;
    std::uint32_t accepted;
  };
  for (Case const c : {Case{1u << 30, 1, 1}, Case{1u << 29, 3, 3}, Case{(1u << 30) + 16, 1, 1}}) {
    ReservedAddressSpace space(std::size_t(c.elementSize) * c.inlineCount);
    ExtensibleArrayBase array(c.elementSize, space.AsData());
    for (std::uint32_t i = 0; i < c.accepted; ++i) array.Allocate(c.elementSize);
    EXPECT_THROW(array.Allocate(c.elementSize), RequiredValueWouldOverflow) << c.elementSize;
    EXPECT_EQ(array.Count(), c.accepted);
  }
}

// With one-byte inline storage the 24 chunks end at 2^24 - 1 bytes, far below 2^31.
TEST(ExtensibleArray, RefusesATwentyFifthChunk) {
  unsigned char storage[1];
  ExtensibleArrayBase array(1, Data(storage, storage + 1));
  constexpr std::uint32_t kCapacity = (1u << 24) - 1;
  for (std::uint32_t i = 0; i < kCapacity; ++i) array.Allocate(1);
  EXPECT_THROW(array.Allocate(1), RequiredValueWouldOverflow);
  EXPECT_EQ(array.Count(), kCapacity);
}

}  // namespace

}  // namespace extensible_array_test
