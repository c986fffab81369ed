#include "Client/AgentWiring/WirePowerSave.h"

// Filled by the wiring of its area.
void InstallAgentPowerSaveServices(AgentWiringObjects&) {}
