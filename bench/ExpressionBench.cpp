// Evaluation of bound trees over 100,000 values: a property, a cast over it, and a whose filter
// over it. After the first evaluation, values must flow without any heap allocation: nodes,
// values and iterator state live in the tree's arena. Every operator new of this binary is
// counted, and the count during the timed runs is reported as the "allocations" counter.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/ItExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/WhoseExpression.h"

#include "AllocationCounter.h"

namespace {

using Int = std::int64_t;
// The count is even, so exactly half of the values 0 to 99,999 are odd, which BM_WhoseValues
// relies on when it expects kValues / 2.
constexpr Int kValues = 100'000;

void DestroyNothing(void*) {}
void DependsOnNothing(Fingerprinter&) {}

// The state of one walk over the numbers: the value that NextNumber will hand out next. Its size
// is given at registration, and the functions below receive the storage as an untyped pointer.
struct Cursor {
  Int next;
};
// Placement new builds the cursor in storage the caller supplies, so it adds nothing to the count
// of heap allocations. The same holds for the results written below.
void ConstructCursor(void* iterator) { ::new (iterator) Cursor{0}; }

// Sets the cursor to 1 itself instead of relying on ConstructCursor, so a walk begun again over
// used state still starts at 0.
bool FirstNumber(void* result, void const*, void const*, void* iterator, void const*) {
  auto& cursor = *static_cast<Cursor*>(iterator);
  cursor.next = 1;
  ::new (result) Int(0);
  return true;
}
// Hands out 1 to 99,999, which with the 0 from FirstNumber makes kValues values. Once next is
// 100,000 it returns false and leaves result unconstructed.
bool NextNumber(void* result, void const*, void const*, void* iterator, void const*) {
  auto& cursor = *static_cast<Cursor*>(iterator);
  if (cursor.next >= kValues) return false;
  ::new (result) Int(cursor.next++);
  return true;
}
void CopyInteger(void* result, void const* operand, void const*) {
  ::new (result) Int(*static_cast<Int const*>(operand));
}
// Comparing the remainder with 0 rather than 1 also holds for negative odd values, where -3 % 2 is
// -1.
void IsOdd(void* result, void const* operand, void const*) {
  ::new (result) bool(*static_cast<Int const*>(operand) % 2 != 0);
}

// A language of its own: the world, booleans, integers, "numbers" (0 to 99,999), and the casts
// "copy" and "odd" of integers.
class BenchLanguage {
 public:
  BenchLanguage() : m_maintainer(&m_context) {
    Register_Type(&m_types[0], sizeof(TypeRegistrationBlock), "", 1, &DestroyNothing, nullptr, nullptr);
    Register_Type(&m_types[1], sizeof(TypeRegistrationBlock), "boolean", 1, &DestroyNothing, nullptr,
                  nullptr);
    Register_Type(&m_types[2], sizeof(TypeRegistrationBlock), "integer", sizeof(Int), &DestroyNothing,
                  nullptr, nullptr);
    Register_Iterated_Property(&m_numbers, sizeof m_numbers, "number", "numbers", "", "", "integer",
                               sizeof(Cursor), &ConstructCursor, nullptr, &FirstNumber, &NextNumber, nullptr,
                               &DependsOnNothing);
    Register_Cast(&m_casts[0], sizeof(CastRegistrationBlock), "copy", "integer", "integer", &CopyInteger,
                  nullptr, &DependsOnNothing);
    Register_Cast(&m_casts[1], sizeof(CastRegistrationBlock), "odd", "integer", "boolean", &IsOdd, nullptr,
                  &DependsOnNothing);
  }
  // Undoes the registrations in reverse, so the casts and the property go before the types they
  // name.
  ~BenchLanguage() {
    for (auto& block : m_casts) Unregister_Cast(&block);
    Unregister_Property(&m_numbers);
    for (auto& block : m_types) Unregister_Type(&block);
  }

 private:
  EngineContext m_context;
  EngineContextMaintainer m_maintainer;
  // Registration receives the addresses of these blocks and the destructor passes the same
  // addresses back, so they must stay in place for as long as they are registered.
  TypeRegistrationBlock m_types[3];
  PropertyRegistrationBlock m_numbers;
  CastRegistrationBlock m_casts[2];
};

// The length leaves out the terminating null: "copy" gives 4 bytes.
ConstData Text(char const* text) { return ConstData(text, std::char_traits<char>::length(text)); }

Expression& Numbers(ExpressionHolder& holder) {
  return holder.Make<PropertyExpression>(holder.Keep(Text("numbers")), nullptr,
                                         &holder.Make<WorldExpression>());
}

// Every value of the root; returns how many came.
Int Drain(Expression& root) {
  Int count = 0;
  // GetFirst starts the walk anew, so the same bound tree can be drained again and again.
  TentativeValue guard(root);
  Expression::Error code = guard.GetFirst();
  // An error ends the loop just as the end of the values does, so a failure shows only as a short
  // count.
  while (code == Expression::NoError && root.HasValue()) {
    benchmark::DoNotOptimize(root.Value());
    ++count;
    code = guard.GetNext();
  }
  return count;
}

template <typename Build>
void RunTree(benchmark::State& state, Build build, Int expected) {
  // Locals are destroyed in reverse order, so the language, declared first, outlives the holder
  // and the tree bound to its registrations.
  BenchLanguage language;
  ExpressionHolder holder;
  InspectorAllocatorProvider const allocator(holder.Arena());
  build(holder);
  holder.Bind();
  Expression& root = *holder.Root();
  // This untimed pass checks the tree and also absorbs the allocations of the first evaluation, so
  // it must come before the count is read below.
  if (Drain(root) != expected) state.SkipWithError("wrong number of values");
  // The counter is read, not reset. The difference after the loop belongs to the timed runs, while
  // this value takes in everything counted up to here.
  std::uint64_t const before = allocationCount.load();
  for (auto _ : state) benchmark::DoNotOptimize(Drain(root));
  std::uint64_t const allocations = allocationCount.load() - before;
  state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations));
  // Registration, validation and the first evaluation do allocate: evidence that the count works.
  state.counters["setupAllocations"] = benchmark::Counter(static_cast<double>(before));
  // Items are the values the root yields, so the whose tree reports 50,000 per pass although its
  // filter tests 100,000.
  state.SetItemsProcessed(state.iterations() * expected);
}

void BM_PropertyValues(benchmark::State& state) {
  RunTree(
      state, [](ExpressionHolder& holder) { Numbers(holder); }, kValues);
}
BENCHMARK(BM_PropertyValues)->Unit(benchmark::kMillisecond);

// The cast yields one value for each number, so the expected count stays kValues.
void BM_CastValues(benchmark::State& state) {
  RunTree(
      state,
      [](ExpressionHolder& holder) {
        Expression& numbers = Numbers(holder);
        holder.Make<CastExpression>(numbers, holder.Keep(Text("copy")));
      },
      kValues);
}
BENCHMARK(BM_CastValues)->Unit(benchmark::kMillisecond);

void BM_WhoseValues(benchmark::State& state) {
  RunTree(
      state,
      [](ExpressionHolder& holder) {
        // Operands are made before the nodes that use them, because each constructor takes
        // references to them.
        Expression& numbers = Numbers(holder);
        // The filter is built over "it", the value under test, and not over the numbers
        // themselves: for 6 the cast gives false and the value is dropped, for 7 it gives true and
        // 7 comes through.
        Expression& it = holder.Make<ItExpression>();
        Expression& odd = holder.Make<CastExpression>(it, holder.Keep(Text("odd")));
        holder.Make<WhoseExpression>(numbers, odd);
      },
      kValues / 2);
}
BENCHMARK(BM_WhoseValues)->Unit(benchmark::kMillisecond);

}  // namespace
