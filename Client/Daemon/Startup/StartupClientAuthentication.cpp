#include "Client/Daemon/Startup/StartupClientAuthentication.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Candidates/ProxyList.h"
#include "Client/Relays/Candidates/RelayNames.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/KeyStorageSet.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Subscription/ParseMasthead.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URL.h"

using MacintoshPlatform::OptionsManager;

namespace {

// A token is a short identifier; a larger file is not one the relay sent.
constexpr std::uint64_t kTokenLimit = 64 * 1024;
constexpr std::int32_t kCertificateHasExpired = 10;

bool IsThere(FileLocation const& location) {
  try {
    return location.IsFile();
  } catch (...) {
    return false;
  }
}

std::string DiagnosticText(std::exception const& failure) { return ClientAuthentication::ErrorTextOfReply(failure.what()); }

std::string ReadToken(FileLocation const& keyStorage) {
  FileLocation const token(keyStorage, UTF8Ref(KeyStorageFiles::kToken));
  if (!IsThere(token)) return std::string();
  try {
    return ReadRegularFileIntoRawString(token, kTokenLimit);
  } catch (...) {
    return std::string();
  }
}

// Renews an expired certificate through the selected relay; true when one of the updates did.
bool RenewExpired(StartupAuthenticationServices const& services, std::uint64_t& computerId,
                  FileLocation const& masthead, FileLocation const& keyStorage) {
  std::string logicalName;
  RelayLogicalName(services.selectedRelay, logicalName);
  bool mainGather = false;
  bool relay = false;
  if (services.localServices != nullptr) HaveLocalServices(*services.localServices, mainGather, relay);
  bool const viaLocalRelay = (mainGather && !OptionsManager::GetRelaySelectUseMastheadRootServer()) || relay;
  OptionsManager::SetConfiguration(viaLocalRelay, logicalName);
  URL baseUrl;
  OptionsManager::GetBaseRelayUrl(baseUrl);
  std::string const token = ReadToken(keyStorage);

  std::string proxyHost;
  std::uint16_t proxyPort = 0;
  std::string user;
  std::string password;
  std::string domain;
  bool encryptedCredentials = false;
  if (!viaLocalRelay) {
    ProxyList list;
    InitializeProxyList(baseUrl.UText(), list);
    if (!list.entries.empty() && !list.entries.front().host.starts_with(':')) {
      proxyHost = list.entries.front().host;
      proxyPort = list.entries.front().port;
    }
    user = OptionsManager::GetProxyUser();
    password = OptionsManager::GetProxyPass();
    domain = OptionsManager::GetProxyDomain();
    encryptedCredentials = OptionsManager::GetEncryptedProxyCredInUse();
  }
  AuthenticationHandler auth(UTF8Ref(user), UTF8Ref(password), UTF8Ref(domain), UTF8Ref(""), UTF8Ref(""),
                             UTF8Ref(proxyHost), proxyPort,
                             encryptedCredentials,
                             OptionsManager::GetRequireTLS13(), OptionsManager::GetIPFamilyPreferred(),
                             UTF8Ref(token));
  std::string error;
  if (!token.empty() &&
      ClientAuthentication::UpdateAuthenticationCertificate(computerId, masthead, keyStorage, auth,
                                                            ClientAuthentication::Token, false, baseUrl, error,
                                                            mainGather)) {
    return true;
  }
  error.clear();
  return ClientAuthentication::UpdateAuthenticationCertificate(computerId, masthead, keyStorage, auth,
                                                               ClientAuthentication::Automatic, false, baseUrl, error,
                                                               mainGather);
}

// The backup masthead's attempt; true when the set-up is done.
bool TryBackupMasthead(StartupAuthenticationServices const& services, std::uint64_t& computerId,
                       FileLocation const& keyStorage) {
  FileLocation const backup = MacintoshPlatform::ActionMastheadBackup();
  if (!IsThere(backup)) {
    ClientAuthentication::ResetClientAuthentication(keyStorage);
    return false;
  }
  auto update = [&] {
    if (services.updateAllowedHashAlgorithms) services.updateAllowedHashAlgorithms();
  };
  try {
    Log::MakeEntry(UTF8Ref("Trying backup masthead."));
    // The backup masthead is read with the default algorithms; reading it changes none.
    AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
    Masthead masthead;
    bool done = false;
    if (ParseMasthead(backup, masthead, false, nullptr)) {
      // Its own signature algorithms hold for the set-up under it, until the running
      // masthead's come back below.
      HashAlgorithms defaults;
      AllowableHashAlgorithms::PushDefaultDownloadAllowed(defaults);
      std::vector<std::string> const download(defaults.begin(), defaults.end());
      AllowableHashAlgorithms::The().SetAlgorithms(download, masthead.Values().signatureHashAlgorithms, false);
      ClientAuthentication::SetupForClientAuthentication(computerId, backup, keyStorage);
      Log::MakeEntry(UTF8Ref("Backup client authentication setup succeeded."));
      done = true;
    }
    update();
    return done;
  } catch (std::exception const& failure) {
    Log::MakeEntry(UTF8Ref("Backup authentication setup failed: " + DiagnosticText(failure)));
  } catch (...) {
    Log::MakeEntry(UTF8Ref("Backup authentication setup failed: unknown failure"));
  }
  ClientAuthentication::ResetClientAuthentication(keyStorage);
  try {
    ForceNonexistenceWithRetry(backup, FileRetryLog());
  } catch (...) {
  }
  update();
  return false;
}

}  // namespace

StartupAuthenticationOutcome SetUpStartupClientAuthentication(StartupAuthenticationServices const& services) {
  if (services.control == nullptr) throw std::invalid_argument("The start-up authentication needs the control manager");
  std::uint64_t computerId = OptionsManager::ComputerId();
  FileLocation const masthead = MacintoshPlatform::ActionMasthead();
  FileLocation const keyStorage = OptionsManager::KeyStorageLocation();
  // A set cut off by the last stop is finished (or dropped) before anything is loaded.
  RecoverKeyStorage(keyStorage);
  bool const haveCertificate = IsThere(FileLocation(keyStorage, UTF8Ref(KeyStorageFiles::kCertificate)));
  bool done = false;
  if (haveCertificate && computerId == 0) ClientAuthentication::ResetClientAuthentication(keyStorage);
  if (haveCertificate && computerId != 0) {
    try {
      ClientAuthentication::SetupForClientAuthentication(computerId, masthead, keyStorage);
      done = true;
    } catch (X509VerifyError<kCertificateHasExpired> const&) {
      if (!RenewExpired(services, computerId, masthead, keyStorage)) {
        Log::MakeEntry(UTF8Ref(
            "Client authentication setup failed: the current client certificate has expired. A manual certificate "
            "update is required for the client to resume operations."));
        services.control->SetStopRequest(StopReason::ClientCertificateExpired);
        return StartupAuthenticationOutcome::Stopped;
      }
      done = true;
    } catch (std::exception const& failure) {
      Log::MakeEntry(UTF8Ref("Client authentication setup failed: " + DiagnosticText(failure)));
      done = TryBackupMasthead(services, computerId, keyStorage);
    }
  }
  if (!done) {
    ClientAuthentication::PrepareTrustedCerts(masthead, keyStorage);
    if (Site* const mailbox = Site::FindMailboxSite()) {
      Site::DeleteSite(mailbox);
      Log::MakeEntry(UTF8Ref("Removing client mailbox site since we have no keys."));
    }
    return StartupAuthenticationOutcome::WithoutAuthentication;
  }
  return StartupAuthenticationOutcome::Authenticated;
}
