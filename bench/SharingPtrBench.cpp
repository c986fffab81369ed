// Copying and releasing a shared pointer: SharingPtr (count under its block's mutex) against
// std::shared_ptr (atomic count), side by side.

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchInputs.h"
#include "Core/SharingPtr.h"

namespace {

[[maybe_unused]] bool const g_multiThreaded = BenchInputs::StartAndJoinAThread();

void BM_SharingPtrCopyRelease(benchmark::State& state) {
  SharingPtr<int> const original(new int(42));
  for (auto _ : state) {
    SharingPtr<int> copy(original);
    benchmark::DoNotOptimize(copy.get());
  }
}

void BM_StdSharedPtrCopyRelease(benchmark::State& state) {
  std::shared_ptr<int> const original(new int(42));
  for (auto _ : state) {
    std::shared_ptr<int> copy(original);
    benchmark::DoNotOptimize(copy.get());
  }
}

// Making a new shared object: the object and its count block.
void BM_SharingPtrCreate(benchmark::State& state) {
  for (auto _ : state) {
    SharingPtr<int> p(new int(42));
    benchmark::DoNotOptimize(p.get());
  }
}

void BM_StdSharedPtrCreate(benchmark::State& state) {
  for (auto _ : state) {
    std::shared_ptr<int> p(new int(42));
    benchmark::DoNotOptimize(p.get());
  }
}

BENCHMARK(BM_SharingPtrCopyRelease);
BENCHMARK(BM_StdSharedPtrCopyRelease);
BENCHMARK(BM_SharingPtrCreate);
BENCHMARK(BM_StdSharedPtrCreate);

}  // namespace
