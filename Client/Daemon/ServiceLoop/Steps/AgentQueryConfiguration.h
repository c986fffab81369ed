#pragma once
// The agent's answers to the fast-query manager's configuration questions: the administrators
// whose queries it accepts (AllowedAdministrators over the agent's settings store), whether a
// restart command waits on the queue to the main thread, and whether the IO manager is in a
// power-save mode.

#include "Client/FastEvaluation/Manager/FastEvaluationPorts.h"

class AgentQueryConfiguration : public QueryConfigurationPort {
 public:
  std::vector<std::string> Administrators() override;
  bool HasRestartCommand() override;
  // False while there is no IO manager.
  bool PowerSaving() override;
};
