#pragma once
// The agent's background evaluation as the control manager sees it: the evaluation manager
// that start-up makes. The control manager is made before it and may stop the agent before it
// exists; until then there are no states to save, no time to book and no command time to keep.

#include "Client/Daemon/ControlManager/ControlManagerPorts.h"

class AgentControlEvaluation : public ControlEvaluation {
 public:
  void SaveEvaluationStates() override;
  std::uint32_t StartEvaluationTimeInterval(std::uint32_t category) override;
  void SetLastCommandTime() override;
};
