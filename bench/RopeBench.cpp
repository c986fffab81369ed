// A chain of "&" over a rope and its cast to "string", against appending the same pieces to a
// std::string and making the string value of it, timed in alternating passes (the counter
// "ratio" is the rope's cost in units of the appends'). The pieces are string values made
// beforehand, as the engine holds its operands. Chains of 10,000 and 100,000 joins show the cost
// per join does not grow with the chain: joining copies none of the text built so far and the
// cast copies each piece once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Inspectors/Portable/Text/RopeInspectors.h"
#include "PairedRatio.h"

namespace {

std::vector<inspector_string> MakePieces(std::int64_t count) {
  std::vector<inspector_string> pieces;
  pieces.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    std::string const text = "piece" + std::to_string(i % 1000) + ";";
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    pieces.emplace_back(UStringRef<UTF8>(p, p + text.size()));
  }
  return pieces;
}

std::int64_t TotalSize(std::vector<inspector_string> const& pieces) {
  std::int64_t size = 0;
  for (inspector_string const& piece : pieces) size += static_cast<std::int64_t>(piece.SizeInBytes());
  return size;
}

__attribute__((noinline)) std::int64_t JoinRope(std::vector<inspector_string> const& pieces) {
  rope joined = rope_of(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) joined = Concatenate(joined, pieces[i]);
  inspector_string const flat = AsString(joined);
  return static_cast<std::int64_t>(flat.SizeInBytes());
}

__attribute__((noinline)) std::int64_t AppendString(std::vector<inspector_string> const& pieces) {
  std::string joined;
  for (inspector_string const& piece : pieces) {
    joined.append(reinterpret_cast<char const*>(piece.BeginByte()), piece.SizeInBytes());
  }
  auto const* p = reinterpret_cast<unsigned char const*>(joined.data());
  inspector_string const flat(UStringRef<UTF8>(p, p + joined.size()));
  return static_cast<std::int64_t>(flat.SizeInBytes());
}

void BM_JoinThenCast(benchmark::State& state) {
  std::vector<inspector_string> const pieces = MakePieces(state.range(0));
  PairedRatio::Run(
      state, state.range(0), TotalSize(pieces), [&] { return JoinRope(pieces); },
      [&] { return AppendString(pieces); });
}
BENCHMARK(BM_JoinThenCast)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
