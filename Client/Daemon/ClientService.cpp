#include "Client/Daemon/ClientService.h"

#include <clocale>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Taking/ActionCompletionRecovery.h"
#include "Client/Actions/Records/ComputerName.h"
#include "Client/Actions/Records/MainThreadActionHistoryLogger.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Client/Daemon/CommandLine/ClientEnrollment.h"
#include "Client/Daemon/Compliance/Agent/AgentClientAPIServices.h"
#include "Client/Daemon/Compliance/Agent/ClientAPIManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ServiceLoop/Steps/AgentClientReset.h"
#include "Client/Daemon/ServiceLoop/Steps/AgentNetworkRegistration.h"
#include "Client/Daemon/ServiceLoop/Steps/AgentQueryConfiguration.h"
#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"
#include "Client/Daemon/ServiceLoop/Steps/ClientReset.h"
#include "Client/Daemon/ServiceLoop/Steps/ClientRestart.h"
#include "Client/Daemon/ServiceLoop/Steps/CommandDispatch.h"
#include "Client/Daemon/ServiceLoop/Steps/NetworkRegistrationStep.h"
#include "Client/Daemon/ServiceLoop/Steps/Shutdown.h"
#include "Client/Daemon/ServiceLoop/UploadWorkers.h"
#include "Client/Daemon/ServiceLoopDecisions.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Startup/InterruptedActionRecovery.h"
#include "Client/Daemon/Startup/StartupClientAuthentication.h"
#include "Client/Daemon/Startup/StartupRevocations.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireActions.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/Daemon/Wiring/WireControl.h"
#include "Client/Daemon/Wiring/WireDownloads.h"
#include "Client/Daemon/Wiring/WirePeers.h"
#include "Client/Daemon/Wiring/WirePowerSave.h"
#include "Client/Daemon/Wiring/WireReports.h"
#include "Client/Daemon/Wiring/WireSites.h"
#include "Client/Downloads/ClientDownloadTrust.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/HttpServer/ClientHttpServerManager.h"
#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"
#include "Client/InspectorContexts/DirectoryCache/MainLoopCacheRefresh.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/InspectorContexts/Transcode/AgentTranscodeEnvironment.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Logging/AgentLogEnvironment.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogService/LogManager.h"
#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Logging/PowerHistory/PowerHistorySettings.h"
#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Logging/Usage/UsageLocations.h"
#include "Client/Relays/CommandPolling/CommandPollingManager.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RegisterAgent.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Reports/Archives/ArchiveManager.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Platform/PlatformHooks.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Offers/OZKOfferManager.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/Startup/UIStartup.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Core/MainThread.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/ExaminedPath.h"
#include "Files/FileOperations.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Mac/Power/LinuxPowerPlatform.h"
#include "Inspectors/Mac/Power/PowerPlatform.h"
#include "Inspectors/Mac/Power/PowerTracking.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Network/Sockets/Sockets.h"

using MacintoshPlatform::OptionCache;
using MacintoshPlatform::OptionsManager;

namespace {

void LogLine(std::string const& line) { Log::MakeEntry(UTF8Ref(line)); }

// The budget paces the agent's evaluation context, which the first sites' start-up makes; the
// steps before it have nothing to give way to.
void Balance() {
  if (GetAgentInspectorContext() == nullptr) return;
  if (CpuBudget* budget = ClientCpuBudget::The(); budget != nullptr) budget->Balance();
}

std::uint32_t NumericOption(NumericOptionId id) { return OptionCache::The().GetValueNumeric(id); }
bool BooleanOption(BooleanOptionId id) { return OptionCache::The().GetValueBoolean(id); }

std::string Diagnostic() { return std::string(AsStringView(MakeDiagnosticMessage().Ref())); }

void StartCategory(std::uint32_t category) { EvaluationManager::The().StartEvaluationTimeInterval(category); }

// The busy state the service function hands around: the UI's and the action manager's tracker,
// the gather and reset steps' view of the same flag, and the archive step's flag.
class AgentBusyTracker final : public GatherBusyTracker {
 public:
  bool IsBusy() const override {
    AccessLocker locker(client.lock);
    return client.busy;
  }
  void SetBusy(bool busy) override {
    AccessLocker locker(client.lock);
    client.busy = busy;
  }

  mutable ClientBusyTracker client;
};

// The archive step's view of the same flag.
class AgentArchiveBusy final : public ArchiveBusyPort {
 public:
  explicit AgentArchiveBusy(AgentBusyTracker& busy) : m_busy(busy) {}
  bool IsBusy() const override { return m_busy.IsBusy(); }
  void SetBusy(bool busy) override { m_busy.SetBusy(busy); }

 private:
  AgentBusyTracker& m_busy;
};

void BuildAuthenticationHandler(AuthenticationHandler& auth) {
  auth.Set(UTF8Ref(OptionsManager::GetProxyUser()), UTF8Ref(OptionsManager::GetProxyPass()),
           UTF8Ref(OptionsManager::GetProxyDomain()), UTF8Ref(""), UTF8Ref(""),
           UTF8Ref(OptionsManager::GetProxyServer()), OptionsManager::GetProxyPort(),
           OptionsManager::GetEncryptedProxyCredInUse(), OptionsManager::GetRequireTLS13(),
           OptionsManager::GetIPFamilyPreferred(), UTF8Ref(""));
}

bool UsageStatisticsEnabled() {
  return ProcessTable::TheProcessTable().ServerStatisticsEnabled() &&
         RegistrationManager::The().IsappLoggingCompatible();
}

// The service function's objects and its steps. Members are made in the order of start-up and
// reach the wiring through `objects`.
class ServiceFunction {
 public:
  ServiceFunction(void* startContext, std::string& stopText, PowerHistory& powerHistory)
      : m_startContext(startContext), m_stopText(stopText), m_powerHistory(powerHistory) {
    m_objects.busy = &m_busy.client;
    m_objects.powerHistory = &powerHistory;
  }

  std::uint32_t Run();

 private:
  // Exit paths of start-up; each answers the stop code.
  std::uint32_t EarlyExit();
  std::uint32_t MastheadExit();
  std::uint32_t FipsExit();
  std::uint32_t EnrollmentExit();
  std::uint32_t UninitializingExit();
  std::uint32_t UnhandledExit();
  std::uint32_t CryptoExit(std::string const& cause);
  std::uint32_t Finish(std::string const& line);
  std::uint32_t ShutDownAfter(bool afterLoop);

  // Start-up from the outer guard on; an exit code when it ended start-up.
  std::optional<std::uint32_t> StartUp();
  void ServiceLoop();
  void Pass();
  // The upload manager's relay access, with the remembered parent relay.
  UploadRelayAccess UploadAccess() const;
  void ClientUICheck();
  void DownloadsActionsAndOffers();
  void DestroyLoopObjects();

  friend class AgentQuietMode;
  friend class AgentGatherStep;
  friend class AgentEvaluationCompletion;
  friend class AgentUsageStatistics;
  friend class AgentPowerHistoryPass;

  void* m_startContext;
  std::string& m_stopText;
  PowerHistory& m_powerHistory;
  ControlManager& m_control = ControlManager::The();
  CommandPollingManager& m_commandPoll = CommandPollingManager::The();
  AgentBusyTracker m_busy;
  AgentWiringObjects m_objects;

  std::unique_ptr<AgentLogEnvironment> m_logEnvironment;
  std::unique_ptr<AgentTranscodeEnvironment> m_transcodeEnvironment;
  std::unique_ptr<ClientMeasureLogger> m_measureLogger;
  std::unique_ptr<UploadManagerWorker> m_upload;
  std::unique_ptr<ArchiveManager> m_archive;
  FastEvaluationManager* m_fastQuery = nullptr;
  ClientHttpServerManager* m_httpServer = nullptr;
  std::unique_ptr<AuthenticationHandler> m_auth;
  std::unique_ptr<FastQueryConfiguration> m_fastQueryConfiguration;
  std::unique_ptr<AgentNetworkRegistrationServices> m_networkServices;
  std::unique_ptr<AgentDispatchServices> m_dispatchServices;
  NetworkRegistrationState m_networkState;
  DispatchState m_dispatch;
  std::uint64_t m_computerId = 0;
  bool m_usageStatistics = false;
  bool m_powerSave = false;
  std::string m_computerName;
  TimeMarkWatch m_timeMarks;
  CommandPollTimer m_commandPollTimer;
};

PowerHistoryPass& FirstPassPowerHistory() {
  static PowerHistoryPass pass;
  return pass;
}

// ---- The loop's ports over the agent

class AgentQuietMode final : public QuietModePorts {
 public:
  explicit AgentQuietMode(ServiceFunction& service) : m_service(service) {}
  bool ActionActive() override { return ActionManager::The().IsActiveAction(); }
  bool QuietEnabled() override { return OptionsManager::GetQuietEnable(); }
  std::string QuietStart() override { return OptionsManager::GetQuietStartTime(); }
  std::uint32_t QuietSeconds() override { return OptionsManager::GetQuietSeconds(); }
  Instant Now() override { return Instant::Now(); }
  bool MarkBusy() override {
    bool const was = m_service.m_busy.IsBusy();
    m_service.m_busy.SetBusy(true);
    return was;
  }
  void ClearBusy() override { m_service.m_busy.SetBusy(false); }
  void PauseWork() override {
    ClientDownloadManager::The().Pause();
    ClientAPIManager::The().Pause();
    if (m_service.m_upload && !m_service.m_upload->Manager().IsPaused()) m_service.m_upload->Manager().Pause(0);
  }
  void ResumeCompliance() override { ClientAPIManager::The().Resume(); }
  void StartQuietModeUI(QuietWindow const& window) override {
    WriteToIOMan(std::make_unique<UIStartQuietModeData>(window.start, window.end));
  }
  void EndQuietModeUI() override { WriteToIOMan(std::make_unique<UIEndQuietModeData>()); }
  void Log(std::string const& line) override { LogLine(line); }
  void SleepUninterruptible(std::uint32_t total, std::uint32_t slice) override {
    m_service.m_control.Sleep(total, slice, false);
  }
  bool StopRequested() override { return m_service.m_control.GetStopRequest(); }
  void BeginProcessLoop() override { ProcessTable::TheProcessTable().BeginLoop(); }

 private:
  ServiceFunction& m_service;
};

class AgentGatherStep final : public GatherStepPorts {
 public:
  explicit AgentGatherStep(ServiceFunction& service) : m_service(service) {}
  bool AllowGather() override { return m_service.m_control.AllowGather(); }
  bool GatherAllPending() override { return m_service.m_control.GetGatherAllPending(); }
  bool GatherActionPending() override { return m_service.m_control.GetGatherActionPending(); }
  bool GatherMailboxPending() override { return m_service.m_control.GetGatherMailboxPending(); }
  bool GatherSelectedPending() override { return m_service.m_control.GetGatherSelectedPending(); }
  void ClearGatherPending() override { m_service.m_control.ClearGatherPending(); }
  void GatherAll() override { GatherManager::The().GatherAll(*m_service.m_auth, m_service.m_busy); }
  void AutomaticGather(bool forced) override {
    GatherManager::The().AutomaticGather(forced, *m_service.m_auth, m_service.m_busy);
  }
  void MarkMailboxToGather() override { GatherManager::The().MarkMailboxToGather(); }
  void GatherAction() override { GatherManager::The().GatherAction(*m_service.m_auth, m_service.m_busy); }

 private:
  ServiceFunction& m_service;
};

class AgentUsageStatistics final : public UsageStatisticsPorts {
 public:
  explicit AgentUsageStatistics(ServiceFunction& service) : m_service(service) {}
  void StartMeasureLogger() override { m_service.m_measureLogger->Startup(); }
  void ShutdownMeasureLogger() override { m_service.m_measureLogger->Shutdown(ProcessTable::TheProcessTable()); }
  void ResetMeasureLogger() override { m_service.m_measureLogger->Reset(); }
  void UseMeasureLogger(bool use) override {
    ProcessTable::TheProcessTable().SetMeasureLogger(use ? m_service.m_measureLogger.get() : nullptr);
  }
  bool ProcessTableStarted() override { return ClientProcessTableStarted(); }
  void BeginProcessLoop() override { ProcessTable::TheProcessTable().BeginLoop(); }

 private:
  ServiceFunction& m_service;
};

class AgentEvaluationCompletion final : public EvaluationCompletionPorts {
 public:
  explicit AgentEvaluationCompletion(ServiceFunction& service) : m_service(service) {}
  bool CycleComplete() override { return EvaluationManager::The().CycleBoundaryReached(); }
  bool Quiescent() override { return EvaluationManager::The().CleanCycleCompleted(); }
  bool AdviceListEmpty() override { return AdviceList::TheAdviceList().EntryCount() == 0; }
  void SetComplianceEvaluationComplete() override { ClientAPIManager::The().SetEvaluationComplete(); }
  bool StartupNormalSpeed() override { return EvaluationManager::The().StartupNormalSpeed(); }
  void EndStartupNormalSpeed() override {
    MacintoshPlatform::SetSettingValueBoolean("_ZLNClient_Resource_StartupNormalSpeed", false);
    EvaluationManager::The().SetStartupNormalSpeed(false);
  }
  void SendChanges() override { ReportManager::The().SendChanges(); }
  void SendForcedRefresh() override {
    ReportManager::The().ForceReport();
    ReportManager::The().IgnorePropertySchedules();
    ReportManager::The().SendAll();
  }
  bool IgnoreForceRefresh() override { return BooleanOption(BooleanOptionId::ZLNClient_Comm_IgnoreForceRefresh); }
  void RestartEvaluationIdle() override {
    EvaluationManager::The().UpdateProcessingAction();
    EvaluationManager::The().RestartIdle(false);
  }
  void SetLogDetail() override { EMsg::SetLogDetail(); }
  void Log(std::string const& line) override { LogLine(line); }
  void ResetCreateDeleteCount() override { ActionManager::The().ResetCreateDeleteCount(); }
  void RefreshSettings() override {
    OptionsManager::RefreshRealtimeControls();
    OptionsManager::RefreshObfuscatedKeys();
    if (OptionsManager::RefreshCommunicationControls()) {
      BuildAuthenticationHandler(*m_service.m_auth);
      if (m_service.m_upload && !m_service.m_upload->Manager().IsPaused())
        m_service.m_upload->Manager().Pause(kWorkerPauseSeconds);
    }
    if (OptionsManager::RefreshPeerControls()) KintraConfiguration::The().ReconfigurePeerCache();
    RunAgentScannerWorkerStep();
    if (OptionsManager::RefreshHttpServerControls() && m_service.m_httpServer != nullptr)
      PauseHttpServerManager(AgentHttpServerWorker(m_service.m_objects));
    if (OptionsManager::RefreshQueryControls() && m_service.m_fastQuery != nullptr && !m_service.m_fastQuery->IsPaused())
      m_service.m_fastQuery->Pause(kWorkerPauseSeconds);
    RefreshTimeZoneInfo();
  }
  void RefreshUsageStatistics() override {
    ProcessTable::TheProcessTable().RefreshConfigurationStatistics(UsageLocations::StatisticsFolder());
    AgentUsageStatistics ports(m_service);
    ApplyUsageStatistics(m_service.m_usageStatistics, UsageStatisticsEnabled(), ports);
  }
  bool StopRequested() override { return m_service.m_control.GetStopRequest(); }

 private:
  ServiceFunction& m_service;
};

class AgentPowerHistoryPass final : public PowerHistoryPassPorts {
 public:
  explicit AgentPowerHistoryPass(PowerHistory& history) : m_history(history) {}
  void Initialize() override { InitializePowerHistoryFromOptions(m_history); }
  void ProcessEventsAndMonitors() override { m_history.ProcessEventsAndMonitors(); }

 private:
  PowerHistory& m_history;
};

// ---- Exit paths

std::uint32_t ServiceFunction::Finish(std::string const& line) {
  Log::ClientShutdown(UTF8Ref(line));
  ReleaseOnlyInstance();
  Log::Close();
  return m_control.GetStopReason();
}

std::uint32_t ServiceFunction::EarlyExit() {
  m_stopText = std::string(m_control.GetStopReasonDescription());
  ReleaseOnlyInstance();
  Log::Close();
  return m_control.GetStopReason();
}

std::uint32_t ServiceFunction::MastheadExit() {
  std::string const masthead(AsStringView(MacintoshPlatform::ActionMasthead().Path()));
  m_stopText = std::string(m_control.GetStopReasonDescription()) + " '" + masthead + "'";
  return Finish(m_stopText);
}

std::uint32_t ServiceFunction::FipsExit() {
  m_control.SetStopRequest(StopReason::FipsSetupFailed);
  m_stopText = std::string(m_control.GetStopReasonDescription());
  return Finish(m_stopText);
}

std::uint32_t ServiceFunction::EnrollmentExit() {
  m_control.SetStopRequest(StopReason::AuthenticatingRelayRegistrationFailed);
  return UninitializingExit();
}

std::uint32_t ServiceFunction::UninitializingExit() {
  AgentShutdownServices services([] {}, &m_powerHistory);
  Uninitialize(services);
  m_stopText = std::string(m_control.GetStopReasonDescription());
  return Finish(m_stopText);
}

std::uint32_t ServiceFunction::UnhandledExit() {
  try {
    LogLine("Unhandled error: " + Diagnostic());
  } catch (...) {
  }
  m_control.SetStopRequest(StopReason::UnexpectedError);
  EMsg::UnexpectedError();
  m_stopText = std::string(m_control.GetStopReasonDescription());
  Log::ClientShutdown(UTF8Ref(m_stopText));
  TerminateUI();
  ReleaseOnlyInstance();
  Log::Close();
  return m_control.GetStopReason();
}

std::uint32_t ServiceFunction::CryptoExit(std::string const& cause) {
  m_control.SetStopRequest(StopReason::CryptoLibraryLoadFailed);
  m_stopText = std::string(m_control.GetStopReasonDescription()) + ": " + cause;
  return Finish(m_stopText);
}

// The handler, then the HTTP-server, fast-query and upload managers (the upload worker takes the
// status inspector's pointer back first), then the measure logger.
void ServiceFunction::DestroyLoopObjects() {
  m_objects.auth = nullptr;
  m_dispatch.auth = nullptr;
  m_auth.reset();
  // The managers' workers are asked to end and waited for here, before the objects they borrow go.
  m_objects.httpServer = nullptr;
  if (m_httpServer != nullptr) {
    m_httpServer = nullptr;
    ClientHttpServerManager::Destroy();
  }
  m_objects.fastQuery = nullptr;
  if (m_fastQuery != nullptr) {
    m_fastQuery = nullptr;
    FastEvaluationManager::Release();
  }
  m_fastQueryConfiguration.reset();
  m_objects.archive = nullptr;
  m_archive.reset();
  m_objects.upload = nullptr;
  m_upload.reset();
  m_objects.measureLogger = nullptr;
  m_measureLogger.reset();
}

std::uint32_t ServiceFunction::ShutDownAfter(bool afterLoop) {
  AgentShutdownServices services([this] { DestroyLoopObjects(); }, &m_powerHistory);
  return ShutDown(services, afterLoop, &m_stopText);
}

// ---- Start-up

std::uint32_t ServiceFunction::Run() {
  RequireMainThread();
  PlatformStoragePathSetup();
  if (!IsOnlyInstance()) {
    m_control.SetStopRequest(StopReason::AlreadyRunning);
    return EarlyExit();
  }
  if (!StoragePath::Create()) {
    m_control.SetStopRequest(StopReason::StorageCreationError);
    return EarlyExit();
  }
  if (OptionsManager::GetActionLocaleEnable()) {
    std::string locale;
    if (!OptionsManager::GetActionLocale(locale)) locale.clear();
    std::setlocale(LC_CTYPE, locale.c_str());
  }
  m_transcodeEnvironment = std::make_unique<AgentTranscodeEnvironment>(MacintoshPlatform::ActionMasthead());
  ClientTranscode::Configure(*m_transcodeEnvironment);
  EMsg::SetLogDetail();
  Sockets::StartupOnce();
  try {
    OptionCache::The();
    OptionsManager::The();
    std::optional<std::uint32_t> const exit = StartUp();
    if (exit) return *exit;
    ServiceLoop();
    return ShutDownAfter(true);
  } catch (Crypto_wrapper_load_library_Failed const& failure) {
    return CryptoExit(failure.what());
  } catch (...) {
    return UnhandledExit();
  }
}

std::optional<std::uint32_t> ServiceFunction::StartUp() {
  // The log, the base library's log port and the installs of every area.
  m_logEnvironment = std::make_unique<AgentLogEnvironment>(kAgentClientVersion);
  Log::SetEnvironment(m_logEnvironment.get());
  InstallLogServiceAsLogPort();
  LogManager::The().Start();
  static MacintoshPlatform::LinuxPowerPlatform powerPlatform;
  MacintoshPlatform::InstallPowerPlatform(&powerPlatform);
  InstallAgentControlServices(m_objects);
  InstallAgentSitesServices(m_objects);
  InstallAgentDownloadsServices(m_objects);
  InstallAgentActionsServices(m_objects);
  InstallAgentReportsServices(m_objects);
  InstallAgentPeersServices(m_objects);
  InstallAgentChannelsServices(m_objects);
  InstallAgentPowerSaveServices(m_objects);

  if (InitializeMacintosh()) {
    m_control.SetStopRequest(StopReason::NewMastheadOrProfileOption);
    return MastheadExit();
  }
  EMsg::SetLogDetail();
  Log::MakeL8BitEntry((std::string("Starting client version ") + kAgentClientVersion).c_str());

  m_computerId = OptionsManager::ComputerId();
  OptionsManager::SetRelayControlServer("");
  MacintoshPlatform::RegisterForSystemPowerEvents(m_powerHistory);

  RelevanceSubstitution::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToVkf, &ClientLocalToUTF8);
  ActionParameterTable::SetTranscodeFunctions(&ClientUTF8ToLocal, &ClientUTF8ToVkf, &ClientVkfToUTF8);

  OptionsManager::LoadAutoProxyServerAndPort();

  FileLocation const masthead = MacintoshPlatform::ActionMasthead();
  if (!FilePathChecks::Exists(FilePathChecks::Examine(masthead))) {
    m_control.SetStopRequest(StopReason::MissingActionSiteMasthead);
    return MastheadExit();
  }
  if (!RefreshFipsModeFromConfiguration(masthead, &Log::MakeL8BitEntry, 0xffff)) return FipsExit();

  OptionsManager::RefreshRealtimeControls();
  OptionsManager::RefreshCommunicationControls();
  OptionsManager::RefreshObfuscatedKeys();
  Balance();

  bool const desiredFips = GetDesiredFipsMode();
  FIPSConfiguration const winningFips = GetWinningFIPSConfiguration();

  if (!Initialize(AgentInitializeServices())) return ShutDownAfter(false);
  SetClientInitialized(true);
  EvaluationManager::The().SetPowerHistory(&m_powerHistory);
  // The evaluation manager made by Initialize published the agent's context: actions evaluate
  // in it from now on.
  StartAgentActionContext();

  if ((!IsInDesiredFipsMode() && GetDesiredFipsMode() != desiredFips) || !(GetWinningFIPSConfiguration() == winningFips)) {
    // The restart action runs its command in the action manager's context, made just above.
    ClientEvaluationContext* const context = AgentActionContext();
    if (context == nullptr) return FipsExit();
    AgentClientRestartServices restart(*context, ActionManager::The().GetActionSite());
    if (ClientRestart(restart)) {
      m_stopText = std::string(m_control.GetStopReasonDescription());
      return m_control.GetStopReason();
    }
    return FipsExit();
  }

  Site* const actionSite = ActionManager::The().GetActionSite();
  if (actionSite == nullptr) {
    m_control.SetStopRequest(StopReason::NoInitialActionSite);
    return UninitializingExit();
  }
  URL const actionSiteUrl = actionSite->GetURL();
  FileLocation const actionSiteFolder = actionSite->SiteFolder();
  ReportManager::RemoveOldAnalyses(actionSite);
  OptionsManager::SetActionSiteInfo(actionSiteUrl);
  m_control.InitIPAddressList();

  bool found = false;
  std::string const secureRegistration =
      OptionCache::The().GetValueString(StringOptionId::ZLNClient_SecureRegistration, found);
  if (!secureRegistration.empty()) {
    try {
      EMsg::RelayAuthentication("Beginning Relay Registration.");
      if (!UEMOtaEnrollment(OptionsManager::The(), secureRegistration)) return EnrollmentExit();
      MacintoshPlatform::ZLNClientSettingStore().SetString(UTF8Ref("_ZLNClient_SecureRegistration"), UTF8Ref(""));
      MacintoshPlatform::ZLNSettingStore().Flush();
      EMsg::RelayAuthentication("Relay Registration Completed.");
    } catch (...) {
      EMsg::RelayAuthentication("Error attempting UEM enrollment: " + Diagnostic());
      return EnrollmentExit();
    }
  }

  bool const relaySelectDue = m_control.InitLastRelaySelectTime(actionSiteFolder, URLInfo(actionSiteUrl));

  StartupAuthenticationServices authentication;
  authentication.control = &m_control;
  authentication.localServices = &AgentLocalServiceEvaluation();
  authentication.selectedRelay = RelaySelector::The().SelectedRelay();
  authentication.updateAllowedHashAlgorithms = [] { UpdateAllowedHashAlgorithms(); };
  if (SetUpStartupClientAuthentication(authentication) == StartupAuthenticationOutcome::Stopped)
    return UninitializingExit();

  m_measureLogger = UsageLocations::MakeAgentMeasureLogger();
  m_objects.measureLogger = m_measureLogger.get();

  KintraConfiguration::The().InitPeerCache();
  ActiveDirectoryCache::RefreshCache();

  bool const persistent = OptionsManager::GetPersistentConnectionEnabled();
  if (persistent && !PersistentConnectionManager::The().StartPersistentUDPListener())
    LogLine("Creation of persistent listener socket failed.");

  StartCategory(2);
  if (!RegisterAgent(actionSiteUrl, actionSiteFolder, !relaySelectDue, m_measureLogger.get(), false, m_busy)) {
    m_control.SetStopRequest(StopReason::InitialRegistrationFailure);
    return UninitializingExit();
  }
  if (OptionsManager::GetKintraEnabled()) KintraConfiguration::The().ConfigurePeerCache();
  if (persistent) PersistentConnectionManager::The().ConfigurePersistentConnection(!m_control.IsUnregistered());
  StartCategory(12);

  ProcessTable::TheProcessTable().RefreshConfigurationStatistics(UsageLocations::StatisticsFolder());
  m_usageStatistics = UsageStatisticsEnabled();
  if (m_usageStatistics) {
    m_measureLogger->Startup();
    m_measureLogger->ProcessClientRestart();
  } else {
    m_measureLogger->Shutdown(ProcessTable::TheProcessTable());
    m_measureLogger->Reset();
  }

  FileLocation const caCertFolder = DownloadJobTrust::GetAppCaCertPath();
  try {
    if (!FilePathChecks::Exists(FilePathChecks::Examine(caCertFolder)))
      CreateDirectory(caCertFolder, DirectoryCreatingInfo{0777});
  } catch (...) {
    LogLine("Error in creating appCaCert path: " + std::string(AsStringView(caCertFolder.Path())));
  }

  ProcessTable::TheProcessTable().SetMeasureLogger(m_usageStatistics ? m_measureLogger.get() : nullptr);
  UpdateClientProcessTable(true);
  Balance();

  if (m_control.GetClientResetPending()) {
    AgentClientResetServices reset(m_busy, m_measureLogger.get());
    if (!ResetClient(reset, MacintoshPlatform::ZLNSettingStore(), MacintoshPlatform::ZLNSitesStore())) {
      m_control.SetStopRequest(StopReason::InitialResetFailure);
      return UninitializingExit();
    }
  }

  // Its chunk file a temporary name of the data folder, its buffer "Upload" of the global folder.
  m_upload = std::make_unique<UploadManagerWorker>(GetIOManToCtrlManQueue(), TemporaryClientDataFileLocation("upl"),
                                                   StoragePath::GetGlobalLocation().Relative(UTF8Ref("Upload")));
  m_objects.upload = &m_upload->Manager();
  m_archive = StartAgentArchiveManager(m_objects);

  m_fastQuery = StartAgentFastEvaluationManager(m_objects);
  m_objects.fastQuery = m_fastQuery;
  m_httpServer = StartAgentHttpServerManager(m_objects);
  m_objects.httpServer = m_httpServer;

  m_auth = std::make_unique<AuthenticationHandler>();
  BuildAuthenticationHandler(*m_auth);
  m_objects.auth = m_auth.get();
  OptionsManager::GetProxyConfigChanged();

  AgentLoopObjects loopObjects;
  loopObjects.auth = m_auth.get();
  loopObjects.rebuildAuth = [this] { BuildAuthenticationHandler(*m_auth); };
  loopObjects.upload = &m_upload->Manager();
  loopObjects.fastQuery = m_fastQuery;
  loopObjects.httpServer = m_httpServer != nullptr ? &AgentHttpServerWorker(m_objects) : nullptr;
  loopObjects.actionSite = actionSiteUrl;
  loopObjects.actionSiteFolder = actionSiteFolder;
  loopObjects.measureLogger = m_measureLogger.get();
  loopObjects.busy = &m_busy;
  loopObjects.relayQueries = &AgentRelayQueries();
  loopObjects.readComputerId = [this] { m_computerId = OptionsManager::ComputerId(); };
  m_networkServices = std::make_unique<AgentNetworkRegistrationServices>(std::move(loopObjects));
  m_dispatchServices = std::make_unique<AgentDispatchServices>([] { return ActionManager::The().GetActionSite(); },
                                                               AgentLocalServiceEvaluation());
  m_dispatch.auth = m_auth.get();
  m_dispatch.busy = &m_busy;

  bool const registered = !m_control.IsUnregistered();
  if (registered) {
    // Remembered, so that the registration step pauses the manager only when the relay changes.
    m_networkState.uploadParentRelay = m_networkServices->BuildUploadParentRelay();
    m_upload->Step(true, UploadAccess());
    if (RegistrationManager::The().IsFastEvalCompatible() && m_fastQuery != nullptr) {
      m_fastQueryConfiguration = std::make_unique<FastQueryConfiguration>();
      m_networkState.reportUrl = m_networkServices->BuildReportUrl();
      m_networkState.baseRelayUrl = m_networkServices->BaseRelayUrl();
      ConfigureAndResumeFastEvaluationManager(*m_fastQuery, *m_fastQueryConfiguration, masthead, m_computerId,
                                              m_networkState.reportUrl, m_networkState.baseRelayUrl,
                                              RegistrationManager::The().GetApparentServerDate());
    }
    Balance();
    if (m_httpServer != nullptr && AgentHttpServerWorker(m_objects).IsPaused())
      ConfigureAndResumeHttpServerManager(AgentHttpServerWorker(m_objects), AgentHttpServerConfiguration(m_objects));
    Balance();
    EvaluationManager::The().SetProcessingAction();
    UpdateAllowedHashAlgorithms();
  }

  bool startupNormal = false;
  MacintoshPlatform::GetSettingValueBoolean("_ZLNClient_Resource_StartupNormalSpeed", startupNormal, false);
  if (startupNormal) {
    EvaluationManager::The().SetStartupNormalSpeed(true);
    EvaluationManager::The().RestartNormal();
  } else {
    EvaluationManager::The().RestartIdle(false);
  }

  if (m_control.AllowGather()) {
    m_control.SetGatherActionPending(true);
    m_control.SetGatherMailboxPending(true);
    if (registered && !RelaySelector::The().ViaLocalRelay()) {
      m_commandPoll.PollForCommands(*m_auth, false);
      if (GatherManager::The().CheckSiteRelevanceChanges(*m_auth)) m_control.SetGatherSelectedPending(true);
    } else {
      m_control.SetGatherAllPending(true);
    }
  }

  Balance();
  StartCategory(7);
  RecoverInterruptedAction(AdviceList::TheAdviceList(), AgentInterruptedActions());
  // The manager opens "ActionHistory.db" in the folder it is given: the global folder, so that it
  // and the IO manager (which opens the action-history location itself) share one database.
  InitializeAgentActionHistory(StoragePath::GetGlobalLocation());

  StartCategory(12);
  StoreClientRevocations();
  Balance();

  // A client reset at step 35 replaces the action site: the UI gets the one that holds now.
  UIInit(ActionManager::The().GetActionSite(), m_startContext == nullptr, true, &m_busy.client);
  Balance();

  ClientAPIManager::The().SetServices(AgentClientAPIServices());

  m_networkState.lastIPChange = m_control.IPChanged(Instant::Now());
  m_computerName = std::string(AsStringView(MacintoshPlatform::ComputerName().Name()));

  LogLine("Entering Service Loop.");
  EMsg::DebugMessage("Entering Service Loop.");
  Balance();
  LogLine("Starting Service Loop.");
  return std::nullopt;
}

// ---- The loop

UploadRelayAccess ServiceFunction::UploadAccess() const {
  UploadRelayAccess access = UploadRelayAccess::FromAgent();
  access.relayBase = m_networkState.uploadParentRelay;
  return access;
}

void ServiceFunction::ClientUICheck() {
  switch (ClientUICheckChange(OptionsManager::GetEvaluationSpeed(), ExistsMDVisible(), m_control.GetAccelerateForUI())) {
    case EvaluationSpeedChange::ToIdle:
      EvaluationManager::The().GoIdle();
      break;
    case EvaluationSpeedChange::ToUI:
      EvaluationManager::The().GoUI();
      break;
    case EvaluationSpeedChange::None:
      break;
  }
}

// The action manager, the client download manager, the compliance interface and the offers.
class AgentActionWork final : public ActionWorkPorts {
 public:
  explicit AgentActionWork(ClientBusyTracker& busy) : m_busy(busy) {}
  bool HighPriorityActive() override { return OptionsManager::GetHighPriorityActive(); }
  bool ActionActive() override { return ActionManager::The().IsActiveAction(); }
  void DownloadWork(std::uint64_t& finishedActionId, bool& blocked) override {
    ClientDownloadManager::The().DoClientWork(finishedActionId, blocked);
  }
  void TriggerDownloadsBlockedByBusy() override { ActionManager::The().TriggerDownloadsBlockedByBusy(); }
  void DownloadsFinished(std::uint64_t actionId) override {
    EMsg::ActionDebugMessage(actionId, "Download manager finished with this download.");
    ActionManager::The().RemoveFromDownloadPendingList(actionId);
  }
  std::uint64_t CompliancePendingActionId() override { return ClientAPIManager::The().GetPendingActionID(); }
  void EvaluateActionRelevance(std::uint64_t actionId) override {
    if (Site* site = ActionManager::The().GetActionSite(); site != nullptr)
      AdviceList::TheAdviceList().EvaluateCorvaneRelevance(site->GetURL(), actionId);
  }
  std::uint32_t ActionWorkMilliseconds() override { return OptionsManager::GetActionWork(); }
  void Balance() override { ::Balance(); }
  void ActionWork(std::uint64_t actionId, TimeInterval budget) override {
    ActionManager::The().DoWork(actionId, budget, m_busy);
  }
  void OfferWork() override { OZKOfferManager::The().DoWork(); }

 private:
  ClientBusyTracker& m_busy;
};

void ServiceFunction::DownloadsActionsAndOffers() {
  AgentActionWork ports(m_busy.client);
  DownloadsActionsAndOffersStep(ports);
}

void ServiceFunction::Pass() {
  if (IfComputerNameChangedAndUpdate(m_computerName)) LogLine("Computer Name changed to: " + m_computerName);
  if (m_timeMarks.Regressed(TimeMark::Now())) EMsg::DebugMessage(kTimeMarkRegressionLine);
  if (m_powerSave) m_control.EnterPowerSaveMode(*m_auth);
  Balance();
  ClientUICheck();
  if (ActionManager::The().GetActionSite() == nullptr) {
    m_control.SetStopRequest(StopReason::NoActionSite);
    return;
  }
  Balance();
  FlushWorkingSet();
  StartCategory(4);
  {
    AgentQuietMode quiet(*this);
    QuietModeStep(quiet);
  }
  StartCategory(12);
  Balance();
  OptionCache::The().Update();
  Balance();
  if (m_control.GetStopRequest()) return;

  bool const registered = !m_control.IsUnregistered();
  if (registered && m_upload->Manager().IsPaused()) {
    PrepareUploadResume(m_networkState, *m_networkServices);
    m_upload->Step(true, UploadAccess());
  }
  Balance();
  if (registered && m_fastQuery != nullptr && m_fastQuery->IsPaused() && RegistrationManager::The().IsFastEvalCompatible()) {
    PrepareFastQueryResume(m_networkState, *m_networkServices);
    if (!m_fastQueryConfiguration) m_fastQueryConfiguration = std::make_unique<FastQueryConfiguration>();
    ConfigureAndResumeFastEvaluationManager(*m_fastQuery, *m_fastQueryConfiguration, MacintoshPlatform::ActionMasthead(),
                                            m_computerId, m_networkState.reportUrl, m_networkState.baseRelayUrl,
                                            RegistrationManager::The().GetApparentServerDate());
  }
  Balance();
  if (registered && m_httpServer != nullptr && AgentHttpServerWorker(m_objects).IsPaused())
    ConfigureAndResumeHttpServerManager(AgentHttpServerWorker(m_objects), AgentHttpServerConfiguration(m_objects));
  Balance();

  StartCategory(5);
  {
    AgentArchiveBusy busy(m_busy);
    m_archive->DoWork(OptionsManager::ComputerId(), m_upload->Manager().IsPaused(), busy);
  }
  if (m_control.GetStopRequest()) return;

  Balance();
  StartCategory(6);
  if (ClientAPIManager::The().IsProcessingRequestFast()) EvaluationManager::The().GoNormal();
  Balance();
  ClientAPIManager::The().DoWork(ClientAPIManager::kLoopSlice);
  Balance();
  if (m_control.GetStopRequest()) return;

  Balance();
  StartCategory(11);
  if (m_fastQuery != nullptr) m_fastQuery->DoClientQueryWork(100);
  Balance();
  if (m_control.GetStopRequest()) return;

  StartCategory(2);
  NetworkChangeStep(m_networkState, *m_networkServices);
  if (!RegistrationStep(m_networkState, *m_networkServices, SkipRegistrationForChildUI())) return;

  StartCategory(12);
  if (m_control.GetClientResetPending()) {
    AgentClientResetServices reset(m_busy, m_measureLogger.get());
    if (!ResetClient(reset, MacintoshPlatform::ZLNSettingStore(), MacintoshPlatform::ZLNSitesStore())) {
      m_control.SetStopRequest(StopReason::ResetFailure);
      return;
    }
  }

  if (m_commandPollTimer.Due(OptionsManager::GetCommandPollEnable(), OptionsManager::GetCommandPollIntervalSeconds(),
                             Instant::Now()))
    m_commandPoll.PollForCommands(*m_auth, true);

  try {
    StartCategory(3);
    ClientUICheck();
    {
      AgentGatherStep gather(*this);
      GatherStep(gather);
    }
    if (!m_control.GetStopRequest()) {
      StartCategory(12);
      MainLoopCacheRefresh::RefreshAll();
      StartCategory(8);
      ClientUICheck();
      if (ActionManager::The().GetActionSite() == nullptr) {
        m_control.SetStopRequest(StopReason::NoActionSite);
        return;
      }
      bool evaluated = true;
      if (EvaluationManager::The().PendingWork()) {
        EvaluationManager::The().Evaluate();
        evaluated = !m_control.GetStopRequest();
      }
      if (evaluated) {
        AgentEvaluationCompletion completion(*this);
        if (EvaluationCompletionStep(m_dispatch.deferred, m_powerSave, completion)) {
          StartCategory(10);
          ClientUICheck();
          ReportManager::The().DoWork();
          StartCategory(7);
          ClientUICheck();
          DownloadsActionsAndOffers();
        }
      }
    }
  } catch (...) {
    try {
      LogLine("Unexpected error: " + Diagnostic());
    } catch (...) {
      EMsg::UnexpectedError();
    }
  }
  if (m_control.GetStopRequest()) return;

  StartCategory(12);
  ClientUICheck();
  m_dispatchServices->Use(*m_auth, m_busy);
  CommandIntakeStep(m_dispatch, *m_dispatchServices);
  if (m_dispatch.deferred.id != ClientCommandID::None) m_powerSave = false;

  StartCategory(12);
  AgentPowerHistoryPass history(m_powerHistory);
  FirstPassPowerHistory().EndOfPass(history);
}

void ServiceFunction::ServiceLoop() {
  while (m_control.ServiceMessageLoop()) Pass();
}

}  // namespace

bool IfComputerNameChangedAndUpdate(std::string& name) {
  std::string const current(AsStringView(MacintoshPlatform::ComputerName().Name()));
  if (current == name) return false;
  name = current;
  return true;
}

std::uint32_t ClientMainHelper2(void* startContext, std::string& stopText, PowerHistory& powerHistory) {
  ServiceFunction service(startContext, stopText, powerHistory);
  return service.Run();
}

std::uint32_t ClientMain(void* startContext, std::string& stopText, PowerHistory& powerHistory) {
  try {
    return ClientMainHelper2(startContext, stopText, powerHistory);
  } catch (...) {
    ControlManager::The().SetStopRequest(StopReason::UnexpectedErrorAtTopLevel);
    stopText = std::string(ControlManager::The().GetStopReasonDescription());
    return static_cast<std::uint32_t>(StopReason::UnexpectedErrorAtTopLevel);
  }
}
