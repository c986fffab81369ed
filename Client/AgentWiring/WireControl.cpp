#include "Client/AgentWiring/WireControl.h"

// Filled by the wiring of its area.
void InstallAgentControlServices(AgentWiringObjects&) {}
