// "numbers whose (even of it)" over an iterated property of 100,000 integers, counted, against a
// plain C++ loop that calls the same getters, in alternating passes of one run. The ratio is the
// cost of laziness: the guards, the property steps, the arena release after every test and the
// interruption checks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/ItExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/WhoseExpression.h"
#include "PairedRatio.h"

namespace {

// Keep this even. The numbers run from 0 to kValues - 1, and the benchmark expects kValues / 2 of
// them, here 50,000, to pass; with 5 values, 0, 2 and 4 would pass while 5 / 2 gives 2.
constexpr std::int64_t kValues = 100000;

void DestroyNothing(void*) {}

// The position lives in the caller's iterator storage and nowhere else, so each walk starts afresh
// here, and this must run before NextNumber. There is always a first number, 0.
bool FirstNumber(void* result, void const*, void const*, void* iterator, void const*) {
  *static_cast<std::int64_t*>(iterator) = 0;
  *static_cast<std::int64_t*>(result) = 0;
  return true;
}

bool NextNumber(void* result, void const*, void const*, void* iterator, void const*) {
  std::int64_t& position = *static_cast<std::int64_t*>(iterator);
  // The step comes before the test: from 99,998 it yields 99,999, and the call after that reaches
  // 100,000 and ends the walk with the result left as it was.
  if (++position >= kValues) return false;
  *static_cast<std::int64_t*>(result) = position;
  return true;
}

// The return value says that a result was written, not that the number is even; the answer is the
// one byte in result, the size registered for "boolean".
bool Even(void* result, void const*, void const* object, void*, void const*) {
  *static_cast<unsigned char*>(result) = *static_cast<std::int64_t const*>(object) % 2 == 0 ? 1 : 0;
  return true;
}

using Phase = bool (*)(void*, void const*, void const*, void*, void const*);

// Members are built in the order they are declared: the context comes before the maintainer that
// takes its address, and the blocks exist before the constructor's body registers them.
struct Inspectors {
  Inspectors() : maintainer(&context) {
    Register_Type(&types[0], sizeof(TypeRegistrationBlock), "", 1, &DestroyNothing, nullptr, nullptr);
    Register_Type(&types[1], sizeof(TypeRegistrationBlock), "boolean", 1, nullptr, nullptr, nullptr);
    Register_Type(&types[2], sizeof(TypeRegistrationBlock), "integer", 8, nullptr, nullptr, nullptr);
    // The properties name "integer" and "boolean", so they are registered after the types. The
    // size given here matches the one 64-bit integer that both getters keep in their iterator.
    Register_Iterated_Property(&properties[0], sizeof(PropertyRegistrationBlock), "number", "numbers", "", "",
                               "integer", sizeof(std::int64_t), nullptr, nullptr, &FirstNumber, &NextNumber,
                               nullptr, nullptr);
    Register_Property(&properties[1], sizeof(PropertyRegistrationBlock), "even", "evens", "", "integer",
                      "boolean", &Even, nullptr, nullptr);
  }
  ~Inspectors() {
    // Undone in the reverse order, properties before the types they refer to, while the blocks are
    // still alive.
    for (auto& block : properties) Unregister_Property(&block);
    for (auto& block : types) Unregister_Type(&block);
  }

  EngineContext context;
  EngineContextMaintainer maintainer;
  // Registering and unregistering use the blocks' addresses, so the deques get their full size at
  // once and never grow.
  std::deque<TypeRegistrationBlock> types{3};
  std::deque<PropertyRegistrationBlock> properties{2};
};

// The getters are called through pointers, as the engine calls them.
Phase volatile const first = &FirstNumber;
// Being volatile, the pointer is loaded again for each call, which keeps the compiler from
// inlining the getter into the loop.
Phase volatile const next = &NextNumber;
Phase volatile const test = &Even;

[[gnu::noinline]] std::int64_t PlainLoopPass() {
  std::int64_t iterator = 0;
  std::int64_t number = 0;
  unsigned char passes = 0;
  std::int64_t count = 0;
  for (bool more = first(&number, nullptr, nullptr, &iterator, nullptr); more;
       more = next(&number, nullptr, nullptr, &iterator, nullptr)) {
    // Both parts are needed: the call reports that it gave an answer, and passes holds the answer.
    if (test(&passes, nullptr, &number, nullptr, nullptr) && passes) ++count;
  }
  benchmark::DoNotOptimize(count);
  return count;
}

[[gnu::noinline]] std::int64_t EnginePass(Expression& count) {
  Expression::ThrowError(count.GetFirst());
  // The number is copied out before Stop, so nothing is read from the expression after it has been
  // stopped.
  std::int64_t const counted = *static_cast<std::int64_t const*>(count.Value());
  Expression::ThrowError(count.Stop());
  return counted;
}

// The engine and the loop in alternating passes; the counter "ratio" is the engine's time over
// the loop's.
void BM_WhoseFilter(benchmark::State& state) {
  // Declared first and so destroyed last: the registrations outlast the expressions built on them.
  Inspectors const inspectors;
  ExpressionHolder holder;
  Expression& world = holder.Make<WorldExpression>();
  Expression& numbers =
      holder.Make<PropertyExpression>(holder.Keep(ConstData(std::string_view("numbers"))), nullptr, &world);
  Expression& it = holder.Make<ItExpression>();
  Expression& even =
      holder.Make<PropertyExpression>(holder.Keep(ConstData(std::string_view("even"))), nullptr, &it);
  // The tree reads as the number of (numbers whose (even of it)); the filter's "even" has the it
  // expression as its object, where "numbers" has the world.
  Expression& whose = holder.Make<WhoseExpression>(numbers, even);
  Expression& count = holder.Make<NumberOfExpression>(whose);
  InspectorAllocatorProvider const allocator(holder.Arena());
  holder.Bind();
  // Both sides must come to the same count, 50,000, so a pass that skipped work would not agree
  // with the expected value.
  PairedRatio::Run(
      state, kValues, kValues / 2, [&] { return EnginePass(count); }, &PlainLoopPass);
}

}  // namespace

BENCHMARK(BM_WhoseFilter)->Unit(benchmark::kMillisecond);
