/*
 * Runs single double operations, compares the floating-point flags each one raises with an exact
 * expected set, and checks that clearing leaves none.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "Core/FloatingPointFlags.h"

namespace {

// Volatile operands keep the compiler from folding the operations at build time.
volatile double g_one = 1.0;
volatile double g_zero = 0.0;
volatile double g_smallestNormal = DBL_MIN;
// DBL_MIN is 2^-1022, so a quarter of it, 2^-1024, is subnormal yet still exact.
volatile double g_tinyDenormal = DBL_MIN / 4;

TEST(FloatingPointFlagsTest, ReportsEachFlagOfTheOperationAlone) {
  struct Case {
    char const* name;
    double (*operation)();
    std::uint32_t expected;
  };
  // The last row multiplies 2^-1024 by 4 and gets DBL_MIN exactly, so neither underflow nor
  // inexact joins the denormal flag.
  Case const cases[] = {
      {"exact sum", [] { return g_one + g_one; }, 0},
      {"one third", [] { return g_one / 3.0; }, kFloatingPointInexactFlag},
      {"division by zero", [] { return g_one / g_zero; }, kFloatingPointDivideByZero},
      {"zero by zero", [] { return g_zero / g_zero; }, kFloatingPointInvalid},
      {"overflow", [] { return DBL_MAX * (g_one + g_one); },
       kFloatingPointOverflowFlag | kFloatingPointInexactFlag},
      {"underflow", [] { return g_smallestNormal / 3.0; },
       kFloatingPointUnderflowFlag | kFloatingPointInexactFlag},
      // An operand that is already subnormal raises the flag fenv does not report.
      {"denormal operand", [] { return g_tinyDenormal * 4.0; }, kFloatingPointDenormal},
  };
  for (Case const& c : cases) {
    FlaggedResult const result = ComputeWithFlags(c.operation);
    // Tested for equality, so a surplus flag fails the case just as a missing one does.
    EXPECT_EQ(result.flags, c.expected) << c.name;
  }
}

TEST(FloatingPointFlagsTest, ClearingRemovesTheDenormalFlagToo) {
  double v = g_tinyDenormal * 4.0;
  OrderFloatingPoint(v);
  // Without the flag raised here, the check after clearing would prove nothing.
  ASSERT_NE(RaisedFloatingPointFlags() & kFloatingPointDenormal, 0u);
  ClearFloatingPointFlags();
  EXPECT_EQ(RaisedFloatingPointFlags(), 0u);
}

}  // namespace
