// The relevant-action list: 50,000 actions entered in random order and a walk over them, against
// a std::map keyed by (id, index) filled and walked the same way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "bench/PairedRatio.h"

namespace {

constexpr std::uint32_t kActions = 50'000;

struct Entered {
  std::vector<std::unique_ptr<MessageLocation>> locations;
  std::vector<std::uint32_t> order;
};

// The inputs are built once, on the first call, and both passes then read the same locations in
// the same order, so neither side pays for making them again.
Entered const& Inputs() {
  static Entered const entered = [] {
    Entered made;
    // The last argument repeats after 40,000 values and is never zero: i = 0 and i = 40,000 both
    // give 1, i = 1 gives 8. So 10,000 of the 50,000 actions share that value with an earlier one.
    for (std::uint32_t i = 0; i < kActions; ++i)
      made.locations.push_back(std::make_unique<MessageLocation>(nullptr, i, 0, 1, 0, InspectionFingerprint::Empty(),
                                                                 std::uint64_t{i % 40'000} * 7 + 1));
    made.order.resize(kActions);
    for (std::uint32_t i = 0; i < kActions; ++i) made.order[i] = i;
    // The fixed seed gives the same shuffle on every run of one build.
    std::shuffle(made.order.begin(), made.order.end(), std::mt19937(42));
    return made;
  }();
  return entered;
}

__attribute__((noinline)) std::int64_t FillAndWalkList() {
  Entered const& in = Inputs();
  ActionManager manager;
  for (std::uint32_t index : in.order) manager.AddRelevantAction(*in.locations[index], index, false);
  std::int64_t walked = 0;
  // Reading a field of each item makes the walk visit the data; the sum is the pass's result.
  for (RelevantActionItem const& item : manager.RelevantActions()) walked += item.actionId != 0;
  return walked;
}

__attribute__((noinline)) std::int64_t FillAndWalkMap() {
  Entered const& in = Inputs();
  std::map<std::pair<std::uint64_t, std::uint32_t>, RelevantActionItem> map;
  for (std::uint32_t index : in.order) {
    std::uint64_t const id = in.locations[index]->Id();
    // The index in the key keeps actions with equal ids apart, so the map ends with 50,000
    // entries, ordered by id and then by index.
    map.try_emplace(std::make_pair(id, index), index, id);
  }
  std::int64_t walked = 0;
  for (auto const& [key, item] : map) walked += item.actionId != 0;
  return walked;
}

void FillAndWalk(benchmark::State& state) {
  PairedRatio::Run(state, kActions, kActions, FillAndWalkList, FillAndWalkMap);
}
BENCHMARK(FillAndWalk)->Unit(benchmark::kMillisecond);

}  // namespace
