#pragma once
// What evaluation asks of the action manager: the action it is running or about to run, whether
// actions are being created, deleted or run, and the reading of an action's try delay. The action
// manager implements it and installs it at start-up (EvaluationServices::SetActionManager).

#include <cstdint>
#include <string_view>

#include "Core/Time.h"

class ActionEvaluationPort {
 public:
  ActionEvaluationPort() = default;
  ActionEvaluationPort(ActionEvaluationPort const&) = delete;
  ActionEvaluationPort& operator=(ActionEvaluationPort const&) = delete;
  virtual ~ActionEvaluationPort() = default;

  // True, with its advice index, when an action is being (or about to be) run.
  virtual bool GetActionOfInterestIndex(std::uint32_t& index) const = 0;
  // Pending creations and deletions of actions.
  virtual std::uint32_t CreateDeleteCount() const = 0;
  virtual bool IsActiveAction() const = 0;
  // The value of an "action-try-delay" field, read as the group headers' retry period (which
  // takes a period it does not know for fifteen minutes).
  virtual TimeInterval TryDelay(std::string_view text) const = 0;
};
