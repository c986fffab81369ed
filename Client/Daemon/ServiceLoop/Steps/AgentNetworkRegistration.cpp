#include "Client/Daemon/ServiceLoop/Steps/AgentNetworkRegistration.h"

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Downloads/RelayQueries/RelayQueries.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/CommandPolling/CommandPollingManager.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RegisterAgent.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Core/BackgroundWorker.h"
#include "Network/HostSelection/HostInfo.h"

namespace {

using MacintoshPlatform::OptionsManager;

std::string Hex(ConstData bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char const byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::string AddressText(IPAddressUnified const& address) {
  ConstData const zone = address.Zone();
  return std::string(address.IsValid() ? "valid" : "invalid") + (address.IsIPv6() ? "|v6|" : "|v4|") +
         Hex(address.FamilyBytes()) + "|" + std::string(zone.begin(), zone.end());
}

void PauseWhenRunning(BackgroundWorker* worker) {
  if (worker != nullptr && !worker->IsPaused()) worker->Pause(kWorkerPauseSeconds);
}

std::string Text(URL const& url) { return std::string(AsStringView(url.UText())); }

}  // namespace

RelayIdentity IdentityOf(HostInfo const& relay) {
  return RelayIdentity{std::string(AsStringView(relay.name.Ref())),
                       AddressText(relay.address) + "|" + std::to_string(relay.port)};
}

Instant AgentNetworkRegistrationServices::IPChanged() { return ControlManager::The().IPChanged(Instant::Now()); }
void AgentNetworkRegistrationServices::GetConnectedToZLNNetwork() {
  ControlManager::The().GetConnectedToZLNNetwork(*m_objects.auth);
}
void AgentNetworkRegistrationServices::TriggerConnectionEvent() {
  ControlManager::The().TriggerConnectionEvent(*m_objects.auth);
}
bool AgentNetworkRegistrationServices::RefreshCommunicationControls() {
  return OptionsManager::RefreshCommunicationControls();
}
void AgentNetworkRegistrationServices::RefreshQueryControls() { OptionsManager::RefreshQueryControls(); }
void AgentNetworkRegistrationServices::RebuildAuthenticationHandler() {
  if (m_objects.rebuildAuth) m_objects.rebuildAuth();
}
bool AgentNetworkRegistrationServices::UploadRunning() {
  return m_objects.upload != nullptr && !m_objects.upload->IsPaused();
}
bool AgentNetworkRegistrationServices::FastQueryRunning() {
  return m_objects.fastQuery != nullptr && !m_objects.fastQuery->IsPaused();
}
void AgentNetworkRegistrationServices::PauseUpload() { PauseWhenRunning(m_objects.upload); }
void AgentNetworkRegistrationServices::PauseFastQuery() { PauseWhenRunning(m_objects.fastQuery); }
void AgentNetworkRegistrationServices::PauseHttpServer() {
  if (m_objects.httpServer != nullptr) PauseHttpServerManager(*m_objects.httpServer);
}
std::uint32_t AgentNetworkRegistrationServices::RelaySelectorState() {
  return static_cast<std::uint32_t>(RelaySelector::The().State());
}
bool AgentNetworkRegistrationServices::NeedToRegister(bool& needRelaySelect, bool& delayForIPChange) {
  return ControlManager::The().NeedToRegister(m_objects.actionSiteFolder, needRelaySelect, delayForIPChange);
}
bool AgentNetworkRegistrationServices::AccelerateForChildUI() { return ControlManager::The().GetAccelerateForUI(); }
bool AgentNetworkRegistrationServices::Registered() { return !ControlManager::The().IsUnregistered(); }
void AgentNetworkRegistrationServices::DelayReRegistration(std::uint32_t seconds) {
  ControlManager::The().DelayReRegistration(TimeInterval::FromSeconds(seconds));
}
RelayIdentity AgentNetworkRegistrationServices::SelectedRelay() {
  return IdentityOf(RelaySelector::The().SelectedHostSelectorEntry());
}
std::string AgentNetworkRegistrationServices::RelayControlServer() { return OptionsManager::RelayControlServer(); }
std::string AgentNetworkRegistrationServices::ConnectedAddress() {
  return AddressText(ControlManager::The().GetConnectedAddress());
}
bool AgentNetworkRegistrationServices::PersistentConnectionSetting() {
  return OptionsManager::GetPersistentConnectionEnabled();
}
bool AgentNetworkRegistrationServices::PersistentConnectionEnabled() {
  return PersistentConnectionManager::The().IsEnabled();
}
void AgentNetworkRegistrationServices::SetPersistentConnectionEnabled(bool enabled) {
  PersistentConnectionManager::The().SetEnabled(enabled);
}
void AgentNetworkRegistrationServices::ConfigurePersistentConnection(bool registered) {
  PersistentConnectionManager::The().ConfigurePersistentConnection(registered);
}
bool AgentNetworkRegistrationServices::RegisterAgent(bool tryCurrentRelayFirst, bool delayed) {
  return ::RegisterAgent(m_objects.actionSite, m_objects.actionSiteFolder, tryCurrentRelayFirst,
                         m_objects.measureLogger, delayed, *m_objects.busy);
}
void AgentNetworkRegistrationServices::SetStopRequest(std::uint32_t reason) {
  ControlManager::The().SetStopRequest(reason);
}
bool AgentNetworkRegistrationServices::DirectSubnetDownloads() {
  return m_objects.relayQueries != nullptr && m_objects.relayQueries->CheckDownloadDirectSubnetList(0);
}
bool AgentNetworkRegistrationServices::DownloadResetOnRelaySwitch() {
  return OptionsManager::GetDownloadResetOnRelaySwitch();
}
void AgentNetworkRegistrationServices::CancelOngoingDownloads(bool all) {
  ClientDownloadManager::The().CancelOngoingDownloads(all);
}
bool AgentNetworkRegistrationServices::KintraEnabled() { return OptionsManager::GetKintraEnabled(); }
void AgentNetworkRegistrationServices::ReconfigurePeerCache() { KintraConfiguration::The().ReconfigurePeerCache(); }
void AgentNetworkRegistrationServices::ReadComputerId() {
  if (m_objects.readComputerId) m_objects.readComputerId();
}
bool AgentNetworkRegistrationServices::AllowGather() { return ControlManager::The().AllowGather(); }
void AgentNetworkRegistrationServices::ClearAllowGather() { ControlManager::The().ClearAllowGather(); }
void AgentNetworkRegistrationServices::SetGatherActionAndMailboxPending() {
  ControlManager::The().SetGatherActionPending(true);
  ControlManager::The().SetGatherMailboxPending(true);
}
void AgentNetworkRegistrationServices::SetGatherAllPending() { ControlManager::The().SetGatherAllPending(true); }
bool AgentNetworkRegistrationServices::ViaLocalRelay() { return RelaySelector::The().ViaLocalRelay(); }
void AgentNetworkRegistrationServices::PollForCommands() {
  CommandPollingManager::The().PollForCommands(*m_objects.auth, false);
}
void AgentNetworkRegistrationServices::ClearIPResetCount() { RelaySelector::The().ClearIPResetCount(); }
void AgentNetworkRegistrationServices::UpdateAllowedHashAlgorithms() { ::UpdateAllowedHashAlgorithms(); }
void AgentNetworkRegistrationServices::RescanHighPriorityActions() {
  ActionManager::The().SetScanForHighPriorityActions();
  EvaluationManager::The().SetProcessingAction();
}
bool AgentNetworkRegistrationServices::ProxyConfigChanged() { return OptionsManager::GetProxyConfigChanged(); }
bool AgentNetworkRegistrationServices::AuthenticationConfigurationChanged() {
  return ClientAuthentication::ConfigurationChanged(true);
}
std::string AgentNetworkRegistrationServices::BuildUploadParentRelay() {
  URL url;
  OptionsManager::BuildUploadParentRelay(url);
  return Text(url);
}
std::string AgentNetworkRegistrationServices::BuildReportUrl() {
  URL url;
  OptionsManager::BuildReportUrl(url);
  return Text(url);
}
std::string AgentNetworkRegistrationServices::BaseRelayUrl() {
  URL url;
  OptionsManager::GetBaseRelayUrl(url);
  return Text(url);
}
bool AgentNetworkRegistrationServices::FastEvalCompatible() { return RegistrationManager::The().IsFastEvalCompatible(); }
