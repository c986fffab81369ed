#pragma once
// The agent's wiring of the evaluation context and inspectors, the site store and its records'
// services, gathering and the gather manager, the evaluation manager and its services, the advice
// list, notation and message store, and the site subscriptions with the services of Initialize.
// Start-up calls InstallAgentSitesServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentSitesServices(AgentWiringObjects& objects);

struct InitializeServices;

// The services of the start-up step that brings the sites into use; valid after the install.
InitializeServices const& AgentInitializeServices();
