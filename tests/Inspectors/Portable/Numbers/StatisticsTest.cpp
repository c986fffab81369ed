#include "Inspectors/Portable/Numbers/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace statistics_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

void ExpectSameSample(StatisticalSample const& a, StatisticalSample const& b) {
  double const StatisticalSample::*const fields[] = {
      &StatisticalSample::success,         &StatisticalSample::count,           &StatisticalSample::sum,
      &StatisticalSample::sumOfSquares,    &StatisticalSample::sumOfCubes,      &StatisticalSample::sumOfFourthPowers,
      &StatisticalSample::nonzeroCount,    &StatisticalSample::logSum,          &StatisticalSample::logSumOfSquares,
      &StatisticalSample::logSumOfCubes,   &StatisticalSample::logSumOfFourthPowers, &StatisticalSample::minimum,
      &StatisticalSample::maximum};
  for (auto field : fields) EXPECT_EQ(a.*field, b.*field);
}

TEST(StatisticalSampleTest, MergingAddsThePowerSumsAndKeepsTheBounds) {
  StatisticalSample merged(2);
  merged += StatisticalSample(-3);
  EXPECT_EQ(merged.success, 1.0);
  EXPECT_EQ(merged.count, 2);
  EXPECT_EQ(merged.sum, -1);
  EXPECT_EQ(merged.sumOfSquares, 13);
  EXPECT_EQ(merged.sumOfCubes, -19);
  EXPECT_EQ(merged.sumOfFourthPowers, 97);
  EXPECT_EQ(merged.minimum, -3);
  EXPECT_EQ(merged.maximum, 2);
  EXPECT_EQ(merged.nonzeroCount, 2);
  EXPECT_DOUBLE_EQ(merged.logSum, std::log(2.0) + std::log(3.0));
  EXPECT_DOUBLE_EQ(merged.logSumOfSquares, std::pow(std::log(2.0), 2) + std::pow(std::log(3.0), 2));
  EXPECT_DOUBLE_EQ(merged.logSumOfCubes, std::pow(std::log(2.0), 3) + std::pow(std::log(3.0), 3));
  EXPECT_DOUBLE_EQ(merged.logSumOfFourthPowers, std::pow(std::log(2.0), 4) + std::pow(std::log(3.0), 4));

  StatisticalSample other(-3);
  other += StatisticalSample(2);
  EXPECT_EQ(other.minimum, -3);
  EXPECT_EQ(other.maximum, 2);
}

TEST(StatisticalSampleTest, AnErrorSampleAbsorbsAndReplaces) {
  StatisticalSample error(5);
  error.Error();
  ExpectSameSample(error, [] {
    StatisticalSample expected;
    expected.success = 0.0;
    return expected;
  }());

  StatisticalSample absorbing = error;
  absorbing += StatisticalSample(7);
  ExpectSameSample(absorbing, error);

  StatisticalSample good(7);
  good += error;
  ExpectSameSample(good, error);
}

TEST(StatisticalSampleTest, ZeroAndNaNValues) {
  StatisticalSample const zero(0);
  EXPECT_EQ(zero.count, 1);
  EXPECT_EQ(zero.nonzeroCount, 0);
  EXPECT_EQ(zero.logSum, 0);
  EXPECT_EQ(zero.logSumOfSquares, 0);
  EXPECT_EQ(zero.logSumOfCubes, 0);
  EXPECT_EQ(zero.logSumOfFourthPowers, 0);
  EXPECT_EQ(zero.minimum, 0);
  EXPECT_EQ(zero.maximum, 0);
  ExpectSameSample(StatisticalSample(std::nan("")), StatisticalSample());
  EXPECT_EQ(StatisticalSample().minimum, kInf);
  EXPECT_EQ(StatisticalSample().maximum, -kInf);
}

TimedStatisticalSample At(double t, double x) { return TimedStatisticalSample{t, StatisticalSample(x)}; }

TEST(StatisticalBinTest, AWindowOutsideTheIntervalChangesNothing) {
  StatisticalBin bin;
  AddSampleInterval(bin, 0, 5, At(10, 1), At(20, 2));
  AddSampleInterval(bin, 25, 30, At(10, 1), At(20, 2));
  // Windows that only touch the interval at one end.
  AddSampleInterval(bin, 20, 30, At(10, 1), At(20, 2));
  AddSampleInterval(bin, 0, 10, At(10, 1), At(20, 2));
  AddTimedInterval(bin, 0, 5, 10, 20, StatisticalSample(1));
  EXPECT_EQ(bin.field, StatisticalBin().field);
}

TEST(StatisticalBinTest, EachSampleOwnsTheNearerHalfOfItsInterval) {
  // Window [0, 20] over samples at 10 (value 1) and 20 (value 3): the first owns [10, 15], the
  // second [15, 20].
  StatisticalBin bin;
  AddSampleInterval(bin, 0, 20, At(10, 1), At(20, 3));
  EXPECT_EQ(bin[StatisticalBin::kComputerTime], 10);
  EXPECT_EQ(bin[StatisticalBin::kSampleRate], 1);
  EXPECT_EQ(bin[StatisticalBin::kIntervalTime], 100);
  EXPECT_EQ(bin[StatisticalBin::kTime], 10 * 5 + 20 * 5);
  EXPECT_EQ(bin[StatisticalBin::kTimeSquared], 100 * 5 + 400 * 5);
  EXPECT_EQ(bin[StatisticalBin::kSum], 1 * 5 + 3 * 5);
  EXPECT_EQ(bin[StatisticalBin::kTimeSum], 10 * 1 * 5 + 20 * 3 * 5);
  EXPECT_EQ(bin[StatisticalBin::kLeastMinimum], 1);
  EXPECT_EQ(bin[StatisticalBin::kGreatestMaximum], 3);
  EXPECT_EQ(bin[StatisticalBin::kLeastSum], 1);
  EXPECT_EQ(bin[StatisticalBin::kGreatestSum], 3);
  // The interval starts inside the window: the rise is a high level.
  EXPECT_EQ(bin[StatisticalBin::kHighLevel], 2);
  EXPECT_EQ(bin[StatisticalBin::kLowLevel], 0);
  EXPECT_EQ(Mean_X(bin), 2);
  EXPECT_EQ(Mean_Success(bin), 1);
  EXPECT_EQ(Mean_Failure(bin), 0);
  EXPECT_EQ(Mean_ComputerCount(bin, 20), 0.5);

  StatisticalBin falling;
  AddSampleInterval(falling, 0, 20, At(10, 3), At(20, 1));
  EXPECT_EQ(falling[StatisticalBin::kLowLevel], -2);
  EXPECT_EQ(falling[StatisticalBin::kHighLevel], 0);
}

TEST(StatisticalBinTest, AWindowInsideTheIntervalTakesItsLevelsFromTheSamples) {
  struct Case {
    double a, b;
    double low, high;
  };
  // A window from the first sample on counts as starting inside the interval; one ending at the
  // midpoint sees the first sample alone.
  for (Case const& c : {Case{16, 18, 3, 3}, Case{11, 14, 1, 1}, Case{12, 18, 1, 3}, Case{10, 20, 1, 3},
                        Case{11, 15, 1, 1}}) {
    StatisticalBin bin;
    AddSampleInterval(bin, c.a, c.b, At(10, 1), At(20, 3));
    EXPECT_EQ(bin[StatisticalBin::kLowLevel], c.low) << c.a;
    EXPECT_EQ(bin[StatisticalBin::kHighLevel], c.high) << c.a;
    EXPECT_EQ(bin[StatisticalBin::kComputerTime], c.b - c.a) << c.a;
  }
}

TEST(StatisticalBinTest, ASampleOverAWholeIntervalCountsItsOverlap) {
  StatisticalBin bin;
  AddTimedInterval(bin, 0, 10, 5, 25, StatisticalSample(4));
  EXPECT_EQ(bin[StatisticalBin::kComputerTime], 5);
  EXPECT_EQ(bin[StatisticalBin::kSampleRate], 0.25);
  EXPECT_EQ(bin[StatisticalBin::kTime], 15 * 5);
  EXPECT_EQ(bin[StatisticalBin::kLowLevel], 4);
  EXPECT_EQ(bin[StatisticalBin::kHighLevel], 4);
  EXPECT_EQ(Mean_SampleInterval(bin), 20);
}

TEST(StatisticalBinTest, AShareOutsideItsIntervalIsIgnored) {
  StatisticalBin bin;
  AddRegularPartsOfSample(bin, At(1, 1), 10, 0);
  AddRegularPartsOfSample(bin, At(1, 1), 10, 11);
  EXPECT_EQ(bin.field, StatisticalBin().field);
  AddRegularPartsOfSample(bin, At(1, 1), 10, 10);
  EXPECT_EQ(bin[StatisticalBin::kComputerTime], 10);
}

StatisticalBin Numbered(double offset) {
  std::array<double, StatisticalBin::kFieldCount> fields{};
  for (int i = 0; i < StatisticalBin::kFieldCount; ++i) fields[static_cast<std::size_t>(i)] = i + offset;
  return StatisticalBin(fields);
}

TEST(StatisticalBinTest, MergingWithADefaultBinGivesTheOther) {
  StatisticalBin const other = Numbered(1);
  StatisticalBin timewise;
  TimewiseOperations::operator+=(timewise, other);
  StatisticalBin computerwise;
  ComputerwiseOperations::operator+=(computerwise, other);
  for (int i = 0; i <= StatisticalBin::kGreatestSum; ++i) {
    EXPECT_EQ(timewise[i], other[i]) << i;
    EXPECT_EQ(computerwise[i], other[i]) << i;
  }
}

TEST(StatisticalBinTest, TimewiseAndComputerwiseDifferOnlyInTheLevels) {
  StatisticalBin const a = Numbered(1), b = Numbered(-5);
  StatisticalBin const t = TimewiseOperations::operator+(a, b);
  StatisticalBin const c = ComputerwiseOperations::operator+(a, b);
  for (int i = 0; i <= StatisticalBin::kTimeLogSum; ++i) EXPECT_EQ(t[i], a[i] + b[i]) << i;
  EXPECT_EQ(t[StatisticalBin::kLeastMinimum], b[StatisticalBin::kLeastMinimum]);
  EXPECT_EQ(t[StatisticalBin::kGreatestMaximum], a[StatisticalBin::kGreatestMaximum]);
  EXPECT_EQ(t[StatisticalBin::kLeastSum], b[StatisticalBin::kLeastSum]);
  EXPECT_EQ(t[StatisticalBin::kGreatestSum], a[StatisticalBin::kGreatestSum]);
  EXPECT_EQ(t[StatisticalBin::kLowLevel], b[StatisticalBin::kLowLevel]);
  EXPECT_EQ(t[StatisticalBin::kHighLevel], a[StatisticalBin::kHighLevel]);
  EXPECT_EQ(c[StatisticalBin::kLowLevel], a[StatisticalBin::kLowLevel] + b[StatisticalBin::kLowLevel]);
  EXPECT_EQ(c[StatisticalBin::kHighLevel], a[StatisticalBin::kHighLevel] + b[StatisticalBin::kHighLevel]);
  for (int i = 0; i <= StatisticalBin::kGreatestSum; ++i) EXPECT_EQ(c[i], t[i]) << i;
}

// A bin of the values 2, 4, 4, 4, 5, 5, 7 and 9, each held for one unit of time at time i.
StatisticalBin KnownValues() {
  StatisticalBin bin;
  double const values[] = {2, 4, 4, 4, 5, 5, 7, 9};
  for (int i = 0; i < 8; ++i) AddTimedInterval(bin, 0, 100, i, i + 1, StatisticalSample(values[i]));
  return bin;
}

TEST(StatisticalMeasuresTest, MomentsOfKnownValues) {
  StatisticalBin const bin = KnownValues();
  EXPECT_DOUBLE_EQ(Mean_X(bin), 5);
  EXPECT_DOUBLE_EQ(Variance_X(bin), 4);
  EXPECT_DOUBLE_EQ(StandardDeviation_X(bin), 2);
  EXPECT_NEAR(Skewness_X(bin), 0.65625, 1e-12);
  EXPECT_NEAR(Kurtosis_X(bin), -0.21875, 1e-12);
  EXPECT_DOUBLE_EQ(Mean_ValueCount(bin), 1);
  EXPECT_DOUBLE_EQ(Mean_NonzeroValueCount(bin), 1);
  EXPECT_DOUBLE_EQ(Mean_ZeroValueCount(bin), 0);
  EXPECT_DOUBLE_EQ(Mean_SampleRate(bin), 1);
  EXPECT_DOUBLE_EQ(Mean_SuccessfulComputerCount(bin, 8), 1);
  EXPECT_DOUBLE_EQ(Mean_FailingComputerCount(bin, 8), 0);
  double const logs = std::log(2.0) + 3 * std::log(4.0) + 2 * std::log(5.0) + std::log(7.0) + std::log(9.0);
  EXPECT_DOUBLE_EQ(GeometricMean_X(bin), std::exp(logs / 8));
  EXPECT_DOUBLE_EQ(Mean_LnAbsX(bin), logs / 8);
  EXPECT_GT(Variance_LnAbsX(bin), 0);
  EXPECT_DOUBLE_EQ(StandardDeviation_LnAbsX(bin), std::sqrt(Variance_LnAbsX(bin)));
  EXPECT_TRUE(std::isfinite(Skewness_LnAbsX(bin)));
  EXPECT_TRUE(std::isfinite(Kurtosis_LnAbsX(bin)));
}

TEST(StatisticalMeasuresTest, AnEmptyBinHasNaNMeans) {
  StatisticalBin const bin;
  EXPECT_TRUE(std::isnan(Mean_X(bin)));
  EXPECT_TRUE(std::isnan(Mean_Success(bin)));
  EXPECT_TRUE(std::isnan(GeometricMean_X(bin)));
  LinearRegression const none;
  EXPECT_TRUE(std::isnan(none.slope) && std::isnan(none.intercept) && std::isnan(none.correlation));
}

TEST(StatisticalMeasuresTest, RegressionsFollowALine) {
  // b = 3a + 1 at a = 0, 1, 2, 3.
  LinearRegression const line(4, 6, 22, 14, 48, 166);
  EXPECT_DOUBLE_EQ(line.slope, 3);
  EXPECT_DOUBLE_EQ(line.intercept, 1);
  EXPECT_DOUBLE_EQ(line.correlation, 1);

  // Values 1, 2, 3 at times 1, 2, 3 (each the midpoint of a one-unit interval): time = value.
  StatisticalBin bin;
  for (int i = 1; i <= 3; ++i) AddTimedInterval(bin, 0, 100, i - 0.5, i + 0.5, StatisticalSample(i));
  LinearRegression const x = Regression_X(bin);
  EXPECT_DOUBLE_EQ(x.slope, 1);
  EXPECT_NEAR(x.intercept, 0, 1e-12);
  EXPECT_DOUBLE_EQ(x.correlation, 1);
  // ln of the values against time: a rising, not straight, relation.
  LinearRegression const logs = Regression_LnAbsX(bin);
  EXPECT_GT(logs.slope, 0);
  EXPECT_GT(logs.correlation, 0.9);
  EXPECT_LT(logs.correlation, 1);
}

}  // namespace statistics_test
