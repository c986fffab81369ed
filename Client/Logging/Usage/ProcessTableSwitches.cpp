// The agent's switches of the process table's loop, for the evaluations that run outside the
// background evaluation's own refreshes (queries in the agent's context, compliance work, the
// end of an action).

#include "Client/Logging/Usage/ProcessTable.h"

namespace {

bool g_processTableStarted = false;

}  // namespace

void UpdateClientProcessTable(bool start) {
  if (start) g_processTableStarted = true;
  if (g_processTableStarted) ProcessTable::TheProcessTable().BeginLoop();
}

void UpdateClientProcessTableFlag() {
  if (g_processTableStarted) ProcessTable::TheProcessTable().MarkStale();
}

bool ClientProcessTableStarted() { return g_processTableStarted; }
