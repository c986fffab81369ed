#include "Client/Daemon/Wiring/WireSites.h"

#include <set>
#include <string>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Records/SettingArray.h"
#include "Client/Actions/Scripts/Messages/LeafContentFiller.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Startup/Prompts/InspectorLibraryList.h"
#include "Client/Daemon/Startup/StartupAllowedSites.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireControl.h"
#include "Client/Daemon/Wiring/WireDownloads.h"
#include "Client/Daemon/Wiring/WireReports.h"
#include "Client/Daemon/Wiring/WireSitesAdapters.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/ProcessTableWatch.h"
#include "Client/Evaluation/Background/RelevanceRecordSource.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MergeContentReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileFactory.h"
#include "Client/Evaluation/ContentStore/MessageReference.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/SiteStoreContent.h"
#include "Client/HttpServer/ClientHttpServerManager.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogMessage.h"
#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Reports/AnalysisPropertyList.h"
#include "Client/Reports/NotationFileCache/BoundedReadWriteFileCache.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/CustomSites/CustomSitePorts.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "Client/Sites/Subscription/MastheadOperatorSetManager.h"
#include "Client/Sites/Subscription/SiteMastheadFileLoader.h"
#include "Client/Sites/Subscription/SubscriptionPorts.h"
#include "Client/UIChannel/Offers/OZKOfferManager.h"
#include "Crypto/PKCS7/PKCS7Envelope.h"
#include "Inspectors/Mac/ActiveDirectory/LinuxDirectoryService.h"
#include "Inspectors/Mac/DMI/DmiClientIdentifiers.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"
#include "Inspectors/Portable/Client/ClientInspectors.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Platform/Settings/SettingStore.h"

void AgentLateCpuBudget::Balance() {
  if (dynamic_cast<TimingInspectorInterrupterPort*>(GetAgentInspectorContext()) == nullptr) return;
  ClientCpuBudget::The()->Balance();
}

AgentLateCpuBudget& AgentSitesBudget() {
  static AgentLateCpuBudget budget;
  return budget;
}

namespace wire_sites {

AgentWiringObjects* g_objects = nullptr;

// ---- The site store's ports over the process's advice list, which a shut-down may replace.

class ProcessAdviceList final : public SiteAdviceList, public MessageStoreAdviceList {
 public:
  void Problematic(SiteMessageFile& file, bool fromEvaluation) override {
    AdviceList::TheAdviceList().Problematic(file, fromEvaluation);
  }
  std::uint32_t EntryCount() const override { return AdviceList::TheAdviceList().EntryCount(); }
  SiteMessageLocation& Entry(std::uint32_t index) override { return AdviceList::TheAdviceList().Entry(index); }
  bool IsLeafOrGroupLeader(std::uint32_t index) const override {
    return AdviceList::TheAdviceList().IsLeafOrGroupLeader(index);
  }
  bool IsMultiActionGroupLeader(std::uint32_t index) const override {
    return AdviceList::TheAdviceList().IsMultiActionGroupLeader(index);
  }
};

class ProcessRelevanceRecords final : public RelevanceRecords {
 public:
  RelevanceRecordResult RelevantMessage(std::uint32_t index, MessageLocation& location) override {
    return RelevanceRecordSource(AdviceList::TheAdviceList()).RelevantMessage(index, location);
  }
};

// A site's masthead is evaluated in the agent's context once the evaluation manager made it; the
// sites that start-up loads before that are evaluated without one.
class AgentMastheadLoader final : public SiteMastheadLoader {
 public:
  SiteMastheadFacts Load(FileLocation const& location, FileLocation const& alternate) override {
    return SiteMastheadFileLoader(GetAgentInspectorContext()).Load(location, alternate);
  }
};

// New sites are saved under the computer id of the moment: registration gives a new agent its id
// after start-up made the action site.
class CurrentComputerSaver final : public SiteSaver {
 public:
  void Save(Site& site, std::uint64_t) override { m_saver.Save(site, MacintoshPlatform::OptionsManager::ComputerId()); }

 private:
  SiteStoreSaver m_saver;
};

// The client log's lines about messages: each names the message by its subject and id, and its
// site.
class ClientMessageLog final : public MessageStoreLog {
 public:
  void Entry(std::string_view text) override { Log::MakeEntry(UTF8Ref(text)); }
  void LocationRelevant(MessageLocation const& location, bool relevant, bool fixed, std::uint32_t reason) override {
    LogMessage::LocationRelevant(Logged(location), relevant, fixed, reason);
  }
  void LocationUserRead(MessageLocation const& location, bool read) override {
    LogMessage::LocationUserRead(Logged(location), read);
  }
  void LocationDelete(MessageLocation const& location, bool deleted) override {
    LogMessage::LocationDelete(Logged(location), deleted);
  }

 private:
  static LoggedMessage Logged(MessageLocation const& location) {
    LoggedMessage message;
    message.id = static_cast<std::uint32_t>(location.Id());
    MessageReference const cached(const_cast<MessageLocation&>(location));
    message.title = std::string(cached->Get().Subject());
    if (MessageFile const* const file = location.File()) {
      auto const& site = static_cast<Site const&>(file->Site());
      message.site = LoggedSite{site.Name(), site.SiteLocatorDecoded()};
    }
    return message;
  }
};

// ---- The subscriptions' ports.

class ManagerActionSite final : public ActionSiteHolder,
                                public CustomSiteActionManager,
                                public PropertyListActionSite {
 public:
  Site* GetActionSite() override { return ActionManager::The().GetActionSite(); }
  void SetActionSite(Site* site) override { ActionManager::The().SetActionSite(site); }
  Site* GetActionSite() const override { return ActionManager::The().GetActionSite(); }
};

class PeerDeploymentId final : public DeploymentIdPort {
 public:
  void UpdateDeploymentId(std::uint32_t serialNumber) override {
    KintraConfiguration::The().UpdateDeploymentId(serialNumber);
  }
};

// The client settings' names of a section and values of a setting array.
class ClientSettingArrays final : public OperatorSiteSettings, public CustomSiteSettings {
 public:
  std::vector<std::string> SettingArray(std::string_view name) const override {
    ::SettingArray const array(UTF8Ref(name));
    std::vector<std::string> texts;
    texts.reserve(array.GetCount());
    for (std::uint32_t i = 0; i < array.GetCount(); ++i) texts.emplace_back(AsStringView(array.Get(i)));
    return texts;
  }
};

// Site removals: the report manager tells the server, the advice pool deletes the site.
class AgentSiteRemoval final : public OperatorSiteRemoval, public CustomSiteEvaluation, public CustomSiteReports {
 public:
  void NotifyDeletionSite(Site const& site) override {
    ReportManager::The().NotifyDeletionSite(const_cast<Site&>(site));
  }
  void DeleteSite(Site& site) override { AdvicePool::DeleteSite(site); }
  void SetCycleDisturbed() override { EvaluationManager::The().SetCycleDisturbed(); }
};

// ---- Initialize's ports.

class AgentOffers final : public OZKOfferManagerPort {
 public:
  void SetOZKV3(bool enabled) override { OZKOfferManager::The().SetOZKV3(enabled); }
};

struct SubscriptionObjects {
  ManagerActionSite actionSite;
  PeerDeploymentId deploymentId;
  ClientSettingArrays settings;
  MastheadSiteSubscriber subscriber;
  AgentSiteRemoval removal;
  MastheadOperatorSetManager operators{OperatorSiteServices{settings, subscriber, removal}};
  CustomSiteServices customSites{settings, actionSite, subscriber, removal, removal,
                                 MacintoshPlatform::ActionMasthead()};
  StartupActionSiteMasthead actionSiteMasthead;
};

SubscriptionObjects& Subscriptions() {
  static SubscriptionObjects objects;
  return objects;
}

void InstallSubscribing() {
  SubscriptionObjects& objects = Subscriptions();
  SiteSubscribingServices services;
  services.actionSite = &objects.actionSite;
  services.control = &ControlManager::The();
  services.registration = &RegistrationManager::The();
  services.deploymentId = &objects.deploymentId;
  services.operators = &objects.operators;
  // The evaluation manager's context, once it is made.
  services.inspectorContext = GetAgentInspectorContext();
  services.httpServer = []() -> BackgroundWorker* { return g_objects ? g_objects->httpServer : nullptr; };
  SetSiteSubscribingServices(services);
}

ProcessTableWatch& Processes() {
  static ProcessTableWatch processes;
  return processes;
}

// The evaluation manager over the control manager, the process table and the advice pool, and the
// power history's pause across a sleep; its context then takes the relay selector and the
// registration manager, and the subscriptions evaluate mastheads in it. Made once per process and
// never destroyed.
void MakeAgentEvaluationManager() {
  static EvaluationManager* manager = nullptr;
  if (manager != nullptr) return;
  EvaluationManager::Services services;
  services.controller = &ControlManager::The();
  services.control = &ControlManager::The();
  services.processes = &Processes();
  services.pool = &AdvicePool::TheAdvicePool();
  services.globalFolder = StoragePath::GetGlobalLocation();
  manager = new EvaluationManager(services);
  // A sleep of the machine pauses the manager's cycle and charges the sleep category.
  if (g_objects != nullptr && g_objects->powerHistory != nullptr)
    g_objects->powerHistory->SetEvaluationSleepPort(manager);
  ZelnorContext& context = manager->Context();
  context.SetSelectedRelayPort(&RelaySelector::The());
  context.SetRegistrationDataPort(&RegistrationManager::The());
  context.SetWakeOnLanContext(&AgentWakeOnLanContext());
  context.SetCloudContext(&AgentCloudContext());
  ConnectAgentReportsContext(context);
  SiteSubscribingServices subscribing = GetSiteSubscribingServices();
  subscribing.inspectorContext = &context;
  SetSiteSubscribingServices(subscribing);
}

void InstallInspectors() {
  RegisterClientSelfInspectors();
  static DmiClientIdentifiers const identifiers;
  SetClientIdentifierSource(&identifiers);
  AddApplicationToModuleList();
  InstallSystemDirectoryService();
  InstallPKCS7EnvelopeService();
  static LeafContentFillerFactory fillers;
  MergeContentReceiver::SetFillerFactory(&fillers);
}

void InstallSiteStore() {
  static CurrentComputerSaver saver;
  AddSite::SetServices({&saver, &AgentSitesBudget(), 0});
  Site::SetSaver(&saver);
  Site::SetCpuBudget(&AgentSitesBudget());
  static ProcessAdviceList adviceList;
  Site::SetAdviceList(&adviceList);
  static MessageFileFactory messageFiles;
  Site::SetMessageFileFactory(&messageFiles);
  static SiteStoreContent content(AdviceList::TheAdviceList());
  Site::SetContentStore(&content);
  static AgentMastheadLoader mastheads;
  Site::SetMastheadLoader(&mastheads);
  SiteMapHolder::SetRetryLog(&ClientFileRetryLog::The());

  static BoundedReadWriteFileCacheFactory workingFiles;
  static NotationFiles notations(Site::NotationStatements(), workingFiles);
  MessageStorePorts::SetNotationStorage(&notations);
  MessageStorePorts::SetAdviceList(&adviceList);
  static ClientMessageLog messageLog;
  MessageStorePorts::SetLog(&messageLog);
}

void InstallEvaluation() {
  static ProcessRelevanceRecords records;
  AdviceList::SetRelevanceRecords(&records);
  AdviceList::SetPoolIdle(&AdvicePool::TheAdvicePool());
  AdviceList::SetCpuBudget(&AgentSitesBudget());
  AdviceList::SetActionManager(&ActionManager::The());
  AdviceList::SetOfferManager(&OZKOfferManager::The());
  EvaluationServices::SetActionManager(&ActionManager::The());
  EvaluationServices::SetOfferMode(&OZKOfferManager::The());
  EvaluationServices::SetControl(&ControlManager::The());
}

}  // namespace wire_sites

void InstallAgentSitesServices(AgentWiringObjects& objects) {
  wire_sites::g_objects = &objects;
  wire_sites::InstallInspectors();
  wire_sites::InstallSiteStore();
  wire_sites::InstallEvaluation();
  InstallAgentGatherServices();
  wire_sites::InstallSubscribing();
  PropertyListActionSite::Install(&wire_sites::Subscriptions().actionSite);
}

ActionSiteMastheadServices& AgentActionSiteMasthead() { return wire_sites::Subscriptions().actionSiteMasthead; }
MastheadOperatorSetManager& AgentOperatorSets() { return wire_sites::Subscriptions().operators; }
CustomSiteServices const& AgentCustomSiteServices() { return wire_sites::Subscriptions().customSites; }

AgentAllowedSites& AgentAllowedSites::The() {
  static AgentAllowedSites sites;
  return sites;
}

void AgentAllowedSites::SetLockAvailableSites(std::set<std::string> const& sites) {
  std::lock_guard<std::mutex> const lock(m_mutex);
  m_lock = sites;
}

void AgentAllowedSites::SetOldLockAvailableSites(std::set<std::string> const& sites) {
  std::lock_guard<std::mutex> const lock(m_mutex);
  m_oldLock = sites;
}

std::set<std::string> AgentAllowedSites::LockAvailableSites() const {
  std::lock_guard<std::mutex> const lock(m_mutex);
  return m_lock;
}

std::set<std::string> AgentAllowedSites::OldLockAvailableSites() const {
  std::lock_guard<std::mutex> const lock(m_mutex);
  return m_oldLock;
}

InitializeServices const& AgentInitializeServices() {
  static wire_sites::AgentOffers offers;
  // Filled on each call: the settings store is the one installed at the time.
  static InitializeServices services;
  services.control = &ControlManager::The();
  services.settings = &MacintoshPlatform::ZLNSettingStore();
  services.allowedSites = &AgentAllowedSites::The();
  services.offers = &offers;
  services.downloads = &AgentDownloadFolders();
  services.customSites = &wire_sites::Subscriptions().customSites;
  services.processes = &wire_sites::Processes();
  services.budget = &AgentSitesBudget();
  services.createEvaluationManager = &wire_sites::MakeAgentEvaluationManager;
  return services;
}
