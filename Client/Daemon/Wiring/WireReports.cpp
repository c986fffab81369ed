#include "Client/Daemon/Wiring/WireReports.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"
#include "Client/Daemon/ServiceLoop/Steps/AgentQueryConfiguration.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/FastEvaluation/Manager/RelayQueryFetcher.h"
#include "Client/FastEvaluation/Reports/FastEvalReportManager.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraReportStatistics.h"
#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Relays/Candidates/ProxyList.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Reports/PropertyManager/PropertyManager.h"
#include "Client/Reports/QidReceivers.h"
#include "Client/Reports/ReportManager/ReportAgentContent.h"
#include "Client/Reports/ReportManager/ReportAgentServices.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Reports/ReportManager/ReportRelayPoster.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/IOManager/UIMainServices.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Network/HTTP/AuthenticationHandler.h"

namespace {

class ControlManagerReports final : public ReportControlPort {
 public:
  bool GetClientResetPending() override { return ControlManager::The().GetClientResetPending(); }
  bool IsUnregistered() override { return ControlManager::The().IsUnregistered(); }
  bool GetAccelerateForUI() override { return ControlManager::The().GetAccelerateForUI(); }
  bool HasStopRequest() override { return ControlManager::The().GetStopRequest(); }
  void SetStopRequest(std::uint32_t reason) override { ControlManager::The().SetStopRequest(reason); }
  void ForceRegister(std::uint32_t reason) override {
    ControlManager::The().ForceRegister(static_cast<RegisterOrRelaySelectReason>(reason));
  }
};

class RegistrationManagerReports final : public ReportRegistrationPort {
 public:
  bool IsEncryptionCompatible() override { return RegistrationManager::The().IsEncryptionCompatible(); }
  bool IsActivationsCompatible() override { return RegistrationManager::The().IsActivationsCompatible(); }
  bool IsSignedReportCompatible() override { return RegistrationManager::The().IsSignedReportCompatible(); }
  bool IsShaNextCompatible() override { return RegistrationManager::The().IsShaNextCompatible(); }
  Instant GetApparentServerDate() override { return RegistrationManager::The().GetApparentServerDate(); }
};

// The action manager as the report and query managers see it. The walk before a report runs on
// the main thread with the service function's busy tracker; without one (no service function)
// there is no walk.
class ActionManagerReports final : public ReportActionPort {
 public:
  void PrepareForReport() override {
    if (objects != nullptr && objects->busy != nullptr) ActionManager::The().PrepareForReport(*objects->busy);
  }
  AgentWiringObjects* objects = nullptr;
  std::optional<std::string> GetActionSiteFolder() override {
    Site const* const site = ActionManager::The().GetActionSite();
    if (site == nullptr) return std::nullopt;
    return std::string(AsStringView(site->SiteFolder().Path()));
  }
  Site* GetActionSite() override { return ActionManager::The().GetActionSite(); }
  bool IsActiveAction() override { return ActionManager::The().IsActiveAction(); }
};

// Background evaluation: without a pool nothing is merged and the walk stands at its first site.
class EvaluationReports final : public ReportEvaluationPort {
 public:
  bool MergeInProgress() override {
    AdvicePool const* const pool = AdvicePool::Current();
    return pool != nullptr && pool->MergeInProgress();
  }
  bool InSiteLoop() override {
    AdvicePool const* const pool = AdvicePool::Current();
    return pool == nullptr || pool->InSiteLoop();
  }
  void SetLastReportTime(Instant when) override {
    try {
      EvaluationManager::The().SetLastReportTime(when);
    } catch (NoEvaluationService const&) {
      // No evaluation manager yet: nothing keeps the time.
    }
  }
};

class ActionAnalysisReports final : public AnalysisActionPort {
 public:
  std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t subAction) override {
    return ::FindSubActionAdviceListIndex(ActionManager::The().Advice(), leaderIndex, subAction);
  }
  void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t totalActiveCount,
                                         std::uint16_t activeCount, Instant when, std::uint16_t line,
                                         std::string const& stateText) override {
    ActionManager::The().UpdatePerActionInstantiationState(actionId, totalActiveCount, activeCount, when, line,
                                                           stateText);
  }
  void SendActionProgress(std::uint64_t actionId, std::uint32_t count, std::string const& stateText,
                          bool offer) override {
    WriteToIOMan(std::make_unique<UIActionProgressData>(actionId, static_cast<std::uint16_t>(count), 0, stateText, 0,
                                                        0, offer));
  }
};

// Posts with the service function's authentication handler once it exists, with one of its own
// over the agent's proxy settings before.
class AgentReportPoster final : public ReportPoster {
 public:
  std::string ReportUrl() override { return ReportRelayPoster(Handler()).ReportUrl(); }
  ReportPostOutcome Post(std::string const& url, std::string const& bodyPath,
                         std::function<bool()> const& cancel) override {
    return ReportRelayPoster(Handler()).Post(url, bodyPath, cancel);
  }
  AgentWiringObjects* objects = nullptr;

 private:
  AuthenticationHandler& Handler() {
    if (objects != nullptr && objects->auth != nullptr) return *objects->auth;
    RelayTransportSettings::FromOptions().ApplyTo(m_own);
    return m_own;
  }
  AuthenticationHandler m_own;
};

// The stages of a report over the agent's own services: the sites' processor budget, the
// current evaluation pool and manager, the service function's measure logger and busy tracker.
// Before start-up has made the logger there is no measure log to rewind or mark.
class AgentReportStages final : public ReportStagesPort {
 public:
  void Balance() override {
    if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
  }
  std::uint32_t AdviceCount() override { return AdviceList::TheAdviceList().EntryCount(); }
  void ClearCaches() override {
    if (AdvicePool* const pool = AdvicePool::Current()) pool->ClearCaches(false);
  }
  void StartEvaluationTimeInterval(std::uint32_t category) override {
    try {
      EvaluationManager::The().StartEvaluationTimeInterval(category);
    } catch (NoEvaluationService const&) {
      // No evaluation manager yet: no time is kept.
    }
  }
  void RewindToMark(std::uint32_t n) override {
    if (objects != nullptr && objects->measureLogger != nullptr) objects->measureLogger->RewindToMark(n);
  }
  void RecordEventReport(std::uint32_t n) override {
    if (objects == nullptr || objects->measureLogger == nullptr) return;
    // A table not yet refreshed has no sample time; the marker then takes the time now.
    Instant when = ProcessTable::TheProcessTable().RefreshInstant();
    if (when == Instant(0)) when = Instant::Now();
    objects->measureLogger->RecordEventReport(when, n);
  }
  bool Busy() override {
    if (objects == nullptr || objects->busy == nullptr) return m_busy;
    AccessLocker locker(objects->busy->lock);
    return objects->busy->busy;
  }
  void SetBusy(bool busy) override {
    if (objects == nullptr || objects->busy == nullptr) {
      m_busy = busy;
      return;
    }
    AccessLocker locker(objects->busy->lock);
    objects->busy->busy = busy;
  }
  void UnderActionSiteContext(Site& actionSite, std::function<void()> const& evaluate) override {
    NewEvaluationContext const context(AdviceList::TheAdviceList(), actionSite.Entry(), kAllSites, false);
    evaluate();
  }
  AgentWiringObjects* objects = nullptr;

 private:
  // The evaluation index that stands for no one message: every site's content is in view.
  static constexpr std::uint32_t kAllSites = 0xFFFFFFFFu;
  bool m_busy = false;
};

void ForceColumnUpdate() { ReportManager::The().SetForceColumnUpdate(); }

// The report and property managers with every adapter they are given; made once, at the first
// install, and kept for the process.
struct ReportWiring {
  ReportWiring()
      : kintra(KintraConfiguration::The()),
        content(AgentReportContent::Services{[] { return ActionManager::The().GetActionSite(); },
                                             [] { return MacintoshPlatform::OptionsManager::ComputerId(); }, &log,
                                             &classifier}) {
    PropertyManagerServices propertyServices;
    propertyServices.control = &control;
    propertyServices.ui = &ui;
    propertyServices.actions = &actions;
    propertyServices.log = &log;
    propertyServices.forceColumnUpdate = &ForceColumnUpdate;
    properties = std::make_unique<PropertyManager>(propertyServices, Instant::Now());

    ReportServices services;
    services.control = &control;
    services.registration = &registration;
    services.actions = &actions;
    services.ui = &ui;
    services.kintra = &kintra;
    services.properties = properties.get();
    services.evaluation = &evaluation;
    services.content = &content;
    services.credentials = &credentials;
    services.poster = &poster;
    services.settings = &settings;
    services.log = &log;
    services.clock = &clock;
    services.analysis = &analysis;
    services.classifier = &classifier;
    services.qider = &qider;
    services.stages = &stages;
    reports = std::make_unique<ReportManager>(services);
  }

  ControlManagerReports control;
  RegistrationManagerReports registration;
  ActionManagerReports actions;
  UIMainReportUI ui;
  KintraReportStatistics kintra;
  EvaluationReports evaluation;
  AgentReportLog log;
  AgentCorvaneClassifier classifier;
  AgentReportContent content;
  AgentReportCredentials credentials;
  AgentReportPoster poster;
  AgentReportSettings settings;
  SystemReportClock clock;
  ActionAnalysisReports analysis;
  QidReceiverFactory qider;
  AgentReportStages stages;
  std::unique_ptr<PropertyManager> properties;
  std::unique_ptr<ReportManager> reports;
};

ReportWiring& Wiring() {
  static ReportWiring wiring;
  return wiring;
}

// The fast-query manager's fetcher and poster run on its thread, with a handler of their own.
struct FastQueryWiring {
  AuthenticationHandler auth;
  RelayQueryFetcher fetcher{auth};
  ReportRelayPoster poster{auth, FastEvalReportManager::kContentType, ReportRelayPoster::Credentials::Handler};
  AgentQueryConfiguration configuration;
  ActionManagerReports actions;
};

}  // namespace

void InstallAgentReportsServices(AgentWiringObjects& objects) {
  ReportWiring& wiring = Wiring();
  wiring.poster.objects = &objects;
  wiring.actions.objects = &objects;
  wiring.stages.objects = &objects;
  PropertyManager::Install(wiring.properties.get());
  ReportManager::Install(wiring.reports.get());
}

ReportManager& AgentReportManager() { return *Wiring().reports; }

FastEvaluationManager* StartAgentFastEvaluationManager(AgentWiringObjects&) {
  static FastQueryWiring wiring;
  RelayTransportSettings::FromOptions().ApplyTo(wiring.auth);
  FastEvaluationManager& manager =
      FastEvaluationManager::Init(GetIOManToFastQManQueue(), GetIOManToCtrlManQueue(),
                                  MacintoshPlatform::OptionsManager::GetInspectorBlacklist(), true,
                                  wiring.configuration, wiring.fetcher, wiring.poster);
  manager.SetActions(&wiring.actions);
  manager.SetRelayHandler(&wiring.auth);
  return &manager;
}

void ConnectAgentReportsContext(InspectorCorvaneContext& context) {
  context.currentAnalysisProperties = &PropertyManager::ContextGetCurrentAnalysisProperties;
}
