#pragma once
// How the power-history inspectors name the span between two recorded power events. The event
// types are the power history's codes (system: 1 start, 2 on, 3 off, 4 unknown restart, 5 sleep,
// 7 wake, 101 active, 102 idle, 103 log on, 104 log off, 201 and 202 the session pair; displays:
// 1 start, 2 awake, 3 asleep, 4 unknown restart). The result is a power state number: 1 on,
// 2 off, 3 logged off, 4 standby, 5 active, 6 idle, 7 invalid, and 100 for a type no map knows.
//
// The interval maps take the type that has been carried along the list so far and may replace
// it: the state after an event depends on what came before, not on the event alone.

#include <cstdint>

namespace PowerStates {
inline constexpr std::uint32_t kOn = 1;
inline constexpr std::uint32_t kOff = 2;
inline constexpr std::uint32_t kLoggedOff = 3;
inline constexpr std::uint32_t kStandby = 4;
inline constexpr std::uint32_t kActive = 5;
inline constexpr std::uint32_t kIdle = 6;
inline constexpr std::uint32_t kInvalid = 7;
inline constexpr std::uint32_t kUnmapped = 100;
}  // namespace PowerStates

// The state a system list is in after an event of the type.
std::uint32_t SystemPowerStateFromPowerType(std::int32_t type);
// The state of the system interval that ends with an event of `closing`; `carried` is the type
// carried so far.
std::uint32_t GetSystemPowerIntervalState(std::int32_t closing, std::int32_t& carried);
// The state a display list is in after an event of the type.
std::uint32_t MonitorPowerStateFromPowerType(std::int32_t type);
// The state of the display interval that ends with an event of `closing`.
std::uint32_t GetMonitorPowerIntervalState(std::int32_t closing, std::int32_t& carried);
