// Relevance preprocessing of UI pages, timed in alternating passes against plain loops over the
// same input (counter "ratio": ours over the reference):
//   - a 20 MB page without instructions fed in 4 KiB ranges through the scanner into a string,
//     against a loop that finds each "<" with memchr and copies the runs between (aim 1.5: only
//     a "<" needs a look);
//   - a page of 1,000 instructions "1+1" through the scanner and the page evaluator, against
//     1,000 EvaluateString calls in a plain loop (aim 1.2: scanning is cheap next to evaluating).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/Questions/EvaluateString.h"
#include "Client/UIChannel/Dashboard/DashboardPreprocessing.h"
#include "Client/UIChannel/Dashboard/Instructions/ProcessingInstructionReceiver.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "bench/PairedRatio.h"

namespace {

constexpr std::size_t kPageBytes = 20u << 20;
constexpr std::size_t kRange = 4096;
constexpr int kInstructions = 1000;

// Markup-like text: tags every few dozen bytes, no instruction.
std::string const& PlainPage() {
  static std::string const page = [] {
    std::string text;
    text.reserve(kPageBytes);
    while (text.size() < kPageBytes) text += "<tr><td class=\"c\">value of the row</td><td>12345</td></tr>\n";
    text.resize(kPageBytes);
    return text;
  }();
  return page;
}

std::int64_t ScanPlainPage() {
  static std::string output;
  output.clear();
  output.reserve(kPageBytes);
  StringAppender appender;
  appender(output);
  ProcessingInstructionReceiver scanner;
  scanner(appender);
  std::string const& page = PlainPage();
  scanner.Start();
  for (std::size_t at = 0; at < page.size(); at += kRange)
    scanner.Receive(ConstData(std::string_view(page).substr(at, kRange)));
  scanner.ReceiveEnd();
  return std::int64_t(output.size());
}

std::int64_t CopyPlainPage() {
  static std::string output;
  output.clear();
  output.reserve(kPageBytes);
  std::string const& page = PlainPage();
  for (std::size_t at = 0; at < page.size(); at += kRange) {
    char const* p = page.data() + at;
    char const* const end = page.data() + std::min(page.size(), at + kRange);
    while (p < end) {
      auto const* less = static_cast<char const*>(std::memchr(p, '<', std::size_t(end - p)));
      char const* const stop = less == nullptr ? end : less + 1;
      output.append(p, stop);
      p = stop;
    }
  }
  return std::int64_t(output.size());
}

void BM_PlainPage(benchmark::State& state) {
  PairedRatio::Run(state, std::int64_t(kPageBytes), std::int64_t(kPageBytes), &ScanPlainPage, &CopyPlainPage);
}
BENCHMARK(BM_PlainPage)->Unit(benchmark::kMillisecond);

InspectorContext& Context() {
  static InspectorContext context;
  return context;
}

std::string const& InstructionPage() {
  static std::string const page = [] {
    std::string text;
    for (int i = 0; i < kInstructions; ++i) text += "<li><?relevance 1+1?></li>";
    return text;
  }();
  return page;
}

std::int64_t PreprocessInstructions() {
  std::string output;
  StringAppender appender;
  appender(output);
  PageAvailableProcessingInstructionEvaluator evaluator(appender);
  ProcessingInstructionReceiver scanner;
  scanner(appender);
  scanner.RegisterEvaluator(ConstData(std::string_view("relevance")), evaluator);
  scanner.Start();
  scanner.Receive(ConstData(std::string_view(InstructionPage())));
  scanner.ReceiveEnd();
  std::int64_t twos = 0;
  for (char const c : output) twos += c == '2';
  return twos;
}

std::int64_t EvaluateInALoop() {
  std::int64_t twos = 0;
  for (int i = 0; i < kInstructions; ++i) {
    RelevanceStringEvaluation const result = EvaluateString(Context(), UTF8Ref("1+1"), "html");
    for (auto const& value : result.values) twos += AsStringView(value.Ref()) == "2";
  }
  return twos;
}

void BM_Instructions(benchmark::State& state) {
  AdviceListReceiver::context = &Context();
  PairedRatio::Run(state, kInstructions, kInstructions, &PreprocessInstructions, &EvaluateInALoop);
  AdviceListReceiver::context = nullptr;
}
BENCHMARK(BM_Instructions)->Unit(benchmark::kMillisecond);

}  // namespace
