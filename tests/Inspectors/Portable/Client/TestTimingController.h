#pragma once
// A control manager for the timing port's tests: it records every sleep asked of it and moves
// the manual clock by the time asked (or by a time the test chose), so that no test sleeps.

#include <cstdint>
#include <vector>

#include "Core/Time.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"
#include "tests/Inspectors/Portable/Client/TestInterrupterPort.h"

namespace interrupter_test {

// The process CPU time the port reads, and whether reading it fails.
inline std::int64_t cpuNow = 0;
inline bool cpuFails = false;
inline int cpuReads = 0;
inline bool ManualCpuTime(std::int64_t& microseconds) {
  ++cpuReads;
  if (cpuFails) return false;
  microseconds = cpuNow;
  return true;
}

class RecordingController : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(unsigned milliseconds) override {
    sleeps.push_back(milliseconds);
    // A sleep that ends early or late, as a test asks; else exactly as long as asked.
    manualNow = manualNow + (sleepsTake.Microseconds() >= 0 ? sleepsTake : TimeInterval::FromMilliseconds(milliseconds));
  }
  bool GetStopRequest() const override {
    ++stopQueries;
    return stopRequested;
  }
  void ThrowIfMessage() override {
    ++messageChecks;
    if (stopRequested || commandPending) throw ControlAction();
  }
  void ThrowControlAction() override {
    ++controlActions;
    throw ControlAction();
  }
  bool LooksForMessagesAtItsOwnPace() const override { return ownPace; }

  std::vector<unsigned> sleeps;
  TimeInterval sleepsTake{-1};
  bool stopRequested = false;
  bool commandPending = false;
  bool ownPace = false;
  int messageChecks = 0;
  int controlActions = 0;
  // Every step of the port asks first.
  mutable int stopQueries = 0;
};

}  // namespace interrupter_test
