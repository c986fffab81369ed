#pragma once
// The agent's wiring of the action manager with its services and taking services, action parsing
// and content, the running action's services and the action scripts' ports.
// Start-up calls InstallAgentActionsServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentActionsServices(AgentWiringObjects& objects);
