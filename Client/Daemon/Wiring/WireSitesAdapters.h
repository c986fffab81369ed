#pragma once
// The adapters of the sites' wiring that more than one of its files installs; the installer's own
// files only. Each reaches the managers through their singletons when called.

#include "Files/FileIO.h"

// The agent's CPU budget before and after its evaluation context exists: nothing gives way until
// the evaluation manager published the context, then every balance is ClientCpuBudget::The()'s.
// The sites are loaded before the evaluation manager is made, so the store, the gather and
// start-up's steps hold this one instead of the process's budget itself.
class AgentLateCpuBudget final : public CpuBudget {
 public:
  void Balance() override;
};

AgentLateCpuBudget& AgentSitesBudget();

// Gather::SetServices and GatherManager::SetServices with the agent's implementations.
void InstallAgentGatherServices();
