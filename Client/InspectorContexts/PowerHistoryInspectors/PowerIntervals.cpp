/*
 * Cuts recorded power events into consecutive intervals that end at the given instant. Both public
 * functions pass their events through CutEvents, which differs between them only in the two state
 * maps, and then copy the neutral cuts into their own interval type. The events must be ordered
 * oldest first, because each one closes the interval its predecessor opened.
 */
#include "Client/InspectorContexts/PowerHistoryInspectors/PowerIntervals.h"

#include "Inspectors/Mac/PowerStates/PowerStateMaps.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

Fingerprinter& operator<<(Fingerprinter& fingerprinter, power_state const& state) {
  std::uint32_t const number = state.Number();
  // Feeds the bytes of exactly one 32-bit number; the local variable exists because Number()
  // returns a value without an address.
  Fingerprint_Byte_Range(fingerprinter, &number, &number + 1);
  return fingerprinter;
}

namespace {

// One event as both lists see it; a system event has no count.
struct Step {
  PowerEventType type = PowerEventTypes::kNone;
  Instant instant;
  std::uint32_t count = monitor_power_interval::kNoCount;
};

// An interval before it takes its final type; the system list drops the count.
struct Cut {
  time_range range;
  power_state state;
  std::uint32_t count = monitor_power_interval::kNoCount;
};

Step StepOf(PowerEvent const& event) {
  return Step{event.type, event.instant, monitor_power_interval::kNoCount};
}
Step StepOf(MonitorPowerEvent const& event) {
  // A null count becomes the sentinel, so the pointer-like access happens only when a value is
  // there.
  return Step{event.type, event.instant,
              event.count.IsNull() ? monitor_power_interval::kNoCount : *event.count};
}

time_range RangeOf(Instant from, Instant to) { return time_range(AsMoment(from), AsMoment(to)); }

// The type carried from interval to interval starts as the type of the last event before the
// window (none when the window holds every event) and changes only where the maps say so.
template <class Event, class IntervalMap, class StateMap>
std::vector<Cut> CutEvents(std::deque<Event> const& events, TimeInterval window, Instant now,
                           IntervalMap intervalState, StateMap stateAfter) {
  std::vector<Cut> cuts;
  if (events.empty()) return cuts;
  Instant const start = now - window;
  Step running{PowerEventTypes::kNone, start, monitor_power_interval::kNoCount};
  auto next = events.begin();
  if (next->instant < start) {
    running = StepOf(*next);
    while (next != events.end() && next->instant < start) ++next;
  }
  if (running.instant < start) running.instant = start;
  for (; next != events.end(); ++next) {
    Step const step = StepOf(*next);
    // A start event closes no interval: it only moves the opening instant forward, so the time
    // before it stays out of the list.
    if (step.type == PowerEventTypes::kStart) {
      running.type = PowerEventTypes::kStart;
    } else {
      std::uint32_t const state = intervalState(step.type, running.type);
      // The count belongs to the event that opened the interval, not the one closing it. Events at
      // 10 and 30 with counts 1 and 2 give 10 to 30 with count 1, then 30 to now with count 2.
      cuts.push_back(Cut{RangeOf(running.instant, step.instant), power_state(state), running.count});
    }
    running.instant = step.instant;
    running.count = step.count;
  }
  Step const last = StepOf(events.back());
  // No event closes this interval, so its state comes from the carried type alone.
  cuts.push_back(Cut{RangeOf(last.instant, now), power_state(stateAfter(running.type)), last.count});
  return cuts;
}

}  // namespace

std::vector<system_power_interval> MakeSystemPowerIntervals(std::deque<PowerEvent> const& events,
                                                            TimeInterval window, Instant now) {
  std::vector<system_power_interval> intervals;
  for (Cut const& cut :
       CutEvents(events, window, now, GetSystemPowerIntervalState, SystemPowerStateFromPowerType))
    intervals.emplace_back(cut.range, cut.state);
  return intervals;
}

std::vector<monitor_power_interval> MakeMonitorPowerIntervals(std::deque<MonitorPowerEvent> const& events,
                                                              TimeInterval window, Instant now) {
  std::vector<monitor_power_interval> intervals;
  for (Cut const& cut :
       CutEvents(events, window, now, GetMonitorPowerIntervalState, MonitorPowerStateFromPowerType))
    intervals.emplace_back(cut.range, cut.state, cut.count);
  return intervals;
}
