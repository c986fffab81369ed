#pragma once
// The adapters only the actions area's installs need: the action manager's, taking's and the
// running action's ports over the agent's managers. Each reaches its manager through the
// manager's own singleton when it is called, so none depends on the order the managers are made
// in; a manager that is not made yet (the evaluation manager before Initialize) is skipped where
// the port allows it.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Manager/Manager/ActionManagerServices.h"
#include "Client/Actions/Manager/Manager/ActionPassServices.h"
#include "Client/Actions/Manager/Manager/ActionTakingServices.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Logging/Log.h"
#include "Client/UIChannel/Offers/OZKOfferPorts.h"
#include "Shared/Portable/Network/HTTP/ClientAuthenticationCredentials.h"

class ClientActionContent;
class ClientEvaluationContext;
class PowerHistory;
struct AgentWiringObjects;

namespace agent_actions {

// The IO manager's queue of the UI channel's wiring, asked for at each call.
class ForwardedIOManQueue final : public IOManQueuePort {
 public:
  bool PeekPendingCtrlCommand() override;
  bool ReadCommand(ControlCommand& command) override;
  bool PeekPendingUIMainCommand() override;
  bool PeekPendingFastQMessage() override;
  bool HasChildUIActive() override;
  bool HasWakeFromDeepSleepCommand() override;
  void ClearWakeFromDeepSleepCommand() override;
  void WriteToIOMan(std::unique_ptr<UIData> item) override;
  void ReadFromIOMan(std::list<std::unique_ptr<UIData>>& items) override;
};

// The control manager, and the service loop's pending action command.
class ControlActions final : public ActionControlPort {
 public:
  void SetActionCommand(std::uint32_t commandId, std::uint32_t siteVersion, std::uint32_t argument,
                        std::string const& text) override;
  void SetGatherAllPending(bool value) override;
  void SetGatherSelectedPending(bool value) override;
  void ForceRelaySelect(std::uint32_t reason, std::string const& reasonText) override;
  bool GetStopRequest() const override;
  void SetStopRequest(std::uint32_t reason, std::string const& reasonText) override;
  std::uint32_t Sleep(std::uint32_t milliseconds, std::uint32_t slice, bool earlyReturn) override;
  bool IsUnregistered() const override;
  void SaveChangedSites() override;
  void UpdatePollingIntervalMilliseconds(std::uint32_t milliseconds) override;
  void RefreshApplicationUsageConfiguration() override;
  void UpdateClientProcessTableFlag() override;
};

// The report manager for the script commands; the site handles are the content's. The archive
// and fast-query managers are the service function's, read from `objects` when called.
class ReportActions final : public ActionReportPort {
 public:
  ReportActions(ClientActionContent*& content, AgentWiringObjects& objects) : m_content(content), m_objects(objects) {}
  void SetForceColumnUpdate() override;
  void UnsubscribeSite(ActionSiteHandle& site) override;
  std::string ArchiveNow(std::uint64_t computerId) override;
  void PauseFastQuery(std::uint32_t seconds) override;

 private:
  ClientActionContent*& m_content;
  AgentWiringObjects& m_objects;
};

// The registration manager.
class RegistrationActions final : public ActionRegistrationPort {
 public:
  bool SyncToServerTime() override;
  bool RefreshCertificate(std::string& errorText) override;
};

// The setters of the settings that take effect at once: the action manager's, the power
// history's (the service function's, read when called), the user interface's (queued to the IO
// manager) and taking's completion notices (taking's services installed again).
class ManagerSetters final : public ActionManagerSettersPort {
 public:
  ManagerSetters(AgentWiringObjects& objects, IOManQueuePort& queue, ActionTakingServices& taking)
      : m_objects(objects), m_queue(queue), m_taking(taking) {}
  void SetPendingLogin() override;
  void SetPowerHistoryIdleThreshold(std::int64_t microseconds) override;
  void SetPowerHistorySlidingWindow(std::int64_t microseconds) override;
  void SetPowerHistoryMonitorPollPeriod(std::int64_t microseconds) override;
  void SetPowerHistoryForcedCleanupPeriod(std::int64_t microseconds) override;
  void SetPowerHistoryMaximumNumberOfEvents(std::uint32_t count) override;
  void SetPowerHistoryEnable(bool enable) override;
  void SetClientUITrayMode(std::string const& mode) override;
  void SetClientUIBalloonMode(std::string const& mode) override;
  void SetClientUIHasMainDialog(bool value) override;
  void SetActionRunningTray(bool value) override;
  void SetActionRunningTopmost(bool value) override;
  void SetCompletionDialogTimeoutSeconds(std::uint32_t seconds) override;
  void SetSuppressCompletionDialog(bool value) override;

 private:
  PowerHistory* History() const;
  AgentWiringObjects& m_objects;
  IOManQueuePort& m_queue;
  ActionTakingServices& m_taking;
};

// The download scan's view of the action manager's evaluation context; null until made.
class ScanContext final : public ActionScanContextPort {
 public:
  ScanContext(ClientEvaluationContext*& context, ClientActionContent*& content)
      : m_context(context), m_content(content) {}
  EvaluationContext& PointAt(ActionParameterTable& parameters, Site* actionSite) override;

 private:
  ClientEvaluationContext*& m_context;
  ClientActionContent*& m_content;
};

// The evaluation manager and the advice pool; nothing while neither exists.
class TakingEvaluation final : public ActionTakingEvaluationPort {
 public:
  void GoNormal() override;
  bool GetProcessingAction() const override;
  void UpdateProcessingAction() override;
  void RestartNormal() override;
  void ClearCaches(bool all) override;
};

// The self-service offer manager's protocol mode and the UI's relevance preprocessing.
class TakingOffers final : public ActionTakingOfferPort {
 public:
  bool OfferV3() const override;
  std::string PreprocessHTMLEscapedRelevance(std::string const& html) override;
};

// What the action manager's service pass asks of the control, evaluation and report managers,
// the UI channel, the dashboard, the power history (the service function's, read when called)
// and the FIPS mode.
class PassServices final : public ActionPassPort {
 public:
  explicit PassServices(AgentWiringObjects& objects) : m_objects(objects) {}
  void BalanceCpu() override;
  bool AccelerateForUI() override;
  void SetBypassSleep(bool bypass) override;
  void SetActionCompleted() override;
  void SendReportNow() override;
  void ClearRestartCommand() override;
  bool RestartAgent() override;
  bool FipsChangedSince(bool desiredModeAtStart, int winningConfigurationAtStart) override;
  void MakePageAvailable(std::string const& reference, std::string const& tab, std::uint32_t routing) override;
  void ActiveEventTriggered(Instant time, std::uint32_t session) override;
  void IdleEventTriggered(Instant time, std::uint32_t session) override;
  void LogOnEventTriggered(std::uint32_t session) override;
  void LogOffEventTriggered(std::uint32_t session) override;

 private:
  AgentWiringObjects& m_objects;
};

// The client authentication key, as action parsing borrows it: the copy of the latest call is
// kept until the next one.
class AuthenticationKey final : public ClientCredentialsPort {
 public:
  evp_pkey_st* ClientKey() override;

 private:
  ClientAuthenticationCredentials m_held;
};

// The command echoes' view of the action manager: the command table's keywords, the action at
// an advice index and the manager's action site at the time of the echo.
class EchoContext final : public LogActionContext {
 public:
  std::optional<std::string> CommandKeyword(std::uint32_t commandType) const override;
  std::optional<LoggedActionIdentity> ActionAt(std::uint32_t index) const override;
  LoggedSite ActionSite() const override;
};

// The action manager's answers to the self-service offer manager.
class OfferActions final : public OZKActionServices {
 public:
  std::int32_t IncludedRestartCommand(ActionData const& action) override;
  bool GetActionIssueDate(ActionData const& action, Instant& date) override;
  OZKSubActions GetSubActionIds(std::uint32_t leaderIndex) override;
  std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t n) override;
  Instant GetEndsOnTimeFromHeaderSet(ActionGroupHeaderSet const& headers, std::uint64_t actionId) override;
  std::string GetLastActionStateString(std::uint64_t actionId) override;
};

}  // namespace agent_actions
