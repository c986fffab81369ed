#pragma once
// Times a measured side and its reference in alternating passes inside one benchmark, so that a
// busy machine slows both alike, and reports the counter "ratio" (measured time over reference
// time; wall time unless the caller names another clock). Each side is one complete pass over the same values; a side that returns a wrong count
// fails the benchmark. The pass functions are kept out of line so that a profiler can find them
// by name and divide their instructions by the values of a pass.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace PairedRatio {

// The processor time of the whole process, user and system: for goals stated in processor time,
// which waiting for a busy machine's processors does not inflate.
struct ProcessorClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using time_point = std::chrono::time_point<ProcessorClock>;
  static time_point now() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return time_point(duration(std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

template <typename Clock = std::chrono::steady_clock, typename Measured, typename Reference>
void Run(benchmark::State& state, std::int64_t valuesPerPass, std::int64_t expected, Measured measured,
         Reference reference) {
  typename Clock::duration measuredTime{};
  typename Clock::duration referenceTime{};
  bool measuredFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const isMeasured = (side == 0) == measuredFirst;
      typename Clock::time_point const start = Clock::now();
      std::int64_t const got = isMeasured ? measured() : reference();
      (isMeasured ? measuredTime : referenceTime) += Clock::now() - start;
      if (got != expected)
        state.SkipWithError(isMeasured ? "wrong result (measured)" : "wrong result (reference)");
    }
    measuredFirst = !measuredFirst;
  }
  state.counters["ratio"] =
      double(measuredTime.count()) / double(std::max<typename Clock::rep>(referenceTime.count(), 1));
  state.counters["ns/value"] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(measuredTime).count()) /
      double(std::max<std::int64_t>(std::int64_t(state.iterations()) * valuesPerPass, 1));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * valuesPerPass);
}

}  // namespace PairedRatio
