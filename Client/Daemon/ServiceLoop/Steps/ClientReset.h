#pragma once
// The client reset: all site and registration state is thrown away and the action site is
// rebuilt from its masthead. A soft reset keeps the selected relay and the registration; a hard
// one also drops the registration and every configured relay, so the next passes select a relay
// and register again. Every step is a call of ClientResetServices; AgentClientResetServices is
// the agent's. The settings step works on the stores themselves.

#include <cstdint>
#include <functional>

class Site;
namespace MacintoshPlatform {
class SettingStore;
}

class ClientResetServices {
 public:
  ClientResetServices() = default;
  ClientResetServices(ClientResetServices const&) = delete;
  ClientResetServices& operator=(ClientResetServices const&) = delete;
  virtual ~ClientResetServices() = default;

  virtual bool IsBusy() = 0;
  virtual void SetBusy(bool busy) = 0;
  virtual void Log(char const* line) = 0;
  // AdvicePool::StopIdle for as long as the reset runs, and back.
  virtual void StopIdleEvaluation() = 0;
  virtual void ResumeIdleEvaluation() = 0;

  virtual void SetFullReportNeeded() = 0;
  virtual bool HardResetPending() = 0;
  virtual void ClearResetPending() = 0;
  // RelaySelector::Uninitialize, ControlManager::RunUnregistered (false), ClearAllowGather.
  virtual void DropRegistration() = 0;
  // The report sequence numbers and the last full report's back to 1.
  virtual void ResetReportSequenceNumbers() = 0;
  // ActionManager::StopActiveAction (false), the download manager's and measure logger's resets.
  virtual void StopActionsAndDownloads() = 0;
  // Every site out of background evaluation, and no action site.
  virtual void RemoveSitesFromEvaluation() = 0;
  // The selected relay forgotten; the download, manual and failover relays emptied.
  virtual void ForgetRelays() = 0;
  // Flushes the settings store, PropertyManager::Reset, the advice pool's site set changed.
  virtual void FlushAndResetProperties() = 0;
  // AddSiteFromMasthead with the action masthead; null when it gave none. May throw.
  virtual Site* AddActionSiteFromMasthead() = 0;
  // The master action type, the action site, marked for automatic gathering.
  virtual void InstallActionSite(Site& site) = 0;
  virtual bool HaveActionSite() = 0;
  virtual void FailedToLoadActionSite() = 0;
  virtual void ForceRelaySelect(std::uint32_t reason) = 0;
  // The client-authentication step.
  // RegistrationManager::IsAuthenticationCompatible.
  virtual bool AuthenticationCompatible() = 0;
  virtual bool HaveAuthenticationCertificate() = 0;
  virtual std::uint64_t ComputerId() = 0;
  // GatherManager::CreateMailbox.
  virtual void CreateMailbox() = 0;
  // The credentials of the key-storage folder, and both server version texts, emptied.
  virtual void ResetCredentialsAndServerVersions() = 0;
};

// Removes what a reset throws away from the settings: the dates of both stores, the sections
// "Administrators" and "CustomSites", and the "Client" settings whose names begin "__Group_" or
// "__Client_Role_".
void ResetClientSettings(MacintoshPlatform::SettingStore& settings, MacintoshPlatform::SettingStore& sites);

// True when the action site could be rebuilt.
bool ResetClient(ClientResetServices& services, MacintoshPlatform::SettingStore& settings,
                 MacintoshPlatform::SettingStore& sites);

inline constexpr std::uint32_t kClientResetRelaySelectReason = 14;
inline constexpr std::uint32_t kNeedAuthenticationCertificateReason = 16;
