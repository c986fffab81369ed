#include "Client/AgentWiring/WireReports.h"

// Filled by the wiring of its area.
void InstallAgentReportsServices(AgentWiringObjects&) {}
