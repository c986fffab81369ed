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

// Start-up's step that makes the HTTP-server manager (ClientHttpServerManager::Init with the
// options, whether a root server, relay or hub service runs here, started paused) and puts it in
// objects.httpServer; after the download manager's peer cache folder and the log port are set.
// The service function ends it with ClientHttpServerManager::Destroy at shut-down.
ClientHttpServerManager* StartAgentHttpServerManager(AgentWiringObjects& objects);
// The service loop's view of that manager and of what its configuration reads of the agent;
// they read objects.httpServer when called.
HttpServerWorkerPort& AgentHttpServerWorker(AgentWiringObjects& objects);
HttpServerConfigurationSource& AgentHttpServerConfiguration(AgentWiringObjects& objects);

class IOManQueuePort;

// The main thread's queue to the IO manager, as the control and action managers write to it.
IOManQueuePort& AgentIOManQueue();

class ArchiveUploadPort;
class OZKOfferManagerPort;
class ReportUIPort;
class ScannerNotificationPort;
class UILoginStatePort;

// The UI channel as the report and property managers ask about it (a restart waiting, a main
// dialog open).
ReportUIPort& AgentReportUI();
// Whether a user is logged in, for the action constraints and the action manager's taking
// services; the installer also makes it the action scripts' login state.
UILoginStatePort const& AgentUILoginState();
// The scanner manager as the action context, command polling and the IO manager hand it the
// "ScannerCommand" notifications.
ScannerNotificationPort& AgentScannerNotifications();
// The self-service offer manager's protocol switch, for the start-up step that brings the sites
// into use.
OZKOfferManagerPort& AgentOZKOfferSwitch();
// The upload manager's progress as the archive manager reads it; reads objects.upload when
// called (no upload manager yet: no progress).
ArchiveUploadPort& AgentArchiveUpload(AgentWiringObjects& objects);

// The service loop's scanner step: the scanner settings go to the scanner manager when the
// settings facade reports one of them changed.
void RunAgentScannerWorkerStep();
