#include "Client/AgentWiring/WireChannels.h"

// Filled by the wiring of its area.
void InstallAgentChannelsServices(AgentWiringObjects&) {}
