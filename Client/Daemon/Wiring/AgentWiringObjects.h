#pragma once
// The service function's own objects, as the agent's wiring sees them. The service function
// fills the members in the order its start-up makes them and keeps the object alive until its
// shut-down; an adapter that needs one of the later members keeps a reference to this object and
// reads the member when it is called, never at install time. A member is null until its step.

class ArchiveManager;
class AuthenticationHandler;
class ClientBusyTracker;
class ClientHttpServerManager;
class ClientMeasureLogger;
class FastEvaluationManager;
class PowerHistory;
class UploadManager;

struct AgentWiringObjects {
  // Made before anything else.
  ClientBusyTracker* busy = nullptr;
  // Made by the program's entry before the service function runs.
  PowerHistory* powerHistory = nullptr;
  // Made by start-up: the measure logger, then the upload manager, the fast-query manager, the
  // HTTP-server manager and the authentication handler, in this order.
  ClientMeasureLogger* measureLogger = nullptr;
  UploadManager* upload = nullptr;
  // Made right after the upload manager, over it.
  ArchiveManager* archive = nullptr;
  FastEvaluationManager* fastQuery = nullptr;
  ClientHttpServerManager* httpServer = nullptr;
  AuthenticationHandler* auth = nullptr;
};
