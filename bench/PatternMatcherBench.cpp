// MatchLoop (Horspool over chunks) beside the C library's memmem, on a 64 KiB text with the
// pattern at its very end: a short needle, a mail boundary and a long one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Streams/PatternMatcher.h"

namespace {

// Filler is added one character at a time until it and the pattern make exactly 65,536 bytes. The
// pattern needs at least one character, because its first is overwritten.
struct Case {
  std::string text;
  std::string pattern;
  explicit Case(std::size_t patternLength) {
    static char const words[] = "--the quick brown fox jumps over the lazy dog; Content-Type: text/plain\r\n";
    for (std::size_t i = 0; i < patternLength; ++i) pattern += char('A' + (i * 11) % 26);
    // Length 8 gives "-LWHSDOZ". The dash also occurs in the filler, so a search meets false
    // starts, but no filler dash is followed by L, so the only match is at the end.
    pattern[0] = '-';
    while (text.size() + patternLength < 64 * 1024) text += words[text.size() % (sizeof words - 1)];
    text += pattern;
  }
};

Case const needle8(8);
Case const boundary(40);
Case const long300(300);

void Whole(benchmark::State& state, Case const& c) {
  PatternMatcher const matcher{ConstData(c.pattern)};
  ConstData const text(c.text);
  for (auto _ : state) {
    MatchLoop loop(matcher, text);
    benchmark::DoNotOptimize(loop.MatchEndOffset());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.text.size()));
}

void Chunked(benchmark::State& state, Case const& c) {
  PatternMatcher const matcher{ConstData(c.pattern)};
  // The text makes 16 full chunks, the last from 61,440. Even the 300-byte pattern starts later,
  // at 65,236, so the match never spans two chunks.
  constexpr std::size_t kChunk = 4096;
  for (auto _ : state) {
    MatchLoop loop(matcher);
    // The first chunk goes through Start and is taken at full size, so the text must hold at least
    // kChunk bytes.
    loop.Start(ConstData(c.text.data(), kChunk));
    for (std::size_t at = kChunk; at < c.text.size() && !loop.Found(); at += kChunk) {
      loop.Continue(ConstData(c.text.data() + at, std::min(kChunk, c.text.size() - at)));
    }
    benchmark::DoNotOptimize(loop.Found());
  }
  // Counting the whole text is right because the match ends at its last byte, so no search can
  // stop early.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.text.size()));
}

void Memmem(benchmark::State& state, Case const& c) {
  for (auto _ : state) {
    void const* p = memmem(c.text.data(), c.text.size(), c.pattern.data(), c.pattern.size());
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(c.text.size()));
}

}  // namespace

// The second argument only names the benchmark, the third is the Case passed in. Each needle runs
// all three ways, for comparison within its group.
BENCHMARK_CAPTURE(Whole, needle8, needle8);
BENCHMARK_CAPTURE(Chunked, needle8, needle8);
BENCHMARK_CAPTURE(Memmem, needle8, needle8);
BENCHMARK_CAPTURE(Whole, boundary40, boundary);
BENCHMARK_CAPTURE(Chunked, boundary40, boundary);
BENCHMARK_CAPTURE(Memmem, boundary40, boundary);
BENCHMARK_CAPTURE(Whole, long300, long300);
BENCHMARK_CAPTURE(Chunked, long300, long300);
BENCHMARK_CAPTURE(Memmem, long300, long300);
