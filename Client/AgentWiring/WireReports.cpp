#include "Client/AgentWiring/WireReports.h"

#include <stdexcept>

// Filled by the wiring of its area.
void InstallAgentReportsServices(AgentWiringObjects&) {}

FastEvaluationManager* StartAgentFastEvaluationManager(AgentWiringObjects&) { throw std::logic_error("fast-query manager not wired"); }
