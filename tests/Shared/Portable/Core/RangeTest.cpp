/*
 * Checks the integer interval Range against small tables and single cases. The four containment
 * rules, the clamping that goes with them and the extensions share one scheme: they differ in
 * whether the start and the end belong to the range. The last test fixes what happens when a step
 * of one leaves the integer type.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Core/Range.h"

// Every operation compiles for every integer type ranges are used with.
template class Range<signed char>;
template class Range<unsigned char>;
template class Range<short>;
template class Range<unsigned short>;
template class Range<int>;
template class Range<unsigned int>;
template class Range<unsigned long long>;

namespace {

using R = Range<int>;

TEST(RangeTest, Containment) {
  struct Case {
    int x;
    bool contains, strictly, weakly, reverse;
  };
  R const r(3, 7);
  // For 3..7 the rules differ at the ends alone: Contains takes 3 but not 7, the strict form
  // neither, the weak form both, and the reverse form 7 but not 3.
  Case const cases[] = {
      {2, false, false, false, false}, {3, true, false, true, false}, {5, true, true, true, true},
      {6, true, true, true, true},     {7, false, false, true, true}, {8, false, false, false, false},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(r.Contains(c.x), c.contains) << c.x;
    EXPECT_EQ(r.StrictlyContains(c.x), c.strictly) << c.x;
    EXPECT_EQ(r.WeaklyContains(c.x), c.weakly) << c.x;
    EXPECT_EQ(r.ReverseContains(c.x), c.reverse) << c.x;
  }
}

TEST(RangeTest, Restrict) {
  struct Case {
    R range;
    int x;
    int restrict, strictly, weakly, reverse;
  };
  // Each form gives the nearest value its own containment rule accepts, so 10 becomes 6, 6, 7 and
  // 7. An empty range has no such value for most forms: for 5..5 an x up to 5 is handled at the
  // start and gives 5 or 6, a larger one at the end and gives 4 or 5. The result may then lie
  // outside the range.
  Case const cases[] = {
      {R(3, 7), 10, 6, 6, 7, 7}, {R(3, 7), 0, 3, 4, 3, 4}, {R(3, 7), 5, 5, 5, 5, 5}, {R(3, 7), 7, 6, 6, 7, 7},
      {R(5, 5), 5, 5, 6, 5, 6},  {R(5, 5), 2, 5, 6, 5, 6}, {R(5, 5), 6, 4, 4, 5, 5},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.Start() << ".." << c.range.End() << " x=" << c.x);
    EXPECT_EQ(c.range.Restrict(c.x), c.restrict);
    EXPECT_EQ(c.range.StrictlyRestrict(c.x), c.strictly);
    EXPECT_EQ(c.range.WeaklyRestrict(c.x), c.weakly);
    EXPECT_EQ(c.range.ReverseRestrict(c.x), c.reverse);
  }
}

TEST(RangeTest, LengthAndCenterStayInT) {
  EXPECT_EQ(R(3, 7).Length(), 4);
  EXPECT_EQ(R(3, 7).Center(), 5);
  EXPECT_EQ(R(-7, 2).Length(), 9);
  // The center is the start plus half the length: -7 + 9 / 2 = -7 + 4.
  EXPECT_EQ(R(-7, 2).Center(), -3);
  EXPECT_EQ(R(5, 2).Length(), -3);
  EXPECT_EQ(R(5, 2).Center(), 4);  // half of -3 is -1, truncated toward zero
  // 4 - 250 is -246, which is 10 modulo 256, and the center is 250 + 5.
  EXPECT_EQ(Range<unsigned char>(250, 4).Length(), 10);
  EXPECT_EQ(Range<unsigned char>(250, 4).Center(), 255);
  int const min = std::numeric_limits<int>::min(), max = std::numeric_limits<int>::max();
  // The true length, 2^32 - 1, does not fit in an int and wraps to -1.
  EXPECT_EQ(R(min, max).Length(), -1);
}

TEST(RangeTest, Emptiness) {
  EXPECT_TRUE(R().IsEmpty());
  EXPECT_TRUE(R(4).IsEmpty());
  EXPECT_EQ(R(4), R(4, 4));
  EXPECT_TRUE(R(5, 5).IsEmpty());
  // A reversed range counts as empty too, so emptiness cannot be tested by comparing the ends for
  // equality.
  EXPECT_TRUE(R(6, 5).IsEmpty());
  EXPECT_FALSE(R(5, 6).IsEmpty());
}

TEST(RangeTest, IntersectionAndHull) {
  R const intersection = R(0, 5) & R(7, 9);
  // The larger start and the smaller end are kept as they are, so disjoint ranges give a reversed
  // result that is not normalized.
  EXPECT_EQ(intersection, R(7, 5));
  EXPECT_TRUE(intersection.IsEmpty());
  EXPECT_EQ(R(0, 5) & R(3, 9), R(3, 5));
  // The hull also covers the gap from 5 to 7, which belongs to neither operand.
  EXPECT_EQ(R(0, 5) | R(7, 9), R(0, 9));
  R r(2, 4);
  r |= R(-1, 3);
  EXPECT_EQ(r, R(-1, 4));
  r &= R(0, 10);
  EXPECT_EQ(r, R(0, 4));
}

TEST(RangeTest, ContainmentOperators) {
  R const outer(0, 10), inner(2, 5);
  EXPECT_TRUE(outer >= inner && outer > inner && inner <= outer && inner < outer);
  EXPECT_TRUE(outer >= outer && outer <= outer);
  EXPECT_FALSE(outer > outer || outer < outer);
  // The operators mean containment and not order: for ranges that merely overlap, both directions
  // are false.
  EXPECT_FALSE(R(0, 5) >= R(3, 9) || R(0, 5) <= R(3, 9));
  EXPECT_NE(outer, inner);
}

TEST(RangeTest, HeadsAndTails) {
  R const r(3, 9);
  EXPECT_EQ(r.Head(5), R(3, 5));
  EXPECT_EQ(r.Tail(5), R(5, 9));
  EXPECT_EQ(r.Middle(4, 6), R(4, 6));
  EXPECT_TRUE(R(3, 5).IsHeadOf(r));
  EXPECT_FALSE(R(4, 5).IsHeadOf(r));
  EXPECT_TRUE(R(5, 9).IsTailOf(r));
  EXPECT_FALSE(R(5, 8).IsTailOf(r));

  R x = r;
  // Removing takes the far end of the argument as the new bound: the start moves to 4 here, and
  // below the end moves to 7.
  x.RemoveHead(R(2, 4));
  EXPECT_EQ(x, R(4, 9));
  x.RemoveTail(R(7, 12));
  EXPECT_EQ(x, R(4, 7));
  // Adding takes the outer bound of the argument and ignores the gap between 2 and 4.
  x.AddHead(R(1, 2));
  x.AddTail(R(0, 11));
  EXPECT_EQ(x, R(1, 11));
  x.RemoveHead(2);
  x.RemoveTail(10);
  EXPECT_EQ(x, R(2, 10));
  x.AddHead(0);
  x.AddTail(12);
  x.SetStart(x.Start() + 1);
  x.SetEnd(x.End() - 1);
  EXPECT_EQ(x, R(1, 11));
}

TEST(RangeTest, Extend) {
  struct Case {
    void (R::*extend)(int);
    int x;
    R expected;
  };
  // Each form moves one bound just far enough. The end is outside for ExtendToContain, so 10 needs
  // the end 11, while the weak form stops at 10; the strict form excludes the start as well, so 0
  // needs -1.
  Case const cases[] = {
      {&R::ExtendToContain, 10, R(3, 11)},         {&R::ExtendToContain, 0, R(0, 7)},
      {&R::ExtendToWeaklyContain, 10, R(3, 10)},   {&R::ExtendToWeaklyContain, 0, R(0, 7)},
      {&R::ExtendToStrictlyContain, 10, R(3, 11)}, {&R::ExtendToStrictlyContain, 0, R(-1, 7)},
      {&R::ExtendToReverseContain, 10, R(3, 10)},  {&R::ExtendToReverseContain, 0, R(-1, 7)},
      {&R::ExtendToContain, 5, R(3, 7)},
  };
  for (Case const& c : cases) {
    R r(3, 7);
    (r.*c.extend)(c.x);
    EXPECT_EQ(r, c.expected) << c.x;
  }
}

TEST(RangeTest, StepsOfOneWrapInT) {
  Range<unsigned char> bytes(0, 10);
  bytes.ExtendToContain(255);  // 255 + 1 is 0
  EXPECT_EQ(bytes, Range<unsigned char>(0, 10));

  int const max = std::numeric_limits<int>::max(), min = std::numeric_limits<int>::min();
  R r(0, 10);
  // The new end would be max + 1, which wraps to min and extends nothing, so max is still not
  // contained afterwards.
  r.ExtendToContain(max);
  EXPECT_EQ(r, R(0, 10));
  r.ExtendToStrictlyContain(min);
  EXPECT_EQ(r, R(0, 10));
  // 5 lies past the end, and the end minus one wraps from min to max.
  EXPECT_EQ(R(min, min).Restrict(5), max);

  Range<unsigned long long> positions(0, 0);
  EXPECT_EQ(positions.Restrict(7), std::numeric_limits<unsigned long long>::max());
}

}  // namespace
