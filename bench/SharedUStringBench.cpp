// Copying a string: SharedUString (a short text copied inline, a long one shared by a count
// change) against std::string (a short text in its small buffer, a long one copied).

#include <benchmark/benchmark.h>

#include <string>

#include "BenchInputs.h"
#include "Strings/SharedUString.h"

namespace {

[[maybe_unused]] bool const g_multiThreaded = BenchInputs::StartAndJoinAThread();

std::string Letters(long n) { return std::string(static_cast<std::size_t>(n), 'k'); }

void BM_SharedUStringCopy(benchmark::State& state) {
  std::string const text = Letters(state.range(0));
  SharedUString<UTF8> const original{UTF8Ref(text)};
  for (auto _ : state) {
    SharedUString<UTF8> copy(original);
    benchmark::DoNotOptimize(copy.begin());
  }
}

void BM_StdStringCopy(benchmark::State& state) {
  std::string const original = Letters(state.range(0));
  for (auto _ : state) {
    std::string copy(original);
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK(BM_SharedUStringCopy)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_StdStringCopy)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
