#pragma once
// The agent's wiring of the control manager's services and ports, the registration manager's
// ports, relay selection, command polling, the persistent connection and its relay commands,
// client authentication, revocation and the certificate providers.
// Start-up calls InstallAgentControlServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentControlServices(AgentWiringObjects& objects);
