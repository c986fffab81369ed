#pragma once
// The agent's wiring of the control manager's services and ports, the registration manager's
// ports, relay selection, command polling, the persistent connection and its relay commands,
// client authentication, revocation and the certificate providers.
// Start-up calls InstallAgentControlServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

#include <string>

struct AgentWiringObjects;

void InstallAgentControlServices(AgentWiringObjects& objects);

class IOManCommandPorts;

// The relay's commands as the IO manager thread hands them on (the persistent connection, command
// polling and peer sharing behind them); the Channels installer gives it to the IO manager.
IOManCommandPorts& AgentIOManCommandPorts();

// The loaded action site's URL, which registration sends as the request's root; empty without
// an action site.
std::string AgentActionSiteUrl();

struct ListenerServices;

// The UDP listener's services: peer sharing's multicast membership and the persistent
// connection; the Channels installer gives them to the IO manager with its other services.
ListenerServices AgentListenerServices();

struct StartupAuthenticationServices;

// The services of start-up's client-authentication step, read when it runs: the control manager,
// the local services' evaluation, the relay selected so far and the allowed hash algorithms'
// update of the site subscription.
StartupAuthenticationServices AgentStartupAuthenticationServices();

class InspectorCloudContext;
class WakeOnLanContext;

// The wake-on-LAN and cloud-metadata contexts over the control manager (the adapter text it
// reads, its cloud refresh flag and the agent's global storage folder), made on first use, for
// the agent's evaluation context to offer to the inspectors.
WakeOnLanContext const& AgentWakeOnLanContext();
InspectorCloudContext const& AgentCloudContext();
