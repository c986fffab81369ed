// The date-and-time text reader and writer beside the C library's strptime and strftime on the
// same texts and readings, and the duration reader. Each pair works over the same eight texts,
// so the items per second compare directly.
//
// The pairs do not do quite the same work: TextToTime checks the date, the time and the day
// name and refuses a text without zone, strptime only splits the fields (in the C locale);
// TimeToText and strftime both compute nothing but the text of fields they are given.
//
// A reader builds its automaton, parser and lexer on the stack and must not touch the heap:
// this binary counts every operator new, and the reader benchmarks report the count per call
// made inside their timing loop as "allocations" (expected 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "Core/Parsing/IntervalText.h"
#include "Core/Parsing/TimeText.h"

#include "AllocationCounter.h"

namespace {

std::vector<std::string> const& Texts() {
  static std::vector<std::string> const texts = {
      "Sat, 01 Jan 2000 12:34:56 +0000", "Mon, 09 Mar 1987 07:05:03 -0800", "Tue, 29 Feb 2000 23:59:59 -1200",
      "Fri, 31 Dec 9999 00:00:00 +0530", "Wed, 15 Jul 2015 08:00:00 +0200", "Thu, 01 Jan 1970 00:00:00 +0000",
      "Sun, 05 Nov 2023 18:45:12 -0500", "Fri, 13 Sep 2024 01:02:03 +0930",
  };
  return texts;
}

std::vector<TimeObject> const& Times() {
  static std::vector<TimeObject> const times = [] {
    std::vector<TimeObject> v;
    for (std::string const& text : Texts()) v.push_back(TextToTime(UTF8Ref(text)));
    return v;
  }();
  return times;
}

std::vector<std::tm> const& Tms() {
  static std::vector<std::tm> const tms = [] {
    std::vector<std::tm> v;
    for (std::string const& text : Texts()) {
      std::tm tm{};
      strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S %z", &tm);
      v.push_back(tm);
    }
    return v;
  }();
  return tms;
}

void ReportAllocations(benchmark::State& state, std::uint64_t before) {
  std::uint64_t const made = allocationCount.load(std::memory_order_relaxed) - before;
  state.counters["allocations"] = benchmark::Counter(double(made) / double(state.iterations()));
}

void BM_TextToTime(benchmark::State& state) {
  std::vector<UStringRef<UTF8>> texts;
  for (std::string const& text : Texts()) texts.push_back(UTF8Ref(text));
  std::size_t i = 0;
  std::uint64_t const before = allocationCount.load(std::memory_order_relaxed);
  for (auto _ : state) {
    TimeObject const t = TextToTime(texts[i++ & 7]);
    benchmark::DoNotOptimize(t);
  }
  ReportAllocations(state, before);
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_strptime(benchmark::State& state) {
  std::vector<std::string> const& texts = Texts();
  std::size_t i = 0;
  for (auto _ : state) {
    std::tm tm{};
    char const* end = strptime(texts[i++ & 7].c_str(), "%a, %d %b %Y %H:%M:%S %z", &tm);
    benchmark::DoNotOptimize(end);
    benchmark::DoNotOptimize(tm);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_TimeToText(benchmark::State& state) {
  std::vector<TimeObject> const& times = Times();
  std::size_t i = 0;
  for (auto _ : state) {
    ConstDataOfCapacity<31> const text = TimeToText(times[i++ & 7]);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_strftime(benchmark::State& state) {
  std::vector<std::tm> const& tms = Tms();
  std::size_t i = 0;
  for (auto _ : state) {
    char text[32];
    std::size_t const n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &tms[i++ & 7]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_TextToInterval(benchmark::State& state) {
  static char const* const texts[] = {
      "1 day, 02:03:04", "-00:00:01.500", "2 days",   "0:90:00",
      "+00:00:01.5",     ".5 days",       "12:00:00", "106751991 days, 04:00:54"};
  std::vector<ConstData> data;
  for (char const* text : texts) data.push_back(ConstData(std::string_view(text)));
  std::size_t i = 0;
  std::uint64_t const before = allocationCount.load(std::memory_order_relaxed);
  for (auto _ : state) {
    TimeInterval const t = TextToInterval(data[i++ & 7]);
    benchmark::DoNotOptimize(t);
  }
  ReportAllocations(state, before);
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_TextToTime);
BENCHMARK(BM_strptime);
BENCHMARK(BM_TimeToText);
BENCHMARK(BM_strftime);
BENCHMARK(BM_TextToInterval);
