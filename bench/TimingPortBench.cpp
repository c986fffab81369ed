// The timing port on the engine's innermost path. First, TooSoon while no work slice has run
// out (a stop-request query, a CPU-time reading, a stopwatch reading, a comparison) against a
// bare getrusage, in alternating passes of one run; it must allocate nothing. Second,
// "number of numbers whose (even of it)" over 100,000 integers evaluated in a context that is
// the agent's timing port against the same evaluation under the engine's do-not-interrupt
// policy (aim: within 1.2x).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <deque>

#include "AllocationCounter.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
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

// A control manager that never sleeps and never stops anything.
class IdleController : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(unsigned) override {}
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override {}
};

class AgentLikeContext : public InspectorContext, public TimingInspectorInterrupterPort {
 public:
  explicit AgentLikeContext(IdleController& controller) : TimingInspectorInterrupterPort(controller) {}
};

constexpr std::int64_t kCalls = 10000;

[[gnu::noinline]] std::int64_t TooSoonPass(TimingInspectorInterrupterPort const& port) {
  std::int64_t soon = 0;
  for (std::int64_t i = 0; i < kCalls; ++i) soon += port.TooSoon() ? 1 : 0;
  return soon;
}

[[gnu::noinline]] std::int64_t GetrusagePass() {
  std::int64_t readable = 0;
  for (std::int64_t i = 0; i < kCalls; ++i) {
    struct rusage usage {};
    readable += ::getrusage(RUSAGE_SELF, &usage) == 0 ? 1 : 0;
    benchmark::DoNotOptimize(usage);
  }
  return readable;
}

void BM_TooSoonAgainstGetrusage(benchmark::State& state) {
  IdleController controller;
  AgentLikeContext port(controller);
  // A slice of an hour and an interval of a day: no call runs out of either.
  port.SetInterruptSleepTimes(480, 3'600'000, 86'400'000, 100, true);
  port.StartTooSoonTimer();
  std::uint64_t allocations = 0;
  PairedRatio::Run(
      state, kCalls, kCalls,
      [&] {
        std::uint64_t const before = allocationCount.load();
        std::int64_t const soon = TooSoonPass(port);
        allocations += allocationCount.load() - before;
        return soon;
      },
      &GetrusagePass);
  state.counters["allocations"] = double(allocations);
  if (allocations != 0) state.SkipWithError("TooSoon allocated");
}

constexpr std::int64_t kValues = 100000;

void DestroyNothing(void*) {}

bool FirstNumber(void* result, void const*, void const*, void* iterator, void const*) {
  *static_cast<std::int64_t*>(iterator) = 0;
  *static_cast<std::int64_t*>(result) = 0;
  return true;
}

bool NextNumber(void* result, void const*, void const*, void* iterator, void const*) {
  std::int64_t& position = *static_cast<std::int64_t*>(iterator);
  if (++position >= kValues) return false;
  *static_cast<std::int64_t*>(result) = position;
  return true;
}

bool Even(void* result, void const*, void const* object, void*, void const*) {
  *static_cast<unsigned char*>(result) = *static_cast<std::int64_t const*>(object) % 2 == 0 ? 1 : 0;
  return true;
}

struct Inspectors {
  Inspectors() : maintainer(&context) {
    Register_Type(&types[0], sizeof(TypeRegistrationBlock), "", 1, &DestroyNothing, nullptr, nullptr);
    Register_Type(&types[1], sizeof(TypeRegistrationBlock), "boolean", 1, nullptr, nullptr, nullptr);
    Register_Type(&types[2], sizeof(TypeRegistrationBlock), "integer", 8, nullptr, nullptr, nullptr);
    Register_Iterated_Property(&properties[0], sizeof(PropertyRegistrationBlock), "number", "numbers", "", "",
                               "integer", sizeof(std::int64_t), nullptr, nullptr, &FirstNumber, &NextNumber,
                               nullptr, nullptr);
    Register_Property(&properties[1], sizeof(PropertyRegistrationBlock), "even", "evens", "", "integer",
                      "boolean", &Even, nullptr, nullptr);
  }
  ~Inspectors() {
    for (auto& block : properties) Unregister_Property(&block);
    for (auto& block : types) Unregister_Type(&block);
  }

  EngineContext context;
  EngineContextMaintainer maintainer;
  std::deque<TypeRegistrationBlock> types{3};
  std::deque<PropertyRegistrationBlock> properties{2};
};

[[gnu::noinline]] std::int64_t EnginePass(Expression& count, InspectorContext const* context) {
  InspectorContextMaintainer const installed(context);
  Expression::ThrowError(count.GetFirst());
  std::int64_t const counted = *static_cast<std::int64_t const*>(count.Value());
  Expression::ThrowError(count.Stop());
  return counted;
}

void BM_WhoseWithTheTimingPort(benchmark::State& state) {
  Inspectors const inspectors;
  ExpressionHolder holder;
  Expression& world = holder.Make<WorldExpression>();
  Expression& numbers =
      holder.Make<PropertyExpression>(holder.Keep(ConstData(std::string_view("numbers"))), nullptr, &world);
  Expression& it = holder.Make<ItExpression>();
  Expression& even =
      holder.Make<PropertyExpression>(holder.Keep(ConstData(std::string_view("even"))), nullptr, &it);
  Expression& whose = holder.Make<WhoseExpression>(numbers, even);
  Expression& count = holder.Make<NumberOfExpression>(whose);
  InspectorAllocatorProvider const allocator(holder.Arena());
  holder.Bind();

  IdleController controller;
  AgentLikeContext paced(controller);
  paced.StartTooSoonTimer();
  InspectorContext const plain;
  PairedRatio::Run(
      state, kValues, kValues / 2, [&] { return EnginePass(count, &paced); },
      [&] { return EnginePass(count, &plain); });
}

}  // namespace

BENCHMARK(BM_TooSoonAgainstGetrusage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhoseWithTheTimingPort)->Unit(benchmark::kMillisecond);
