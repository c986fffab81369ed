// Splitting 1 MiB of text into lines: LineMaker feeding a LineReceiver beside a plain memchr
// splitter that finds each LF and drops a CR before it. The splitter knows no lone CR breaks and
// makes no calls; it is the floor a line splitter can reach.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Core/Streams/LineReceiver.h"

namespace {

// Lines of 8 to 120 bytes, ended by LF or CR LF.
std::string MakeText(std::size_t averageLength) {
  std::string text;
  std::uint32_t seed = 12345;
  while (text.size() < 1024 * 1024) {
    seed = seed * 1103515245 + 12345;
    std::size_t const length = averageLength / 2 + (seed >> 16) % averageLength;
    for (std::size_t i = 0; i < length; ++i) text += char('a' + (i * 7 + seed) % 26);
    text += (seed & 0x100) ? "\r\n" : "\n";
  }
  return text;
}

std::string const shortLines = MakeText(16);
std::string const mediumLines = MakeText(64);
std::string const longLines = MakeText(512);

class Counter : public LineReceiver {
 public:
  void Start(unsigned long long) override {}
  void Receive(ConstData text) override { bytes += text.size(); }
  void ReceiveLineBreak(Range<unsigned long long>) override { ++lines; }
  void ReceiveEnd(unsigned long long) override {}
  std::uint64_t lines = 0, bytes = 0;
};

void Maker(benchmark::State& state, std::string const& text, std::size_t piece) {
  Counter counter;
  LineMaker maker(counter);
  for (auto _ : state) {
    maker.Start();
    for (std::size_t at = 0; at < text.size(); at += piece) {
      maker.Receive(ConstData(text.data() + at, std::min(piece, text.size() - at)));
    }
    maker.ReceiveEnd();
  }
  benchmark::DoNotOptimize(counter.lines);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

void Memchr(benchmark::State& state, std::string const& text) {
  for (auto _ : state) {
    std::uint64_t lines = 0, bytes = 0;
    char const* p = text.data();
    char const* const end = p + text.size();
    while (p < end) {
      auto const* lf = static_cast<char const*>(std::memchr(p, '\n', std::size_t(end - p)));
      char const* const lineEnd = lf != nullptr ? lf : end;
      bytes += std::size_t(lineEnd - p) - (lineEnd > p && lineEnd[-1] == '\r');
      lines += lf != nullptr;
      p = lineEnd + 1;
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(Maker, short_lines_whole, shortLines, shortLines.size());
BENCHMARK_CAPTURE(Memchr, short_lines, shortLines);
BENCHMARK_CAPTURE(Maker, medium_lines_whole, mediumLines, mediumLines.size());
BENCHMARK_CAPTURE(Maker, medium_lines_4KiB_pieces, mediumLines, 4096);
BENCHMARK_CAPTURE(Memchr, medium_lines, mediumLines);
BENCHMARK_CAPTURE(Maker, long_lines_whole, longLines, longLines.size());
BENCHMARK_CAPTURE(Memchr, long_lines, longLines);
