#pragma once
// The stop token of long operations on the main thread (name resolution, relay list reading):
// it ends them with StopRequest once the agent is asked to stop.

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Core/Interruption.h"

class StopInterruptor : public Interruptor {
 public:
  explicit StopInterruptor(ControlManager const& control) : m_control(control) {}
  void ThrowOnStopRequest() const override {
    if (m_control.GetStopRequest()) throw StopRequest();
  }

 private:
  ControlManager const& m_control;
};
