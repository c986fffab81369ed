// The cost of one relevance expression through the flat interface: text to values for each
// acceptance row, and the fingerprint test that lets background evaluation skip a re-evaluation
// when only global dependencies matter.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <exception>
#include <string_view>

#include "Inspectors/Portable/InspectorExpression.h"

namespace {

constexpr std::string_view kRows[] = {
    "1 /* note */ + 2",
    "-7 / 2",
    "greatest integer + 1",
    "\"TRUE\" as boolean",
    "9223372036854775808",
    "number of (1; 2; 3) whose (it > 1)",
    "number of nothing",
    "error \"boom\"",
    "hexadecimal integer \"ff\"",
    "greatest uinteger + 1",
    "binary_string \"414243\" as string",
};

UStringRef<UTF8> Text(std::string_view text) {
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

void BM_ParseBindEvaluate(benchmark::State& state) {
  std::string_view const text = kRows[state.range(0)];
  InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
  for (auto _ : state) {
    Reset_Inspector_Expression(*expression);
    Add_Text_To_Inspector_Expression(*expression, Text(text));
    End_Text_Of_Inspector_Expression(*expression);
    try {
      for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
           value = Next_Value_Of_Inspector_Expression(*expression)) {
        benchmark::DoNotOptimize(value);
      }
    } catch (std::exception const&) {
      // Rows that fail on purpose are measured up to their failure.
    }
  }
  state.SetLabel(std::string(text));
  Delete_Inspector_Expression(expression);
}
BENCHMARK(BM_ParseBindEvaluate)->DenseRange(0, static_cast<int>(std::size(kRows)) - 1);

// An expression whose fingerprint holds no byte data: the test consults only the check word.
void BM_GlobalOnlySeemsUnchanged(benchmark::State& state) {
  InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
  Add_Text_To_Inspector_Expression(*expression, Text("true and true"));
  End_Text_Of_Inspector_Expression(*expression);
  InspectionFingerprint fingerprint;
  First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
  while (Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
  }
  Delete_Inspector_Expression(expression);
}
BENCHMARK(BM_GlobalOnlySeemsUnchanged);

void BM_FingerprintSeemsUnchanged(benchmark::State& state) {
  InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
  Add_Text_To_Inspector_Expression(*expression, Text("true and true"));
  End_Text_Of_Inspector_Expression(*expression);
  InspectionFingerprint fingerprint;
  First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
  Delete_Inspector_Expression(expression);
  for (auto _ : state) benchmark::DoNotOptimize(Fingerprint_Seems_Unchanged(&fingerprint, nullptr));
}
BENCHMARK(BM_FingerprintSeemsUnchanged);

}  // namespace
