#pragma once
// Time-weighted statistical summaries. A sample holds the power sums of the values measured on
// one computer at one moment; a bin accumulates samples over a time window, each weighted by the
// time it covers there; bins of consecutive windows or of different computers merge; measures
// (mean computer counts, success shares, moments, geometric mean, regressions against time) are
// read from a bin. Plain IEEE arithmetic throughout: a division by zero or the logarithm of zero
// gives the IEEE result, by design.

#include <array>
#include <limits>

struct StatisticalSample {
  // A sample that holds data, with no values yet.
  StatisticalSample() = default;
  // The sample of one value; a NaN value gives the default sample.
  explicit StatisticalSample(double x);

  // Turns this into an error sample: success 0, the rest as in the default.
  void Error();
  // An error sample absorbs everything; merging an error into a good sample makes it that error.
  StatisticalSample& operator+=(StatisticalSample const& other);

  double success = 1.0;
  double count = 0;
  double sum = 0;
  double sumOfSquares = 0;
  double sumOfCubes = 0;
  double sumOfFourthPowers = 0;
  double nonzeroCount = 0;
  // Sums of the powers of ln |x| over the nonzero values.
  double logSum = 0;
  double logSumOfSquares = 0;
  double logSumOfCubes = 0;
  double logSumOfFourthPowers = 0;
  double minimum = std::numeric_limits<double>::infinity();
  double maximum = -std::numeric_limits<double>::infinity();
};

struct TimedStatisticalSample {
  double time = 0;
  StatisticalSample sample;
};

// Twenty-eight accumulators; see the field numbers below.
struct StatisticalBin {
  static constexpr int kFieldCount = 28;
  enum Field : int {
    kSampleRate = 0,      // sum d / T
    kComputerTime,        // sum d
    kIntervalTime,        // sum T d
    kTime,                // sum t d
    kTimeSquared,         // sum t^2 d
    kSuccess,             // sum success d
    kCount,               // sum count d
    kSum,                 // sum (sum) d, and the three higher power sums after it
    kSumOfSquares,
    kSumOfCubes,
    kSumOfFourthPowers,
    kTimeCount,           // sum t count d
    kTimeSquaredCount,    // sum t^2 count d
    kTimeSum,             // sum t (sum) d
    kNonzeroCount,        // sum nonzero d
    kLogSum,              // sum (log sum) d, and the three higher log sums after it
    kLogSumOfSquares,
    kLogSumOfCubes,
    kLogSumOfFourthPowers,
    kTimeNonzeroCount,    // sum t nonzero d
    kTimeSquaredNonzero,  // sum t^2 nonzero d
    kTimeLogSum,          // sum t (log sum) d
    kLeastMinimum,
    kGreatestMaximum,
    kLeastSum,
    kGreatestSum,
    kLowLevel,
    kHighLevel,
  };

  StatisticalBin();
  explicit StatisticalBin(std::array<double, kFieldCount> const& fields) : field(fields) {}

  double operator[](int i) const { return field[static_cast<std::size_t>(i)]; }
  double& operator[](int i) { return field[static_cast<std::size_t>(i)]; }

  std::array<double, kFieldCount> field;
};

// Adds sample s's share over d of an interval of length T; nothing unless 0 < d <= T.
void AddRegularPartsOfSample(StatisticalBin& bin, TimedStatisticalSample const& s, double T, double d);
// Adds the interval between consecutive samples s1 and s2 as seen from the window [a, b]: each
// sample owns the half of the interval nearer to it.
void AddSampleInterval(StatisticalBin& bin, double a, double b, TimedStatisticalSample const& s1,
                       TimedStatisticalSample const& s2);
// Adds sample s that held over the whole interval [c, d], seen from the window [a, b].
void AddTimedInterval(StatisticalBin& bin, double a, double b, double c, double d, StatisticalSample const& s);

// Bins of consecutive windows.
namespace TimewiseOperations {
StatisticalBin& operator+=(StatisticalBin& bin, StatisticalBin const& other);
StatisticalBin operator+(StatisticalBin const& bin, StatisticalBin const& other);
}  // namespace TimewiseOperations

// Bins of different computers over one window.
namespace ComputerwiseOperations {
StatisticalBin& operator+=(StatisticalBin& bin, StatisticalBin const& other);
StatisticalBin operator+(StatisticalBin const& bin, StatisticalBin const& other);
}  // namespace ComputerwiseOperations

struct LinearRegression {
  LinearRegression() = default;
  // b regressed on a over n points.
  LinearRegression(double n, double sumA, double sumB, double sumAA, double sumAB, double sumBB);

  double slope = std::numeric_limits<double>::quiet_NaN();
  double intercept = std::numeric_limits<double>::quiet_NaN();
  double correlation = std::numeric_limits<double>::quiet_NaN();
};

double Mean_ComputerCount(StatisticalBin const& bin, double T);
double Mean_SuccessfulComputerCount(StatisticalBin const& bin, double T);
double Mean_FailingComputerCount(StatisticalBin const& bin, double T);
double Mean_SampleRate(StatisticalBin const& bin);
double Mean_SampleInterval(StatisticalBin const& bin);
double Mean_Success(StatisticalBin const& bin);
double Mean_Failure(StatisticalBin const& bin);
double Mean_ValueCount(StatisticalBin const& bin);
double Mean_NonzeroValueCount(StatisticalBin const& bin);
double Mean_ZeroValueCount(StatisticalBin const& bin);

double Mean_X(StatisticalBin const& bin);
// Population forms.
double Variance_X(StatisticalBin const& bin);
double StandardDeviation_X(StatisticalBin const& bin);
double Skewness_X(StatisticalBin const& bin);
// Excess kurtosis.
double Kurtosis_X(StatisticalBin const& bin);
LinearRegression Regression_X(StatisticalBin const& bin);

double Mean_LnAbsX(StatisticalBin const& bin);
double Variance_LnAbsX(StatisticalBin const& bin);
double StandardDeviation_LnAbsX(StatisticalBin const& bin);
double Skewness_LnAbsX(StatisticalBin const& bin);
double Kurtosis_LnAbsX(StatisticalBin const& bin);
LinearRegression Regression_LnAbsX(StatisticalBin const& bin);
double GeometricMean_X(StatisticalBin const& bin);
