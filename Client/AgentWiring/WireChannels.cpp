#include "Client/AgentWiring/WireChannels.h"

#include <stdexcept>

// Filled by the wiring of its area.
void InstallAgentChannelsServices(AgentWiringObjects&) {}

ClientHttpServerManager* StartAgentHttpServerManager(AgentWiringObjects&) { throw std::logic_error("HTTP server not wired"); }
HttpServerWorkerPort& AgentHttpServerWorker(AgentWiringObjects&) { throw std::logic_error("HTTP server not wired"); }
HttpServerConfigurationSource& AgentHttpServerConfiguration(AgentWiringObjects&) { throw std::logic_error("HTTP server not wired"); }

IOManQueuePort& AgentIOManQueue() { throw std::logic_error("UI channel not wired"); }
