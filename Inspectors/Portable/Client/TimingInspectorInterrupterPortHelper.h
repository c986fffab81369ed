#pragma once
// What the timing port needs of the agent's control: a sleep that ends early when a command
// arrives, whether a stop was requested, and the exception that abandons an evaluation. The
// control manager implements it.

#include "Inspectors/Portable/Client/DeferredAction.h"

// Thrown to abandon what the main thread is doing (an evaluation above all) because a stop was
// requested, a command waits or a time-out ran out; the control loop catches it. As a deferred
// action it is an interruption to the engine, so that the guard receivers and the whose filters
// pass it on instead of taking it for a failed test, and the gather's error mappings pass it on
// too. The code tells the control loop what to do next.
class ControlAction : public DeferredAction {
 public:
  // What the control manager's own throws carry: a stop, command or message waits.
  static constexpr int kMessageWaiting = 10;

  ControlAction() = default;
  explicit ControlAction(int code) : m_code(code) {}

  int Code() const { return m_code; }

 private:
  int m_code = kMessageWaiting;
};

class TimingInspectorInterrupterPortHelper {
 public:
  TimingInspectorInterrupterPortHelper() = default;
  TimingInspectorInterrupterPortHelper(TimingInspectorInterrupterPortHelper const&) = delete;
  TimingInspectorInterrupterPortHelper& operator=(TimingInspectorInterrupterPortHelper const&) = delete;
  virtual ~TimingInspectorInterrupterPortHelper() = default;

  // Returns after about the given time, or earlier when a command arrives.
  virtual void DoSleep(unsigned milliseconds) = 0;
  virtual bool GetStopRequest() const = 0;
  // Throws ControlAction when a stop was requested or a command is pending; else returns.
  virtual void ThrowIfMessage() = 0;
  // True when ThrowIfMessage looks for a message only at intervals of its own clock, so that
  // the port need not ask it at every check when no interruption interval holds it back: once
  // a step of the port, a look comes at most a step later than it would.
  virtual bool LooksForMessagesAtItsOwnPace() const { return false; }
  // Throws ControlAction.
  virtual void ThrowControlAction() = 0;
};
