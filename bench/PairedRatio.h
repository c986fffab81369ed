#pragma once
// Times a measured side and its reference in alternating passes inside one benchmark, so that a
// busy machine slows both alike, and reports the counter "ratio" (measured time over reference
// time). Each side is one complete pass over the same values; a side that returns a wrong count
// fails the benchmark. The pass functions are kept out of line so that a profiler can find them
// by name and divide their instructions by the values of a pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace PairedRatio {

template <typename Measured, typename Reference>
void Run(benchmark::State& state, std::int64_t valuesPerPass, std::int64_t expected, Measured measured,
         Reference reference) {
  using Clock = std::chrono::steady_clock;
  Clock::duration measuredTime{};
  Clock::duration referenceTime{};
  bool measuredFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const isMeasured = (side == 0) == measuredFirst;
      Clock::time_point const start = Clock::now();
      std::int64_t const got = isMeasured ? measured() : reference();
      (isMeasured ? measuredTime : referenceTime) += Clock::now() - start;
      if (got != expected)
        state.SkipWithError(isMeasured ? "wrong result (measured)" : "wrong result (reference)");
    }
    measuredFirst = !measuredFirst;
  }
  state.counters["ratio"] =
      double(measuredTime.count()) / double(std::max<Clock::rep>(referenceTime.count(), 1));
  state.counters["ns/value"] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(measuredTime).count()) /
      double(std::max<std::int64_t>(std::int64_t(state.iterations()) * valuesPerPass, 1));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * valuesPerPass);
}

}  // namespace PairedRatio
