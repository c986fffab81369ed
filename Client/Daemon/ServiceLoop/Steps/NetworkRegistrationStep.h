#pragma once
// Two steps of every pass, both timed as relay selection. The network-change step notices a
// change of the machine's addresses and brings the proxy settings, the connection state and the
// workers in step with it. The registration step registers when the control manager says a
// registration is due, then reacts to what changed: the connected address, the relay, the
// registered state, the credentials and the URLs the workers use. A worker paused here is
// configured again and resumed by the loop's resume step on a later pass, once registered.

#include <cstdint>
#include <memory>
#include <string>

#include "Core/Time.h"

class SkipForChildUI;

// One relay as the step compares them: the name, and its address as one text that tells family,
// address bytes, scope and port apart.
struct RelayIdentity {
  std::string name;
  std::string address;
  bool operator==(RelayIdentity const&) const = default;
};

class NetworkRegistrationServices {
 public:
  NetworkRegistrationServices() = default;
  NetworkRegistrationServices(NetworkRegistrationServices const&) = delete;
  NetworkRegistrationServices& operator=(NetworkRegistrationServices const&) = delete;
  virtual ~NetworkRegistrationServices() = default;

  // ControlManager::IPChanged (now): the instant of the last relevant address change.
  virtual Instant IPChanged() = 0;
  virtual void GetConnectedToZLNNetwork() = 0;
  virtual void TriggerConnectionEvent() = 0;
  // OptionsManager::RefreshCommunicationControls: whether they changed.
  virtual bool RefreshCommunicationControls() = 0;
  virtual void RefreshQueryControls() = 0;
  // AuthenticationHandler::Set with the current proxy settings.
  virtual void RebuildAuthenticationHandler() = 0;

  // Each pauses its worker (waiting up to 1 second) when the worker runs.
  virtual bool UploadRunning() = 0;
  virtual bool FastQueryRunning() = 0;
  virtual void PauseUpload() = 0;
  virtual void PauseFastQuery() = 0;
  virtual void PauseHttpServer() = 0;

  // 0 not started and 7 finished: no selection in progress.
  virtual std::uint32_t RelaySelectorState() = 0;
  virtual bool NeedToRegister(bool& needRelaySelect, bool& delayForIPChange) = 0;
  virtual bool AccelerateForChildUI() = 0;
  virtual bool Registered() = 0;
  virtual void DelayReRegistration(std::uint32_t seconds) = 0;
  virtual RelayIdentity SelectedRelay() = 0;
  virtual std::string RelayControlServer() = 0;
  // Validity, address bytes and scope as one text.
  virtual std::string ConnectedAddress() = 0;

  virtual bool PersistentConnectionSetting() = 0;
  virtual bool PersistentConnectionEnabled() = 0;
  virtual void SetPersistentConnectionEnabled(bool enabled) = 0;
  virtual void ConfigurePersistentConnection(bool registered) = 0;

  // RegisterAgent; false when it ended because a stop was requested.
  virtual bool RegisterAgent(bool tryCurrentRelayFirst, bool delayed) = 0;
  virtual void SetStopRequest(std::uint32_t reason) = 0;

  // CheckDownloadDirectSubnetList (0).
  virtual bool DirectSubnetDownloads() = 0;
  virtual bool DownloadResetOnRelaySwitch() = 0;
  virtual void CancelOngoingDownloads(bool all) = 0;
  virtual bool KintraEnabled() = 0;
  virtual void ReconfigurePeerCache() = 0;
  virtual void ReadComputerId() = 0;

  virtual bool AllowGather() = 0;
  virtual void ClearAllowGather() = 0;
  virtual void SetGatherActionAndMailboxPending() = 0;
  virtual void SetGatherAllPending() = 0;
  // The relay selector reached the relay through a relay on this machine.
  virtual bool ViaLocalRelay() = 0;
  virtual void PollForCommands() = 0;

  virtual void ClearIPResetCount() = 0;
  virtual void UpdateAllowedHashAlgorithms() = 0;
  // ActionManager::SetScanForHighPriorityActions and EvaluationManager::SetProcessingAction.
  virtual void RescanHighPriorityActions() = 0;
  // OptionsManager::GetProxyConfigChanged, which clears the mark.
  virtual bool ProxyConfigChanged() = 0;
  // ClientAuthentication::ConfigurationChanged (true).
  virtual bool AuthenticationConfigurationChanged() = 0;

  virtual std::string BuildUploadParentRelay() = 0;
  virtual std::string BuildReportUrl() = 0;
  virtual std::string BaseRelayUrl() = 0;
  virtual bool FastEvalCompatible() = 0;
};

// What the two steps keep from one pass to the next. The remembered worker URLs are the service
// function's: replaced only when the workers resume (see the two resume preparations below).
struct NetworkRegistrationState {
  Instant lastIPChange;
  RelayIdentity rememberedRelay;
  std::string rememberedControlServer;
  std::string uploadParentRelay;
  std::string reportUrl;
  std::string baseRelayUrl;
};

inline constexpr std::uint32_t kRegistrationFailureStopReason = 5;
inline constexpr std::uint32_t kRegistrationSkipLimit = 5;
inline constexpr std::uint32_t kRegistrationSkipMinutes = 5;
inline constexpr std::uint32_t kRegistrationSkipDelaySeconds = 60;

// The registration skip counter "registration" (5 skips, 5 minutes), made on first use.
SkipForChildUI& SkipRegistrationForChildUI();

void NetworkChangeStep(NetworkRegistrationState& state, NetworkRegistrationServices& services);

// Before the loop resumes a paused upload or fast-query manager of a registered agent: the
// communication settings are read again and the handler rebuilt, then the relay URLs that worker
// uses are built again and each remembered one that differs is replaced. The worker is then
// configured with the remembered URLs, so that a relay change, or a registration that came after
// start-up, reaches it, and the registration step stops finding them changed.
void PrepareUploadResume(NetworkRegistrationState& state, NetworkRegistrationServices& services);
void PrepareFastQueryResume(NetworkRegistrationState& state, NetworkRegistrationServices& services);

// False when the registration attempt ended because a stop was requested (stop reason 5 is
// then raised): the loop ends.
bool RegistrationStep(NetworkRegistrationState& state, NetworkRegistrationServices& services,
                      SkipForChildUI& skipper);
