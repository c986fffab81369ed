#pragma once
// The action manager as the start-up recovery of an interrupted action reaches it: the
// completion of the action the last stop cut off, and the state update after its relevance was
// evaluated again.

#include <cstdint>

#include "Client/Daemon/Startup/InterruptedActionPort.h"

class ActionManager;

class ActionCompletionRecovery final : public InterruptedActionPort {
 public:
  explicit ActionCompletionRecovery(ActionManager& manager) : m_manager(manager) {}

  // Completes the action from the persisted outcome; the index and site are found again.
  void ProcessActionCompletion(bool completed, std::uint64_t id, std::uint32_t index, Site* site) override;
  void UpdateActionState(std::uint32_t index, bool failed, bool keepGroup, bool updateFailedFlag, bool resample,
                         bool notAGroupStep) override;
  void ReportClosedRun(std::uint32_t index) override;

 private:
  ActionManager& m_manager;
};
