/*
 * Checks strings whose capacity is a template argument counted in units: text up to that length
 * reads back whole with a zero unit after it, and one unit more throws ConstDataCapacityExceeded.
 */
#include "Core/UStringOfCapacity.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <typename E>
UStringRef<E> RefOf(std::string const& text) {
  auto const* p = reinterpret_cast<typename E::Unit const*>(text.data());
  return UStringRef<E>(p, p + text.size());
}

TEST(UStringOfCapacityTest, HoldsAtMostNUnitsAndAZero) {
  // Empty, one unit and exactly full: at 17 the zero sits at index 17, beyond the counted units.
  for (std::size_t size : {0u, 1u, 17u}) {
    std::string const text(size, '7');
    USAsciiStringOfCapacity<17> const mac(RefOf<USAscii>(text));
    EXPECT_EQ(std::string(AsStringView(mac.Ref())), text);
    EXPECT_EQ(mac.Get()[size], 0);
  }
  EXPECT_THROW(USAsciiStringOfCapacity<17>(RefOf<USAscii>(std::string(18, '7'))), ConstDataCapacityExceeded);
  EXPECT_THROW(USAsciiStringOfCapacity<17>("000000000000000000"_cd), ConstDataCapacityExceeded);
  EXPECT_EQ(USAsciiStringOfCapacity<24>("1.5"_cd).SizeInUnits(), 3u);
  EXPECT_TRUE(USAsciiStringOfCapacity<68>().empty());
  EXPECT_EQ(USAsciiStringOfCapacity<68>().Get()[0], 0);
}

TEST(UStringOfCapacityTest, WideUnits) {
  char16_t const text[] = u"abcd";
  UStringOfCapacity<UTF16, 4> const s(UStringRef<UTF16>(text, text + 4));
  // Four units of two bytes make 8; the zero at index 4 is not counted.
  EXPECT_EQ(s.SizeInBytes(), 8u);
  EXPECT_EQ(s.Get()[3], u'd');
  EXPECT_EQ(s.Get()[4], u'\0');
  EXPECT_THROW((UStringOfCapacity<UTF16, 3>(UStringRef<UTF16>(text, text + 4))), ConstDataCapacityExceeded);
}

}  // namespace
