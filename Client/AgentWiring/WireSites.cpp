#include "Client/AgentWiring/WireSites.h"

// Filled by the wiring of its area.
void InstallAgentSitesServices(AgentWiringObjects&) {}

#include "Client/ClientMain/Initialize.h"

InitializeServices const& AgentInitializeServices() {
  static InitializeServices services;
  return services;
}
