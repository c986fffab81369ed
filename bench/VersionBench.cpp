// The version text reader beside a hand-written reader built on sscanf, each making 10^6
// readings per pass over the same texts; and the textual version comparison beside the C
// library's strverscmp over the same random digit-and-dot texts.
//
// The readers do not do quite the same work: TextToVersion runs the table-driven lexer and
// parser, checks every bound and keeps the text of what it refuses; the sscanf reader tries the
// forms one after another and checks only that a form used the whole text.
//
// The comparisons agree except where a digit run starts with zeros (‘010’ against ‘09’): the C
// library takes such a run as a fraction and compares it byte by byte, ours keeps comparing by
// length. The comparison benchmark counts those differences ("differences") and fails when any
// other kind appears.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Inspectors/Portable/Versions/Version.h"
#include "Inspectors/Portable/Versions/VersionText.h"
#include "PairedRatio.h"

namespace {

using namespace MacintoshPlatform;

constexpr std::int64_t kReadingsPerPass = 1000000;

std::vector<std::string> const& Texts() {
  static std::vector<std::string> const texts = {
      "1",       "10.5",        "10.15.7", "1.2.3.4", "1.2b3",     "6.0.2f1", "2.4a", "12.0.1d12",
      "3.1.4.1", "65535.65535", "0.9",     "4.2.1b",  "10.4 beta", "1..2",    "r1.2", "7.0.0.1234",
  };
  return texts;
}

ConstData Bytes(std::string const& s) {
  auto const* p = reinterpret_cast<unsigned char const*>(s.data());
  return ConstData(p, p + s.size());
}

bool IsStageLetter(char c) {
  c = static_cast<char>(c | 0x20);
  return c == 'a' || c == 'b' || c == 'd' || c == 'f';
}

// The forms tried longest first; a form counts only when it used the whole text.
bool SscanfVersion(char const* text, std::size_t length) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  char s = 0;
  int n = -1;
  auto whole = [&] { return n >= 0 && std::size_t(n) == length; };
  if (std::sscanf(text, "%u.%u.%u.%u%n", &a, &b, &c, &d, &n) == 4 && whole()) return true;
  n = -1;
  if (std::sscanf(text, "%u.%u.%u%c%u%n", &a, &b, &c, &s, &d, &n) == 5 && whole() && IsStageLetter(s))
    return true;
  n = -1;
  if (std::sscanf(text, "%u.%u%c%u%n", &a, &b, &s, &d, &n) == 4 && whole() && IsStageLetter(s)) return true;
  n = -1;
  if (std::sscanf(text, "%u.%u.%u%c%n", &a, &b, &c, &s, &n) == 4 && whole() && IsStageLetter(s)) return true;
  n = -1;
  if (std::sscanf(text, "%u.%u%c%n", &a, &b, &s, &n) == 3 && whole() && IsStageLetter(s)) return true;
  n = -1;
  if (std::sscanf(text, "%u.%u.%u%n", &a, &b, &c, &n) == 3 && whole()) return true;
  n = -1;
  if (std::sscanf(text, "%u.%u%n", &a, &b, &n) == 2 && whole()) return true;
  n = -1;
  return std::sscanf(text, "%u%n", &a, &n) == 1 && whole();
}

__attribute__((noinline)) std::int64_t ReadWithTextToVersion() {
  std::vector<std::string> const& texts = Texts();
  std::int64_t parsed = 0;
  for (std::int64_t i = 0; i < kReadingsPerPass; ++i) {
    inspector_version const v = TextToVersion(Bytes(texts[std::size_t(i) % texts.size()]));
    parsed += v.IsUnparsed() ? 0 : 1;
  }
  return parsed;
}

__attribute__((noinline)) std::int64_t ReadWithSscanf() {
  std::vector<std::string> const& texts = Texts();
  std::int64_t parsed = 0;
  for (std::int64_t i = 0; i < kReadingsPerPass; ++i) {
    std::string const& text = texts[std::size_t(i) % texts.size()];
    parsed += SscanfVersion(text.c_str(), text.size()) ? 1 : 0;
  }
  return parsed;
}

void BM_TextToVersion(benchmark::State& state) {
  std::int64_t const expected = ReadWithSscanf();
  PairedRatio::Run(state, kReadingsPerPass, expected, ReadWithTextToVersion, ReadWithSscanf);
}
BENCHMARK(BM_TextToVersion)->Unit(benchmark::kMillisecond)->Iterations(4);

std::vector<std::pair<std::string, std::string>> const& Pairs() {
  static std::vector<std::pair<std::string, std::string>> const pairs = [] {
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> length(0, 10);
    std::uniform_int_distribution<int> byte(0, 10);
    auto make = [&] {
      std::string text;
      for (int n = length(random); n > 0; --n) {
        int const b = byte(random);
        text += b == 10 ? '.' : char('0' + b);
      }
      return text;
    };
    std::vector<std::pair<std::string, std::string>> v;
    for (int i = 0; i < 100000; ++i) {
      std::string const a = make();
      // Half of the pairs share a prefix, where the interesting cases are.
      std::string const b = i % 2 ? a.substr(0, a.size() / 2) + make() : make();
      v.emplace_back(a, b);
    }
    return v;
  }();
  return pairs;
}

int Sign(int v) { return (v > 0) - (v < 0); }

__attribute__((noinline)) std::int64_t CompareWithLinuxCompareVersions() {
  std::int64_t negative = 0;
  for (auto const& [a, b] : Pairs()) negative += LinuxCompareVersions(a.c_str(), b.c_str()) < 0;
  return negative;
}

__attribute__((noinline)) std::int64_t CompareWithStrverscmp() {
  std::int64_t negative = 0;
  for (auto const& [a, b] : Pairs()) negative += strverscmp(a.c_str(), b.c_str()) < 0;
  return negative;
}

// A pair where the two disagree must meet at digits after a run of zeros only.
bool IsLeadingZeroRun(std::string const& a, std::string const& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::size_t start = i;
  while (start > 0 && a[start - 1] >= '0' && a[start - 1] <= '9') --start;
  return start < i && a[start] == '0';
}

void BM_CompareVersionTexts(benchmark::State& state) {
  std::int64_t differences = 0;
  for (auto const& [a, b] : Pairs()) {
    if (Sign(LinuxCompareVersions(a.c_str(), b.c_str())) == Sign(strverscmp(a.c_str(), b.c_str()))) continue;
    ++differences;
    if (!IsLeadingZeroRun(a, b)) {
      state.SkipWithError(("an unexpected difference: " + a + " against " + b).c_str());
      return;
    }
  }
  // The two count the same "less" results only when they never differ; time each on its own.
  std::int64_t const measuredCount = CompareWithLinuxCompareVersions();
  std::int64_t const referenceCount = CompareWithStrverscmp();
  PairedRatio::Run(
      state, std::int64_t(Pairs().size()), 0,
      [&] { return CompareWithLinuxCompareVersions() - measuredCount; },
      [&] { return CompareWithStrverscmp() - referenceCount; });
  state.counters["differences"] = double(differences);
}
BENCHMARK(BM_CompareVersionTexts)->Unit(benchmark::kMillisecond);

}  // namespace
