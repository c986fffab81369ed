// Running unregistered under the stored computer id, the values copied from the action-site
// masthead, and the registration inspectors' record.

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/EncryptionCertificate/SiteEncryptionCertificate.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Network/URL/URL.h"

using MacintoshPlatform::OptionsManager;

bool RegistrationManager::UseOldId(bool markFailure) {
  if (OptionsManager::ComputerId() == 0) return false;
  EMsg::Unregistered();
  m_services.control->RunUnregistered(markFailure);
  OptionsManager::SetActionLockInitial(m_services.clocks->LocalNow());
  return true;
}

void RegistrationManager::TransferActionSiteMastheadInformation(Masthead const& masthead) {
  MastheadValues const& values = masthead.Values();
  m_requireFIPSCryptography = values.requireFips || values.requireFips1403Approved || values.requireFips1403Strict;
  m_winningFIPSConfiguration = values.requireFips1403Strict     ? 3
                               : values.requireFips1403Approved ? 2
                               : values.requireFips             ? 1
                                                                : 0;
  m_organizationName = values.organization;
  m_from = values.from;
  m_commonName = values.organizationCommonName;
  m_gatherURL = std::string(AsStringView(values.gatherURL.UText()));
  m_hasEncryptionCertificate = false;
  try {
    AutoX509 const certificate = LoadEncryptionCertificate(MacintoshPlatform::ActionMasthead());
    if (certificate.Get() == nullptr) return;
    m_encryptionCertificateData = InspectorCertificateData(certificate.Get());
    m_hasEncryptionCertificate = true;
  } catch (...) {
    // A masthead without a usable certificate leaves the flag false.
  }
}

void RegistrationManager::GetRegistrationData(InspectorRegistrationData& data) const {
  data.apparentServerTime = GetApparentServerDate();
  data.relayAuthenticating = m_relayUsingAuthentication;
  data.computerId = OptionsManager::ComputerId();
  data.registrationServerVersion = OptionsManager::GetRegistrationServerVersionString();
  data.relayVersion = OptionsManager::GetRelayVersionString();
  Instant selected;
  data.lastRelaySelectTime = OptionsManager::GetLastRelaySelectTime(selected) ? selected : Instant(0);
  URL registration;
  OptionsManager::BuildRegistrationUrl(registration);
  std::string const url(AsStringView(registration.UText()));
  data.registrationServerName = InspectorRegistrationServerName(OptionsManager::RelayControlServer(), url);
  data.rootServerHostName = InspectorRegistrationServerName(OptionsManager::GetServerName(), url);
  data.rootServerId = OptionsManager::GetServerId();
  data.downloadServerName.clear();
}
