// ConstData::PositionOf beside the C library's memmem on the same haystacks and needles.
// PositionOf is a forward search: memchr finds each candidate first byte, memcmp checks the rest.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Core/Bytes.h"

namespace {

// A haystack of `length` bytes of varied text with the needle at its very end.
struct Case {
  std::string haystack;
  std::string needle;
  Case(std::size_t length, std::size_t needleLength, bool firstByteCommon) {
    needle.assign(needleLength, 'x');
    needle[0] = firstByteCommon ? 'e' : '#';
    needle[needleLength - 1] = 'z';
    haystack.reserve(length);
    static char const text[] = "the quick brown fox jumps over the lazy dog; ";
    while (haystack.size() + needleLength < length) haystack += text[haystack.size() % (sizeof text - 1)];
    haystack += needle;
  }
};

void PositionOf(benchmark::State& state, Case const& c) {
  ConstData const hay(std::string_view(c.haystack)), needle(std::string_view(c.needle));
  for (auto _ : state) {
    std::uint64_t const p = hay.PositionOf(needle);
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.haystack.size()));
}

void Memmem(benchmark::State& state, Case const& c) {
  for (auto _ : state) {
    void const* p = memmem(c.haystack.data(), c.haystack.size(), c.needle.data(), c.needle.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.haystack.size()));
}

// 64 KiB, 16-byte needle found at the end; its first byte is rare in the text.
Case const bigRare(64 * 1024, 16, false);
// The same with a first byte ('e') that occurs every few bytes.
Case const bigCommon(64 * 1024, 16, true);
// A header-sized haystack.
Case const shortCommon(64, 4, true);

}  // namespace

BENCHMARK_CAPTURE(PositionOf, 64KiB_needle16_rare_first_byte, bigRare);
BENCHMARK_CAPTURE(Memmem, 64KiB_needle16_rare_first_byte, bigRare);
BENCHMARK_CAPTURE(PositionOf, 64KiB_needle16_common_first_byte, bigCommon);
BENCHMARK_CAPTURE(Memmem, 64KiB_needle16_common_first_byte, bigCommon);
BENCHMARK_CAPTURE(PositionOf, 64B_needle4, shortCommon);
BENCHMARK_CAPTURE(Memmem, 64B_needle4, shortCommon);
