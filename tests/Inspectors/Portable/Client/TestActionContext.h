#pragma once
// An evaluation context that offers the action table, as the agent's does, reporting the running
// action the test sets up: none, one, or a table left empty.

#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace action_context_test {

// What the table's function reports; one test at a time sets it.
inline bool g_actionRuns = false;
inline InspectorActionData g_runningAction;

inline bool ReportRunningAction(InspectorActionData& data) {
  if (!g_actionRuns) return false;
  data = g_runningAction;
  return true;
}

class ActionContext : public InspectorContext, public InspectorActionContext {
 public:
  ActionContext() : InspectorActionContext(&ReportRunningAction) {}
};

// The table without its function, as a host that never filled it.
class EmptyActionContext : public InspectorContext, public InspectorActionContext {};

}  // namespace action_context_test
