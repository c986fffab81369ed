// The certificate exchanges with the relay: the key exchange, which posts a new key's request,
// and the certificate update, which asks for a fresh certificate for the held key. Both keep
// the relay's reply in "__certResponse.tmp", split it, verify the new certificate against the
// trust roots and put the new set in place (KeyStorageSet.h) before loading it.

#include <openssl/bio.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <array>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Candidates/ProxyList.h"
#include "Client/Relays/ClientAuthentication/CertificateReply/CertificateReply.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/ComputerId/ComputerIdName.h"
#include "Client/Relays/ClientAuthentication/KeyStorageSet.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Core/MainThread.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Stacks.h"
#include "Crypto/X509/X509Stores.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/URL/URLBuilder.h"

using MacintoshPlatform::OptionsManager;

namespace {

using namespace KeyStorageFiles;
using Code = TransportStatus::TransportStatusCode;

constexpr char kCertificateRequestType[] = "x-zelnor-certificate-request";
constexpr char kRefreshNotificationLine[] = "x-zln-client-certificate-refreshed-notification: 1\r\n";

// The relay's path of each kind's exchanges.
struct KindPaths {
  char const* keyExchange;
  char const* update;
};
constexpr std::array<KindPaths, 3> kPaths{{{"key-exchange", "update-client-certificate"},
                                           {"manual-key-exchange", "manual-update-client-certificate"},
                                           {"manual-key-exchange", "token-update-client-certificate"}}};

FileLocation KeyFile(FileLocation const& folder, std::string_view name) { return FileLocation(folder, UTF8Ref(name)); }

bool IsThere(FileLocation const& location) {
  auto const path = location.LocalPath();
  std::string const text(reinterpret_cast<char const*>(path.begin()), path.SizeInUnits());
  return ::access(text.c_str(), F_OK) == 0;
}

void DeleteIfThere(FileLocation const& location) {
  try {
    if (IsThere(location)) DeleteFileWithRetry(location, FileRetryLog());
  } catch (...) {
  }
}

// The relay URL with the path "/{path}" and the query.
URL RelayURL(URL const& relay, std::string_view path, std::vector<std::pair<std::string, std::string>> const& query) {
  URLBuilder builder(relay);
  builder.Path(UTF8Ref("/" + std::string(path)));
  builder.RemoveFragment();
  builder.RemoveQuery();
  if (!query.empty()) {
    URLQueryBuilder elements(builder);
    for (auto const& [key, value] : query) elements.Add(UTF8Ref(key), UTF8Ref(value));
    elements.End();
  }
  return builder.Finish();
}

// The request file's identifier lines.
std::string IdentifierText(std::uint64_t computerId) {
  char host[1024] = {};
  bool const named = ::gethostname(host, 1023) == 0;
  host[1023] = '\0';
  return "ComputerID: " + std::to_string(computerId) + "\r\nHostname: " + (named ? std::string(host) : "no hostname") +
         "\r\n";
}

// The reply's text as the error message, when there is a reply file.
void TakeReplyText(FileLocation const& reply, std::string& errorMessage) {
  try {
    if (!IsThere(reply)) return;
    std::string const text = ReadRegularFileIntoRawString(reply, ClientAuthentication::kReplyLimit);
    errorMessage = ClientAuthentication::ErrorTextOfReply(text);
  } catch (...) {
  }
}


// The relay notification's handler: the base's lines and the notification line.
class RefreshRelayCertificateNotificationHeaderHandler : public ITClientHeaderHandler {
 public:
  void ProcessRequestHeader(CopiedUString<UTF8>& request) override {
    ITClientHeaderHandler::ProcessRequestHeader(request);
    request += UTF8Ref(kRefreshNotificationLine);
  }
};

void NotifyLocalRelay(URL const& relayUrl, FileLocation const& keyStorage, AuthenticationHandler& auth) {
  std::string message;
  try {
    RefreshRelayCertificateNotificationHeaderHandler handler;
    handler.maximumBodyBytes = ClientAuthentication::kReplyLimit;
    unsigned long long count = 0;
    FileLocation const discarded = KeyFile(keyStorage, kResponse);
    TransportStatus const status =
        Transport::GetURL(relayUrl, discarded, count, handler, auth, nullptr, &ClientAuthentication::GetStop);
    DeleteIfThere(discarded);
    if (!status.GetSuccess()) message = std::string(AsStringView(status.TransportStatusCodeAsText()));
  } catch (std::exception const& failure) {
    message = failure.what();
  } catch (...) {
    message = "unknown failure";
  }
  if (!message.empty()) {
    Log::MakeEntry(UTF8Ref("Error while notifying local relay of Client Certificate refresh: " +
                           ClientAuthentication::ErrorTextOfReply(message)));
  }
}

// Writes the staged file of the target (0600, synced).
void Stage(FileLocation const& keyStorage, std::string_view target, std::string_view bytes) {
  WriteKeyStorageFile(keyStorage, KeyStorageStagingName(target), bytes);
}

AutoX509 CertificateOf(std::string const& pem) {
  AutoBIO const bio = NewBIO(ConstData(std::string_view(pem)));
  AutoX509 certificate = PEMTryReadX509(bio.Get());
  if (certificate.IsEmpty()) throw CertVerifyError("a certificate of the relay's reply cannot be read");
  return certificate;
}

}  // namespace

std::string ClientAuthentication::ErrorTextOfReply(std::string_view reply) {
  std::size_t length = std::min(reply.size(), kErrorTextLimit);
  // Never half a UTF-8 character at the cut.
  if (length < reply.size()) {
    while (length > 0 && (static_cast<unsigned char>(reply[length]) & 0xC0) == 0x80) --length;
  }
  std::string text(reply.substr(0, length));
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

bool ClientAuthentication::GetAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                                        FileLocation const& keyStorage, AuthenticationHandler& auth,
                                                        Request kind, bool renew, bool, URL const& relayUrl,
                                                        std::string& errorMessage) {
  RequireMainThread();
  FileLocation const reply = KeyFile(keyStorage, kResponse);
  if (renew) {
    // A set cut off by the last stop is finished first, so that the held files are whole.
    RecoverKeyStorage(keyStorage);
    DeleteIfThere(reply);
    DiscardStagedCertificateSet(keyStorage);
    DeleteIfThere(KeyFile(keyStorage, kRequest));
  } else {
    try {
      if (IsThere(keyStorage)) DeleteDirectoryWithRetry(keyStorage, FileRetryLog());
    } catch (...) {
    }
  }
  if (!PrepareTrustedCerts(masthead, keyStorage)) return false;
  std::string const identifier = IdentifierText(computerId);

  try {
    PrepareKeyStorageFolder(keyStorage);
    ClientCertificateRequest request;
    request.CreateKey();
    request.CreateRequest(computerId);
    request.WriteKey(KeyFile(keyStorage, KeyStorageStagingName(kKey)));
    std::string text;
    request.WriteRequest(text);
    text.append(beginIdentifierMarker).append(lineBreak).append(identifier).append(endIdentifierMarker);
    WriteKeyStorageFile(keyStorage, kRequest, text);
  } catch (std::exception const& failure) {
    errorMessage = failure.what();
    return false;
  }

  ClientAuthenticationCredentials credentials = GetClientAuthenticationCredentials();
  if (!renew) {
    credentials.privateKey = AutoEVP_PKEY();
    credentials.certificate = AutoX509();
    credentials.caCertificate = AutoX509();
    credentials.rootCertificate = AutoX509();
  }
  credentials.useHttps = true;
  credentials.authenticationRequired = kind != Automatic;
  credentials.useClientAuthentication = renew;
  credentials.relayCertificateAccepted = false;
  ClientAuthenticationSetter const setter(auth, credentials);

  URL const url = RelayURL(relayUrl, kPaths.at(std::size_t(kind)).keyExchange,
                           {{"CertificateRefreshCapable", "1"}, {"CustomCACapable", "1"}});
  PostHeaderHandler handler(kCertificateRequestType);
  handler.maximumBodyBytes = kReplyLimit;
  unsigned long long count = 0;
  URLPath const path(ConstData(AsStringView(url.UText())));
  Download download(path, KeyFile(keyStorage, kRequest));
  TransportStatus const status = download.DoDownload(reply, count, false, handler, auth, nullptr, &GetStop);
  if (status.m_code == Code::SocketHung) {
    DiscardStagedCertificateSet(keyStorage);
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
    return false;
  }
  if (status.GetSuccess() && handler.StatusValue() == 1) {
    return ExtractAndVerifyCertificates(computerId, keyStorage, masthead, errorMessage, true, renew);
  }
  // The key staged for this request is of no use without its certificate.
  DiscardStagedCertificateSet(keyStorage);
  TakeReplyText(reply, errorMessage);
  if (handler.httpStatus == 409) computerId = 0;
  if (errorMessage.empty()) errorMessage = std::string(AsStringView(status.TransportStatusCodeAsText()));
  return false;
}

bool ClientAuthentication::UpdateAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                                           FileLocation const& keyStorage, AuthenticationHandler& auth,
                                                           Request kind, bool, URL const& relayUrl,
                                                           std::string& errorMessage, bool skipNotification) {
  RequireMainThread();
  FileLocation const reply = KeyFile(keyStorage, kResponse);
  RecoverKeyStorage(keyStorage);
  DeleteIfThere(reply);
  DiscardStagedCertificateSet(keyStorage);
  if (!PrepareTrustedCerts(masthead, keyStorage)) return false;

  ClientAuthenticationCredentials credentials = GetClientAuthenticationCredentials();
  credentials.useHttps = true;
  credentials.authenticationRequired = false;
  credentials.useClientAuthentication = true;
  credentials.relayCertificateAccepted = false;
  ClientAuthenticationSetter const setter(auth, credentials);

  std::vector<std::pair<std::string, std::string>> query{{"computer-id", std::to_string(computerId)},
                                                         {"CertificateRefreshCapable", "1"}};
  std::string const machine = CertificateMachineName();
  if (!machine.empty()) query.emplace_back("computer-dns", machine);
  query.emplace_back("CustomCACapable", "1");
  URL const url = RelayURL(relayUrl, kPaths.at(std::size_t(kind)).update, query);

  ITClientHeaderHandler handler;
  handler.maximumBodyBytes = kReplyLimit;
  unsigned long long count = 0;
  TransportStatus const status = Transport::GetURL(url, reply, count, handler, auth, nullptr, &GetStop);
  if (status.m_code == Code::SocketHung) {
    ControlManager::The().SetStopRequest(StopReason::FatalCommunicationError);
    return false;
  }
  if (status.GetSuccess() && handler.StatusValue() == 1) {
    bool const result = ExtractAndVerifyCertificates(computerId, keyStorage, masthead, errorMessage, false, true);
    if (result) DeleteIfThere(MacintoshPlatform::ActionMastheadBackup());
    if (!skipNotification && OptionsManager::IsControlledThroughLocalRelay()) NotifyLocalRelay(relayUrl, keyStorage, auth);
    return result;
  }
  TakeReplyText(reply, errorMessage);
  if (handler.httpStatus == 404) {
    if (kind == Manual) errorMessage = "Selected relay does not support manual certificate update";
    if (kind == Token) errorMessage = "Selected relay does not support token certificate update";
  }
  if (errorMessage.empty()) errorMessage = std::string(AsStringView(status.TransportStatusCodeAsText()));
  return false;
}

bool ClientAuthentication::ExtractAndVerifyCertificates(std::uint64_t& computerId, FileLocation const& keyStorage,
                                                        FileLocation const& masthead, std::string& errorMessage,
                                                        bool keyExchange, bool keepCertificateOnFailure) {
  RequireMainThread();
  try {
    std::string const text = ReadRegularFileIntoRawString(KeyFile(keyStorage, kResponse), kReplyLimit);
    CertificateReply parts;
    CertificateReplyFault const fault = SplitCertificateReply(text, parts);
    if (fault != CertificateReplyFault::None) throw CertVerifyError(std::string(CertificateReplyFaultText(fault)));
    Stage(keyStorage, kCertificate, parts.clientCertificate);
    Stage(keyStorage, kCACertificate, parts.caCertificate);
    if (parts.customRoot) Stage(keyStorage, kCustomRoot, *parts.customRoot);
    if (parts.identifier) Stage(keyStorage, kToken, *parts.identifier);

    AutoX509 const certificate = CertificateOf(parts.clientCertificate);
    std::uint64_t const named = ComputerIdOfCertificate(certificate.Get());
    if (named == 0 || (computerId != 0 && named != computerId)) {
      throw CertVerifyError("the relay's certificate names another computer id than this agent's");
    }
    AutoX509 const caCertificate = CertificateOf(parts.caCertificate);
    AutoX509 const customRoot = parts.customRoot ? CertificateOf(*parts.customRoot) : AutoX509();
    AutoX509Stack untrusted = CreateX509Stack();
    PushX509(untrusted, caCertificate.Get());

    AutoX509_STORE updateStore;
    x509_store_st* store = nullptr;
    if (keyExchange) {
      if (TrustedCertificates() == nullptr) throw CertVerifyError("there are no trusted certificates to verify with");
      if (!customRoot.IsEmpty()) AddToX509_STOREIfNecessary(TrustedCertificates(), customRoot.Get());
      store = TrustedCertificates();
    } else {
      updateStore = PrepareRootedTrustedCertsByNID(masthead, SignatureNID(certificate.Get()));
      if (!customRoot.IsEmpty()) AddToX509_STOREIfNecessary(updateStore.Get(), customRoot.Get());
      store = updateStore.Get();
    }
    BuildVerifiedChain(store, certificate.Get(), untrusted.Get(), X509_PURPOSE_ANY);

    // The key exchange's key was staged before the request went out.
    CommitCertificateSet(keyStorage, CertificateSetContents{!keyExchange, bool(parts.customRoot), bool(parts.identifier)});
    // The id counts as the agent's only once the set is in place.
    computerId = named;
    SetupForClientAuthentication(computerId, masthead, keyStorage);
    return true;
  } catch (std::exception const& failure) {
    if (errorMessage.empty()) errorMessage = ErrorTextOfReply(failure.what());
  } catch (...) {
    if (errorMessage.empty()) errorMessage = "The relay's certificate could not be put in place";
  }
  // What was staged goes; a marked set stays for the next start to finish.
  try {
    if (!IsThere(KeyFile(keyStorage, kCertificateSetMarker))) DiscardStagedCertificateSet(keyStorage);
  } catch (...) {
  }
  if (!keepCertificateOnFailure) DeleteIfThere(KeyFile(keyStorage, kCertificate));
  return false;
}

namespace {

// Each proxy of the relay's list in turn, with the command line's user and password.
template <typename Attempt>
bool OverEachProxy(URL const& relayUrl, std::string const& user, std::string const& password, Attempt attempt) {
  ProxyList list;
  InitializeProxyList(relayUrl.UText(), list);
  std::vector<ProxyListEntry> entries = list.entries;
  if (entries.empty()) entries.push_back(ProxyListEntry{":", 0});
  for (ProxyListEntry const& entry : entries) {
    bool const direct = !entry.host.empty() && entry.host.front() == ':';
    AuthenticationHandler auth(UTF8Ref(OptionsManager::GetProxyUser()), UTF8Ref(OptionsManager::GetProxyPass()),
                               UTF8Ref(OptionsManager::GetProxyDomain()), UTF8Ref(user), UTF8Ref(password),
                               UTF8Ref(direct ? std::string() : entry.host), direct ? 0 : entry.port,
                               OptionsManager::GetEncryptedProxyCredInUse(), OptionsManager::GetRequireTLS13(),
                               OptionsManager::GetIPFamilyPreferred(), UTF8Ref(""));
    if (attempt(auth)) return true;
    if (list.entries.empty()) break;
  }
  return false;
}

}  // namespace

bool ClientAuthentication::GetAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                                        FileLocation const& keyStorage, URL const& relayUrl,
                                                        std::string const& user, std::string const& password,
                                                        std::string& errorMessage) {
  return OverEachProxy(relayUrl, user, password, [&](AuthenticationHandler& auth) {
    return GetAuthenticationCertificate(computerId, masthead, keyStorage, auth, Manual, false, false, relayUrl,
                                        errorMessage);
  });
}

bool ClientAuthentication::UpdateAuthenticationCertificate(std::uint64_t& computerId, FileLocation const& masthead,
                                                           FileLocation const& keyStorage, URL const& relayUrl,
                                                           std::string const& user, std::string const& password,
                                                           std::string& errorMessage) {
  return OverEachProxy(relayUrl, user, password, [&](AuthenticationHandler& auth) {
    return UpdateAuthenticationCertificate(computerId, masthead, keyStorage, auth, Manual, false, relayUrl,
                                           errorMessage, false);
  });
}
