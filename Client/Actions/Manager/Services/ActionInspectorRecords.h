#pragma once
// The action records the inspectors read, filled from the action manager's state: a location's
// notation (its message flags, dates and action state), the download-pending list and, for the
// action that runs, the running action itself. A multiple-action group's record describes the
// sub-action in progress. The parameter lookup every record carries finds the parameters of the
// running action (or of the action being taken); a parameter sent in secure form is given only
// to a record of the action that owns it, so a decrypted secret never reaches other content.
// Main thread only.

#include <cstdint>

#include "Client/Actions/Manager/ActionInspectorDataPort.h"

class ActionManager;
class MessageLocation;

class ActionInspectorRecords final : public ActionInspectorDataPort {
 public:
  // Installs itself as the records the agent's inspector context reads; the destructor
  // withdraws them.
  explicit ActionInspectorRecords(ActionManager& manager);
  ~ActionInspectorRecords() override;

  bool GetActiveActionData(InspectorActionData& data) override;
  bool GetCurrentActionData(InspectorActionData& data) override;
  bool GetActionDataById(std::uint64_t id, InspectorActionData& data, void (*checkInterruption)()) override;

  // Whether the group led by the location at `groupIndex` holds a complete sub-action of the id;
  // false as soon as a stop is requested.
  bool MAGContainsAction(std::uint32_t groupIndex, std::uint64_t actionId) const;

 private:
  void Copy(InspectorActionData& data, MessageLocation& location, std::uint32_t adviceIndex) const;
  // What the running action adds when the record is its own, or else the defaults.
  void Finish(InspectorActionData& data, std::uint64_t actionId, std::uint64_t originWhenIdle) const;
  bool Qualifies(MessageLocation& location, std::uint32_t index) const;

  ActionManager& m_manager;
  // The last action found by id, and the pace of the interruption check across calls.
  std::uint32_t m_lastIndex = 0xFFFFFFFFu;
  std::uint64_t m_lastId = 0xFFFFFFFFFFFFFFFFull;
  std::uint32_t m_callCount = 0;
};
