#include "Client/AgentWiring/WireDownloads.h"

// Filled by the wiring of its area.
void InstallAgentDownloadsServices(AgentWiringObjects&) {}
