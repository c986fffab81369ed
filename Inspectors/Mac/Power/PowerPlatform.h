#pragma once
// What the power history needs of the machine: how long its input has been idle, whether the
// main display sleeps and how many displays are online, which login sessions are logged on,
// and how long the machine has been suspended since it booted. The agent installs the Linux
// readings (LinuxPowerPlatform); tests install their own.

#include <cstdint>
#include <vector>

#include "Core/NullOr.h"
#include "Core/Time.h"

namespace MacintoshPlatform {

class PowerPlatform {
 public:
  virtual ~PowerPlatform() = default;

  // Time since the last input; 0 when it cannot be read.
  virtual TimeInterval IdleTime() = 0;
  // Whether the main display sleeps; none when no display is known. Throws when the displays
  // cannot be read at all.
  virtual NullOr<bool> MainDisplayAsleep() = 0;
  // The number of online displays; none when it cannot be read.
  virtual NullOr<unsigned> MonitorCount() = 0;
  // The ids of the logged-on sessions, ascending. Throws when the sessions cannot be read.
  virtual std::vector<std::uint32_t> LoggedOnSessions() = 0;
  // The total time the machine spent suspended since boot; none when it cannot be read. It
  // grows only across a sleep.
  virtual NullOr<TimeInterval> SuspendedTime() = 0;
};

// The installed platform (not owned); null removes it. Asking while none is installed throws
// std::logic_error.
void InstallPowerPlatform(PowerPlatform* platform);
PowerPlatform& ThePowerPlatform();

}  // namespace MacintoshPlatform
