#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Core/FloatingPointFlags.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"
#include "Inspectors/Portable/Numbers/RateInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

namespace floating_point_inspectors_test {

namespace {

std::string Text(inspector_string const& s) { return std::string(s.Bytes().AsStringView()); }

TEST(FloatingPointInspectorsTest, MakeFloatingPointTakesTheFlagsStandingInTheThread) {
  volatile double three = 3.0;
  ClearFloatingPointFlags();
  double third = 1.0 / three;
  OrderFloatingPoint(third);
  floating_point const value = MakeFloatingPoint(third);
  EXPECT_EQ(value.Threshold(), 1e-15);
  EXPECT_EQ(value.Exceptions(), kFloatingPointInexactFlag);
}

TEST(FloatingPointInspectorsTest, IntegerConversionIsInexactOnlyBeyondTwoTo53) {
  EXPECT_EQ(asFloatingPoint(integer(std::int64_t{1} << 53)).Exceptions(), 0u);
  EXPECT_EQ(asFloatingPoint(integer((std::int64_t{1} << 53) + 1)).Exceptions(), kFloatingPointInexactFlag);
  // The conversion inside a mixed operation is recorded as well.
  floating_point const sum = integer((std::int64_t{1} << 53) + 1) + floating_point(0.0);
  EXPECT_TRUE(sum.Exceptions() & kFloatingPointInexactFlag);
}

TEST(FloatingPointInspectorsTest, ExceptionsOfOperandsTravelWithTheResult) {
  floating_point const overflowed(HUGE_VAL, 1, kFloatingPointOverflowFlag);
  floating_point const result = -(overflowed * integer(0));
  EXPECT_TRUE(std::isnan(result.Value()));
  EXPECT_EQ(result.Exceptions(), kFloatingPointOverflowFlag | kFloatingPointInvalid);
}

TEST(FloatingPointInspectorsTest, ConversionToIntegerRefusesWhatHasNoSignedForm) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  EXPECT_EQ(ConvertToInteger(-kTwoTo63).Value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(ConvertToInteger(kTwoTo63), NoSuchObject);
  EXPECT_THROW(ConvertToInteger(std::nan("")), NoSuchObject);
  EXPECT_THROW(ConvertToInteger(-HUGE_VAL), NoSuchObject);
  EXPECT_EQ(asRoundedInteger(floating_point(-kTwoTo63)).Value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(asRoundedInteger(floating_point(-0.5)).Value(), 0);
  EXPECT_EQ(asRoundedInteger(floating_point(-1.5)).Value(), -1);
}

TEST(RateInspectorsTest, RatesPrintWithTheirUnitAndComputeAsFloatingPoints) {
  InspectorRate const five(floating_point(5.0, 0.1, 0));
  EXPECT_EQ(Text(asString(five)), "5.0 per second");
  EXPECT_EQ(Text(asString(-five)), "-5.0 per second");
  InspectorRate const doubled = five * floating_point(2.0, 0.1, 0);
  EXPECT_EQ(doubled.PerSecond().Value(), 10.0);
  EXPECT_EQ((doubled / floating_point(4.0)).PerSecond().Value(), 2.5);
  EXPECT_TRUE(five - doubled < five);
  EXPECT_EQ(LinearProjectionRate(LinearProjection{3.0, 1.0, 0.5, 0.01}).PerSecond().Threshold(), 0.03);
}

// Times count in seconds since 1970, intervals in seconds; every result's threshold is the
// projection's relative threshold times the result, and no result carries flags.
TEST(RateInspectorsTest, ProjectionsExtrapolateToTimesAndGrowOverIntervals) {
  moment const tenSeconds(10'000'000);
  LinearProjection const line{3.0, 1.0, 0.5, 0.01};
  floating_point const linear = LinearExtrapolation(tenSeconds, Of{}, line);
  EXPECT_EQ(linear.Value(), 31.0);
  EXPECT_DOUBLE_EQ(linear.Threshold(), 0.31);
  EXPECT_EQ(linear.Exceptions(), 0u);

  ExponentialProjection const growth{std::log(2.0), std::log(5.0), 0.9, 0.001};
  EXPECT_DOUBLE_EQ(ExponentialProjectionRate(time_interval(3'000'000), Of{}, growth).Value(), 8.0);
  EXPECT_DOUBLE_EQ(ExponentialProjectionRate(time_interval(-1'000'000), Of{}, growth).Value(), 0.5);
  floating_point const exponential = ExponentialExtrapolation(moment(2'000'000), Of{}, growth);
  EXPECT_DOUBLE_EQ(exponential.Value(), 20.0);
  EXPECT_DOUBLE_EQ(exponential.Threshold(), 0.02);
  // exp overflows here; the result still carries no flags.
  EXPECT_EQ(ExponentialExtrapolation(moment(INT64_MAX), Of{}, growth).Exceptions(), 0u);
  EXPECT_DOUBLE_EQ(ExponentialProjectionCorrelationCoefficient(growth).Threshold(), 0.0009);
}

}  // namespace

}  // namespace floating_point_inspectors_test
