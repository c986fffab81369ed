#pragma once
// A power platform whose readings the tests set, and a poster that records what it is given.

#include <stdexcept>
#include <string>
#include <vector>

#include "Inspectors/Mac/Power/PowerEventPoster.h"
#include "Inspectors/Mac/Power/PowerPlatform.h"

namespace zln_test {

class FakePowerPlatform : public MacintoshPlatform::PowerPlatform {
 public:
  FakePowerPlatform() { MacintoshPlatform::InstallPowerPlatform(this); }
  ~FakePowerPlatform() override { MacintoshPlatform::InstallPowerPlatform(nullptr); }

  TimeInterval IdleTime() override { return idle; }
  NullOr<bool> MainDisplayAsleep() override {
    if (displaysFail) throw std::runtime_error("displays unreadable");
    return asleep;
  }
  NullOr<unsigned> MonitorCount() override {
    if (countFails) throw std::runtime_error("count unreadable");
    return count;
  }
  std::vector<std::uint32_t> LoggedOnSessions() override { return sessions; }
  NullOr<TimeInterval> SuspendedTime() override { return suspended; }

  TimeInterval idle;
  NullOr<bool> asleep = false;
  NullOr<unsigned> count = 1u;
  bool displaysFail = false;
  bool countFails = false;
  std::vector<std::uint32_t> sessions;
  NullOr<TimeInterval> suspended = TimeInterval();
};

}  // namespace zln_test
