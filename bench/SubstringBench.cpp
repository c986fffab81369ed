// "characters of" and "substrings separated by" over UTF-8 text, through their iteration states,
// against plain scans with std::string_view::find over the same text, timed in alternating passes
// (the counter "ratio" is the phrase's cost in units of the scan's). The text sizes 256 KiB and
// 1 MiB show that the cost per value does not grow with the text: each value is cut where the
// last one ended, never by walking from the start.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Text/SubstringInspectors.h"
#include "Inspectors/Portable/Text/WordIterators.h"
#include "PairedRatio.h"

namespace {

// Words of one to three bytes per character, separated by ", ".
std::string MakeText(std::size_t size) {
  std::string text;
  std::string_view const words[] = {"h\xc3\xa9llo", "w\xc3\xb6rld",
                                    "\xe2\x82\xac"
                                    "42",
                                    "plain"};
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += words[i % 4];
    text += ", ";
  }
  return text;
}

inspector_string String(std::string const& text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(p, p + text.size()));
}

// The length of the character whose lead byte is given, as the phrases count it.
std::size_t LeadLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

__attribute__((noinline)) std::int64_t CountCharacters(inspector_string const& text) {
  character_iterator iterator;
  iterator.Start(Of{}, text);
  std::int64_t count = 0;
  while (!iterator.Finished()) {
    benchmark::DoNotOptimize(iterator.Next(Of{}, text));
    ++count;
  }
  return count;
}

// Each character as a view, its end found with find over the rest of the text.
__attribute__((noinline)) std::int64_t ScanCharacters(std::string_view text) {
  std::int64_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t const size = LeadLength(static_cast<unsigned char>(text[at]));
    std::string_view const character = text.substr(at, size);
    benchmark::DoNotOptimize(text.find(character, at));
    at += size;
    ++count;
  }
  return count;
}

__attribute__((noinline)) std::int64_t CountPieces(inspector_string const& text,
                                                   inspector_string const& delimiter) {
  word_separated_iterator iterator;
  iterator.Start(delimiter, Of{}, text);
  std::int64_t count = 0;
  try {
    while (!iterator.Finished()) {
      benchmark::DoNotOptimize(iterator.Next(delimiter, Of{}, text));
      ++count;
    }
  } catch (NoSuchObject const&) {
  }
  return count;
}

__attribute__((noinline)) std::int64_t ScanPieces(std::string_view text, std::string_view delimiter) {
  std::int64_t count = 0;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(delimiter, from)) != std::string_view::npos;
       from = at + delimiter.size()) {
    benchmark::DoNotOptimize(text.substr(from, at - from));
    ++count;
  }
  benchmark::DoNotOptimize(text.substr(from));
  return count + 1;
}

void BM_CharactersOf(benchmark::State& state) {
  std::string const text = MakeText(static_cast<std::size_t>(state.range(0)));
  inspector_string const string = String(text);
  std::int64_t const expected = ScanCharacters(text);
  PairedRatio::Run(
      state, expected, expected, [&] { return CountCharacters(string); },
      [&] { return ScanCharacters(text); });
}
BENCHMARK(BM_CharactersOf)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_SubstringsSeparatedBy(benchmark::State& state) {
  std::string const text = MakeText(static_cast<std::size_t>(state.range(0)));
  inspector_string const string = String(text);
  inspector_string const delimiter = String(", ");
  std::int64_t const expected = ScanPieces(text, ", ");
  PairedRatio::Run(
      state, expected, expected, [&] { return CountPieces(string, delimiter); },
      [&] { return ScanPieces(text, ", "); });
}
BENCHMARK(BM_SubstringsSeparatedBy)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
