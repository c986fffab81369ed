// The cost of one relevance expression through the flat interface: text to values for each
// acceptance row; an already bound expression over a list property of 10,000 integers against
// a C++ loop over the same getters, timed in alternating passes of one run (the counter "ratio"
// is the engine's cost per value in units of the loop's); streaming with a fingerprint against
// streaming without; and the fingerprint test that lets background evaluation skip a
// re-evaluation when only global dependencies matter.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "IntegerListProperty.h"
#include "PairedRatio.h"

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

// The same getters through pointers, as the engine calls them, with nothing around them: the
// reference of every row below.
using Phase = IntegerListProperty::Phase;
Phase volatile firstListNumber = &FirstListNumber;
Phase volatile nextListNumber = &NextListNumber;

[[gnu::noinline]] std::int64_t CxxCountPass() {
  alignas(integer) unsigned char value[sizeof(integer)];
  std::int64_t iterator = 0;
  std::int64_t count = 0;
  for (bool more = firstListNumber(value, nullptr, nullptr, &iterator, nullptr); more;
       more = nextListNumber(value, nullptr, nullptr, &iterator, nullptr)) {
    benchmark::DoNotOptimize(value);
    ++count;
  }
  return count;
}

[[gnu::noinline]] std::int64_t CxxFilterPass() {
  alignas(integer) unsigned char value[sizeof(integer)];
  std::int64_t iterator = 0;
  std::int64_t count = 0;
  for (bool more = firstListNumber(value, nullptr, nullptr, &iterator, nullptr); more;
       more = nextListNumber(value, nullptr, nullptr, &iterator, nullptr)) {
    benchmark::DoNotOptimize(value);
    if (std::launder(reinterpret_cast<integer const*>(value))->Value() > 5000) ++count;
  }
  return count;
}

// One evaluation of the whole stream: the number of values, or the one integer value of a
// singular expression.
[[gnu::noinline]] std::int64_t EnginePass(InspectorExpression& expression) {
  std::int64_t values = 0;
  void const* last = nullptr;
  for (void const* value = First_Value_Of_Inspector_Expression(expression); value;
       value = Next_Value_Of_Inspector_Expression(expression)) {
    benchmark::DoNotOptimize(value);
    last = value;
    ++values;
  }
  if (values == 1 && last) return static_cast<integer const*>(last)->Value();
  return values;
}

[[gnu::noinline]] std::int64_t EngineFingerprintPass(InspectorExpression& expression) {
  InspectionFingerprint fingerprint;
  std::int64_t values = 0;
  for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint);
       value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint)) {
    benchmark::DoNotOptimize(value);
    ++values;
  }
  benchmark::DoNotOptimize(fingerprint);
  return values;
}

class BoundExpression {
 public:
  explicit BoundExpression(std::string_view text, InspectorContext const* context = nullptr)
      : m_expression(Create_New_Inspector_Expression(context)) {
    Add_Text_To_Inspector_Expression(*m_expression, Text(text));
    End_Text_Of_Inspector_Expression(*m_expression);
  }
  ~BoundExpression() { Delete_Inspector_Expression(m_expression); }
  BoundExpression(BoundExpression const&) = delete;
  BoundExpression& operator=(BoundExpression const&) = delete;

  InspectorExpression& Get() const { return *m_expression; }

 private:
  InspectorExpression* m_expression;
};

// Parsed and bound once; each pass is one evaluation of the whole stream, against the C++ loop.
void BoundOverList(benchmark::State& state, std::string_view text, std::int64_t expected,
                   std::int64_t (*reference)()) {
  IntegerListProperty const list("bench list number", "bench list numbers", &FirstListNumber,
                                 &NextListNumber);
  BoundExpression const expression(text);
  PairedRatio::Run(
      state, kListLength, expected, [&] { return EnginePass(expression.Get()); }, reference);
  state.SetLabel(std::string(text));
}

void BM_BoundCountOverList(benchmark::State& state) {
  BoundOverList(state, "number of bench list numbers", kListLength, &CxxCountPass);
}
BENCHMARK(BM_BoundCountOverList);

void BM_BoundStreamOverList(benchmark::State& state) {
  BoundOverList(state, "bench list numbers", kListLength, &CxxCountPass);
}
BENCHMARK(BM_BoundStreamOverList);

// The same stream for an expression with a host context that the caller does not install, so
// that the expression installs it around every value, without and with a fingerprint.
InspectorContext hostContext;
void BM_HostStreamOverList(benchmark::State& state) {
  IntegerListProperty const list("bench list number", "bench list numbers", &FirstListNumber,
                                 &NextListNumber);
  BoundExpression const expression("bench list numbers", &hostContext);
  PairedRatio::Run(
      state, kListLength, kListLength, [&] { return EnginePass(expression.Get()); }, &CxxCountPass);
}
BENCHMARK(BM_HostStreamOverList);

void BM_HostFingerprintedStreamOverList(benchmark::State& state) {
  IntegerListProperty const list("bench list number", "bench list numbers", &FirstListNumber,
                                 &NextListNumber);
  BoundExpression const expression("bench list numbers", &hostContext);
  PairedRatio::Run(
      state, kListLength, kListLength, [&] { return EngineFingerprintPass(expression.Get()); },
      [&] { return EnginePass(expression.Get()); });
}
BENCHMARK(BM_HostFingerprintedStreamOverList);

void BM_BoundFilterOverList(benchmark::State& state) {
  BoundOverList(state, "number of bench list numbers whose (it > 5000)", kListLength / 2 - 1, &CxxFilterPass);
}
BENCHMARK(BM_BoundFilterOverList);

// Streaming with a fingerprint against streaming without, on the same bound expression.
void BM_FingerprintedStreamOverList(benchmark::State& state) {
  IntegerListProperty const list("bench list number", "bench list numbers", &FirstListNumber,
                                 &NextListNumber);
  BoundExpression const expression("bench list numbers");
  PairedRatio::Run(
      state, kListLength, kListLength, [&] { return EngineFingerprintPass(expression.Get()); },
      [&] { return EnginePass(expression.Get()); });
}
BENCHMARK(BM_FingerprintedStreamOverList);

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
