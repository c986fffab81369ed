#pragma once
// The agent's wiring of the report and property managers, the fast-query manager's services and
// the compliance interface.
// Start-up calls InstallAgentReportsServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentReportsServices(AgentWiringObjects& objects);
