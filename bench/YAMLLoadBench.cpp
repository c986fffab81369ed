// Loading a YAML map of "kN: v" lines through the wrapper (parse plus normalisation) beside
// yaml-cpp's own load of the same text, from 64 KB to 10 MB. Both must grow linearly with the
// size: the reported complexity is O(N) and the time per byte stays flat along the sweep.

#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>

#include "Formats/YAML/YAMLWrapper.h"

namespace {

std::string MapText(std::int64_t bytes) {
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes) + 32);
  for (long i = 0; static_cast<std::int64_t>(text.size()) < bytes; ++i) {
    text += 'k';
    text += std::to_string(i);
    text += ": v\n";
  }
  return text;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {64ll << 10, 256ll << 10, 1ll << 20, 4ll << 20, 10ll << 20}) b->Arg(size);
  b->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

void WrapperLoad(benchmark::State& state) {
  std::string const text = MapText(state.range(0));
  for (auto _ : state) {
    YAMLWrapper wrapper;
    wrapper.ParseString(UTF8Ref(text));
    benchmark::DoNotOptimize(wrapper.Node().size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(WrapperLoad)->Apply(Sizes);

void LibraryLoad(benchmark::State& state) {
  std::string const text = MapText(state.range(0));
  for (auto _ : state) {
    YAML::Node node = YAML::Load(text);
    benchmark::DoNotOptimize(node.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(LibraryLoad)->Apply(Sizes);

}  // namespace
