#pragma once
// What the timing port needs of the agent's control: a sleep that ends early when a command
// arrives, whether a stop was requested, and the exception that abandons an evaluation. The
// control manager implements it.

#include "Core/Exceptions/Exceptions.h"

// Thrown to abandon what the main thread is doing (an evaluation above all) because a stop was
// requested, a command waits or a time-out ran out; the control loop catches it.
class ControlAction : public DebuggableException {};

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
  // Throws ControlAction.
  virtual void ThrowControlAction() = 0;
};
