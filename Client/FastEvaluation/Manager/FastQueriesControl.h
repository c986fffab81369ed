#pragma once
// The control manager's view of the query manager: queries are outstanding while the worker
// processes a message or reports (its busy count is above zero), so that a sleep ends early and
// power save waits.

#include "Client/Daemon/ControlManager/ControlManagerPorts.h"

class FastEvaluationManager;

class FastQueriesControl : public ControlFastQueries {
 public:
  // The manager is borrowed; null while there is none.
  explicit FastQueriesControl(FastEvaluationManager const* manager) : m_manager(manager) {}
  bool HasOutstandingQueries() override;

 private:
  FastEvaluationManager const* m_manager;
};
