#pragma once
// The records of the power history: system and session events carry a type and an instant,
// display events also the number of online displays. The same code space serves every list;
// what a code means depends on the list it stands in (system, a session's activity, displays).
// The history keeps them in memory, "PowerHistory.db" keeps the system and display lists, and
// the power-history inspectors read them.

#include <cstdint>

#include "Core/NullOr.h"
#include "Core/Time.h"

using PowerEventType = std::int32_t;

namespace PowerEventTypes {
inline constexpr PowerEventType kNone = 0;  // nothing recorded yet
inline constexpr PowerEventType kStart = 1;  // the start of a history (or of what is kept of it)
inline constexpr PowerEventType kOn = 2;     // system: started after a stop; display: awake
inline constexpr PowerEventType kOff = 3;    // system: the agent stopped; display: asleep
inline constexpr PowerEventType kUnknownRestart = 4;  // started although the last event was no stop
inline constexpr PowerEventType kSleep = 5;
inline constexpr PowerEventType kWake = 7;
inline constexpr PowerEventType kActive = 101;
inline constexpr PowerEventType kIdle = 102;
inline constexpr PowerEventType kLogOn = 103;
inline constexpr PowerEventType kLogOff = 104;
}  // namespace PowerEventTypes

struct PowerEvent {
  PowerEventType type = PowerEventTypes::kNone;
  Instant instant;

  friend bool operator==(PowerEvent const&, PowerEvent const&) = default;
};

struct MonitorPowerEvent {
  PowerEventType type = PowerEventTypes::kNone;
  Instant instant;
  NullOr<unsigned> count;  // absent when the platform did not deliver it

  friend bool operator==(MonitorPowerEvent const&, MonitorPowerEvent const&) = default;
};

// Held in memory only, on the way into a session's list.
struct ActivityPowerEvent {
  PowerEventType type = PowerEventTypes::kNone;
  Instant instant;
  std::uint32_t session = 0;
};

// Sleep and wake say nothing about the state the history starts from, so they never become the
// expired event of a list.
inline bool ImportantTypeForActivityTracking(PowerEventType type) {
  return type != PowerEventTypes::kSleep && type != PowerEventTypes::kWake;
}
