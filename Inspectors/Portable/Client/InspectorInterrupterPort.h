#pragma once
// InspectorInterrupterPort: the part of an evaluating context that paces its evaluations. The
// receivers that stream a relevance expression into the engine reach it through the context
// they evaluate in: they restart its too-soon timer when a new expression begins, so that the
// expression gets its full slice before it can be interrupted, and they report the time the
// evaluation spent sleeping so that callers can charge an expression only with its working
// time.
//
// Only what those receivers need lives here; the agent's timing port derives from this class,
// implements the interruption policy and adds the pacing parameters.

#include "Core/Stopwatch.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

class InspectorInterrupterPort : public InspectorInterrupter {
 public:
  // Tests give their own clock; everyone else the monotonic one.
  explicit InspectorInterrupterPort(Stopwatch::Clock clock = &TimeMark::Now);
  ~InspectorInterrupterPort() override;

  // Gives way for the given number of milliseconds; the time counts towards SleepTime.
  virtual void Sleep(unsigned milliseconds) = 0;

  // An evaluation may not be interrupted until the interruption interval has passed since
  // this call.
  void StartTooSoonTimer();
  // The sleep accumulated by the current evaluation.
  TimeInterval SleepTime() const { return m_slept; }

  // The context seen as a port; null without a context or when the context is not one (a host
  // context offers pacing by deriving from a port as a further base).
  static InspectorInterrupterPort* Of(InspectorContext* context);

 protected:
  // Stopped until the first expression starts.
  Stopwatch m_tooSoon;
  TimeInterval m_slept;
};
