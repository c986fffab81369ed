#pragma once
// What the recovery of an interrupted action asks of the action manager, until it exists: the
// completion of an action that the last stop cut off after its script ended, and the update of
// an action's state after its relevance was evaluated again.

#include <cstdint>

class Site;

class InterruptedActionPort {
 public:
  InterruptedActionPort() = default;
  InterruptedActionPort(InterruptedActionPort const&) = delete;
  InterruptedActionPort& operator=(InterruptedActionPort const&) = delete;
  virtual ~InterruptedActionPort() = default;

  virtual void ProcessActionCompletion(bool completed, std::uint64_t id, std::uint32_t index, Site* site) = 0;
  virtual void UpdateActionState(std::uint32_t index, bool relevant, bool third, bool second, bool fourth,
                                 bool fifth) = 0;
  // The action's run was closed without a completion (the agent was killed while it ran): the
  // relay hears of its end in the next report.
  virtual void ReportClosedRun(std::uint32_t index) = 0;
};
