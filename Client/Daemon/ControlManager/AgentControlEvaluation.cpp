#include "Client/Daemon/ControlManager/AgentControlEvaluation.h"

#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"

namespace {

// The evaluation manager, or null before start-up made it.
EvaluationManager* Manager() {
  try {
    return &EvaluationManager::The();
  } catch (NoEvaluationService const&) {
    return nullptr;
  }
}

}  // namespace

void AgentControlEvaluation::SaveEvaluationStates() {
  if (EvaluationManager* const manager = Manager()) manager->SaveEvaluationStates();
}

std::uint32_t AgentControlEvaluation::StartEvaluationTimeInterval(std::uint32_t category) {
  EvaluationManager* const manager = Manager();
  return manager != nullptr ? manager->StartEvaluationTimeInterval(category) : EvaluationManager::kOther;
}

void AgentControlEvaluation::SetLastCommandTime() {
  if (EvaluationManager* const manager = Manager()) manager->SetLastCommandTime();
}
