// Stripping comments from 10 MiB of relevance text with few comments, whole and in 4 KiB
// pieces, beside a memchr scan for "/" and for the double quote over the same bytes: the two
// bytes at which the stripper has to stop and look. The counter "calls" is the number of
// Receive calls the stripped text arrives in, two per comment and one per piece: plain runs go
// on whole; "out" is the length of the stripped text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"

namespace {

std::string MakeText() {
  static char const* const kClauses[] = {
      "exists file \"/Library/Preferences/com.example.plist\" whose (modification time of it > now - 3 * day)",
      " and (version of operating system >= \"10.15\")",
      " and not exists running application whose (name of it = \"Updater\")",
      " and (free space of drive of client folder of current site > 1073741824)",
      " or (it as lowercase contains \"ready\") of (value of setting \"state\" of client)",
  };
  std::string text;
  std::uint32_t seed = 12345;
  while (text.size() < 10 * 1024 * 1024) {
    seed = seed * 1103515245 + 12345;
    text += kClauses[(seed >> 16) % 5];
    // About one comment per 8 KiB.
    if ((seed >> 8) % 80 == 0) text += " /* checked again after the next gather */";
    if ((seed >> 4) % 200 == 0) text += " (x / 2)";
  }
  return text;
}

std::string const text = MakeText();

class Counter : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { bytes = 0; }
  void Receive(ConstData data) override {
    bytes += data.size();
    ++calls;
  }
  void ReceiveEnd() override {}
  std::uint64_t bytes = 0, calls = 0;
};

void Stripper(benchmark::State& state, std::size_t piece) {
  Counter counter;
  RelevanceCommentStripper stripper;
  stripper(counter);
  for (auto _ : state) {
    counter.calls = 0;
    stripper.Start();
    for (std::size_t at = 0; at < text.size(); at += piece) {
      stripper.Receive(ConstData(text.data() + at, std::min(piece, text.size() - at)));
    }
    stripper.ReceiveEnd();
    benchmark::DoNotOptimize(counter.bytes);
  }
  state.counters["calls"] = double(counter.calls);
  state.counters["out"] = double(counter.bytes);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

std::uint64_t Count(char byte) {
  std::uint64_t found = 0;
  char const* p = text.data();
  char const* const end = p + text.size();
  while (p < end) {
    auto const* at = static_cast<char const*>(std::memchr(p, byte, std::size_t(end - p)));
    if (at == nullptr) break;
    ++found;
    p = at + 1;
  }
  return found;
}

void Memchr(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t found = Count('/') + Count('"');
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(Stripper, whole, text.size());
BENCHMARK_CAPTURE(Stripper, pieces_4KiB, 4096);
BENCHMARK(Memchr);
