#include "Client/Daemon/Wiring/WireActionsAdapters.h"

#include <utility>

#include "Client/Actions/Content/ClientActionContent.h"
#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Manager/Services/ClientActionServices.h"
#include "Client/Actions/Manager/Taking/ActionNotices.h"
#include "Client/Actions/Manager/Taking/TakingSupport.h"
#include "Client/Daemon/Compliance/Agent/ClientAPIManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ServiceLoop/Processes/ClientProcesses.h"
#include "Client/Daemon/ServiceLoop/Steps/CommandDispatch.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Logging/Usage/UsageLocations.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Reports/Archives/ArchiveManager.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/ConfigurationFolders.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Dashboard/DashboardPreprocessing.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Offers/OZKOfferManager.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Network/URL/URL.h"
#include "Shared/Portable/Network/HTTP/AuthenticationHandler.h"

namespace agent_actions {

namespace {

// The evaluation manager once Initialize made it; null before.
EvaluationManager* Evaluation() {
  try {
    return &EvaluationManager::The();
  } catch (NoEvaluationService const&) {
    return nullptr;
  }
}

}  // namespace

// ---- The IO manager's queue

bool ForwardedIOManQueue::PeekPendingCtrlCommand() { return AgentIOManQueue().PeekPendingCtrlCommand(); }
bool ForwardedIOManQueue::ReadCommand(ControlCommand& command) { return AgentIOManQueue().ReadCommand(command); }
bool ForwardedIOManQueue::PeekPendingUIMainCommand() { return AgentIOManQueue().PeekPendingUIMainCommand(); }
bool ForwardedIOManQueue::PeekPendingFastQMessage() { return AgentIOManQueue().PeekPendingFastQMessage(); }
bool ForwardedIOManQueue::HasChildUIActive() { return AgentIOManQueue().HasChildUIActive(); }
bool ForwardedIOManQueue::HasWakeFromDeepSleepCommand() { return AgentIOManQueue().HasWakeFromDeepSleepCommand(); }
void ForwardedIOManQueue::ClearWakeFromDeepSleepCommand() { AgentIOManQueue().ClearWakeFromDeepSleepCommand(); }
void ForwardedIOManQueue::WriteToIOMan(std::unique_ptr<UIData> item) { AgentIOManQueue().WriteToIOMan(std::move(item)); }
void ForwardedIOManQueue::ReadFromIOMan(std::list<std::unique_ptr<UIData>>& items) {
  AgentIOManQueue().ReadFromIOMan(items);
}

// ---- The control manager

void ControlActions::SetActionCommand(std::uint32_t commandId, std::uint32_t siteVersion, std::uint32_t argument,
                                      std::string const& text) {
  ::SetActionCommand(static_cast<ClientCommandID>(commandId), siteVersion, argument, text);
}
void ControlActions::SetGatherAllPending(bool value) { ControlManager::The().SetGatherAllPending(value); }
void ControlActions::SetGatherSelectedPending(bool value) { ControlManager::The().SetGatherSelectedPending(value); }
// The control manager keeps the first reason of a forced selection; the text is for the log
// lines of the caller.
void ControlActions::ForceRelaySelect(std::uint32_t reason, std::string const&) {
  ControlManager::The().ForceRelaySelect(reason);
}
bool ControlActions::GetStopRequest() const { return ControlManager::The().GetStopRequest(); }
void ControlActions::SetStopRequest(std::uint32_t reason, std::string const&) {
  ControlManager::The().SetStopRequest(reason);
}
std::uint32_t ControlActions::Sleep(std::uint32_t milliseconds, std::uint32_t slice, bool earlyReturn) {
  return ControlManager::The().Sleep(milliseconds, slice, earlyReturn);
}
bool ControlActions::IsUnregistered() const { return ControlManager::The().IsUnregistered(); }
void ControlActions::SaveChangedSites() { ControlManager::The().SaveChangedSites(); }
// The compliance interface reads the setting's new value itself.
void ControlActions::UpdatePollingIntervalMilliseconds(std::uint32_t) {
  ClientAPIManager::The().UpdatePollingIntervalMilliseconds();
}
void ControlActions::RefreshApplicationUsageConfiguration() {
  ProcessTable::TheProcessTable().RefreshConfigurationStatistics(UsageLocations::StatisticsFolder());
}
void ControlActions::UpdateClientProcessTableFlag() { ::UpdateClientProcessTableFlag(); }

// ---- The report manager

void ReportActions::SetForceColumnUpdate() { ReportManager::The().SetForceColumnUpdate(); }
void ReportActions::UnsubscribeSite(ActionSiteHandle& handle) {
  if (m_content == nullptr) return;
  if (Site* const site = m_content->SiteOf(&handle)) ReportManager::The().UnsubscribeSite(*site);
}
// Before start-up made the archive manager (and after shut-down let it go) there is none to ask.
std::string ReportActions::ArchiveNow(std::uint64_t computerId) {
  if (m_objects.archive == nullptr) return "The archive manager is not available.";
  return m_objects.archive->ArchiveNow(computerId);
}
// Paused, the manager is configured anew and resumed by the service loop's next pass.
void ReportActions::PauseFastQuery(std::uint32_t seconds) {
  FastEvaluationManager* const manager = m_objects.fastQuery;
  if (manager != nullptr && !manager->IsPaused()) manager->Pause(seconds);
}

// ---- The registration manager

bool RegistrationActions::SyncToServerTime() { return RegistrationManager::The().SyncToServerTime(); }
bool RegistrationActions::RefreshCertificate(std::string& errorText) {
  std::uint64_t computerId = MacintoshPlatform::OptionsManager::ComputerId();
  URL relay;
  MacintoshPlatform::OptionsManager::GetBaseRelayUrl(relay);
  AuthenticationHandler auth;
  RelaySelector::The().BuildAuthenticationHandlerFromProxyList(auth);
  return ClientAuthentication::UpdateAuthenticationCertificate(
      computerId, MacintoshPlatform::ActionMasthead(), ClientKeyStorageDirectory(), auth,
      ClientAuthentication::Automatic, MacintoshPlatform::OptionsManager::GetAuthenticationRequired(), relay,
      errorText, false);
}

// ---- The setters of immediate settings

PowerHistory* ManagerSetters::History() const { return m_objects.powerHistory; }

void ManagerSetters::SetPendingLogin() { ActionManager::The().SetPendingLogin(); }
// The running UIs track the users' idleness themselves: they hear of the change too.
void ManagerSetters::SetPowerHistoryIdleThreshold(std::int64_t microseconds) {
  if (PowerHistory* const history = History()) history->SetIdleThresholdTriggered(TimeInterval(microseconds));
  m_queue.WriteToIOMan(std::make_unique<UIUpdatePowerHistoryIdleThreshold>(microseconds));
}
void ManagerSetters::SetPowerHistorySlidingWindow(std::int64_t microseconds) {
  if (PowerHistory* const history = History()) history->SetTrackingWindowTriggered(TimeInterval(microseconds));
}
void ManagerSetters::SetPowerHistoryMonitorPollPeriod(std::int64_t microseconds) {
  if (PowerHistory* const history = History()) history->SetMonitorPollPeriodTriggered(TimeInterval(microseconds));
}
void ManagerSetters::SetPowerHistoryForcedCleanupPeriod(std::int64_t microseconds) {
  if (PowerHistory* const history = History()) history->SetForcedCleanupPeriodTriggered(TimeInterval(microseconds));
}
void ManagerSetters::SetPowerHistoryMaximumNumberOfEvents(std::uint32_t count) {
  if (PowerHistory* const history = History()) history->SetMaximumNumberOfEventsTriggered(count);
}
void ManagerSetters::SetPowerHistoryEnable(bool enable) {
  if (PowerHistory* const history = History()) {
    if (enable)
      history->EnablePowerHistoryTriggered();
    else
      history->DisablePowerHistoryTriggered();
  }
  m_queue.WriteToIOMan(std::make_unique<UIPowerHistoryEnable>(enable));
}
void ManagerSetters::SetClientUITrayMode(std::string const& mode) {
  m_queue.WriteToIOMan(std::make_unique<UITrayModeMessage>(std::int32_t(GetTrayModeFromString(mode))));
}
void ManagerSetters::SetClientUIBalloonMode(std::string const& mode) {
  m_queue.WriteToIOMan(std::make_unique<UIBalloonModeMessage>(std::int32_t(GetBalloonModeFromString(mode))));
}
// Offers can be shown while the UI has its main dialog, or while a self-service application
// takes them.
void ManagerSetters::SetClientUIHasMainDialog(bool value) {
  ActionManager::The().SetCanDisplayOffers(
      value || !MacintoshPlatform::GetOptionValueString(StringOptionId::ZLNClient_ActionManager_SelfServiceApp).empty());
  m_queue.WriteToIOMan(std::make_unique<UIMainDialogEnable>(value));
}
void ManagerSetters::SetActionRunningTray(bool value) {
  m_queue.WriteToIOMan(std::make_unique<UIActionRunningTray>(value));
}
void ManagerSetters::SetActionRunningTopmost(bool value) {
  m_queue.WriteToIOMan(std::make_unique<UIActionRunningTopmost>(value));
}
void ManagerSetters::SetCompletionDialogTimeoutSeconds(std::uint32_t seconds) {
  m_taking.completionDialogTimeoutSeconds = seconds;
  ActionManager::The().SetTakingServices(m_taking);
}
void ManagerSetters::SetSuppressCompletionDialog(bool value) {
  m_taking.suppressCompletionDialog = value;
  ActionManager::The().SetTakingServices(m_taking);
}

// ---- The download scan's context

EvaluationContext& ScanContext::PointAt(ActionParameterTable& parameters, Site* actionSite) {
  if (m_context == nullptr || m_content == nullptr) throw NoActionParsingManager();
  m_context->SetAction(&parameters, actionSite != nullptr ? &m_content->Handle(*actionSite) : nullptr);
  return *m_context;
}

// ---- Taking's evaluation manager and offers

void TakingEvaluation::GoNormal() {
  if (EvaluationManager* const manager = Evaluation()) manager->GoNormal();
}
bool TakingEvaluation::GetProcessingAction() const {
  EvaluationManager* const manager = Evaluation();
  return manager != nullptr && manager->GetProcessingAction();
}
void TakingEvaluation::UpdateProcessingAction() {
  if (EvaluationManager* const manager = Evaluation()) manager->UpdateProcessingAction();
}
void TakingEvaluation::RestartNormal() {
  if (EvaluationManager* const manager = Evaluation()) manager->RestartNormal();
}
void TakingEvaluation::ClearCaches(bool all) {
  if (AdvicePool* const pool = AdvicePool::Current()) pool->ClearCaches(all);
}

bool TakingOffers::OfferV3() const { return OZKOfferManager::The().Version3Mode(); }
std::string TakingOffers::PreprocessHTMLEscapedRelevance(std::string const& html) {
  return ::PreprocessHTMLEscapedRelevance(html);
}

// ---- The service pass

// The budget exists once the agent's inspector context is published.
void PassServices::BalanceCpu() {
  if (GetAgentInspectorContext() == nullptr) return;
  if (CpuBudget* const budget = ClientCpuBudget::The()) budget->Balance();
}
bool PassServices::AccelerateForUI() { return ControlManager::The().GetAccelerateForUI(); }
void PassServices::SetBypassSleep(bool bypass) { ControlManager::The().SetBypassSleep(bypass); }
// The cycle under way is disturbed: its end is not a clean one.
void PassServices::SetActionCompleted() {
  if (EvaluationManager* const evaluation = EvaluationManager::Current()) evaluation->SetCycleDisturbed();
}
void PassServices::SendReportNow() {
  ReportManager& reports = ReportManager::The();
  reports.ForceReport();
  reports.SendChanges();
}
void PassServices::ClearRestartCommand() { ::ClearRestartCommand(); }
bool PassServices::RestartAgent() { return RestartClient(); }
bool PassServices::FipsChangedSince(bool desiredModeAtStart, int winningConfigurationAtStart) {
  return (!IsInDesiredFipsMode() && GetDesiredFipsMode() != desiredModeAtStart) ||
         int(GetWinningFIPSConfiguration()) != winningConfigurationAtStart;
}

void PassServices::MakePageAvailable(std::string const& reference, std::string const& tab, std::uint32_t routing) {
  ::MakePageAvailable(reference, tab, routing);
}
// The UI's time of the event, as far before now on the history's monotonic clock as it is
// before now on the wall clock.
void PassServices::ActiveEventTriggered(Instant time, std::uint32_t session) {
  if (PowerHistory* const history = m_objects.powerHistory)
    history->ActiveEventTriggered(history->MarkNow() - (Instant::Now() - time), session);
}
void PassServices::IdleEventTriggered(Instant time, std::uint32_t session) {
  if (PowerHistory* const history = m_objects.powerHistory)
    history->IdleEventTriggered(history->MarkNow() - (Instant::Now() - time), session);
}
void PassServices::LogOnEventTriggered(std::uint32_t session) {
  if (PowerHistory* const history = m_objects.powerHistory) history->LogOnEventTriggered(session);
}
void PassServices::LogOffEventTriggered(std::uint32_t session) {
  if (PowerHistory* const history = m_objects.powerHistory) history->LogOffEventTriggered(session);
}

// ---- Action parsing's client key

evp_pkey_st* AuthenticationKey::ClientKey() {
  m_held = ClientAuthentication::GetClientAuthenticationCredentials();
  return m_held.privateKey.Get();
}

// ---- The command echoes

std::optional<std::string> EchoContext::CommandKeyword(std::uint32_t commandType) const {
  return ActionEchoContext(nullptr, nullptr, {}).CommandKeyword(commandType);
}
std::optional<LoggedActionIdentity> EchoContext::ActionAt(std::uint32_t index) const {
  try {
    ActionLogID const id = ActionManager::The().ComputeActionIdentifier(index);
    if (id.actionId == 0 && id.groupId == 0) return std::nullopt;
    LoggedActionIdentity identity;
    identity.action = static_cast<std::uint32_t>(id.actionId);
    if (id.groupId != 0) identity.groupLeader = static_cast<std::uint32_t>(id.groupId);
    return identity;
  } catch (std::exception const&) {
    return std::nullopt;
  }
}
LoggedSite EchoContext::ActionSite() const {
  Site const* const site = ActionManager::The().GetActionSite();
  if (site == nullptr) return {};
  return LoggedSite{site->Name(), site->SiteLocatorDecoded()};
}

// ---- The offer manager's questions

std::int32_t OfferActions::IncludedRestartCommand(ActionData const& action) {
  bool useDelay = false;
  std::uint32_t delay = 0;
  return std::int32_t(::IncludedRestartCommand(0, action, 0, useDelay, delay));
}
bool OfferActions::GetActionIssueDate(ActionData const& action, Instant& date) {
  bool found = false;
  Instant const issued = ::GetActionIssueDate(action, found);
  if (found) date = issued;
  return found;
}
OZKSubActions OfferActions::GetSubActionIds(std::uint32_t leaderIndex) {
  OZKSubActions result;
  std::uint32_t type = 0;
  Instant const none;
  Instant latest = none;
  result.ids = ::GetSubActionIds(ActionManager::The().Advice(), leaderIndex, result.count, type, &latest);
  result.commandType = std::int32_t(type);
  result.hasIssueDate = latest != none;
  result.issueDate = latest;
  return result;
}
std::uint32_t OfferActions::FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t n) {
  return ::FindSubActionAdviceListIndex(ActionManager::The().Advice(), leaderIndex, n);
}
Instant OfferActions::GetEndsOnTimeFromHeaderSet(ActionGroupHeaderSet const& headers, std::uint64_t actionId) {
  return ::GetEndsOnTimeFromHeaderSet(&headers, actionId);
}
std::string OfferActions::GetLastActionStateString(std::uint64_t actionId) {
  return ReportManagerActionServices(ReportManager::The()).GetLastActionStateString(actionId);
}

}  // namespace agent_actions
