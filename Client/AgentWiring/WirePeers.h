#pragma once
// The agent's wiring of peer sharing: its configuration, sending, receiving, listening, caches and
// statistics.
// Start-up calls InstallAgentPeersServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentPeersServices(AgentWiringObjects& objects);
