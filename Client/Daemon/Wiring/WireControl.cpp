#include "Client/Daemon/Wiring/WireControl.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Daemon/CommandListener/WakeOnLanAdapterText.h"
#include "Client/Daemon/ControlManager/AgentControlEvaluation.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/StartupClientAuthentication.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireActions.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/Daemon/Wiring/WireControlAuthentication.h"
#include "Client/Daemon/Wiring/WireDownloads.h"
#include "Client/Daemon/Wiring/WirePeers.h"
#include "Client/Downloads/RelayQueries/RelayQueries.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/FastEvaluation/Manager/FastQueriesControl.h"
#include "Client/InspectorContexts/ClientWakeOnLanContext.h"
#include "Client/InspectorContexts/CloudContext/ClientCloudContext.h"
#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"
#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Relays/CommandPolling/CommandPollingManager.h"
#include "Client/Relays/IOManagerPorts/RelayCommandPorts.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/Relays/Registration/InspectorIdentitySource.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Reports/ChildUIGuards.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/Uploads/Scanner/ScannerNotificationForwarder.h"
#include "Core/StringFamily/UStringRef.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

// Each adapter below finds what it forwards to when it is called: the other areas' objects and
// the service function's later members do not exist yet when the control area is installed.

// Named, so that the unity build's other wiring files cannot meet these names.
namespace wire_control {
namespace {

// ---- The control manager's services ------------------------------------------------------------

// The main thread's queue to the IO manager, as the Channels area keeps it.
class ControlIOManQueue final : public IOManQueuePort {
 public:
  bool PeekPendingCtrlCommand() override { return AgentIOManQueue().PeekPendingCtrlCommand(); }
  bool ReadCommand(ControlCommand& command) override { return AgentIOManQueue().ReadCommand(command); }
  bool PeekPendingUIMainCommand() override { return AgentIOManQueue().PeekPendingUIMainCommand(); }
  bool PeekPendingFastQMessage() override { return AgentIOManQueue().PeekPendingFastQMessage(); }
  bool HasChildUIActive() override { return AgentIOManQueue().HasChildUIActive(); }
  bool HasWakeFromDeepSleepCommand() override { return AgentIOManQueue().HasWakeFromDeepSleepCommand(); }
  void ClearWakeFromDeepSleepCommand() override { AgentIOManQueue().ClearWakeFromDeepSleepCommand(); }
  void WriteToIOMan(std::unique_ptr<UIData> item) override { AgentIOManQueue().WriteToIOMan(std::move(item)); }
  void ReadFromIOMan(UIDataList& items) override { AgentIOManQueue().ReadFromIOMan(items); }
};

// The relay's peer commands (30 and 31) to peer sharing's handler.
class ControlKintraDownloads final : public ControlPeerDownloads {
 public:
  void ReceivedKintraDownloadCommand(std::string const& text) override {
    AgentKintraPeerCommands().ReceivedKintraDownloadCommand(text);
  }
  void ReceivedKintraSiteDownloadCommand(std::string const& text) override {
    AgentKintraPeerCommands().ReceivedKintraSiteDownloadCommand(text);
  }
};

// Peer sharing's listening flag and multicast membership: one adapter for the control manager
// and the UDP listener.
class KintraListeningForwarder final : public ControlPeerListening, public ListenerPeerPort {
 public:
  void SetListening(bool listening) override { AgentKintraListening().SetListening(listening); }
  void CleanMulticastGroup(int socket) override { AgentKintraListening().CleanMulticastGroup(socket); }
  void JoinMulticastGroupIfNeeded(int socket) override { AgentKintraListening().JoinMulticastGroupIfNeeded(socket); }
};

// Command polling for the control manager: a connection event polls with the service function's
// authentication handler once start-up made it.
class ControlPolling final : public ControlCommandPolling {
 public:
  explicit ControlPolling(AgentWiringObjects& objects) : m_objects(objects) {}
  void NewMessageArrived(std::uint32_t id, std::uint32_t sequence, std::uint32_t argument,
                         std::uint32_t argument2) override {
    CommandPollingManager::The().NewMessageArrived(id, sequence, argument, argument2);
  }
  void PollForCommands(bool acceptRefresh) override {
    if (m_objects.auth != nullptr) return CommandPollingManager::The().PollForCommands(*m_objects.auth, acceptRefresh);
    CommandPollingManager::The().PollForCommands(acceptRefresh);
  }

 private:
  AgentWiringObjects& m_objects;
};

// The report manager, which the Reports area installs after this one.
class AgentReports final : public ControlReports, public ReportRefreshPort, public ReportFailureTimePort {
 public:
  void ForceReport() override { ReportManager::The().ForceReport(); }
  void SetRefreshPending() override { ReportManager::The().SetRefreshPending(); }
  void SetPartialRefresh(std::uint32_t fromSequence) override { ReportManager::The().SetPartialRefresh(fromSequence); }
  void ResetLastReportFailureTime() override { ReportManager::The().ResetLastReportFailureTime(); }
};

// The fast-query manager once start-up made it.
class ControlQueries final : public ControlFastQueries {
 public:
  explicit ControlQueries(AgentWiringObjects& objects) : m_objects(objects) {}
  bool HasOutstandingQueries() override { return FastQueriesControl(m_objects.fastQuery).HasOutstandingQueries(); }

 private:
  AgentWiringObjects& m_objects;
};

// The service loop's UI check and the child-UI guards. With the speed a shown UI uses, evaluation
// goes idle once no main dialog is shown and no child UI accelerates it; idle, it takes the UI
// speed when one is. Another speed is left alone, as is everything before the evaluation
// manager exists.
class ControlChildUIChecks final : public ChildUIControlGuards {
 public:
  void ClientUICheck() override {
    EvaluationManager* manager = nullptr;
    try {
      manager = &EvaluationManager::The();
    } catch (NoEvaluationService const&) {
      return;
    }
    bool const shown = ExistsMDVisible() || ControlManager::The().GetAccelerateForUI();
    using MacintoshPlatform::OptionsManager;
    switch (OptionsManager::GetEvaluationSpeed()) {
      case OptionsManager::kUI:
        if (!shown) manager->GoIdle();
        return;
      case OptionsManager::kIdle:
        if (shown) manager->GoUI();
        return;
      default:
        return;
    }
  }
};

// The process's processor budget once the agent's context is published; nothing gives way before.
class ControlBudget final : public CpuBudget {
 public:
  void Balance() override {
    if (GetAgentInspectorContext() != nullptr) ClientCpuBudget::The()->Balance();
  }
};

// ---- Registration and relay selection -----------------------------------------------------------

// The relevance of the agent's one evaluation context, once the evaluation manager published it.
class AgentContextIdentity final : public RegistrationIdentitySource {
 public:
  Evaluated Evaluate(std::string_view expression) override {
    InspectorContext const* const context = GetAgentInspectorContext();
    if (context == nullptr) return {};
    return InspectorIdentitySource(*context).Evaluate(expression);
  }
  // The directory cache's record of the local computer.
  std::string DirectoryDeviceId() override { return ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().deviceId; }
  std::string DirectoryDistinguishedName() override {
    return ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache().distinguishedName;
  }
};

class AgentContextLocalServices final : public LocalServiceEvaluation {
 public:
  // Without a context the question fails, which counts as the service being absent.
  std::string EvaluateRelevanceAsString(std::string const& relevance) override {
    InspectorContext const* const context = GetAgentInspectorContext();
    if (context == nullptr) throw NoInspectorContextForLocalServices();
    return ContextLocalServiceEvaluation(*context).EvaluateRelevanceAsString(relevance);
  }

 private:
  struct NoInspectorContextForLocalServices : DebuggableException {
    static constexpr char const* kText = "The agent's evaluation context does not exist yet.";
    char const* what() const noexcept override { return kText; }
    UStringRef<UTF8> uwhat() const override { return UTF8Ref(kText); }
  };
};

// The relay queries the Downloads area keeps.
class AgentRelayInfo final : public RelayInfoPort {
 public:
  bool GetRelayInfo(std::string const& relay, URLInfo const& deployment) override {
    return AgentRelayQueries().GetRelayInfo(relay, deployment);
  }
  std::uint64_t GetIdOfRelay(std::string const& relay) override { return AgentRelayQueries().GetIdOfRelay(relay); }
  bool IsDescendant(std::uint64_t computerId) override { return AgentRelayQueries().IsDescendant(computerId); }
};

// ---- The relay's commands on the IO manager thread ---------------------------------------------

// The IO manager's listener log while it runs; the lines of a poll or of the persistent
// connection made while none runs are dropped.
class AgentRelayListenerLog final : public CommandPollListenerLog, public PersistentConnectionLog {
 public:
  void ITListenerLog(std::string const& text, bool debug) override {
    if (IOMan* const io = dynamic_cast<IOMan*>(GetIOManPtr())) IOManRelayListenerLog(*io).ITListenerLog(text, debug);
  }
};

// Each adapter below lives until the process ends, as the managers that hold it do.
AgentRelayListenerLog& RelayListenerLog() {
  static AgentRelayListenerLog* const log = new AgentRelayListenerLog;
  return *log;
}

struct ControlAdapters {
  explicit ControlAdapters(AgentWiringObjects& objects) : polling(objects), queries(objects) {}
  AgentControlEvaluation evaluation;
  ControlIOManQueue queue;
  ControlKintraDownloads peers;
  ControlPolling polling;
  ControlQueries queries;
  ControlChildUIChecks childUI;
  ControlBudget budget;
  AgentReports reports;
  AgentContextIdentity identity;
  AgentContextLocalServices localServices;
  AgentRelayInfo relayInfo;
  ScannerNotificationForwarder scanner;
};

KintraListeningForwarder& KintraListening() {
  static KintraListeningForwarder* const listening = new KintraListeningForwarder;
  return *listening;
}

WakeOnLanAdapterText const& AdapterText() {
  static WakeOnLanAdapterText const* const text = new WakeOnLanAdapterText;
  return *text;
}

AgentContextLocalServices& LocalServices() {
  static AgentContextLocalServices* const services = new AgentContextLocalServices;
  return *services;
}

}  // namespace
}  // namespace wire_control

void InstallAgentControlServices(AgentWiringObjects& objects) {
  // Never destroyed: the managers that hold them live until the process ends.
  static wire_control::ControlAdapters& adapters = *new wire_control::ControlAdapters(objects);
  ControlManager& control = ControlManager::The();
  RegistrationManager& registration = RegistrationManager::The();
  RelaySelector& selector = RelaySelector::The();

  ControlManagerServices services;
  services.evaluation = &adapters.evaluation;
  services.ioManager = &adapters.queue;
  services.actions = &ActionManager::The();
  services.peers = &adapters.peers;
  services.polling = &adapters.polling;
  services.childUI = &adapters.childUI;
  services.fastQueries = &adapters.queries;
  services.budget = &adapters.budget;
  services.relaySelection = &selector;
  services.peerListening = &wire_control::KintraListening();
  services.reports = &adapters.reports;
  services.adapterText = &wire_control::AdapterText();
  control.SetServices(services);
  control.InstallInPorts();

  RegistrationReplyPorts ports;
  ports.reports = &adapters.reports;
  ports.actions = &ActionManager::The();
  ports.peerInterface = &AgentKintraPeerInterface();
  ports.persistentConnection = &PersistentConnectionManager::The();
  ports.identity = &adapters.identity;
  registration.SetReplyServices(ports, &AgentActionSiteUrl);
  registration.InstallInPorts();
  ProcessTable::TheProcessTable().SetServerClock(registration.ServerClock());

  RelaySelectionServices selection = selector.Services();
  selection.relayInfo = &adapters.relayInfo;
  selection.reports = &adapters.reports;
  selection.localServices = &wire_control::LocalServices();
  selection.hostSelector.budget = &adapters.budget;
  selection.ownAddresses = [] { return ControlManager::The().GetCurrentIPAddressList().Addresses(); };
  // The gateway's subnet, asked in the action manager's evaluation context; before start-up made
  // it the question throws, and the candidates keep their distances.
  selection.evaluate = [](std::string_view relevance) -> std::optional<std::string> {
    return AgentLocalServiceEvaluation().EvaluateRelevanceAsString(std::string(relevance));
  };
  // A selected relay disturbs the evaluation cycle under way.
  selection.evaluationStateChanged = [] {
    if (EvaluationManager* const evaluation = EvaluationManager::Current()) evaluation->SetCycleDisturbed();
  };
  selector.SetServices(std::move(selection));

  CommandPollingServices polling;
  polling.ioManager = &wire_control::RelayListenerLog();
  polling.scanner = &adapters.scanner;
  CommandPollingManager::The().SetServices(polling);
  PersistentConnectionManager::The().SetLog(&wire_control::RelayListenerLog());

  InstallAgentAuthenticationServices();
}

IOManCommandPorts& AgentIOManCommandPorts() {
  static RelayCommandPorts* const ports = [] {
    auto* const made =
        new RelayCommandPorts(CommandPollingManager::The(), PersistentConnectionManager::The(), &AgentKintraDatagrams());
    made->SetLog(&wire_control::RelayListenerLog());
    return made;
  }();
  return *ports;
}

ListenerServices AgentListenerServices() {
  ListenerServices services;
  services.peer = &wire_control::KintraListening();
  services.persistent = &PersistentConnectionManager::The();
  return services;
}

StartupAuthenticationServices AgentStartupAuthenticationServices() {
  StartupAuthenticationServices services;
  services.control = &ControlManager::The();
  services.localServices = &wire_control::LocalServices();
  services.selectedRelay = RelaySelector::The().SelectedHostSelectorEntry();
  services.updateAllowedHashAlgorithms = &UpdateAllowedHashAlgorithms;
  return services;
}

std::string AgentActionSiteUrl() {
  Site* const site = ActionManager::The().GetActionSite();
  return site != nullptr ? std::string(AsStringView(site->GetURL().UText())) : std::string();
}

WakeOnLanContext const& AgentWakeOnLanContext() {
  static ClientWakeOnLanContext const* const context = new ClientWakeOnLanContext(wire_control::AdapterText());
  return *context;
}

InspectorCloudContext const& AgentCloudContext() {
  static ClientCloudContext const* const context =
      new ClientCloudContext(ControlManager::The(), StoragePath::GetGlobalLocation());
  return *context;
}
