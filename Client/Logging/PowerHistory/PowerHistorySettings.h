#pragma once
// The power history's settings as the option table holds them (days, seconds, minutes) and as
// the history takes them (intervals). Start-up initialises the history from them on the
// service loop's first pass; a later change of one of them becomes the matching setting
// message.

#include <cstdint>

#include "Core/Time.h"

class PowerHistory;

struct PowerHistorySettings {
  TimeInterval trackingWindow;
  TimeInterval monitorPollPeriod;
  TimeInterval forcedCleanupPeriod;
  TimeInterval delayedEventThreshold = TimeInterval::FromSeconds(120);
  TimeInterval idleThreshold;
  std::uint32_t maximumNumberOfEvents = 0;
  bool enable = false;

  static TimeInterval TrackingWindow(std::uint32_t days) { return TimeInterval::FromSeconds(86'400) * days; }
  static TimeInterval MonitorPollPeriod(std::uint32_t seconds) { return TimeInterval::FromSeconds(seconds); }
  static TimeInterval ForcedCleanupPeriod(std::uint32_t minutes) { return TimeInterval::FromSeconds(60) * minutes; }
  static TimeInterval IdleThreshold(std::uint32_t seconds) { return TimeInterval::FromSeconds(seconds); }

  // The "_ZLNClient_PowerHistory_..." options, read through the option table.
  static PowerHistorySettings FromOptions();
};

// Initialises the history from the options, with "PowerHistory.db" in the global folder.
void InitializePowerHistoryFromOptions(PowerHistory& history);
