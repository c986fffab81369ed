#pragma once
// The control manager's own sleep: a wait on its stop descriptor bounded by the time asked, so
// that a stop requested from another thread or a signal handler ends it at once. Other signals
// that interrupt the wait do not shorten it.

#include "Client/Daemon/ControlManager/ControlManagerPorts.h"

class DescriptorSleeper : public ControlSleeper {
 public:
  void Sleep(std::uint32_t milliseconds, int wake) override;
};
