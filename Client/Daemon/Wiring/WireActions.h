#pragma once
// The agent's wiring of the action manager with its services and taking services, action parsing
// and content, the running action's services and the action scripts' ports.
// Start-up calls InstallAgentActionsServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentActionsServices(AgentWiringObjects& objects);

class ClientEvaluationContext;
class FileLocation;
class InterruptedActionPort;
class LocalServiceEvaluation;

// Start-up's step once the evaluation manager exists (it publishes the agent's inspector context)
// and before the first service pass: makes the action manager's evaluation context over that
// inspector context and gives it to taking, to the download scan and to the local-service
// evaluation. Until then an action that is taken runs without the agent's context, and the
// local-service evaluation throws. Throws NoInspectorContext, making nothing, when no inspector
// context was published. Main thread, once.
void StartAgentActionContext();
// The action manager's evaluation context; null before StartAgentActionContext.
ClientEvaluationContext* AgentActionContext();
// The relevance questions of the local services (the root server, relay and plug-in service
// checks), evaluated in the action manager's evaluation context.
LocalServiceEvaluation& AgentLocalServiceEvaluation();

// Start-up's step once pending restarts and logins are restored: the action manager's
// InitPendingRestart, UpdatePendingLogin and PurgeNonRelevantPreCacheDownloads, then the action
// history opened in the folder with the main-thread history logger. False when the history could
// not be opened (the agent goes on without one).
bool InitializeAgentActionHistory(FileLocation const& folder);

// The action manager as the start-up recovery of an interrupted action reaches it
// (RecoverInterruptedAction's port).
InterruptedActionPort& AgentInterruptedActions();
