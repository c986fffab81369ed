/*
 * Checks a holder of one value or none, and the two reference forms that point at a value owned
 * elsewhere. The cases go from building and converting, through copying and assigning, to
 * comparing. Two helper types make hidden steps visible: one refuses to be copied on demand, the
 * other records its destruction in a tally.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Core/NullOr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "CountedElement.h"

namespace {

// A value whose copy can be refused.
struct Fragile {
  int value;
  bool refuseCopy = false;
  Fragile(int v, bool refuse) : value(v), refuseCopy(refuse) {}
  // Declaring this constructor leaves the type without a move constructor, so temporaries are
  // copied too. The flag is copied along with the value before it is tested.
  Fragile(Fragile const& other) : value(other.value), refuseCopy(other.refuseCopy) {
    if (refuseCopy) throw std::runtime_error("copy refused");
  }
};

TEST(NullOrTest, DefaultAndNullAreEmpty) {
  EXPECT_TRUE(NullOr<int>().IsNull());
  EXPECT_TRUE(NullOr<int>::Null().IsNull());
  // Null hands out the same object on each call, so the two addresses match.
  EXPECT_EQ(&NullOr<int>::Null(), &NullOr<int>::Null());
  EXPECT_EQ(NullOr<int>().Get(), nullptr);
}

TEST(NullOrTest, BuildsItsValueFromAnythingTheValueCanBeBuiltFrom) {
  NullOr<unsigned> const number(7u);
  ASSERT_FALSE(number.IsNull());
  EXPECT_EQ(*number, 7u);

  NullOr<std::string> const text("abc");
  EXPECT_EQ(*text, "abc");

  NullOr<CopiedUString<UTF8>> const string(UTF8Ref("view"));
  EXPECT_EQ(AsStringView(string->Ref()), "view");

  // The value inside is converted, int -3 to long -3; an empty source gives an empty result, not a
  // long made from nothing.
  NullOr<long> const wider(NullOr<int>(-3));
  EXPECT_EQ(*wider, -3L);
  EXPECT_TRUE(NullOr<long>(NullOr<int>()).IsNull());
}

TEST(NullOrTest, CopiesHoldTheirOwnValue) {
  NullOr<std::string> const original(std::string("x"));
  NullOr<std::string> const copy(original);
  EXPECT_EQ(*copy, "x");
  EXPECT_NE(copy.Get(), original.Get());
  EXPECT_TRUE(NullOr<std::string>(NullOr<std::string>::Null()).IsNull());
}

TEST(NullOrTest, AssigningToItselfKeepsTheValue) {
  NullOr<std::string> value(std::string("kept"));
  std::string const* const before = value.Get();
  NullOr<std::string> const& same = value;
  value = same;
  // The same address shows that the value was neither deleted nor rebuilt.
  EXPECT_EQ(value.Get(), before);
  EXPECT_EQ(*value, "kept");
}

TEST(NullOrTest, AssigningNullDeletesTheValue) {
  Tally tally;
  NullOr<Counted> value(Counted(tally, 5));
  tally.destroyed.clear();  // the temporary the value was copied from
  value = NullOr<Counted>::Null();
  EXPECT_TRUE(value.IsNull());
  // Exactly one entry: the held value was destroyed once.
  EXPECT_EQ(tally.destroyed, std::vector<int>{5});
}

TEST(NullOrTest, AFailedCopyLeavesTheOldValue) {
  NullOr<Fragile> value(Fragile(1, false));
  NullOr<Fragile> refused(Fragile(2, false));
  // Set only after both holders are built, since building them copies a Fragile and would throw
  // already.
  refused->refuseCopy = true;  // from now on every copy of it fails
  EXPECT_THROW(value = refused, std::runtime_error);
  ASSERT_FALSE(value.IsNull());
  EXPECT_EQ(value->value, 1);
}

TEST(NullOrTest, Equality) {
  EXPECT_EQ(NullOr<int>(), NullOr<int>::Null());
  EXPECT_EQ(NullOr<int>(3), NullOr<int>(3));
  EXPECT_NE(NullOr<int>(3), NullOr<int>(4));
  EXPECT_NE(NullOr<int>(3), NullOr<int>());
}

TEST(NullOrRefTest, RefersToAValueSomebodyElseOwns) {
  int value = 1;
  NullOrRef<int> const ref(value);
  *ref = 2;
  EXPECT_EQ(value, 2);
  EXPECT_TRUE(NullOrRef<int>::Null().IsNull());
  EXPECT_EQ(&NullOrRef<int>::Null(), &NullOrRef<int>::Null());

  // Built from another reference, it points at the value itself and not at that reference.
  NullOrConstRef<int> const constRef(ref);
  EXPECT_EQ(constRef.Get(), &value);
  EXPECT_TRUE(NullOrConstRef<int>(NullOrRef<int>()).IsNull());
  EXPECT_TRUE(NullOrConstRef<int>::Null().IsNull());
  EXPECT_EQ(&NullOrConstRef<int>::Null(), &NullOrConstRef<int>::Null());
}

}  // namespace
