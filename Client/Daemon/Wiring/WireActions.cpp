#include "Client/Daemon/Wiring/WireActions.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "Client/Actions/Content/ClientActionContent.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Manager/Services/ActionInspectorRecords.h"
#include "Client/Actions/Manager/Services/ClientActionServices.h"
#include "Client/Actions/Manager/Taking/ActionCompletionRecovery.h"
#include "Client/Actions/Records/MainThreadActionHistoryLogger.h"
#include "Client/Actions/Scripts/Downloads/PrefetchPlugIns.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireActionsAdapters.h"
#include "Client/Daemon/Wiring/WireDownloads.h"
#include "Client/Daemon/Wiring/WireSites.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Kintra/ActionPeers/KintraActionPeers.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Client/UIChannel/Offers/OZKOfferManager.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/Uploads/Scanner/ScannerNotificationForwarder.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Contexts/InspectorPluginBlackListContext.h"

namespace agent_actions {

// The client download manager's ports over the agent's relay queries, made at their first use
// (the relay queries belong to the downloads area's wiring).
class AgentActionDownloads final : public ActionDownloadPort {
 public:
  void Cancel(std::uint64_t actionId, std::string const& siteName) override { Get().Cancel(actionId, siteName); }
  void NotifyActionExpiration(std::uint64_t actionId) override { Get().NotifyActionExpiration(actionId); }
  void DeleteActionFromCache(std::uint64_t actionId) override { Get().DeleteActionFromCache(actionId); }
  std::uint32_t ClientDownloadStatus(std::uint64_t actionId, std::string const& siteName, DownloadList& list,
                                     std::uint32_t& retryMinutes, DownloadHashMismatchErrorInfo& mismatch,
                                     bool directRecovery, int hashMode, bool preCache,
                                     std::uint32_t& retryCount) override {
    return Get().ClientDownloadStatus(actionId, siteName, list, retryMinutes, mismatch, directRecovery, hashMode,
                                      preCache, retryCount);
  }
  std::uint32_t ProcessJobRequest(std::uint64_t actionId, std::string const& siteName, DownloadList& list,
                                  DownloadList& toFetch, DownloadConfiguration const& configuration,
                                  bool keepRetryState, bool checkDiskLimits, std::uint64_t diskAllowance,
                                  std::uint64_t minimumFreeDisk, int hashMode,
                                  std::vector<std::uint64_t> const& memberActionIds, bool preCache) override {
    return Get().ProcessJobRequest(actionId, siteName, list, toFetch, configuration, keepRetryState, checkDiskLimits,
                                   diskAllowance, minimumFreeDisk, hashMode, memberActionIds, preCache);
  }
  std::uint64_t GetActualDownloadSize(DownloadList& list, std::uint64_t previous) override {
    return Get().GetActualDownloadSize(list, previous);
  }
  void BuildNeedToDownloadFiles(DownloadList& list, FileLocation const& actionFolder, FileLocation const& namedFolder,
                                std::vector<RelevantDownloadItem>& needed, int hashMode) override {
    Get().BuildNeedToDownloadFiles(list, actionFolder, namedFolder, needed, hashMode);
  }
  void ClearFailure(std::uint64_t actionId, std::string const& siteName) override {
    Get().ClearFailure(actionId, siteName);
  }
  bool JobOpen() override { return Get().JobOpen(); }
  std::uint32_t DownloadStatus(std::uint64_t actionId, std::string const& siteName, bool ignoreRetryWait) override {
    return Get().DownloadStatus(actionId, siteName, ignoreRetryWait);
  }
  bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                          std::vector<RelevantDownloadItem> const& items, std::uint32_t& status) override {
    return Get().DownloadsAvailable(actionId, configuration, items, status);
  }
  bool ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                  std::vector<RelevantDownloadItem>& items, std::uint32_t& status) override {
    return Get().ItemizedDownloadsAvailable(actionId, configuration, items, status);
  }
  void SetJobSettings(DownloadJobSettings const& settings) override { Get().SetJobSettings(settings); }

 private:
  ClientActionDownloads& Get() {
    if (!m_downloads)
      m_downloads.emplace(ClientDownloadManager::The(), AgentRelayQueries(), &KintraDownloadCache::The());
    return *m_downloads;
  }
  std::optional<ClientActionDownloads> m_downloads;
};

// The report manager's ports, over the manager the reports area's wiring installs after this one.
class AgentActionReports final : public ActionTakingReportPort, public ActionReportPendingPort {
 public:
  void ForceReport() override { Reports().ForceReport(); }
  void ResampleOneActionAnalysis(bool all, std::uint32_t adviceIndex, bool group, std::uint32_t& count) override {
    Reports().ResampleOneActionAnalysis(all, adviceIndex, group, count);
  }
  std::string GetLastActionStateString(std::uint64_t actionId) override {
    return Reports().GetLastActionStateString(actionId);
  }
  void SetReportPending() override { Reports().SetReportPending(); }

 private:
  static ReportManagerActionServices Reports() { return ReportManagerActionServices(ReportManager::The()); }
};

// The local services' questions in the action manager's evaluation context, once it is made.
class ActionContextLocalServices final : public LocalServiceEvaluation {
 public:
  std::string EvaluateRelevanceAsString(std::string const& relevance) override;
};

// Everything the actions area installs; made once by the installer and never destroyed, so that
// no port dangles while the process ends.
struct ActionWiring {
  explicit ActionWiring(AgentWiringObjects& objects)
      : setters(objects, ioman, taking), pass(objects), reportActions(contentView, objects) {}

  ForwardedIOManQueue ioman;
  AgentActionDownloads downloads;
  ControlActions control;
  AgentActionReports reports;
  KintraActionPeers peers;
  // Made by StartAgentActionContext.
  std::unique_ptr<ClientActionContent> content;
  std::unique_ptr<ClientEvaluationContext> context;
  ClientActionContent* contentView = nullptr;
  ClientEvaluationContext* contextView = nullptr;
  ScanContext scan{contextView, contentView};
  ManagerActionReadiness readiness{ActionManager::The()};
  ClientActionFiles files{ClientDownloadManager::The()};
  TakingEvaluation evaluation;
  TakingOffers offers;
  UIMainLoginState login;
  ActionTakingServices taking;
  ManagerSetters setters;
  PassServices pass;
  AuthenticationKey key;
  ActionSubsequentRelevance subsequent;
  EchoContext echo;
  OfferActions offerActions;
  ReportActions reportActions;
  RegistrationActions registration;
  ScannerNotificationForwarder scanner;
  StartupActionSiteMasthead masthead;
  ActionCompletionRecovery recovery{ActionManager::The()};
  MainThreadActionHistoryLogger historyLogger;
  Log log;
  ActionContextLocalServices localServices;
  std::unique_ptr<ActionInspectorRecords> records;
};

// Made by the installer.
ActionWiring*& Installed() {
  static ActionWiring* wiring = nullptr;
  return wiring;
}

ActionWiring& Wiring() {
  if (Installed() == nullptr) throw std::logic_error("actions not wired");
  return *Installed();
}

std::string ActionContextLocalServices::EvaluateRelevanceAsString(std::string const& relevance) {
  ClientEvaluationContext* const context = Wiring().contextView;
  if (context == nullptr || context->GetInspectorContext() == nullptr)
    throw std::logic_error("the action manager's evaluation context is not made yet");
  return ContextLocalServiceEvaluation(*context->GetInspectorContext()).EvaluateRelevanceAsString(relevance);
}

}  // namespace agent_actions

void InstallAgentActionsServices(AgentWiringObjects& objects) {
  agent_actions::ActionWiring*& installed = agent_actions::Installed();
  if (installed == nullptr) installed = new agent_actions::ActionWiring(objects);
  agent_actions::ActionWiring& w = *installed;
  ActionManager& manager = ActionManager::The();
  OZKOfferManager& offerManager = OZKOfferManager::The();

  ActionManagerServices services;
  services.ioman = &w.ioman;
  services.downloads = &w.downloads;
  services.control = &w.control;
  services.registration = &RegistrationManager::The();
  services.reports = &w.reports;
  services.kintra = &w.peers;
  services.downloadCache = &ClientDownloadManager::The();
  services.offers = &offerManager;
  services.scanContext = &w.scan;
  services.offerManager = &offerManager;
  manager.SetServices(services);

  w.taking.readiness = &w.readiness;
  w.taking.files = &w.files;
  w.taking.reports = &w.reports;
  w.taking.evaluation = &w.evaluation;
  w.taking.offers = &w.offers;
  w.taking.login = &w.login;
  w.taking.context = w.contextView;
  w.taking.completionDialogTimeoutSeconds = static_cast<std::uint32_t>(MacintoshPlatform::GetOptionValueNumeric(
      NumericOptionId::ZLNClient_ActionManager_CompletionDialogTimeoutSeconds));
  w.taking.suppressCompletionDialog =
      MacintoshPlatform::GetOptionValueBoolean(BooleanOptionId::ZLNClient_ActionManager_SuppressCompletionDialog);
  manager.SetTakingServices(w.taking);
  manager.SetPassServices(&w.pass);

  AdviceList::SetActionManager(&manager);
  EvaluationServices::SetActionManager(&manager);
  EvaluationServices::SetSubsequentRelevance(&w.subsequent);
  UIConnect::SetActionHooks(&manager);
  ActionParsingServices::Install({&manager, &w.key});
  // The CPU budget needs the agent's inspector context: StartAgentActionContext adds it.
  ActiveAction::InstallServices({nullptr, &offerManager});
  InstallUILoginState(&w.login);
  Log::SetActionContext(&w.echo);
  offerManager.SetActionServices(&w.offerActions);
  if (!w.records) w.records = std::make_unique<ActionInspectorRecords>(manager);
}

void StartAgentActionContext() {
  agent_actions::ActionWiring& w = agent_actions::Wiring();
  if (w.context) return;
  // Throws NoInspectorContext, before anything is made, when no inspector context was published.
  CpuBudget* const budget = ClientCpuBudget::The();
  InspectorContext* const inspectors = GetAgentInspectorContext();

  ClientActionContent::Services content;
  content.actionSite = [] { return ActionManager::The().GetActionSite(); };
  // The evaluation manager takes the sites as not evaluated yet.
  content.newContent = [] {
    try {
      EvaluationManager::The().ProcessActionSite(false);
    } catch (NoEvaluationService const&) {
    }
  };
  content.inspectorContext = inspectors;
  content.actionSiteMasthead = &w.masthead;
  // The administrator commands resolve the operator sites of start-up's operator set.
  content.operators = &AgentOperatorSets();
  content.customSites = AgentInitializeServices().customSites;
  w.content = std::make_unique<ClientActionContent>(std::move(content));
  w.contentView = w.content.get();

  w.context = std::make_unique<ClientEvaluationContext>(
      ClientEvaluationContext::Ports{w.control, w.reportActions, w.registration, w.scanner, w.setters, *w.content},
      w.log, inspectors);
  w.contextView = w.context.get();
  ActiveAction::InstallServices({budget, &OZKOfferManager::The()});
  w.taking.context = w.contextView;
  ActionManager::The().SetTakingServices(w.taking);

  if (auto* const plugins = dynamic_cast<InspectorPluginBlackListContext*>(inspectors))
    plugins->blackListedPlugins = &GetBlackListedPlugins;
}

ClientEvaluationContext* AgentActionContext() {
  agent_actions::ActionWiring* const installed = agent_actions::Installed();
  return installed != nullptr ? installed->contextView : nullptr;
}

LocalServiceEvaluation& AgentLocalServiceEvaluation() { return agent_actions::Wiring().localServices; }

bool InitializeAgentActionHistory(FileLocation const& folder) {
  agent_actions::ActionWiring& w = agent_actions::Wiring();
  ActionManager& manager = ActionManager::The();
  manager.InitPendingRestart();
  manager.UpdatePendingLogin();
  manager.PurgeNonRelevantPreCacheDownloads();
  return manager.InitializeActionHistory(folder, w.historyLogger);
}

InterruptedActionPort& AgentInterruptedActions() { return agent_actions::Wiring().recovery; }
