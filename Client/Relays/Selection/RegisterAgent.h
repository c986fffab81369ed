#pragma once
// RegisterAgent: the agent's registration loop, called by start-up and the service loop whenever
// the agent must register. It runs relay selection one step at a time until a relay accepts the
// agent; when none does it goes on unregistered under the stored computer id, and without one it
// tries again every two minutes until a relay accepts it or a stop is requested.

class ClientMeasureLogger;
class FileLocation;
class GatherBusyTracker;
class RelaySelector;
class RegistrationManager;
class URL;

// False only when a stop was requested; true when the agent registered or runs unregistered.
// tryCurrentRelayFirst is handed to RelaySelector::Initialize until the first failed step.
bool RegisterAgent(URL const& actionSite, FileLocation const& actionSiteFolder, bool tryCurrentRelayFirst,
                   ClientMeasureLogger* logger, bool delayed, GatherBusyTracker& busy);
// The same over the given selector and registration manager (tests).
bool RegisterAgent(RelaySelector& selector, RegistrationManager& registration, URL const& actionSite,
                   FileLocation const& actionSiteFolder, bool tryCurrentRelayFirst, ClientMeasureLogger* logger,
                   bool delayed, GatherBusyTracker& busy);
