#include "Inspectors/Mac/Power/PowerTracking.h"

#include <stdexcept>

#include "Inspectors/Mac/Power/PowerPlatform.h"

namespace MacintoshPlatform {

namespace {

struct TrackingState {
  PowerPlatform* platform = nullptr;
  bool idle = false;
  PowerEventPoster* history = nullptr;
  NullOr<TimeInterval> suspended;
};

TrackingState& State() {
  static TrackingState state;
  return state;
}

}  // namespace

void InstallPowerPlatform(PowerPlatform* platform) { State().platform = platform; }

PowerPlatform& ThePowerPlatform() {
  if (State().platform == nullptr) throw std::logic_error("the power platform is not installed");
  return *State().platform;
}

void CheckUserActivity(PowerEventPoster& history, TimeInterval threshold) {
  TimeInterval const idleTime = ThePowerPlatform().IdleTime();
  TrackingState& state = State();
  if (state.idle && idleTime < threshold) {
    history.GlobalActiveEventTriggered(history.MarkNow() - idleTime);
    state.idle = false;
  } else if (!state.idle && idleTime > threshold) {
    history.GlobalIdleEventTriggered(history.MarkNow() + threshold - idleTime);
    state.idle = true;
  }
}

void ForceActive() { State().idle = false; }

bool RegisterForSystemPowerEvents(PowerEventPoster& history) {
  TrackingState& state = State();
  state.suspended = ThePowerPlatform().SuspendedTime();
  if (state.suspended.IsNull()) return false;
  state.history = &history;
  return true;
}

void UnregisterForSystemPowerEvents() {
  State().history = nullptr;
  State().suspended = NullOr<TimeInterval>();
}

void HandleSystemPowerEvents() {
  TrackingState& state = State();
  if (state.history == nullptr) return;
  NullOr<TimeInterval> const suspended = ThePowerPlatform().SuspendedTime();
  if (suspended.IsNull()) return;
  TimeInterval const growth = state.suspended.IsNull() ? TimeInterval() : *suspended - *state.suspended;
  // Taken before the test: short suspends must not add up to one sleep that never was.
  state.suspended = suspended;
  if (growth < kMinimumSleep) return;
  // The monotonic clock stood still while the machine slept, so the sleep began one growth
  // before the wake on the clock that converts marks to dates.
  TimeMark const wake = state.history->MarkNow();
  try {
    state.history->SuspendTriggered(wake - growth);
    state.history->ResumeTriggered(wake);
  } catch (...) {
    // A failing history must not stop the service loop.
  }
}

NullOr<MonitorPowerEvent> GetCurrentMonitorEvent(Instant instant) {
  NullOr<bool> const asleep = ThePowerPlatform().MainDisplayAsleep();
  if (asleep.IsNull()) return {};
  MonitorPowerEvent event;
  event.type = *asleep ? PowerEventTypes::kOff : PowerEventTypes::kOn;
  event.instant = instant;
  // A list that cannot be read has no count; the display event still goes out without one.
  try {
    event.count = GetMonitorCount();
  } catch (...) {
    event.count = NullOr<unsigned>();
  }
  return event;
}

NullOr<unsigned> GetMonitorCount() { return ThePowerPlatform().MonitorCount(); }

std::vector<std::uint32_t> GetLoggedOnSessionIds() { return ThePowerPlatform().LoggedOnSessions(); }

}  // namespace MacintoshPlatform
