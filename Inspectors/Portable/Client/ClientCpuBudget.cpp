#include "Inspectors/Portable/Client/ClientCpuBudget.h"

#include <atomic>

#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

namespace {

std::atomic<InspectorContext*> agentContext{nullptr};

ClientCpuBudget& MakeBudget() {
  auto* const port = dynamic_cast<TimingInspectorInterrupterPort*>(agentContext.load());
  if (!port) throw NoInspectorContext();
  // Made once: a first use that found no context throws before this line and leaves the next
  // use to try again.
  static ClientCpuBudget budget(*port);
  return budget;
}

}  // namespace

CpuBudget* ClientCpuBudget::The() {
  static ClientCpuBudget& budget = MakeBudget();
  return &budget;
}

void ClientCpuBudget::Balance() { m_port.SleepIfNeeded(); }

void ClientCpuBudget::Sleep(unsigned milliseconds) { m_port.Sleep(milliseconds); }

void SetAgentInspectorContext(InspectorContext* context) { agentContext.store(context); }

InspectorContext* GetAgentInspectorContext() { return agentContext.load(); }
