// The cost of one relevance expression through the flat interface: text to values for each
// acceptance row; an already bound expression over a list property of 10,000 integers against
// a C++ loop over the same getters (the ratio is the engine's cost per value); and the
// fingerprint test that lets background evaluation skip a re-evaluation when only global
// dependencies matter.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string_view>

#include "Inspectors/Portable/InspectorExpression.h"
#include "Inspectors/Portable/InspectorRegistration.h"
#include "Inspectors/Portable/IntegerInspectors.h"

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

// --- A bound expression over a list property ----------------------------------------------------

constexpr std::int64_t kListLength = 10000;

bool FirstListNumber(void* result, void const*, void const*, void* iterator, void const*) {
  *static_cast<std::int64_t*>(iterator) = 0;
  ::new (result) integer(std::int64_t{0});
  return true;
}

bool NextListNumber(void* result, void const*, void const*, void* iterator, void const*) {
  std::int64_t& position = *static_cast<std::int64_t*>(iterator);
  if (++position >= kListLength) return false;
  ::new (result) integer(position);
  return true;
}

// Registered on the built-in types of the process-wide engine context, as a host's inspector
// would be.
class ListProperty {
 public:
  ListProperty() {
    Register_Iterated_Property(&m_block, sizeof m_block, "bench list number", "bench list numbers", "", "", "integer",
                               sizeof(std::int64_t), nullptr, nullptr, &FirstListNumber, &NextListNumber, nullptr,
                               nullptr);
  }
  ~ListProperty() { Unregister_Property(&m_block); }
  ListProperty(ListProperty const&) = delete;
  ListProperty& operator=(ListProperty const&) = delete;

 private:
  PropertyRegistrationBlock m_block;
};

// Parsed and bound once; each iteration is one evaluation of the whole stream.
void EvaluateBoundOverList(benchmark::State& state, std::string_view text) {
  ListProperty const list;
  InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
  Add_Text_To_Inspector_Expression(*expression, Text(text));
  End_Text_Of_Inspector_Expression(*expression);
  std::int64_t values = 0;
  for (auto _ : state) {
    for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
         value = Next_Value_Of_Inspector_Expression(*expression)) {
      benchmark::DoNotOptimize(value);
      ++values;
    }
  }
  state.SetLabel(std::string(text));
  state.counters["values"] = static_cast<double>(values) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kListLength);
  Delete_Inspector_Expression(expression);
}

void BM_BoundCountOverList(benchmark::State& state) { EvaluateBoundOverList(state, "number of bench list numbers"); }
BENCHMARK(BM_BoundCountOverList);

void BM_BoundStreamOverList(benchmark::State& state) { EvaluateBoundOverList(state, "bench list numbers"); }
BENCHMARK(BM_BoundStreamOverList);

void BM_BoundFilterOverList(benchmark::State& state) {
  EvaluateBoundOverList(state, "number of bench list numbers whose (it > 5000)");
}
BENCHMARK(BM_BoundFilterOverList);

// The same getters through pointers, as the engine calls them, with nothing around them.
void BM_CxxLoopOverList(benchmark::State& state) {
  using Phase = bool (*)(void*, void const*, void const*, void*, void const*);
  Phase volatile first = &FirstListNumber;
  Phase volatile next = &NextListNumber;
  for (auto _ : state) {
    alignas(integer) unsigned char value[sizeof(integer)];
    std::int64_t iterator = 0;
    std::int64_t count = 0;
    for (bool more = first(value, nullptr, nullptr, &iterator, nullptr); more;
         more = next(value, nullptr, nullptr, &iterator, nullptr)) {
      benchmark::DoNotOptimize(value);
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kListLength);
}
BENCHMARK(BM_CxxLoopOverList);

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
