#pragma once
// What the settings facade needs of the control manager: after the pacing options change, the
// control manager decides again whether a pending message shortens the evaluation sleep. The
// control manager installs itself at start-up; until it does, nothing is accelerated.

class ControlManagerPort {
 public:
  virtual ~ControlManagerPort() = default;
  // True when the acceleration changed.
  virtual bool UpdateAccelerateForPendingMessage() = 0;
};
