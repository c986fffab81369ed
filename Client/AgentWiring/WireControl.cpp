#include "Client/AgentWiring/WireControl.h"

#include <stdexcept>

// Filled by the wiring of its area.
void InstallAgentControlServices(AgentWiringObjects&) {}

IOManCommandPorts& AgentIOManCommandPorts() { throw std::logic_error("relay commands not wired"); }
