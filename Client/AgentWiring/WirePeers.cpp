#include "Client/AgentWiring/WirePeers.h"

// Filled by the wiring of its area.
void InstallAgentPeersServices(AgentWiringObjects&) {}
