// The certificate step of an accepted registration: when to run the automatic key exchange and
// when to renew the held certificate. Renewals that only newer relays understand are asked for
// only after the relay confirms that the whole chain up to the server is new enough.

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/MastheadSigners.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Core/Parsing/IntervalText.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/URL/URLBuilder.h"

using MacintoshPlatform::OptionsManager;

namespace {

constexpr char kChainPath[] = "/relay-chain-version";

std::string IntervalText(TimeInterval interval) {
  ConstDataOfCapacity<33> const text = IntervalToText(interval);
  return std::string(text.c_str(), text.size());
}

URL BaseRelayUrl() {
  URL url;
  OptionsManager::GetBaseRelayUrl(url);
  return url;
}

// The name the machine goes by: its DNS name, else its computer name.
std::string CurrentMachineName(std::optional<std::string> const& given) {
  return given ? *given : CertificateMachineName();
}

}  // namespace

CertificateRefreshSettings CertificateRefreshSettings::Read(FileLocation const& masthead) {
  CertificateRefreshSettings settings;
  try {
    MastheadHeaderSet headers;
    ReadMastheadHeaders(masthead, 7, headers);
    settings.validity = headers.clientCertificateMaxValidity;
    settings.refreshBefore = headers.clientCertificateRefreshBefore.Microseconds() != 0
                                 ? headers.clientCertificateRefreshBefore
                                 : cDefaultClientCertificateRefreshBeforeExpirationPeriod;
    settings.useCustomCA = headers.useCustomCA != 0;
  } catch (...) {
    settings = CertificateRefreshSettings();
  }
  return settings;
}

bool WholeRelayChainCanHandleRefreshableClient(AuthenticationHandler& auth, std::string_view version,
                                               std::optional<bool> customCA, ControlManager& control) {
  ClientAuthenticationCredentials credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  credentials.useHttps = true;
  credentials.useClientAuthentication = true;
  ClientAuthenticationSetter const setter(auth, credentials);

  URLBuilder builder(BaseRelayUrl());
  builder.Path(UTF8Ref(kChainPath)).RemoveQuery().RemoveFragment();
  URLQueryBuilder query(builder);
  query.Add(UTF8Ref("Version"), UTF8Ref(version));
  if (customCA) query.Add(UTF8Ref("UseCustomClientCA"), UTF8Ref(*customCA ? "1" : "0"));
  query.End();
  URL const url = builder.Finish();

  ITClientHeaderHandler handler;
  // The answer is in the header; the body is not kept.
  handler.maximumBodyBytes = 64 * 1024;
  TentativeFileLocation const discarded(
      FileLocation(OptionsManager::KeyStorageLocation(), UTF8Ref("__relayChainVersion.tmp")));
  unsigned long long count = 0;
  TransportStatus status;
  try {
    PrepareKeyStorageFolder(OptionsManager::KeyStorageLocation());
    status = Transport::GetURL(url, discarded.Location(), count, handler, auth, nullptr, &ClientAuthentication::GetStop);
  } catch (...) {
    return false;
  }
  if (status.m_code == TransportStatus::TransportStatusCode::SocketHung) {
    control.SetStopRequest(StopReason::FatalCommunicationError);
    return false;
  }
  return status.GetSuccess() && handler.StatusValue() == 1;
}

bool CheckForValidity(AuthenticationHandler& auth, TimeInterval held, TimeInterval demanded, ControlManager& control) {
  if (!WholeRelayChainCanHandleRefreshableClient(auth, "10.0.7.3", std::nullopt, control)) {
    EMsg::DebugMessage(
        "The Client certificate should be updated with a new one of different validity, but the current relay chain "
        "is not fully upgraded.");
    return false;
  }
  Log::MakeEntry(UTF8Ref("The current Client certificate validity (" + IntervalText(held) +
                         ") does not match the value specified in the masthead (" + IntervalText(demanded) +
                         "), starting the certificate update process now."));
  return true;
}

bool CheckForCertificateDns(AuthenticationHandler& auth, std::string const& certificateName,
                            std::string const& currentName, ControlManager& control) {
  if (!WholeRelayChainCanHandleRefreshableClient(auth, "11.0.3.3", std::nullopt, control)) {
    EMsg::DebugMessage(
        "The Client certificate should be updated because Client hostname changed, but the current relay chain is "
        "not fully upgraded.");
    return false;
  }
  if (!certificateName.empty()) {
    Log::MakeEntry(UTF8Ref("Client hostname changed from " + certificateName + " to " + currentName +
                           ", refreshing certificate now."));
  } else {
    Log::MakeEntry(UTF8Ref(
        "The current Client certificate does not contain the subject alternative name extension, refreshing "
        "certificate now."));
  }
  return true;
}

bool CheckForCustomCA(AuthenticationHandler& auth, bool customCA, ControlManager& control) {
  if (WholeRelayChainCanHandleRefreshableClient(auth, "11.0.4.0", customCA, control)) {
    Log::MakeEntry(UTF8Ref("Custom CA installed, refreshing certificate now."));
    return true;
  }
  EMsg::DebugMessage(
      "The Client certificate should be updated because a custom CA is installed, but the current relay chain is not "
      "fully upgraded.");
  return false;
}

bool RegistrationManager::ShouldRefreshCertificate(AuthenticationHandler& auth) {
  ControlManager& control = *m_services.control;
  CertificateRefreshSettings const settings = CertificateRefreshSettings::Read(MacintoshPlatform::ActionMasthead());
  bool const hasCustomCA = ClientAuthentication::HasZLNCustomCertificateAuthorityExtension();
  if (settings.useCustomCA && !hasCustomCA) {
    if (CheckForCustomCA(auth, true, control)) return true;
  }
  if (!settings.useCustomCA && hasCustomCA) {
    Log::MakeEntry(UTF8Ref("Custom CA uninstalled, refreshing certificate now."));
    return true;
  }
  if (IsShaNextCompatible() && ClientAuthentication::ReadyForShaNextClientCert()) return true;
  if (settings.validity.Microseconds() != 0) {
    TimeInterval const held = ClientAuthentication::ClientCertValidityPeriod();
    if (held != settings.validity) return CheckForValidity(auth, held, settings.validity, control);
    TimeInterval const left = ClientAuthentication::ClientCertNotAfter() - m_services.clocks->LocalNow();
    if (left <= settings.refreshBefore) {
      Log::MakeEntry(UTF8Ref("Client Certificate expires in " + IntervalText(left) + ", refreshing it now."));
      return true;
    }
  }
  std::string const current = CurrentMachineName(m_services.machineName);
  std::string const named = ClientAuthentication::ClientCertDns();
  if (current == named) return false;
  return CheckForCertificateDns(auth, named, current, control);
}

void RegistrationManager::DoClientAuth(std::uint64_t computerId, AuthenticationHandler& auth, bool forceNewCertificate) {
  if (!IsAuthenticationCompatible()) {
    Log::MakeEntry(UTF8Ref("Server and/or Relay is not AuthenticationCompatible"));
    m_relayUsingAuthentication = false;
  } else {
    m_relayUsingAuthentication = true;
    FileLocation const masthead = MacintoshPlatform::ActionMasthead();
    FileLocation const keyStorage = OptionsManager::KeyStorageLocation();
    std::string message;
    if (!ClientAuthentication::HaveAuthenticationCertificate() || forceNewCertificate) {
      bool const renew = ClientAuthentication::HaveAuthenticationCertificate();
      if (ClientAuthentication::GetAuthenticationCertificate(computerId, masthead, keyStorage, auth,
                                                             ClientAuthentication::Automatic, renew, false,
                                                             BaseRelayUrl(), message)) {
        Log::MakeEntry(UTF8Ref("Completed automatic client authentication key exchange."));
      } else {
        Log::MakeEntry(UTF8Ref("Failed automatic client authentication key exchange" +
                               (message.empty() ? std::string() : " with server message: " + message)));
        if (computerId == 0) {
          Log::MakeEntry(UTF8Ref("Resetting computer ID"));
          OptionsManager::SetComputerId(0);
          m_services.control->SetSoftClientResetPending();
        }
      }
    } else if (ShouldRefreshCertificate(auth)) {
      if (ClientAuthentication::UpdateAuthenticationCertificate(computerId, masthead, keyStorage, auth,
                                                                ClientAuthentication::Automatic, false, BaseRelayUrl(),
                                                                message, false)) {
        Log::MakeEntry(UTF8Ref("Completed Client certificate update."));
      } else {
        Log::MakeEntry(UTF8Ref("Failed Client certificate update" + (message.empty() ? std::string() : ": " + message)));
      }
    }
    if (ClientAuthentication::HaveAuthenticationCertificate()) {
      Log::MakeEntry(UTF8Ref("Client has an AuthenticationCertificate"));
      GatherManager::The().CreateMailbox();
      if (ClientAuthentication::HasZLNCustomCertificateAuthorityExtension()) {
        Log::MakeEntry(UTF8Ref("Client is using Custom CA"));
      }
    }
  }
  bool const using_ = OptionsManager::GetAuthenticationRequired() && ClientAuthentication::HaveAuthenticationCertificate();
  ClientAuthentication::GetSetClientUsingAuthentication(&using_);
}
