/*
 * Checks the random number functions by their ranges and lengths, and shows that the 32-bit bound
 * is exclusive (1 gives only 0) while the 64-bit one is inclusive (1 gives 0 or 1).
 */
#include <gtest/gtest.h>

#include <set>

#include "Crypto/Base/SecureRandom.h"

namespace {

TEST(SecureRandomTest, BoundsAreKept) {
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(SecureRandom32(0u), 0u);
    EXPECT_EQ(SecureRandom32(1u), 0u);
    EXPECT_LT(SecureRandom32(7u), 7u);
    EXPECT_EQ(SecureRandom64(0u), 0u);
    EXPECT_LE(SecureRandom64(1u), 1u);
    EXPECT_LE(SecureRandom64(1000u), 1000u);
  }
  // The whole 64-bit range has no bound to divide by; it still draws.
  std::set<std::uint64_t> full;
  for (int i = 0; i < 4; ++i) full.insert(SecureRandom64(~std::uint64_t(0)));
  EXPECT_GT(full.size(), 1u);
}

TEST(SecureRandomTest, SmallRangesAreCovered) {
  std::set<std::uint64_t> seen;
  // Stops once all four values have turned up. With even draws, missing one in 400 tries has a
  // chance of about 4 * (3/4)^400.
  for (int i = 0; i < 400 && seen.size() < 4; ++i) seen.insert(SecureRandom64(3u));
  EXPECT_EQ(seen, (std::set<std::uint64_t>{0, 1, 2, 3}));
}

TEST(SecureRandomTest, BytesHaveTheAskedLength) {
  EXPECT_TRUE(SecureRandomBytes(0).empty());
  auto const a = SecureRandomBytes(16);
  auto const b = SecureRandomBytes(16);
  EXPECT_EQ(a.size(), 16u);
  EXPECT_NE(a, b);
}

}  // namespace
