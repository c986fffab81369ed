#include "Client/AgentWiring/WireActions.h"

// Filled by the wiring of its area.
void InstallAgentActionsServices(AgentWiringObjects&) {}
