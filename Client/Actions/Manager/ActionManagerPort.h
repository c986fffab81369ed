#pragma once
// What the content store hands the action manager: relevant actions as their state changes.
// The action manager implements it and installs it at start-up (AdviceList::SetActionManager).

#include <cstdint>

class MessageLocation;

class ActionManagerPort {
 public:
  ActionManagerPort() = default;
  ActionManagerPort(ActionManagerPort const&) = delete;
  ActionManagerPort& operator=(ActionManagerPort const&) = delete;
  virtual ~ActionManagerPort() = default;

  // The advice list is going: forget every relevant action.
  virtual void ClearRelevantActionList() = 0;
  // A leaf action or a group leader whose relevance may have changed.
  virtual void AddRelevantAction(MessageLocation& location, std::uint32_t adviceIndex, bool relevanceChanged) = 0;
  // The group's activation constraints are to be evaluated again rather than taken as known.
  virtual void PurgeActivationConstraintOptimization(MessageLocation& leader, std::uint32_t adviceIndex) = 0;
};
