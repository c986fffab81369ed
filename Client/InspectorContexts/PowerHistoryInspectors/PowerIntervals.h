#pragma once
// The values of the power-history inspectors: a power state, the system and display intervals
// cut from the recorded events, and the history that holds both lists, oldest first.

#include <cstdint>
#include <deque>
#include <vector>

#include "Inspectors/Mac/Power/Events/PowerEvent.h"
#include "Inspectors/Portable/Time/TimeRangeInspectors.h"

class Fingerprinter;

class power_state {
 public:
  constexpr power_state() = default;
  constexpr explicit power_state(std::uint32_t number) : m_number(number) {}
  constexpr std::uint32_t Number() const { return m_number; }

  // "power state".
  static char const* TypeName();

 private:
  std::uint32_t m_number = 0;
};

constexpr bool operator==(power_state const& a, power_state const& b) { return a.Number() == b.Number(); }
Fingerprinter& operator<<(Fingerprinter& fingerprinter, power_state const& state);

class system_power_interval {
 public:
  system_power_interval() = default;
  system_power_interval(time_range range, power_state state) : m_range(range), m_state(state) {}
  time_range const& Range() const { return m_range; }
  power_state State() const { return m_state; }

  // "system power interval".
  static char const* TypeName();

 private:
  time_range m_range;
  power_state m_state;
};

class monitor_power_interval {
 public:
  // The count of a display event that carried none.
  static constexpr std::uint32_t kNoCount = 0xFFFFFFFFu;

  monitor_power_interval() = default;
  monitor_power_interval(time_range range, power_state state, std::uint32_t count)
      : m_range(range), m_state(state), m_count(count) {}
  time_range const& Range() const { return m_range; }
  power_state State() const { return m_state; }
  std::uint32_t Count() const { return m_count; }

  // "monitor power interval".
  static char const* TypeName();

 private:
  time_range m_range;
  power_state m_state;
  std::uint32_t m_count = kNoCount;
};

class power_history {
 public:
  power_history() = default;
  power_history(std::vector<system_power_interval> system, std::vector<monitor_power_interval> monitor)
      : m_system(std::move(system)), m_monitor(std::move(monitor)) {}
  std::vector<system_power_interval> const& SystemIntervals() const { return m_system; }
  std::vector<monitor_power_interval> const& MonitorIntervals() const { return m_monitor; }

  // "power history".
  static char const* TypeName();

 private:
  std::vector<system_power_interval> m_system;
  std::vector<monitor_power_interval> m_monitor;
};

// Cuts the events (oldest first) into the intervals of the window that ends at `now`, oldest
// first: from the window's start (or from the last event before it) to each event, and from
// the last event to now. None when there is no event.
std::vector<system_power_interval> MakeSystemPowerIntervals(std::deque<PowerEvent> const& events,
                                                            TimeInterval window, Instant now);
std::vector<monitor_power_interval> MakeMonitorPowerIntervals(std::deque<MonitorPowerEvent> const& events,
                                                              TimeInterval window, Instant now);
