#pragma once
// The service loop's command intake and dispatch. Once per pass the main thread takes at most
// one command, in this order of precedence: the one a running action script set, the one the
// IO manager thread put on the control manager, the one the last command poll received. Most
// commands end by setting the loop's deferred report command, which tells the
// evaluation-completion step what to report once evaluation has caught up.

#include <cstdint>
#include <functional>
#include <string>

#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"

class AuthenticationHandler;
class GatherBusyTracker;
class LocalServiceEvaluation;
class Site;

// What dispatch does to the rest of the agent. AgentDispatchServices is the agent's; tests give
// their own.
class DispatchServices {
 public:
  DispatchServices() = default;
  DispatchServices(DispatchServices const&) = delete;
  DispatchServices& operator=(DispatchServices const&) = delete;
  virtual ~DispatchServices() = default;

  // The control manager's and the command poll's next command, each forgotten once handed over;
  // an empty command (id 0) when there is none.
  virtual ControlCommand TakeControlCommand() = 0;
  virtual ControlCommand TakePolledCommand() = 0;

  virtual bool GatheringAllowed() = 0;
  virtual bool HaveActionSite() = 0;
  // The action site's version, or the checksum of its many-part version without trailing zeros.
  virtual std::uint32_t ActionSiteVersion(bool manyVersion) = 0;
  virtual void SetActionSiteVersionToGather(std::uint32_t version, bool manyVersion) = 0;
  virtual void GatherAction() = 0;
  virtual void MarkMailboxToGather() = 0;
  virtual void GatherOpSites() = 0;
  virtual bool GatherMatchingSites(bool& actionSiteGathered, bool& otherSiteGathered, bool& matchingSiteExists,
                                   std::uint32_t hash, bool manyVersion, std::uint32_t urlChecksum) = 0;

  virtual void StartEvaluationTimeInterval(std::uint32_t category) = 0;
  virtual void ProcessActionSite() = 0;
  virtual void RestartNormal() = 0;
  virtual void RestartIdle() = 0;
  virtual void ForceReport() = 0;
  // ControlManager::ForceRegister with the reason's number.
  virtual void ForceRegister(std::uint32_t reason) = 0;
  virtual void SetPingReceived() = 0;
  virtual void ReceivedHeartbeat(std::uint32_t seconds) = 0;

  virtual bool IgnoreForceRefresh() = 0;
  // The relevance question "exists modhub service" (the third answer of HaveLocalServices).
  virtual bool HaveModhubService() = 0;
  virtual void Log(std::string const& line) = 0;
};

// The loop's state that dispatch reads and writes.
struct DispatchState {
  AuthenticationHandler* auth = nullptr;
  GatherBusyTracker* busy = nullptr;
  // Empty (id 0), 2 (action site gathered), 4 (forced refresh) or 9 (sites gathered by hash).
  ControlCommand deferred;
};

// Stores a command for the next pass, replacing one stored before and not yet taken. Called on
// the main thread by the action-script commands that address the agent itself.
void SetActionCommand(ClientCommandID id, std::uint32_t argument, std::uint32_t argument2,
                      std::string const& text = {});
// The stored action command (id 0 when there is none); for tests.
ControlCommand const& PendingActionCommand();

// Intake: the action command when one is stored (and forgets it), else the control manager's,
// else the command poll's.
ControlCommand TakeNextCommand(DispatchServices& services);

// Carries out one command. Ids without a meaning here, 0 among them, do nothing.
void DispatchCommand(ControlCommand const& command, DispatchState& state, DispatchServices& services);

// Intake and dispatch of one pass.
void CommandIntakeStep(DispatchState& state, DispatchServices& services);

// Command 24: texts that begin "DynamicRegister" (type "register") or "StartDiscovery" (type
// "discovery") are fetched from the local Modhub service over HTTPS on the loopback address
// with the agent's client certificate; the outcome goes to the client log and never fails the
// pass.
void ForwardToModhub(std::string const& text, AuthenticationHandler& auth, DispatchServices& services);

// The agent's services: the control manager, command polling, the gather and evaluation
// managers, the report manager, the persistent connection and the client log.
class AgentDispatchServices : public DispatchServices {
 public:
  // The action site as the action manager holds it; the questions about local services are
  // evaluated by `localServices`.
  AgentDispatchServices(std::function<Site*()> actionSite, LocalServiceEvaluation& localServices)
      : m_actionSite(std::move(actionSite)), m_localServices(localServices) {}

  ControlCommand TakeControlCommand() override;
  ControlCommand TakePolledCommand() override;
  bool GatheringAllowed() override;
  bool HaveActionSite() override;
  std::uint32_t ActionSiteVersion(bool manyVersion) override;
  void SetActionSiteVersionToGather(std::uint32_t version, bool manyVersion) override;
  void GatherAction() override;
  void MarkMailboxToGather() override;
  void GatherOpSites() override;
  bool GatherMatchingSites(bool& actionSiteGathered, bool& otherSiteGathered, bool& matchingSiteExists,
                           std::uint32_t hash, bool manyVersion, std::uint32_t urlChecksum) override;
  void StartEvaluationTimeInterval(std::uint32_t category) override;
  void ProcessActionSite() override;
  void RestartNormal() override;
  void RestartIdle() override;
  void ForceReport() override;
  void ForceRegister(std::uint32_t reason) override;
  void SetPingReceived() override;
  void ReceivedHeartbeat(std::uint32_t seconds) override;
  bool IgnoreForceRefresh() override;
  bool HaveModhubService() override;
  void Log(std::string const& line) override;

  // Gathers need the loop's handler and tracker; set before each dispatch.
  void Use(AuthenticationHandler& auth, GatherBusyTracker& busy) {
    m_auth = &auth;
    m_busy = &busy;
  }

 private:
  std::function<Site*()> m_actionSite;
  LocalServiceEvaluation& m_localServices;
  AuthenticationHandler* m_auth = nullptr;
  GatherBusyTracker* m_busy = nullptr;
};
