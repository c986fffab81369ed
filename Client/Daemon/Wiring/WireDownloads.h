#pragma once
// The agent's wiring of the download trust, plug-ins, job threads and the client download manager
// with its caches and services, and the relay queries.
// Start-up calls InstallAgentDownloadsServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentDownloadsServices(AgentWiringObjects& objects);

class RelayQueries;

// The agent's one set of relay queries (the relay selection's and the action manager's).
RelayQueries& AgentRelayQueries();

class DownloadFoldersPort;

// The folders and plug-ins of the client download manager as the start-up step that brings the
// sites into use sets them (InitializeServices::downloads). The plug-ins are read again only
// while no job runs, so a second initialization after the install's changes nothing a job sees.
DownloadFoldersPort& AgentDownloadFolders();
