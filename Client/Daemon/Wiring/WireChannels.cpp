#include "Client/Daemon/Wiring/WireChannels.h"

#include <memory>
#include <string>

#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ServiceLoop/UploadWorkers.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireChannelsOffers.h"
#include "Client/Daemon/Wiring/WireControl.h"
#include "Client/Daemon/Wiring/WirePeers.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Options/OptionIds.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Client/UIChannel/Answers/UIAnswers.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/IOManager/IOManPorts.h"
#include "Client/UIChannel/IOManager/UIMainServices.h"
#include "Client/UIChannel/Offers/OZKOfferManager.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Client/Uploads/Scanner/ScannerNotificationForwarder.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

namespace {

// A port that throws on the IO manager thread would end that thread, and every UI with it, for
// the rest of the process: what failed is logged, with its cause, and the command dropped.
template <typename Call>
void HandOnFromIOManager(char const* what, Call&& call) {
  try {
    call();
  } catch (...) {
    std::unique_ptr<UIData> line = std::make_unique<UILogData>(
        std::string(what) + " could not be handed on: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())),
        false);
    GetIOManToCtrlManQueue().WriteMessage(line);
  }
}

// The relay commands the IO manager thread hands on, to the control area's ports as they are when
// a command arrives.
class RelayCommandsOfTheAgent final : public IOManCommandPorts {
 public:
  void LastPayloadReceived(std::string const& payload) override {
    HandOnFromIOManager("A push notification for command polling",
                        [&] { AgentIOManCommandPorts().LastPayloadReceived(payload); });
  }
  void ForwardMessage(std::string const& text, std::uint32_t length, std::string const& payload) override {
    HandOnFromIOManager("A message for the persistent connection",
                        [&] { AgentIOManCommandPorts().ForwardMessage(text, length, payload); });
  }
  void PreparePersistentConnection() override {
    HandOnFromIOManager("The request to open the persistent connection",
                        [&] { AgentIOManCommandPorts().PreparePersistentConnection(); });
  }
  void ReceivedCommand(std::string const& text, std::uint32_t a, std::uint32_t b, std::string const& payload) override {
    HandOnFromIOManager("A peer-sharing command", [&] { AgentIOManCommandPorts().ReceivedCommand(text, a, b, payload); });
  }
};

// The scanner's notices from the relay, as the IO manager thread hands them on.
class RelayScannerNotices final : public ScannerNotificationPort {
 public:
  void ForwardScannerNotification(std::string const& payload, std::uint32_t source) override {
    HandOnFromIOManager("A scanner notification",
                        [&] { AgentScannerNotifications().ForwardScannerNotification(payload, source); });
  }
};

// Peer sharing's share of the UDP listener, reached when the listener opens or closes its socket.
class PeerListeningOfTheAgent final : public ListenerPeerPort {
 public:
  void CleanMulticastGroup(int socket) override {
    HandOnFromIOManager("Leaving the peers' multicast group", [&] { AgentKintraListening().CleanMulticastGroup(socket); });
  }
  void JoinMulticastGroupIfNeeded(int socket) override {
    HandOnFromIOManager("Joining the peers' multicast group",
                        [&] { AgentKintraListening().JoinMulticastGroupIfNeeded(socket); });
  }
};

// The process's budget once the agent's inspector context, over whose timing port it is made,
// exists; nothing gives way before that.
class BudgetOfTheAgent final : public CpuBudget {
 public:
  void Balance() override {
    if (GetAgentInspectorContext() != nullptr) ClientCpuBudget::The()->Balance();
  }
};

class OZKOfferSwitch final : public OZKOfferManagerPort {
 public:
  void SetOZKV3(bool enabled) override { OZKOfferManager::The().SetOZKV3(enabled); }
};

class ArchiveUploadOfTheAgent final : public ArchiveUploadPort {
 public:
  void Bind(AgentWiringObjects& objects) { m_objects = &objects; }
  std::string GetUploadProgress() const override {
    UploadManager const* const upload = m_objects != nullptr ? m_objects->upload : nullptr;
    return upload != nullptr ? upload->GetUploadProgress() : std::string();
  }

 private:
  AgentWiringObjects* m_objects = nullptr;
};

struct ChannelObjects {
  UIAnswers answers{ClientDownloadManager::The()};
  RelayCommandsOfTheAgent commands;
  RelayScannerNotices scannerNotices;
  PeerListeningOfTheAgent peerListening;
  UIMainTranscodeErrorLog transcodeErrors;
  BudgetOfTheAgent budget;
};

ChannelObjects& Channels() {
  static ChannelObjects objects;
  return objects;
}

void InstallIOManager() {
  ChannelObjects& channels = Channels();
  IOManServices services;
  services.documents = &channels.answers;
  services.commands = &channels.commands;
  services.scanner = &channels.scannerNotices;
  services.listener.peer = &channels.peerListening;
  services.listener.persistent = &PersistentConnectionManager::The();
  InstallIOManFactory(services);
}

void InstallOfferManager() {
  OZKOfferManager& offers = OZKOfferManager::The();
  offers.SetStopRequest(&ControlManager::The());
  offers.SetCpuBudget(&Channels().budget);
  offers.SetActionServices(&AgentOZKActionServices());
  offers.SetOZKV3(
      MacintoshPlatform::OptionCache::The().GetValueBoolean(BooleanOptionId::ZLNClient_ActionManager_OZKv3Enable));
  AdviceList::SetOfferManager(&offers);
  EvaluationServices::SetOfferMode(&offers);
  // The running action's budget is the action area's: only the offer changes are set here.
  RunningActionServices running = ActiveAction::Services();
  running.offers = &offers;
  ActiveAction::InstallServices(running);
}

}  // namespace

void InstallAgentChannelsServices(AgentWiringObjects&) {
  InstallIOManager();
  ClientTranscode::SetErrorLog(&Channels().transcodeErrors);
  InstallUILoginState(&AgentUILoginState());
  UIConnect::SetStopRequest(&ControlManager::The());
  InstallOfferManager();
}

IOManQueuePort& AgentIOManQueue() {
  static UIMainQueuePort queue;
  return queue;
}

ReportUIPort& AgentReportUI() {
  static UIMainReportUI ui;
  return ui;
}

UILoginStatePort const& AgentUILoginState() {
  static UIMainLoginState const login;
  return login;
}

ScannerNotificationPort& AgentScannerNotifications() {
  static ScannerNotificationForwarder forwarder;
  return forwarder;
}

OZKOfferManagerPort& AgentOZKOfferSwitch() {
  static OZKOfferSwitch offers;
  return offers;
}

ArchiveUploadPort& AgentArchiveUpload(AgentWiringObjects& objects) {
  static ArchiveUploadOfTheAgent upload;
  upload.Bind(objects);
  return upload;
}

void RunAgentScannerWorkerStep() {
  if (!MacintoshPlatform::OptionsManager::RefreshScannerControls()) return;
  ScannerWorkerStep(ScannerManager::The(), true);
}
