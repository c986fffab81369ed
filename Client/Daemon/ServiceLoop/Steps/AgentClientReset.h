#pragma once
// The agent's services of the client reset: the control manager, the relay selector, the
// settings facade, the action, download and property managers, background evaluation, the site
// list, the subscriptions from masthead files, client authentication and the registration
// manager. The service function hands in its busy tracker and measure logger.

#include "Client/Daemon/ServiceLoop/Steps/ClientReset.h"

class ClientMeasureLogger;
class GatherBusyTracker;

class AgentClientResetServices : public ClientResetServices {
 public:
  // `measureLogger` may be null: none was created.
  AgentClientResetServices(GatherBusyTracker& busy, ClientMeasureLogger* measureLogger)
      : m_busy(busy), m_measureLogger(measureLogger) {}

  bool IsBusy() override;
  void SetBusy(bool busy) override;
  void Log(char const* line) override;
  void StopIdleEvaluation() override;
  void ResumeIdleEvaluation() override;
  void SetFullReportNeeded() override;
  bool HardResetPending() override;
  void ClearResetPending() override;
  void DropRegistration() override;
  void ResetReportSequenceNumbers() override;
  void StopActionsAndDownloads() override;
  void RemoveSitesFromEvaluation() override;
  void ForgetRelays() override;
  void FlushAndResetProperties() override;
  Site* AddActionSiteFromMasthead() override;
  void InstallActionSite(Site& site) override;
  bool HaveActionSite() override;
  void FailedToLoadActionSite() override;
  void ForceRelaySelect(std::uint32_t reason) override;
  bool AuthenticationCompatible() override;
  bool HaveAuthenticationCertificate() override;
  std::uint64_t ComputerId() override;
  void CreateMailbox() override;
  void ResetCredentialsAndServerVersions() override;

 private:
  GatherBusyTracker& m_busy;
  ClientMeasureLogger* m_measureLogger;
};
