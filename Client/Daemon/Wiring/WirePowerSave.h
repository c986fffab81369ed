#pragma once
// The agent's wiring of power save: what the control manager's power-save period asks of the
// UI channel, evaluation, the fast-query and compliance managers, actions, reports, downloads and
// relay selection, and the machine's power source and network reachability.
// Start-up calls InstallAgentPowerSaveServices once, on the main thread, after the other
// installers.

struct AgentWiringObjects;

void InstallAgentPowerSaveServices(AgentWiringObjects& objects);
