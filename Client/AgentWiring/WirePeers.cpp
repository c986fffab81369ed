#include "Client/AgentWiring/WirePeers.h"

#include <stdexcept>

// Filled by the wiring of its area.
void InstallAgentPeersServices(AgentWiringObjects&) {}

KintraCommunicationHandler& AgentKintraHandler() { throw std::logic_error("peer sharing not wired"); }
KintraListeningAdapter& AgentKintraListening() { throw std::logic_error("peer sharing not wired"); }
KintraPeerCommandsAdapter& AgentKintraPeerCommands() { throw std::logic_error("peer sharing not wired"); }
