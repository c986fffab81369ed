#pragma once
// The process table as the evaluation manager watches it. The conflict tables of this platform
// are empty: no program competes with the agent, so none is named.

#include "Client/Evaluation/Background/ProcessWatch.h"

class ProcessTableWatch : public ProcessWatch {
 public:
  bool BeginLoop(CpuBudget* budget) override;
  std::string HighPriorityProcessActive() override;
  std::string TrickleProcessActive() override;
  void RefreshConflictTable() override {}
  void RefreshTrickleConflictTable() override {}
};
