#pragma once
// The agent's wiring of the report and property managers, the fast-query manager's services and
// the compliance interface.
// Start-up calls InstallAgentReportsServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

#include <memory>

struct AgentWiringObjects;

void InstallAgentReportsServices(AgentWiringObjects& objects);

class ReportManager;

// The agent's report manager, made on first use with every service it is given. The installers
// that run before this area's (the control manager's reports, the gather manager's) take it from
// here: ReportManager::The() answers it only once InstallAgentReportsServices has run.
ReportManager& AgentReportManager();

class FastEvaluationManager;

// Start-up's step that makes the fast-query manager (FastEvaluationManager::Init with the agent's
// log, fetcher and poster, its actions and configuration port); the service function owns it.
FastEvaluationManager* StartAgentFastEvaluationManager(AgentWiringObjects& objects);

class InspectorCorvaneContext;

// The reports' entry of the agent's evaluation context: the message whose property the property
// manager evaluates. The making of the evaluation manager, which owns the context, calls it.
void ConnectAgentReportsContext(InspectorCorvaneContext& context);

class ArchiveServerPort;

// What the archive build and the archive manager ask of the agent: the registration gates, the
// client certificate, the action site's encryption certificate, the options, the control
// manager's stop and acceleration, the processor budget and the logs. Main thread only.
ArchiveServerPort& AgentArchiveServer();

class ArchiveManager;

// Start-up's step that makes the archive manager over the global folder, AgentArchiveServer and
// the upload manager's progress (AgentArchiveUpload), right after the upload manager; the service
// function owns it and publishes it in `objects.archive` for the "archive now" command.
std::unique_ptr<ArchiveManager> StartAgentArchiveManager(AgentWiringObjects& objects);
