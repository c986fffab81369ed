#pragma once
// The power readings of a Linux machine, every path under the system root:
// - idle time: now minus the newest access time of the input event devices
//   ("/dev/input/event*") and the terminals ("/dev/tty*", "/dev/pts/*"); 0 when none is readable;
// - displays: the outputs under "/sys/class/drm" whose "status" reads "connected" (none when
//   the folder does not exist); the main display sleeps when every connected output's "dpms"
//   reads "Off";
// - sessions: the platform layer's session list;
// - suspended time: CLOCK_BOOTTIME minus CLOCK_MONOTONIC.

#include "Inspectors/Mac/Power/PowerPlatform.h"

namespace MacintoshPlatform {

class LinuxPowerPlatform : public PowerPlatform {
 public:
  TimeInterval IdleTime() override;
  NullOr<bool> MainDisplayAsleep() override;
  NullOr<unsigned> MonitorCount() override;
  std::vector<std::uint32_t> LoggedOnSessions() override;
  NullOr<TimeInterval> SuspendedTime() override;
};

}  // namespace MacintoshPlatform
