// The phrases of "power history": content asks how the machine and its displays spent the
// tracking window. The history comes from the agent's PowerHistoryContext; a host without one
// (the query tool) answers "No inspector context." for the history, while the world's state
// constants answer everywhere.

#include <array>
#include <cstdint>
#include <string_view>

#include "Client/InspectorContexts/PowerHistoryInspectors/PowerIntervals.h"
#include "Client/Logging/PowerHistory/PowerHistoryContext.h"
#include "Inspectors/Mac/PowerStates/PowerStateMaps.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

// Defined beside the registrations, so that a program using the types keeps them.
char const* power_state::TypeName() { return "power state"; }
char const* system_power_interval::TypeName() { return "system power interval"; }
char const* monitor_power_interval::TypeName() { return "monitor power interval"; }
char const* power_history::TypeName() { return "power history"; }

namespace {

// Takes the recorded events and cuts them into both interval lists at once. The result is a value
// that holds its own intervals, so the properties below work on it without going back to the
// context.
power_history PowerHistoryOfWorld() {
  PowerHistoryContext const& context = CurrentInspectorContext<PowerHistoryContext>();
  // Both event lists are kept as local copies for the length of the cutting.
  std::deque<PowerEvent> const system = context.GetSystemPowerEvents();
  std::deque<MonitorPowerEvent> const monitor = context.GetMonitorPowerEvents();
  // One empty list is enough to make the whole history fail to exist, even when the other has
  // events. A history built here therefore has at least one interval of each kind, because cutting
  // a list that is not empty always adds the interval that ends now.
  if (system.empty() || monitor.empty()) throw NoSuchObject();
  TimeInterval const window = context.GetTrackingWindow();
  // Read once and used for both lists, so the newest system interval and the newest monitor
  // interval end at the same instant.
  Instant const now = context.GetCurrentInstant();
  return power_history(MakeSystemPowerIntervals(system, window, now),
                       MakeMonitorPowerIntervals(monitor, window, now));
}

// The lists are ordered oldest first, so the last element is the interval still running when the
// history was made.
system_power_interval CurrentSystemInterval(power_history const& history) {
  // A default-constructed history has empty lists, and back() on an empty vector is undefined
  // behaviour.
  if (history.SystemIntervals().empty()) throw NoSuchObject();
  return history.SystemIntervals().back();
}

monitor_power_interval CurrentMonitorInterval(power_history const& history) {
  // Guards back() in the same way as for the system list.
  if (history.MonitorIntervals().empty()) throw NoSuchObject();
  return history.MonitorIntervals().back();
}

// Steps from the newest interval towards the oldest.
template <class Interval, std::vector<Interval> const& (power_history::*List)() const>
class NewestFirst {
 public:
  // Must run before NextWithInput: it sets the position one past the newest interval and lets
  // NextWithInput take the first step. With three intervals the calls return the elements 2, 1 and
  // 0, and the fourth call throws NoSuchObject.
  Interval FirstWithInput(Of, power_history const& history) {
    m_left = (history.*List)().size();
    return NextWithInput(Of(), history);
  }
  Interval NextWithInput(Of, power_history const& history) {
    // Ends the iteration, and also answers an empty list on the very first call. Testing before
    // the decrement keeps the unsigned position from wrapping around.
    if (m_left == 0) throw NoSuchObject();
    --m_left;
    return (history.*List)()[m_left];
  }

 private:
  // The number of intervals not yet returned, which is also one more than the index of the next
  // one. It is state of a single iteration, so every walk over a history needs its own object or a
  // new FirstWithInput.
  std::size_t m_left = 0;
};

using SystemIntervals = NewestFirst<system_power_interval, &power_history::SystemIntervals>;
using MonitorIntervals = NewestFirst<monitor_power_interval, &power_history::MonitorIntervals>;

// Shared by the phrases that name a state as an operand and by those with the state built in. For
// the states active, idle, active, asking for active gives the third interval and asking for idle
// the second.
template <class Interval>
Interval LastIn(std::vector<Interval> const& intervals, std::uint32_t state) {
  // Walks backwards so that the first match is the newest. The interval still running takes part
  // in the search like the others.
  for (auto interval = intervals.rbegin(); interval != intervals.rend(); ++interval)
    if (interval->State().Number() == state) return *interval;
  // A state that does not occur within the list is an object that does not exist, not an empty
  // interval.
  throw NoSuchObject();
}

// The state is the operand of the phrase and arrives at run time; only its number is compared.
system_power_interval LastSystemIntervalIn(power_state const& state, Of, power_history const& history) {
  return LastIn(history.SystemIntervals(), state.Number());
}
monitor_power_interval LastMonitorIntervalIn(power_state const& state, Of, power_history const& history) {
  return LastIn(history.MonitorIntervals(), state.Number());
}

// Fixes the state at compile time, which gives each phrase below a plain function of the history
// alone, as the Property registrations take.
template <std::uint32_t State>
system_power_interval LastSystemIntervalInState(power_history const& history) {
  return LastIn(history.SystemIntervals(), State);
}
template <std::uint32_t State>
monitor_power_interval LastMonitorIntervalInState(power_history const& history) {
  return LastIn(history.MonitorIntervals(), State);
}

power_state StateOfSystemInterval(system_power_interval const& interval) { return interval.State(); }
time_range RangeOfSystemInterval(system_power_interval const& interval) { return interval.Range(); }
power_state StateOfMonitorInterval(monitor_power_interval const& interval) { return interval.State(); }
time_range RangeOfMonitorInterval(monitor_power_interval const& interval) { return interval.Range(); }
integer CountOfMonitorInterval(monitor_power_interval const& interval) {
  // The sentinel stands for a display event without a count and must not reach content as a
  // number. A count of 0 is a real answer and passes.
  if (interval.Count() == monitor_power_interval::kNoCount) throw NoSuchObject();
  // Widened from unsigned 32 bits to signed 64 bits, so large counts stay positive.
  return integer(static_cast<std::int64_t>(interval.Count()));
}

// Turns a state number into a function without parameters, the form in which the global state
// phrases are registered.
template <std::uint32_t State>
power_state StateConstant() {
  return power_state(State);
}

inspector_string PowerStateAsString(power_state const& state) {
  // Indexed by the state number, so the order of the texts must follow the numbering of
  // PowerStates: number 5 reads "active", number 7 "invalid". Number 0, which a default
  // power_state has, reads as an empty string.
  static constexpr std::array<std::string_view, 8> kTexts = {"",        "on",     "off",  "logged off",
                                                             "standby", "active", "idle", "invalid"};
  std::string_view text;
  // The bound check keeps numbers beyond the table from reading past it; they leave the text empty
  // instead of failing.
  if (state.Number() < kTexts.size()) text = kTexts[state.Number()];
  // The number for states without a mapping is handled by name, so it reads "invalid" whatever its
  // place relative to the table.
  if (state.Number() == PowerStates::kUnmapped) text = "invalid";
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + text.size()));
}

using namespace PowerStates;
// Marks the results that follow from the operands alone; registrations whose answer is not marked
// so pass nullptr.
constexpr auto kPure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit.
Type<power_state, Fingerprintable> const powerStateType;
// The intervals and the history are registered as not fingerprintable; of the four types here,
// only power_state has a Fingerprinter operator in PowerIntervals.h.
Type<system_power_interval, NotFingerprintable> const systemIntervalType;
Type<monitor_power_interval, NotFingerprintable> const monitorIntervalType;
Type<power_history, NotFingerprintable> const powerHistoryType;

// Not marked pure: the answer changes with the recorded events and with the current time.
GlobalProperty<power_history> const powerHistory("power history", "power histories", PowerHistoryOfWorld,
                                                 nullptr);
Property<power_history, system_power_interval> const currentSystem("current system interval",
                                                                   "current system intervals",
                                                                   CurrentSystemInterval, nullptr);
Property<power_history, monitor_power_interval> const currentMonitor("current monitor interval",
                                                                     "current monitor intervals",
                                                                     CurrentMonitorInterval, nullptr);
// The plural phrase delivers the newest interval first, the reverse of the stored order.
IteratedPropertyOfObject<SystemIntervals, system_power_interval, power_history> const systemIntervals(
    "system interval", "system intervals", &SystemIntervals::FirstWithInput, &SystemIntervals::NextWithInput,
    nullptr);
IteratedPropertyOfObject<MonitorIntervals, monitor_power_interval, power_history> const monitorIntervals(
    "monitor interval", "monitor intervals", &MonitorIntervals::FirstWithInput,
    &MonitorIntervals::NextWithInput, nullptr);
// Takes any power_state as its operand, so it can also search for states that have no phrase of
// their own below, such as the invalid state.
PropertyByIndexOfObject<system_power_interval, power_state, power_history> const lastSystemIn(
    "last system interval in", "last system intervals in", LastSystemIntervalIn, kPure);
PropertyByIndexOfObject<monitor_power_interval, power_state, power_history> const lastMonitorIn(
    "last monitor interval in", "last monitor intervals in", LastMonitorIntervalIn, kPure);
// Each fixed phrase gives the same interval as the indexed phrase with the matching state
// constant, since both end in LastIn.
Property<power_history, system_power_interval> const lastStandby("last system interval in standby state",
                                                                 "last system intervals in standby state",
                                                                 LastSystemIntervalInState<kStandby>, kPure);
Property<power_history, system_power_interval> const lastActive("last system interval in active state",
                                                                "last system intervals in active state",
                                                                LastSystemIntervalInState<kActive>, kPure);
Property<power_history, system_power_interval> const lastIdle("last system interval in idle state",
                                                              "last system intervals in idle state",
                                                              LastSystemIntervalInState<kIdle>, kPure);
Property<power_history, system_power_interval> const lastLoggedOff(
    "last system interval in logged off state", "last system intervals in logged off state",
    LastSystemIntervalInState<kLoggedOff>, kPure);
Property<power_history, system_power_interval> const lastOff("last system interval in off state",
                                                             "last system intervals in off state",
                                                             LastSystemIntervalInState<kOff>, kPure);
// The monitor phrases search the monitor list with the general on and off numbers; there are no
// separate display states.
Property<power_history, monitor_power_interval> const lastMonitorOn(
    "last monitor interval in monitor on state", "last monitor intervals in monitor on state",
    LastMonitorIntervalInState<kOn>, kPure);
Property<power_history, monitor_power_interval> const lastMonitorOff(
    "last monitor interval in monitor off state", "last monitor intervals in monitor off state",
    LastMonitorIntervalInState<kOff>, kPure);

Property<system_power_interval, power_state> const systemState("state", "states", StateOfSystemInterval,
                                                               nullptr);
Property<system_power_interval, time_range> const systemRange("range", "ranges", RangeOfSystemInterval,
                                                              nullptr);
Property<monitor_power_interval, power_state> const monitorState("state", "states", StateOfMonitorInterval,
                                                                 nullptr);
Property<monitor_power_interval, time_range> const monitorRange("range", "ranges", RangeOfMonitorInterval,
                                                                nullptr);
// Fails with NoSuchObject for an interval whose opening event had no count.
Property<monitor_power_interval, integer> const monitorCount("count", "counts", CountOfMonitorInterval,
                                                             nullptr);

GlobalProperty<power_state> const standbyState("standby state", "standby states", StateConstant<kStandby>,
                                               kPure);
GlobalProperty<power_state> const offState("off state", "off states", StateConstant<kOff>, kPure);
GlobalProperty<power_state> const loggedOffState("logged off state", "logged off states",
                                                 StateConstant<kLoggedOff>, kPure);
GlobalProperty<power_state> const activeState("active state", "active states", StateConstant<kActive>, kPure);
GlobalProperty<power_state> const idleState("idle state", "idle states", StateConstant<kIdle>, kPure);
GlobalProperty<power_state> const invalidState("invalid state", "invalid states", StateConstant<kInvalid>,
                                               kPure);
// The monitor constants are the same values under other names: "monitor off state" equals "off
// state", and "monitor standby state" equals "standby state".
GlobalProperty<power_state> const monitorOnState("monitor on state", "monitor on states", StateConstant<kOn>,
                                                 kPure);
GlobalProperty<power_state> const monitorOffState("monitor off state", "monitor off states",
                                                  StateConstant<kOff>, kPure);
GlobalProperty<power_state> const monitorStandbyState("monitor standby state", "monitor standby states",
                                                      StateConstant<kStandby>, kPure);
GlobalProperty<power_state> const monitorInvalidState("monitor invalid state", "monitor invalid states",
                                                      StateConstant<kInvalid>, kPure);

// Compares the state numbers, not the texts the cast below produces.
RelationEqual<power_state, power_state> const powerStateEqual(kPure);
Cast<power_state, inspector_string> const powerStateAsString("string", PowerStateAsString, kPure);

}  // namespace
