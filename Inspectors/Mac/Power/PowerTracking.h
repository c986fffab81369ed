#pragma once
// The power history's platform services over the installed PowerPlatform: the machine-wide
// idle state with its transitions, sleep and wake, and the display state.
//
// This platform sends no notification before a sleep. A sleep shows afterwards as a growth of
// the time the machine spent suspended (boot-time clock minus monotonic clock); the check that
// sees it posts the sleep and the wake together, the sleep backdated by the growth. Main thread
// only.

#include <cstdint>
#include <vector>

#include "Inspectors/Mac/Power/Events/PowerEvent.h"
#include "Core/NullOr.h"
#include "Core/Time.h"
#include "Inspectors/Mac/Power/PowerEventPoster.h"

namespace MacintoshPlatform {

// Suspensions shorter than this are clock noise, not sleeps.
inline constexpr TimeInterval kMinimumSleep = TimeInterval::FromMilliseconds(500);

// With the process-wide idle flag: an idle machine whose idle time fell below the threshold
// posts a global active event at the last input; an active machine whose idle time exceeds
// the threshold posts a global idle event at the moment it crossed it. Equal changes nothing.
void CheckUserActivity(PowerEventPoster& history, TimeInterval threshold);
// Clears the idle flag, so that the next check starts from "active".
void ForceActive();
// Remembers the history and the suspended time so far; false when that cannot be read.
bool RegisterForSystemPowerEvents(PowerEventPoster& history);
// Forgets the registered history.
void UnregisterForSystemPowerEvents();
// Posts a sleep and a wake when the suspended time grew since the last check.
void HandleSystemPowerEvents();
// Type 3 when the main display sleeps, else 2, at the instant, with the display count when it
// can be read; none when no display is known. Throws when the display state cannot be read.
NullOr<MonitorPowerEvent> GetCurrentMonitorEvent(Instant instant);
// The number of online displays; none, or a throw from the platform, when the list cannot be
// read.
NullOr<unsigned> GetMonitorCount();
std::vector<std::uint32_t> GetLoggedOnSessionIds();

}  // namespace MacintoshPlatform
