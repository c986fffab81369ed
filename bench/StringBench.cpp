// Appending short pieces until a string of the target size is built: the owning string of the
// family against std::string, with the same pieces in the same order.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/StringFamily/UString.h"

namespace {

constexpr std::string_view kPiece = "key=val;";  // 8 bytes, a typical short fragment

// The piece as the program sees it at run time, so that neither side copies a size known to
// the compiler (real appends rarely have one).
std::string_view OpaquePiece() {
  std::string_view piece = kPiece;
  benchmark::DoNotOptimize(piece);
  return piece;
}

void BM_AutoUStringAppend(benchmark::State& state) {
  auto const target = static_cast<std::uint64_t>(state.range(0));
  UStringRef<UTF8> const piece = UTF8Ref(OpaquePiece());
  for (auto _ : state) {
    AutoUString<UTF8> s;
    while (s.SizeInUnits() < target) s += piece;
    benchmark::DoNotOptimize(s.begin());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_StdStringAppend(benchmark::State& state) {
  auto const target = static_cast<std::size_t>(state.range(0));
  std::string_view const piece = OpaquePiece();
  for (auto _ : state) {
    std::string s;
    while (s.size() < target) s += piece;
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_AutoUStringAppend)->Arg(16)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_StdStringAppend)->Arg(16)->Arg(1024)->Arg(64 * 1024);

}  // namespace
