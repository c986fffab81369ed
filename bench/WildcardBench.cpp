// The wildcard matcher of file names against the C library's fnmatch(3), side by side, on the
// patterns directory walks meet every day and on patterns built to make backtracking matchers
// slow. Patterns come from content, so the second group matters as much as the first.

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <string>
#include <vector>

#include "Files/FileName.h"

namespace {

struct Case {
  char const* label;
  std::string name;
  std::string pattern;
};

std::string Repeated(char const* piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

std::vector<Case> const& Cases() {
  static std::vector<Case> const cases = {
      {"suffix", "report.log", "*.log"},
      {"question", "report.log", "r?port.*"},
      {"exact", "ActionHistory.db", "ActionHistory.db"},
      {"two stars", "ZLNAgent-20240131-123456.log", "ZLNAgent-*-*.log"},
      {"miss", "ZLNAgent-20240131-123456.txt", "ZLNAgent-*-*.log"},
      // Each star may stop at every "a"; a backtracking matcher tries them all.
      {"stars 5, a*30", std::string(30, 'a'), Repeated("*a", 5) + "*b"},
      {"stars 8, a*40", std::string(40, 'a'), Repeated("*a", 8) + "*b"},
      {"stars 12, a*100", std::string(100, 'a'), Repeated("*a", 12) + "*b"},
  };
  return cases;
}

void BM_MatchesWildCard(benchmark::State& state) {
  Case const& c = Cases()[std::size_t(state.range(0))];
  state.SetLabel(c.label);
  UStringRef<UTF8> const name = UTF8Ref(c.name);
  UStringRef<UTF8> const pattern = UTF8Ref(c.pattern);
  for (auto _ : state) benchmark::DoNotOptimize(MatchesWildCardInternal(name, pattern));
}

void BM_Fnmatch(benchmark::State& state) {
  Case const& c = Cases()[std::size_t(state.range(0))];
  state.SetLabel(c.label);
  for (auto _ : state) benchmark::DoNotOptimize(::fnmatch(c.pattern.c_str(), c.name.c_str(), FNM_NOESCAPE));
}

}  // namespace

BENCHMARK(BM_MatchesWildCard)->DenseRange(0, 7);
BENCHMARK(BM_Fnmatch)->DenseRange(0, 7);
