/*
 * Gathers samples into time bins and derives statistics from them. A StatisticalSample holds power
 * sums of values and of their logarithms, and samples combine by addition. AddSampleInterval and
 * AddTimedInterval spread samples over a bin, weighting each by the time it covers there, so a
 * bin's fields are integrals over time and not plain totals. Bins then merge in one of two ways,
 * across time or across computers, and the functions at the end divide the sums to get means,
 * moments and regressions.
 */
#include "Inspectors/Portable/Numbers/Statistics.h"

#include <algorithm>
#include <cmath>

// Builds the sample of one value. For -2 the power sums are -2, 4, -8 and 16, and the logarithm
// taken is that of 2.
StatisticalSample::StatisticalSample(double x) {
  // A NaN leaves the default fields untouched, so it is not counted and cannot spoil later sums.
  if (std::isnan(x)) return;
  count = 1;
  sum = x;
  sumOfSquares = x * x;
  sumOfCubes = x * x * x;
  sumOfFourthPowers = x * x * x * x;
  // Zero has no logarithm, so it counts in count but not in nonzeroCount, and the logarithmic sums
  // need that second count as their divisor.
  if (x != 0) {
    double const l = std::log(std::fabs(x));
    nonzeroCount = 1;
    logSum = l;
    logSumOfSquares = l * l;
    logSumOfCubes = l * l * l;
    logSumOfFourthPowers = l * l * l * l;
  }
  minimum = x;
  maximum = x;
}

void StatisticalSample::Error() {
  *this = StatisticalSample();
  // Has to follow the reset, which would otherwise wipe out the failure mark.
  success = 0.0;
}

StatisticalSample& StatisticalSample::operator+=(StatisticalSample const& other) {
  // Failure absorbs: once either side has failed, the result is the failed sample and the values
  // of the other side are dropped.
  if (success == 0.0) return *this;
  if (other.success == 0.0) {
    *this = other;
    return *this;
  }
  count += other.count;
  sum += other.sum;
  sumOfSquares += other.sumOfSquares;
  sumOfCubes += other.sumOfCubes;
  sumOfFourthPowers += other.sumOfFourthPowers;
  nonzeroCount += other.nonzeroCount;
  logSum += other.logSum;
  logSumOfSquares += other.logSumOfSquares;
  logSumOfCubes += other.logSumOfCubes;
  logSumOfFourthPowers += other.logSumOfFourthPowers;
  // Written so that a NaN never replaces a bound.
  if (minimum > other.minimum) minimum = other.minimum;
  if (other.maximum > maximum) maximum = other.maximum;
  return *this;
}

StatisticalBin::StatisticalBin() {
  field.fill(0.0);
  // The bounds start at the infinities so that the first finite value replaces them and merging in
  // an empty bin leaves the other bin's bounds alone.
  field[kLeastMinimum] = std::numeric_limits<double>::infinity();
  field[kGreatestMaximum] = -std::numeric_limits<double>::infinity();
  field[kLeastSum] = std::numeric_limits<double>::infinity();
  field[kGreatestSum] = -std::numeric_limits<double>::infinity();
}

// Adds a sample that stands for a stretch of length T, of which d lies in the bin. Everything is
// weighted by d, except the bounds at the end, which count in full however short the overlap is.
void AddRegularPartsOfSample(StatisticalBin& bin, TimedStatisticalSample const& timed, double T, double d) {
  if (d <= 0 || d > T) return;
  double const t = timed.time;
  StatisticalSample const& s = timed.sample;
  // The covered share of one sample. With T 10 and d 4 this adds 0.4, while computer time grows by
  // 4 and interval time by 40, so the mean rate comes out as 0.1 and the mean interval as 10.
  bin[StatisticalBin::kSampleRate] += d / T;
  bin[StatisticalBin::kComputerTime] += d;
  bin[StatisticalBin::kIntervalTime] += T * d;
  bin[StatisticalBin::kTime] += t * d;
  bin[StatisticalBin::kTimeSquared] += t * t * d;
  // A failed sample adds computer time but no success, which is how the failure figures below are
  // found by subtraction.
  bin[StatisticalBin::kSuccess] += s.success * d;
  bin[StatisticalBin::kCount] += s.count * d;
  bin[StatisticalBin::kSum] += s.sum * d;
  bin[StatisticalBin::kSumOfSquares] += s.sumOfSquares * d;
  bin[StatisticalBin::kSumOfCubes] += s.sumOfCubes * d;
  bin[StatisticalBin::kSumOfFourthPowers] += s.sumOfFourthPowers * d;
  // The products with t and t * t are the cross sums that the regressions against time need.
  bin[StatisticalBin::kTimeCount] += t * s.count * d;
  bin[StatisticalBin::kTimeSquaredCount] += t * t * s.count * d;
  bin[StatisticalBin::kTimeSum] += t * s.sum * d;
  bin[StatisticalBin::kNonzeroCount] += s.nonzeroCount * d;
  bin[StatisticalBin::kLogSum] += s.logSum * d;
  bin[StatisticalBin::kLogSumOfSquares] += s.logSumOfSquares * d;
  bin[StatisticalBin::kLogSumOfCubes] += s.logSumOfCubes * d;
  bin[StatisticalBin::kLogSumOfFourthPowers] += s.logSumOfFourthPowers * d;
  bin[StatisticalBin::kTimeNonzeroCount] += t * s.nonzeroCount * d;
  bin[StatisticalBin::kTimeSquaredNonzero] += t * t * s.nonzeroCount * d;
  bin[StatisticalBin::kTimeLogSum] += t * s.logSum * d;
  if (s.minimum < bin[StatisticalBin::kLeastMinimum]) bin[StatisticalBin::kLeastMinimum] = s.minimum;
  if (s.maximum > bin[StatisticalBin::kGreatestMaximum]) bin[StatisticalBin::kGreatestMaximum] = s.maximum;
  if (s.sum < bin[StatisticalBin::kLeastSum]) bin[StatisticalBin::kLeastSum] = s.sum;
  if (s.sum > bin[StatisticalBin::kGreatestSum]) bin[StatisticalBin::kGreatestSum] = s.sum;
}

// Spreads two neighbouring samples over the bin from a to b. Each sample stands for the half of
// the gap nearer to it. With times 0 and 10 and a bin from 2 to 20, the midpoint is 5, so s1 gets
// weight 3 and s2 gets weight 5, both with T 10.
void AddSampleInterval(StatisticalBin& bin, double a, double b, TimedStatisticalSample const& s1,
                       TimedStatisticalSample const& s2) {
  double const t1 = s1.time, t2 = s2.time;
  double const lo = std::max(t1, a), hi = std::min(t2, b);
  // Also turns away samples that are out of order or at the same time, so T is positive below.
  if (lo >= hi) return;
  double const T = t2 - t1;
  double const mid = (t1 + t2) * 0.5;
  if (a < mid) AddRegularPartsOfSample(bin, s1, T, std::min(b, mid) - lo);
  if (b > mid) AddRegularPartsOfSample(bin, s2, T, hi - std::max(a, mid));
  double const sum1 = s1.sample.sum, sum2 = s2.sample.sum;
  // A pair that starts inside the bin adds only its change, and only if the half of s2 reaches
  // into the bin. Rises go to the high level and falls to the low one, so the two bracket the
  // level without tracking its exact extremes: sums of 3, 7 and 5 from the start of a bin give 1
  // and 7.
  if (t1 > a) {
    if (b > mid) {
      double const change = sum2 - sum1;
      bin[change > 0 ? StatisticalBin::kHighLevel : StatisticalBin::kLowLevel] += change;
    }
  } else if (mid <= a) {
    // Here the pair is already under way when the bin starts, so it sets the starting level: s2
    // alone if the midpoint is past, s1 alone if it is not reached within the bin, otherwise the
    // lesser and greater of both.
    bin[StatisticalBin::kLowLevel] += sum2;
    bin[StatisticalBin::kHighLevel] += sum2;
  } else if (mid >= b) {
    bin[StatisticalBin::kLowLevel] += sum1;
    bin[StatisticalBin::kHighLevel] += sum1;
  } else {
    bin[StatisticalBin::kLowLevel] += std::min(sum1, sum2);
    bin[StatisticalBin::kHighLevel] += std::max(sum1, sum2);
  }
}

// One sample holds for the whole stretch from c to d and is timed at its centre, so low and high
// level grow by the same sum.
void AddTimedInterval(StatisticalBin& bin, double a, double b, double c, double d, StatisticalSample const& s) {
  double const lo = std::max(c, a), hi = std::min(d, b);
  if (lo >= hi) return;
  AddRegularPartsOfSample(bin, TimedStatisticalSample{(c + d) * 0.5, s}, d - c, hi - lo);
  bin[StatisticalBin::kLowLevel] += s.sum;
  bin[StatisticalBin::kHighLevel] += s.sum;
}

namespace {

void AddCommonFields(StatisticalBin& bin, StatisticalBin const& other) {
  // Relies on the order of the field indexes: the additive fields must run from 0 to kTimeLogSum,
  // and the bounds and levels must come after it, since they are merged differently.
  for (int i = 0; i <= StatisticalBin::kTimeLogSum; ++i) bin[i] += other[i];
  bin[StatisticalBin::kLeastMinimum] = std::min(bin[StatisticalBin::kLeastMinimum], other[StatisticalBin::kLeastMinimum]);
  bin[StatisticalBin::kGreatestMaximum] =
      std::max(bin[StatisticalBin::kGreatestMaximum], other[StatisticalBin::kGreatestMaximum]);
  bin[StatisticalBin::kLeastSum] = std::min(bin[StatisticalBin::kLeastSum], other[StatisticalBin::kLeastSum]);
  bin[StatisticalBin::kGreatestSum] = std::max(bin[StatisticalBin::kGreatestSum], other[StatisticalBin::kGreatestSum]);
}

// Turns power sums into moments about the mean. The n is a time weight, not necessarily a whole
// number; when it is 0 the divisions yield NaN.
struct Moments {
  double n, s1, s2, s3, s4;
  double Mean() const { return s1 / n; }
  // For 1 and 3 with weight 1 each this is (10 - 16 / 2) / 2, which is 1.
  double Variance() const { return (s2 - s1 * s1 / n) / n; }
  double Skewness() const {
    double const m = Mean();
    // The sum of cubed deviations, expanded and shortened with n * m = s1. For 0, 0, 3 it is 27 +
    // (6 - 27) = 6, so the skewness is 2 / 2^1.5, about 0.707.
    return (s3 + m * (2 * s1 * m - 3 * s2)) / n / std::pow(Variance(), 1.5);
  }
  double Kurtosis() const {
    double const m = Mean(), v = Variance();
    // The same expansion for fourth powers. Subtracting 3 makes this the excess kurtosis, 0 for a
    // normal distribution; 1 and 3 give 1 - 3 = -2.
    return (s4 + m * (-4 * s3 + m * (6 * s2 - 3 * s1 * m))) / n / (v * v) - 3;
  }
};

Moments OfX(StatisticalBin const& bin) {
  return {bin[StatisticalBin::kCount], bin[StatisticalBin::kSum], bin[StatisticalBin::kSumOfSquares],
          bin[StatisticalBin::kSumOfCubes], bin[StatisticalBin::kSumOfFourthPowers]};
}
Moments OfLnAbsX(StatisticalBin const& bin) {
  return {bin[StatisticalBin::kNonzeroCount], bin[StatisticalBin::kLogSum], bin[StatisticalBin::kLogSumOfSquares],
          bin[StatisticalBin::kLogSumOfCubes], bin[StatisticalBin::kLogSumOfFourthPowers]};
}

}  // namespace

namespace TimewiseOperations {
// For bins that follow each other in time: the levels merge as extremes, so 3 to 7 and 5 to 9
// become 3 to 9.
StatisticalBin& operator+=(StatisticalBin& bin, StatisticalBin const& other) {
  AddCommonFields(bin, other);
  bin[StatisticalBin::kLowLevel] = std::min(bin[StatisticalBin::kLowLevel], other[StatisticalBin::kLowLevel]);
  bin[StatisticalBin::kHighLevel] = std::max(bin[StatisticalBin::kHighLevel], other[StatisticalBin::kHighLevel]);
  return bin;
}
StatisticalBin operator+(StatisticalBin const& bin, StatisticalBin const& other) {
  StatisticalBin result = bin;
  result += other;
  return result;
}
}  // namespace TimewiseOperations

namespace ComputerwiseOperations {
// For bins of different computers over the same time: the levels add up, so 3 to 7 and 5 to 9
// become 8 to 16. The same operators exist in both namespaces, and the caller's choice of
// namespace selects the meaning.
StatisticalBin& operator+=(StatisticalBin& bin, StatisticalBin const& other) {
  AddCommonFields(bin, other);
  bin[StatisticalBin::kLowLevel] += other[StatisticalBin::kLowLevel];
  bin[StatisticalBin::kHighLevel] += other[StatisticalBin::kHighLevel];
  return bin;
}
StatisticalBin operator+(StatisticalBin const& bin, StatisticalBin const& other) {
  StatisticalBin result = bin;
  result += other;
  return result;
}
}  // namespace ComputerwiseOperations

// Least-squares line of B over A from weighted sums. For the points (0, 1), (1, 3), (2, 5), D is
// 12 and V is 6, giving slope 2, intercept 1 and correlation 1. If all A are equal, V is 0 and the
// division gives no finite slope.
LinearRegression::LinearRegression(double n, double sumA, double sumB, double sumAA, double sumAB, double sumBB) {
  double const D = n * sumAB - sumA * sumB;
  double const V = n * sumAA - sumA * sumA;
  slope = D / V;
  intercept = (sumB - slope * sumA) / n;
  correlation = D / std::sqrt((n * sumBB - sumB * sumB) * V);
}

// T is the length of time to average over: computer time of 20 within a period of 10 means 2
// computers on average.
double Mean_ComputerCount(StatisticalBin const& bin, double T) { return bin[StatisticalBin::kComputerTime] / T; }
double Mean_SuccessfulComputerCount(StatisticalBin const& bin, double T) { return bin[StatisticalBin::kSuccess] / T; }
double Mean_FailingComputerCount(StatisticalBin const& bin, double T) {
  return (bin[StatisticalBin::kComputerTime] - bin[StatisticalBin::kSuccess]) / T;
}
// The remaining means divide by computer time instead of a period, so they are averages per
// computer, weighted by the time covered.
double Mean_SampleRate(StatisticalBin const& bin) {
  return bin[StatisticalBin::kSampleRate] / bin[StatisticalBin::kComputerTime];
}
double Mean_SampleInterval(StatisticalBin const& bin) {
  return bin[StatisticalBin::kIntervalTime] / bin[StatisticalBin::kComputerTime];
}
double Mean_Success(StatisticalBin const& bin) { return bin[StatisticalBin::kSuccess] / bin[StatisticalBin::kComputerTime]; }
double Mean_Failure(StatisticalBin const& bin) {
  return (bin[StatisticalBin::kComputerTime] - bin[StatisticalBin::kSuccess]) / bin[StatisticalBin::kComputerTime];
}
double Mean_ValueCount(StatisticalBin const& bin) { return bin[StatisticalBin::kCount] / bin[StatisticalBin::kComputerTime]; }
double Mean_NonzeroValueCount(StatisticalBin const& bin) {
  return bin[StatisticalBin::kNonzeroCount] / bin[StatisticalBin::kComputerTime];
}
double Mean_ZeroValueCount(StatisticalBin const& bin) {
  return (bin[StatisticalBin::kCount] - bin[StatisticalBin::kNonzeroCount]) / bin[StatisticalBin::kComputerTime];
}

double Mean_X(StatisticalBin const& bin) { return OfX(bin).Mean(); }
double Variance_X(StatisticalBin const& bin) { return OfX(bin).Variance(); }
double StandardDeviation_X(StatisticalBin const& bin) { return std::sqrt(OfX(bin).Variance()); }
double Skewness_X(StatisticalBin const& bin) { return OfX(bin).Skewness(); }
double Kurtosis_X(StatisticalBin const& bin) { return OfX(bin).Kurtosis(); }
LinearRegression Regression_X(StatisticalBin const& bin) {
  return LinearRegression(bin[StatisticalBin::kCount], bin[StatisticalBin::kSum], bin[StatisticalBin::kTimeCount],
                          bin[StatisticalBin::kSumOfSquares], bin[StatisticalBin::kTimeSum],
                          bin[StatisticalBin::kTimeSquaredCount]);
}

// The same moments over the logarithms of magnitudes, with the nonzero count as the weight.
double Mean_LnAbsX(StatisticalBin const& bin) { return OfLnAbsX(bin).Mean(); }
double Variance_LnAbsX(StatisticalBin const& bin) { return OfLnAbsX(bin).Variance(); }
double StandardDeviation_LnAbsX(StatisticalBin const& bin) { return std::sqrt(OfLnAbsX(bin).Variance()); }
double Skewness_LnAbsX(StatisticalBin const& bin) { return OfLnAbsX(bin).Skewness(); }
double Kurtosis_LnAbsX(StatisticalBin const& bin) { return OfLnAbsX(bin).Kurtosis(); }
LinearRegression Regression_LnAbsX(StatisticalBin const& bin) {
  return LinearRegression(bin[StatisticalBin::kNonzeroCount], bin[StatisticalBin::kLogSum],
                          bin[StatisticalBin::kTimeNonzeroCount], bin[StatisticalBin::kLogSumOfSquares],
                          bin[StatisticalBin::kTimeLogSum], bin[StatisticalBin::kTimeSquaredNonzero]);
}
// The exponential of the mean logarithm: 2 and 8 give 4. Signs are ignored and zeros left out.
double GeometricMean_X(StatisticalBin const& bin) {
  return std::exp(bin[StatisticalBin::kLogSum] / bin[StatisticalBin::kNonzeroCount]);
}
