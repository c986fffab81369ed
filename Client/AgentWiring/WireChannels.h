#pragma once
// The agent's wiring of the UI channel (the IO manager, the users' answers, the offers, the login
// state), the HTTP-server manager, the scanner and the upload manager.
// Start-up calls InstallAgentChannelsServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentChannelsServices(AgentWiringObjects& objects);
