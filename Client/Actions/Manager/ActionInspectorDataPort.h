#pragma once
// The action records the inspectors read, as the action manager fills them: the running action,
// the action whose relevance (or analysis) is being evaluated, and an action named by its id.
// The action manager's records install themselves at start-up; the agent's inspector context
// puts the three functions below into its action table. With nothing installed there is no
// action to describe and every answer is false.

#include <cstdint>

struct InspectorActionData;

class ActionInspectorDataPort {
 public:
  ActionInspectorDataPort() = default;
  ActionInspectorDataPort(ActionInspectorDataPort const&) = delete;
  ActionInspectorDataPort& operator=(ActionInspectorDataPort const&) = delete;
  virtual ~ActionInspectorDataPort() = default;

  virtual bool GetActiveActionData(InspectorActionData& data) = 0;
  virtual bool GetCurrentActionData(InspectorActionData& data) = 0;
  // `checkInterruption` may be null; an exception it throws passes through.
  virtual bool GetActionDataById(std::uint64_t id, InspectorActionData& data, void (*checkInterruption)()) = 0;
};

// Main thread only, as the evaluation that reads the records.
void InstallActionInspectorData(ActionInspectorDataPort* port);
bool InstalledActiveActionData(InspectorActionData& data);
bool InstalledCurrentActionData(InspectorActionData& data);
bool InstalledActionDataById(std::uint64_t id, InspectorActionData& data, void (*checkInterruption)());
