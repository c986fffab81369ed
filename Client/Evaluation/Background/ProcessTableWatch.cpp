#include "Client/Evaluation/Background/ProcessTableWatch.h"

#include "Client/Logging/Usage/ProcessTable.h"

bool ProcessTableWatch::BeginLoop(CpuBudget* budget) { return ProcessTable::TheProcessTable().BeginLoop(budget); }

std::string ProcessTableWatch::HighPriorityProcessActive() {
  return ProcessTable::TheProcessTable().HighPriorityProcessActive();
}

std::string ProcessTableWatch::TrickleProcessActive() { return ProcessTable::TheProcessTable().TrickleProcessActive(); }
