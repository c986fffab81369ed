/*
 * Gives peer sharing its answers from the rest of the agent: options, credentials, cache folder,
 * log queue and stop flag. One AgentPeers object holds the adapters; the install binds some of
 * them to the configuration and the handler, and the accessors at the end hand out others for
 * different areas to install. Because both go through Peers(), they share the same instances
 * whichever runs first.
 */
#include "Client/Daemon/Wiring/WirePeers.h"

#include <optional>
#include <thread>

#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/KintraOptionsEnvironment.h"
#include "Client/Kintra/KintraSubscribedSites.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Core/Calendar.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

namespace {

// The options, completed with what the other managers of the agent answer.
class AgentKintraEnvironment final : public KintraOptionsEnvironment {
 public:
  // A question about the services that cannot be asked (no inspector context yet) counts as
  // the services being absent, as a failing question does.
  bool HaveLocalServices() override {
    InspectorContext* const context = GetAgentInspectorContext();
    if (context == nullptr) return false;
    ContextLocalServiceEvaluation evaluation(*context);
    // All three start as false and one true is enough: a machine with only a plugin service, for
    // example, counts as having local services.
    bool gather = false;
    bool relay = false;
    bool plugin = false;
    ::HaveLocalServices(evaluation, gather, relay, plugin);
    return gather || relay || plugin;
  }
  bool IsKintraStatsCompatible() override { return RegistrationManager::The().IsKintraStatsCompatible(); }
  FileLocation CacheFolder() override { return ClientDownloadManager::The().KintraCacheFolder(); }
  std::optional<std::uint32_t> LoadDeploymentId() override {
    Masthead masthead;
    // The serial number is taken from the action site's masthead. An empty optional reports a
    // masthead that did not load, which keeps that case distinct from any number, 0 included.
    if (!LoadActionSiteMasthead(masthead, MacintoshPlatform::ActionMasthead())) return std::nullopt;
    return masthead.Values().siteSerialNumber;
  }
  void SendCacheInfo() override { KintraDownloadCache::The().SendCacheInfo(); }
  void Sleep(std::chrono::milliseconds duration, bool mainThread) override {
    // Only the main thread with an inspector context sleeps through the CPU budget, which takes
    // whole milliseconds (250 ms is passed as 250). The cast gives null when there is no budget or
    // it is of another type, and the wait then falls through to the plain sleep below, so the
    // caller is delayed either way.
    if (mainThread && GetAgentInspectorContext() != nullptr) {
      if (auto* const budget = dynamic_cast<ClientCpuBudget*>(ClientCpuBudget::The())) {
        budget->Sleep(static_cast<unsigned>(duration.count()));
        return;
      }
    }
    std::this_thread::sleep_for(duration);
  }
};

// Lines written off the main thread reach the main thread's client log through the queue the
// control manager reads, as the IO manager's own lines do.
class AgentKintraLogQueue final : public KintraLogQueue {
 public:
  // Takes ownership of the item, which must not be null. Its time, converted with the local time
  // zone, and its text go into a new UI line; the item itself is freed on return.
  void QueueLogItem(std::unique_ptr<KintraLogItem> item) override {
    std::unique_ptr<UIData> line = std::make_unique<UILogData>(
        TimeObject(item->when, TimeZone::Local()).time, item->text, false);
    GetIOManToCtrlManQueue().WriteMessage(line);
  }
};

class AgentKintraSender final : public KintraSenderEnvironment {
 public:
  KintraTransportSettings ReadTransportSettings() override {
    KintraTransportSettings settings = ReadKintraTransportOptions();
    // The credentials do not come from the options, so they are added here, and asked for again at
    // each reading instead of being kept.
    settings.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
    return settings;
  }
  FileLocation WorkFolder() override { return ClientDownloadManager::The().KintraCacheFolder(); }
  KintraPostResult Post(URL const& url, FileLocation const& request, FileLocation const& response,
                        AuthenticationHandler& auth) override {
    // The stop check is passed as a function and not as a value read beforehand, so a stop
    // requested after the post has begun can still be noticed.
    return PostKintraRecord(url, request, response, auth, &ClientAuthentication::GetStop);
  }
};

class AgentKintraPeerInterface final : public PeerInterfacePort {
 public:
  void SetIfIndexFromSocket(std::string const& localAddress) override {
    KintraConfiguration::The().SetIfIndexFromSocket(localAddress);
  }
};

struct AgentPeers {
  AgentKintraEnvironment environment;
  AgentKintraLogQueue queue;
  AgentKintraSender sender;
  AgentKintraPeerInterface peerInterface;
  KintraListeningAdapter listening{KintraConfiguration::The()};
  KintraPeerCommandsAdapter peerCommands{KintraCommunicationHandler::The()};
  KintraDatagramCommands datagrams{KintraCommunicationHandler::The()};
  KintraSubscribedSites heldSites{KintraConfiguration::The(), &ClientAuthentication::GetStop};
};

// The first caller builds the whole set, be it the install or one of the accessors below. Building
// it does not bind the configuration; that happens only in InstallAgentPeersServices.
AgentPeers& Peers() {
  static AgentPeers peers;
  return peers;
}

}  // namespace

void InstallAgentPeersServices(AgentWiringObjects&) {
  AgentPeers& peers = Peers();
  KintraConfiguration& configuration = KintraConfiguration::The();
  // The configuration receives addresses, which stay valid because the set is static. The held
  // sites are not part of this call; they go to the handler separately, below.
  configuration.Bind(&peers.environment, &peers.queue, &peers.sender, &AgentKintraHandler());
  configuration.downloadConfiguration.SetCache(&KintraDownloadCache::The());
  AgentKintraHandler().SetHeldSites(&peers.heldSites);
}

// Goes straight to the handler's own instance, so calling it does not build the adapter set as the
// accessors after it do.
KintraCommunicationHandler& AgentKintraHandler() { return KintraCommunicationHandler::The(); }
KintraListeningAdapter& AgentKintraListening() { return Peers().listening; }
KintraPeerCommandsAdapter& AgentKintraPeerCommands() { return Peers().peerCommands; }
IOManCommandPorts& AgentKintraDatagrams() { return Peers().datagrams; }
PeerInterfacePort& AgentKintraPeerInterface() { return Peers().peerInterface; }
