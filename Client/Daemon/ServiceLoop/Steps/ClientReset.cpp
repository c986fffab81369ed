#include "Client/Daemon/ServiceLoop/Steps/ClientReset.h"

#include "Core/StringFamily/UString.h"
#include "Platform/Settings/SettingStore.h"

namespace {

// What a reset changes only while it runs: the busy mark (unless it was set already) and idle
// evaluation come back however the reset ends.
class ResetWindow {
 public:
  explicit ResetWindow(ClientResetServices& services) : m_services(services), m_wasBusy(services.IsBusy()) {
    if (!m_wasBusy) m_services.SetBusy(true);
    m_services.Log("Client resetting");
    m_services.StopIdleEvaluation();
  }
  ~ResetWindow() {
    try {
      m_services.ResumeIdleEvaluation();
      if (!m_wasBusy) m_services.SetBusy(false);
    } catch (...) {
      // A destructor never throws; the next pass sets both again.
    }
  }
  ResetWindow(ResetWindow const&) = delete;
  ResetWindow& operator=(ResetWindow const&) = delete;

 private:
  ClientResetServices& m_services;
  bool m_wasBusy;
};

}  // namespace

void ResetClientSettings(MacintoshPlatform::SettingStore& settings, MacintoshPlatform::SettingStore& sites) {
  settings.ResetDates();
  sites.ResetDates();
  settings.RemoveSettings(UTF8Ref("Administrators"));
  settings.RemoveSettings(UTF8Ref("CustomSites"));
  settings.RemoveSettingsWithPrefix(UTF8Ref("Client"), UTF8Ref("__Group_"));
  settings.RemoveSettingsWithPrefix(UTF8Ref("Client"), UTF8Ref("__Client_Role_"));
}

bool ResetClient(ClientResetServices& services, MacintoshPlatform::SettingStore& settings,
                 MacintoshPlatform::SettingStore& sites) {
  ResetWindow const window(services);
  services.SetFullReportNeeded();
  bool const hard = services.HardResetPending();
  services.ClearResetPending();
  if (hard) services.DropRegistration();
  services.ResetReportSequenceNumbers();
  services.StopActionsAndDownloads();
  services.RemoveSitesFromEvaluation();
  ResetClientSettings(settings, sites);
  if (hard) services.ForgetRelays();
  services.FlushAndResetProperties();
  try {
    if (Site* const site = services.AddActionSiteFromMasthead()) services.InstallActionSite(*site);
  } catch (...) {
    // A masthead that cannot become a site leaves no action site: told just below.
  }
  if (!services.HaveActionSite()) {
    services.FailedToLoadActionSite();
    return false;
  }
  if (hard) services.ForceRelaySelect(kClientResetRelaySelectReason);
  if (services.AuthenticationCompatible()) {
    if (!services.HaveAuthenticationCertificate()) {
      services.ForceRelaySelect(kNeedAuthenticationCertificateReason);
    } else if (services.ComputerId() != 0) {
      services.CreateMailbox();
    } else {
      services.ResetCredentialsAndServerVersions();
    }
  }
  return true;
}
