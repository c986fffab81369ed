#pragma once
// An inspector context that is also an interrupter port, on a clock that moves only when a test
// moves it, so that tests see exactly when the too-soon timer was restarted.

#include "Core/Time.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace interrupter_test {

inline TimeMark manualNow{0};
inline TimeMark ManualClock() { return manualNow; }

class PacedContext : public InspectorContext, public InspectorInterrupterPort {
 public:
  PacedContext() : InspectorInterrupterPort(&ManualClock) {}

  bool TooSoon() const override { return true; }
  void ThrowInterruptingEvent() const override {}
  void Sleep(unsigned milliseconds) const override { m_slept += TimeInterval::FromMilliseconds(milliseconds); }

  bool TooSoonTimerRunning() const { return m_tooSoon.running; }
  TimeMark TooSoonTimerStart() const { return m_tooSoon.startMark; }
  TimeInterval TooSoonElapsed() const { return m_tooSoon.ElapsedTime(); }
};

// A context without pacing.
class PlainContext : public InspectorContext {};

}  // namespace interrupter_test
