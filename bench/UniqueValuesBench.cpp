// "unique values" of a million integers through the engine against a std::map counting loop over
// the same getters, timed in alternating passes of one run (the counter "ratio" is the engine's
// time in units of the loop's). The integers repeat, so the map holds fewer keys than values
// arrive, as with the lists that content aggregates.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "IntegerListProperty.h"
#include "PairedRatio.h"

namespace {

constexpr std::int64_t kListLength = 1'000'000;
constexpr std::int64_t kDistinct = 65'536;

// A fixed scramble of the positions, so that the keys arrive in no order.
std::int64_t NumberAt(std::int64_t position) { return (position * 40'503) % kDistinct; }

bool FirstNumber(void* result, void const*, void const*, void* iterator, void const*) {
  *static_cast<std::int64_t*>(iterator) = 0;
  ::new (result) integer(NumberAt(0));
  return true;
}

bool NextNumber(void* result, void const*, void const*, void* iterator, void const*) {
  std::int64_t& position = *static_cast<std::int64_t*>(iterator);
  if (++position >= kListLength) return false;
  ::new (result) integer(NumberAt(position));
  return true;
}

using Phase = IntegerListProperty::Phase;
Phase volatile firstNumber = &FirstNumber;
Phase volatile nextNumber = &NextNumber;

// The same getters counted into a std::map, then each distinct value handed out once.
[[gnu::noinline]] std::int64_t CxxMapPass() {
  std::map<std::int64_t, std::int64_t> counts;
  alignas(integer) unsigned char value[sizeof(integer)];
  std::int64_t iterator = 0;
  for (bool more = firstNumber(value, nullptr, nullptr, &iterator, nullptr); more;
       more = nextNumber(value, nullptr, nullptr, &iterator, nullptr)) {
    ++counts[std::launder(reinterpret_cast<integer const*>(value))->Value()];
  }
  std::int64_t values = 0;
  for (auto const& entry : counts) {
    benchmark::DoNotOptimize(entry);
    ++values;
  }
  return values;
}

[[gnu::noinline]] std::int64_t EnginePass(InspectorExpression& expression) {
  std::int64_t values = 0;
  for (void const* value = First_Value_Of_Inspector_Expression(expression); value;
       value = Next_Value_Of_Inspector_Expression(expression)) {
    benchmark::DoNotOptimize(value);
    ++values;
  }
  return values;
}

void BM_UniqueValuesOfAMillionIntegers(benchmark::State& state) {
  IntegerListProperty const list("bench number", "bench numbers", &FirstNumber, &NextNumber);
  std::string_view const text = "unique values of bench numbers";
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
  Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(begin, begin + text.size()));
  End_Text_Of_Inspector_Expression(*expression);
  PairedRatio::Run(
      state, kListLength, kDistinct, [&] { return EnginePass(*expression); }, &CxxMapPass);
  Delete_Inspector_Expression(expression);
  state.SetLabel(std::string(text));
}
BENCHMARK(BM_UniqueValuesOfAMillionIntegers)->Unit(benchmark::kMillisecond);

}  // namespace
