/*
 * Checks site version lists through the functions of the inspector language: comparison and
 * containment from a table of pairs, then text and single components. Each list is built from
 * text, so a parsing error would show up in the comparisons too.
 */
#include "Inspectors/Portable/Versions/SiteVersionListInspectors.h"

#include <gtest/gtest.h>

#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

namespace site_version_list_test {

SiteVersionList List(std::string const& text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return StringToSiteVersionList(inspector_string(UStringRef<UTF8>(begin, begin + text.size())));
}

// Here contains means that no component of left is smaller than its counterpart in right, with
// missing ones taken as 0. So "3" is greater than "2,5" but does not contain it, as 0 < 5.
struct OrderCase {
  char const* left;
  char const* right;
  bool equal, less, lessOrEqual, contains;
};

TEST(SiteVersionList, OrdersAndContainsComponentByComponent) {
  OrderCase const cases[] = {
      {"3,1", "3,1", true, false, true, true},   {"3", "3,0,0", true, false, true, true},
      {"2,5", "3", false, true, true, false},    {"3", "2,5", false, false, false, false},
      {"2,5", "2,4", false, false, false, true}, {"3,1", "3", false, false, false, true},
      {"3", "3,1", false, true, true, false},    {"4294967295", "1,4294967295", false, false, false, false},
  };
  for (OrderCase const& c : cases) {
    SiteVersionList const a = List(c.left), b = List(c.right);
    EXPECT_EQ(a == b, c.equal) << c.left << " = " << c.right;
    EXPECT_EQ(a < b, c.less) << c.left << " < " << c.right;
    EXPECT_EQ(a <= b, c.lessOrEqual) << c.left << " <= " << c.right;
    EXPECT_EQ(Contains(a, b), c.contains) << c.left << " contains " << c.right;
  }
}

TEST(SiteVersionList, ReadsAndWritesItsTextAndComponents) {
  EXPECT_EQ(SiteVersionListToString(List(" 3 , 0 ,5")).Bytes().AsStringView(), "3,0,5");
  // A list of zeroes alone has no significant component and so prints nothing.
  EXPECT_EQ(SiteVersionListToString(List("0,0")).Bytes().AsStringView(), "");
  std::string many;
  for (int i = 1; i <= 129; ++i) many += std::to_string(i) + ",";
  SiteVersionList const list = List(many);
  EXPECT_EQ(SiteVersionListComponent(0, list).Value(), 1);
  EXPECT_EQ(SiteVersionListComponent(127, list).Value(), 128);
  // Indexes start at 0 and end at 127. Any index past that yields 0 instead of an error, even the
  // greatest 64-bit one.
  EXPECT_EQ(SiteVersionListComponent(128, list).Value(), 0);
  EXPECT_EQ(SiteVersionListComponent(~0ull, list).Value(), 0);
}

}  // namespace site_version_list_test
