#pragma once
// The agent's services of the network-change and registration steps: the control manager, the
// relay selector, RegisterAgent, the settings facade, the persistent connection, the client
// download manager and its relay queries, the peer cache, command polling, the action and
// evaluation managers, client authentication and the registration manager. The service
// function's own objects (its handler and how it is rebuilt, its workers, its measure logger and
// busy tracker, its computer id) are handed in.

#include <cstdint>
#include <functional>

#include "Client/Daemon/ServiceLoop/Steps/NetworkRegistrationStep.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"

class AuthenticationHandler;
class BackgroundWorker;
class ClientMeasureLogger;
class GatherBusyTracker;
class HttpServerWorkerPort;
class RelayQueries;
struct HostInfo;

struct AgentLoopObjects {
  AuthenticationHandler* auth = nullptr;
  // AuthenticationHandler::Set with the current proxy settings, as at start-up.
  std::function<void()> rebuildAuth;
  BackgroundWorker* upload = nullptr;
  BackgroundWorker* fastQuery = nullptr;
  HttpServerWorkerPort* httpServer = nullptr;
  URL actionSite;
  FileLocation actionSiteFolder;
  ClientMeasureLogger* measureLogger = nullptr;
  GatherBusyTracker* busy = nullptr;
  // Null: every connected-address change cancels downloads.
  RelayQueries* relayQueries = nullptr;
  std::function<void()> readComputerId;
};

// The comparison texts of the step: family, address bytes, zone and port; validity, bytes and
// zone.
RelayIdentity IdentityOf(HostInfo const& relay);

class AgentNetworkRegistrationServices : public NetworkRegistrationServices {
 public:
  explicit AgentNetworkRegistrationServices(AgentLoopObjects objects) : m_objects(std::move(objects)) {}

  Instant IPChanged() override;
  void GetConnectedToZLNNetwork() override;
  void TriggerConnectionEvent() override;
  bool RefreshCommunicationControls() override;
  void RefreshQueryControls() override;
  void RebuildAuthenticationHandler() override;
  bool UploadRunning() override;
  bool FastQueryRunning() override;
  void PauseUpload() override;
  void PauseFastQuery() override;
  void PauseHttpServer() override;
  std::uint32_t RelaySelectorState() override;
  bool NeedToRegister(bool& needRelaySelect, bool& delayForIPChange) override;
  bool AccelerateForChildUI() override;
  bool Registered() override;
  void DelayReRegistration(std::uint32_t seconds) override;
  RelayIdentity SelectedRelay() override;
  std::string RelayControlServer() override;
  std::string ConnectedAddress() override;
  bool PersistentConnectionSetting() override;
  bool PersistentConnectionEnabled() override;
  void SetPersistentConnectionEnabled(bool enabled) override;
  void ConfigurePersistentConnection(bool registered) override;
  bool RegisterAgent(bool tryCurrentRelayFirst, bool delayed) override;
  void SetStopRequest(std::uint32_t reason) override;
  bool DirectSubnetDownloads() override;
  bool DownloadResetOnRelaySwitch() override;
  void CancelOngoingDownloads(bool all) override;
  bool KintraEnabled() override;
  void ReconfigurePeerCache() override;
  void ReadComputerId() override;
  bool AllowGather() override;
  void ClearAllowGather() override;
  void SetGatherActionAndMailboxPending() override;
  void SetGatherAllPending() override;
  bool ViaLocalRelay() override;
  void PollForCommands() override;
  void ClearIPResetCount() override;
  void UpdateAllowedHashAlgorithms() override;
  void RescanHighPriorityActions() override;
  bool ProxyConfigChanged() override;
  bool AuthenticationConfigurationChanged() override;
  std::string BuildUploadParentRelay() override;
  std::string BuildReportUrl() override;
  std::string BaseRelayUrl() override;
  bool FastEvalCompatible() override;

 private:
  AgentLoopObjects m_objects;
};
