#include "Client/Actions/Manager/Taking/ActionCompletionRecovery.h"

#include "Client/Actions/Manager/Manager/ActionManager.h"

void ActionCompletionRecovery::ProcessActionCompletion(bool, std::uint64_t id, std::uint32_t, Site*) {
  m_manager.ProcessActionCompletion(true, id);
}

void ActionCompletionRecovery::ReportClosedRun(std::uint32_t index) { m_manager.ReportClosedRun(index); }

void ActionCompletionRecovery::UpdateActionState(std::uint32_t index, bool failed, bool keepGroup,
                                                 bool updateFailedFlag, bool resample, bool notAGroupStep) {
  m_manager.UpdateActionState(index, failed, keepGroup, updateFailedFlag, resample, notAGroupStep);
}
