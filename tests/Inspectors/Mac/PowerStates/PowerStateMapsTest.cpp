// The power states of intervals: what each closing event type gives after each carried type,
// and what it leaves carried.

#include <gtest/gtest.h>

#include <cstdint>

#include "Inspectors/Mac/PowerStates/PowerStateMaps.h"

namespace power_state_maps_test {

// Pairs one event type with the state a plain lookup gives for it. The first test checks that
// lookup by itself, separately for system and monitor. The other two pass a closing type and a
// carried type to the interval functions, which return a state and rewrite the carried type for
// the next interval.
struct Row {
  std::int32_t type;
  std::uint32_t state;
};

TEST(PowerStateMaps, StateAfterEachType) {
  // Types 0, 6, 7 and 202 come back as 100, the result for a type that has no state of its own.
  Row const system[] = {{1, 3},   {104, 3}, {2, 1},   {201, 1}, {3, 2},   {4, 7},   {5, 4},
                        {101, 5}, {103, 5}, {102, 6}, {0, 100}, {6, 100}, {7, 100}, {202, 100}};
  for (Row const& row : system) EXPECT_EQ(SystemPowerStateFromPowerType(row.type), row.state) << row.type;
  // The monitor lookup is separate: type 5 is state 4 for the system but 100 here.
  Row const monitor[] = {{1, 1}, {2, 1}, {3, 2}, {4, 1}, {0, 100}, {5, 100}, {101, 100}};
  for (Row const& row : monitor) EXPECT_EQ(MonitorPowerStateFromPowerType(row.type), row.state) << row.type;
}

// The carried type is both input and output, so a row holds its value before the call and after
// it.
struct IntervalRow {
  std::int32_t closing;
  std::int32_t carried;
  std::uint32_t state;
  std::int32_t carriedAfter;
};

TEST(PowerStateMaps, SystemIntervalStateAndCarriedType) {
  // Closing 2 after carried 5 gives state 2 and leaves 104. Closings 1, 6, 105 and 0 give 100 and
  // leave the carried type alone, but 104 after carried 0 gives 100 and still replaces the carried
  // type.
  IntervalRow const rows[] = {
      {2, 5, 2, 104},     {3, 5, 4, 5},       {5, 102, 6, 102}, {4, 1, 7, 104},     {7, 3, 4, 3},
      {101, 1, 5, 101},   {101, 2, 6, 101},   {102, 1, 6, 102}, {102, 104, 5, 102}, {103, 2, 3, 101},
      {104, 101, 5, 104}, {104, 0, 100, 104}, {201, 2, 3, 2},   {201, 101, 5, 101}, {202, 2, 1, 101},
      {202, 3, 1, 3},     {1, 2, 100, 2},     {6, 2, 100, 2},   {105, 2, 100, 2},   {0, 101, 100, 101},
  };
  for (IntervalRow const& row : rows) {
    // The call changes its second argument, so a copy goes in and the row keeps the starting value
    // for the failure message.
    std::int32_t carried = row.carried;
    EXPECT_EQ(GetSystemPowerIntervalState(row.closing, carried), row.state)
        << row.closing << " after " << row.carried;
    EXPECT_EQ(carried, row.carriedAfter) << row.closing << " after " << row.carried;
  }
}

TEST(PowerStateMaps, MonitorIntervalStateAndCarriedType) {
  IntervalRow const rows[] = {
      {1, 3, 2, 2}, {2, 3, 2, 2},   {2, 2, 1, 2},   {3, 2, 1, 3},   {3, 3, 2, 3},
      {4, 3, 7, 2}, {5, 3, 100, 3}, {0, 2, 100, 2}, {2, 0, 100, 2},
  };
  for (IntervalRow const& row : rows) {
    std::int32_t carried = row.carried;
    EXPECT_EQ(GetMonitorPowerIntervalState(row.closing, carried), row.state)
        << row.closing << " after " << row.carried;
    EXPECT_EQ(carried, row.carriedAfter) << row.closing << " after " << row.carried;
  }
}

}  // namespace power_state_maps_test
