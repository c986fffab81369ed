/*
 * Checks that GetDnsDomainName fails on a missing argument or a refused allocation, and otherwise
 * hands over a name in one buffer from the caller's allocator.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Sessions/HostName.h"

namespace {

int gAllocations = 0;

void* CountingAllocate(std::size_t size) {
  ++gAllocations;
  return std::malloc(size);
}

void* Refuse(std::size_t) { return nullptr; }

TEST(GetDnsDomainNameTest, RefusesMissingArguments) {
  char* name = nullptr;
  EXPECT_FALSE(GetDnsDomainName(nullptr, CountingAllocate));
  EXPECT_FALSE(GetDnsDomainName(&name, nullptr));
  // The output pointer must stay null even when the failure comes from the allocator.
  EXPECT_FALSE(GetDnsDomainName(&name, Refuse));
  EXPECT_EQ(name, nullptr);
}

TEST(GetDnsDomainNameTest, HandsTheNameOverInTheCallersBuffer) {
  char* name = nullptr;
  gAllocations = 0;
  if (!GetDnsDomainName(&name, CountingAllocate)) GTEST_SKIP() << "this machine's name does not resolve";
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(gAllocations, 1);
  EXPECT_GT(std::strlen(name), 0u);
  std::free(name);
}

}  // namespace
