#pragma once
// The agent's wiring of the UI channel (the IO manager, the users' answers, the offers, the login
// state), the HTTP-server manager, the scanner and the upload manager.
// Start-up calls InstallAgentChannelsServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentChannelsServices(AgentWiringObjects& objects);

class ClientHttpServerManager;
class HttpServerConfigurationSource;
class HttpServerWorkerPort;

// Start-up's step that makes the HTTP-server manager (ClientHttpServerManager::Init); the service
// function owns it.
ClientHttpServerManager* StartAgentHttpServerManager(AgentWiringObjects& objects);
// The service loop's view of that manager and of what its configuration reads of the agent;
// they read objects.httpServer when called.
HttpServerWorkerPort& AgentHttpServerWorker(AgentWiringObjects& objects);
HttpServerConfigurationSource& AgentHttpServerConfiguration(AgentWiringObjects& objects);

class IOManQueuePort;

// The main thread's queue to the IO manager, as the control and action managers write to it.
IOManQueuePort& AgentIOManQueue();
