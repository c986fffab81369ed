// One registration attempt with one relay: the request (query, identification headers), the
// exchange over TLS with a clear-text fallback the deployment may allow, and what an accepted
// reply changes. A rejected reply changes nothing but the flag or the computer-id reset its
// case names.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <optional>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogMessage.h"
#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/Registration/HeaderHandlers/RegisterHeaderHandler.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Registration/Reply/RegistrationReply.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/AgentVersion.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Formats/SQLite/SQLite.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLInfo.h"
#include "Strings/PercentCoding/PercentCoding.h"

using MacintoshPlatform::OptionsManager;

namespace {

constexpr char kBodyFileName[] = "irg";

bool Option(BooleanOptionId id) { return MacintoshPlatform::GetOptionValueBoolean(id); }
std::string TextOption(StringOptionId id) { return MacintoshPlatform::GetOptionValueString(id); }

char const kHex[] = "0123456789ABCDEF";

}  // namespace

std::string RegistrationManager::PercentEncodeValue(std::string_view text, ByteSet const& set) {
  std::string out;
  out.reserve(text.size());
  for (char const c : text) {
    unsigned char const byte = static_cast<unsigned char>(c);
    if (set.Contains(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

namespace {

// The transfer writes at most the bound; a file that is missing or not a regular file reads as
// no body.
std::string ReadBody(FileLocation const& file) {
  try {
    return ReadRegularFileIntoRawString(file, RegistrationManager::kMaximumReplyBodyBytes);
  } catch (...) {
    return std::string();
  }
}

// The authority of a URL, empty when it has none or does not read.
std::string AuthorityOf(URL const& url) {
  try {
    URLInfo const info(url);
    if (!info.HasAuthority()) return std::string();
    std::string_view const authority = AsStringView(info.Authority().UText());
    return std::string(authority.substr(0, authority.find('/')));
  } catch (...) {
    return std::string();
  }
}

// The reply body's file, removed when the attempt ends.
FileLocation BodyFileLocation() { return StoragePath::GetTemporaryLocation().Child(FileName(UTF8Ref(kBodyFileName))); }

bool HasLineBreak(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// The local-service questions asked through the identification's evaluation.
class IdentityServiceEvaluation final : public LocalServiceEvaluation {
 public:
  explicit IdentityServiceEvaluation(RegistrationIdentitySource& source) : m_source(source) {}
  std::string EvaluateRelevanceAsString(std::string const& relevance) override {
    RegistrationIdentitySource::Evaluated const result = m_source.Evaluate(relevance);
    if (!result.succeeded) throw std::runtime_error("The local-service question did not evaluate");
    return result.text;
  }

 private:
  RegistrationIdentitySource& m_source;
};

}  // namespace

ByteSet const& RegistrationManager::QueryValueByteSet() {
  if (!Option(BooleanOptionId::ZLNClient_Comm_UseUrlMoniker)) return URLEncoder::Unreserved();
  static ByteSet const withoutDot = [] {
    ByteSet set = URLEncoder::Unreserved();
    set.Remove('.');
    return set;
  }();
  return withoutDot;
}

void RegistrationManager::AddHeader(std::string& headers, std::string_view name, std::string_view value) {
  headers.append(name).append(": ").append(PercentEncodeValue(value, URLEncoder::Unreserved())).append("\r\n");
}

void RegistrationManager::LogResponse(std::string_view body) {
  if (body.empty()) return;
  std::string text = "Response: ";
  text.append(body.substr(0, kMaximumLoggedBodyBytes));
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  Log::MakeEntry(UTF8Ref(text));
}

bool RegistrationManager::Register(RegisterArguments& arguments) { return RegisterOnce(arguments); }

std::string RegistrationManager::BuildRegistrationQuery(std::uint64_t computerId, std::uint32_t sequence,
                                                        RegisterArguments const& arguments) {
  ByteSet const& set = QueryValueByteSet();
  std::string query;
  query += "RequestType=";
  query += m_invalidateAndRegisterMe ? "InvalidateAndReRegisterMe"
                                     : (ServerUsesRegisterMe60() ? "RegisterMe60" : "RegisterMe");
  query += "&ClientVersion=" + PercentEncodeValue(kAgentClientVersion, set);
  query += "&Body=" + std::to_string(computerId);
  query += "&SequenceNumber=" + std::to_string(sequence);
  std::string const encryption = TextOption(StringOptionId::ZLNClient_Report_Encryption);
  bool const encrypting = EqualsIgnoringCase(encryption, "required") || EqualsIgnoringCase(encryption, "optional");
  query += "&MinRelayVersion=" + PercentEncodeValue(encrypting ? "7.1.1.0" : "6.0.0.0", set);
  query += "&CanHandleMVPings=1";
  if (arguments.minimumHops >= 1 && arguments.minimumHops <= 254)
    query += "&MinHops=" + std::to_string(arguments.minimumHops);
  if (arguments.maximumHops >= 1 && arguments.maximumHops <= 254)
    query += "&MaxHops=" + std::to_string(arguments.maximumHops);
  if (m_services.actionSiteUrl) {
    std::string const site = m_services.actionSiteUrl();
    try {
      URL const url(UTF8Ref(site));
      URLInfo const info(url);
      if (!site.empty() && info.HasScheme()) {
        std::string const authority = PercentDecode(ConstData(std::string_view(AuthorityOf(url))));
        query += "&Root=" + std::string(AsStringView(info.Scheme())) + "://" + PercentEncodeValue(authority, set);
      }
    } catch (...) {
    }
  }
  if (m_services.ports.identity != nullptr) {
    for (std::string const& pair : AdapterPairs(*m_services.ports.identity)) query += "&" + pair;
  }
  return query;
}

bool RegistrationManager::RegisterOnce(RegisterArguments& arguments) {
  ControlManager& control = *m_services.control;
  arguments.relayRejected = false;
  EMsg::RelaySelect("Attempt to register with ", AsStringView(arguments.url.UText()));
  SaveLastKnownClockShift(GetApparentServerDate());
  if (arguments.url.empty()) {
    EMsg::MissingRegistrationUrl();
    return false;
  }
  std::uint64_t const storedId = OptionsManager::ComputerId();
  std::uint32_t const count = OptionsManager::GetRegistrationCount();
  OptionsManager::SetRegistrationCount(count + 1);
  control.Sleep(500, 250, true);
  if (storedId == 0) m_invalidateAndRegisterMe = false;
  std::uint32_t sequence = count;
  if (m_invalidateAndRegisterMe) {
    sequence = 1;
    OptionsManager::SetRegistrationCount(2);
  }
  std::string const urlText = std::string(AsStringView(arguments.url.UText())) + "?" +
                              BuildRegistrationQuery(storedId, sequence, arguments);

  std::string headers;
  if (arguments.controlServer) {
    std::string scheme;
    std::string addrPort;
    OptionsManager::GetActionSiteScheme(scheme);
    OptionsManager::GetRelaySelectAddrPort(addrPort);
    std::string const server = scheme + "://" + addrPort;
    // A line break in a setting would add request lines of its own.
    if (!scheme.empty() && !addrPort.empty() && !HasLineBreak(server))
      headers += "__Relay_Control_Server1: " + server + "\r\n";
  }
  AddIdentificationHeaders(headers, storedId);
  EMsg::RelaySelect("Adding client identification headers to the registration request");
  if (Option(BooleanOptionId::ZLNClient_PersistentConnection_Enabled)) {
    headers += "x-zln-persistent-connection: 1\r\n";
    std::string const subnet = TextOption(StringOptionId::ZLNClient_PersistentConnection_SubnetCidrOverride);
    if (!subnet.empty() && !HasLineBreak(subnet))
      headers += "x-zln-persistent-subnet: " + subnet + "\r\n";
  }
  AddHeader(headers, "x-zelnor-itclient-relay-chain", "1");

  // The transfer's thread reports the connection's address; the main thread hands it on once the
  // GET is over.
  std::optional<std::string> reportedAddress;
  RegisterHeaderHandler handler(headers, ReplyHeaderNames(),
                                [&reportedAddress](std::string const& address) { reportedAddress = address; });
  auto const handOnAddress = [&] {
    if (!reportedAddress) return;
    control.SetConnectedAddress(*reportedAddress);
    if (m_services.ports.peerInterface != nullptr) m_services.ports.peerInterface->SetIfIndexFromSocket(*reportedAddress);
    reportedAddress.reset();
  };
  handler.maximumBodyBytes = kMaximumReplyBodyBytes;
  if (control.GetStopRequest()) return false;

  AuthenticationHandler& auth = arguments.auth;
  Log::MakeEntry(UTF8Ref("RegisterOnce: Attempting secure registration with '" +
                         LogMessage::SubstituteUrlPrefix(AsStringView(arguments.url.UText()), true) + "'"));
  if (!auth.ProxyServer().empty()) {
    Log::MakeEntry(UTF8Ref("RegisterOnce: Register through proxy " + std::string(AsStringView(auth.ProxyServer())) +
                           ":" + std::to_string(auth.ProxyPort())));
  }
  TentativeFileLocation const body(BodyFileLocation());
  URL const url(UTF8Ref(urlText));
  TransportStatus status;
  bool overTls = true;
  {
    ClientAuthenticationCredentials credentials = ClientAuthentication::GetClientAuthenticationCredentials();
    credentials.useHttps = true;
    credentials.authenticationRequired = false;
    credentials.useClientAuthentication = true;
    ClientAuthenticationSetter const setter(auth, credentials);
    unsigned long long bytes = 0;
    status = Transport::GetURL(url, body.Location(), bytes, handler, auth, nullptr, &ClientAuthentication::GetStop);
  }
  // Taken before any later request with the handler (the certificate step) replaces it.
  bool verified = auth.ReplyFromVerifiedRelay();
  handOnAddress();
  if (status.m_code == TransportStatus::TransportStatusCode::SSLProtocolNotSupported) {
    Log::MakeEntry(UTF8Ref("RegisterOnce: Relay does not support secure registration."));
    if (control.GetMinimumSupportedRelay() == WinVersion()) {
      Log::MakeEntry(UTF8Ref("RegisterOnce: Registration backing off from SSL, attempting in clear text"));
      ClientAuthenticationSetter const setter(auth, ClientAuthenticationCredentials());
      unsigned long long bytes = 0;
      status = Transport::GetURL(url, body.Location(), bytes, handler, auth, nullptr, &ClientAuthentication::GetStop);
      handOnAddress();
      overTls = false;
      verified = false;
    } else {
      Log::MakeEntry(UTF8Ref(
          "RegisterOnce: Current deployment 'x-zln-minimum-supported-relay-level' masthead setting does not allow "
          "clear text registration."));
      arguments.relayRejected = true;
      return false;
    }
  }
  if (status.m_code == TransportStatus::TransportStatusCode::SocketHung) {
    control.SetStopRequest(StopReason::FatalCommunicationError);
  }
  EMsg::DebugMessage("RegisterOnce: " + std::string(AsStringView(auth.ChosenScheme())) + " authentication used");

  std::string const reply = ReadBody(body.Location());
  if (!status.GetSuccess()) {
    LogResponse(reply);
    std::string text = "RegisterOnce: GetURL failed - " + std::string(AsStringView(status.TransportStatusCodeAsText()));
    std::string_view const helper = AsStringView(status.TransportStatusHelperText());
    if (!helper.empty()) text += " - " + std::string(helper);
    std::string_view const named = AsStringView(status.m_transformedUrl.Ref());
    if (!named.empty()) text += " - registration url - " + std::string(named);
    Log::MakeEntry(UTF8Ref(text));
    ManageRelayChain(UTF8Ref("GetURL failed"), false, false);
    return false;
  }
  ReplyTransport const transport = verified ? ReplyTransport::VerifiedTls : ReplyTransport::Unverified;
  return ApplyReply(arguments, handler, reply, storedId, overTls, transport, AsStringView(status.m_transformedUrl.Ref()));
}

std::array<std::string, ITClientHeaderHandler::kNames> RegistrationManager::ReplyHeaderNames() {
  return {"x-zelnor-itclient-computerid:", "x-zelnor-clientregister-version:", "x-zelnor-clientregister-status:",
          "x-zelnor-server:",              "x-zelnor-localrelay-version:",     "x-zln-wakeonlan-adapterinfo:",
          "x-zelnor-authenticating:",      "x-zln-command-forcerefresh:",      "x-zln-persistent-connection:",
          "x-zelnor-itclient-relay-chain:"};
}

bool RegistrationManager::ApplyReply(RegisterArguments& arguments, ITClientHeaderHandler const& handler,
                                     std::string const& body, std::uint64_t storedId, bool overTls,
                                     ReplyTransport transport,
                                     std::string_view namedUrl) {
  ControlManager& control = *m_services.control;
  enum Slot : std::size_t { ComputerId, ServerVersion, Status, Server, RelayVersion, WakeOnLan, Authenticating,
                            ForceRefresh, Persistent, Chain };
  Instant const expected = GetApparentServerDate();
  std::string const& chain = handler.Value(Chain);
  auto const reject = [&](char const* message) {
    LogResponse(body);
    if (message != nullptr) Log::MakeEntry(UTF8Ref(message));
    ManageRelayChain(UTF8Ref(chain), false, false);
    return false;
  };
  RegistrationStatus const word = ReadRegistrationStatus(handler.Value(Status));
  if (word == RegistrationStatus::InvalidSequenceNumber) {
    m_invalidateAndRegisterMe = true;
    return reject("RegisterOnce: Server requests invalidation of my computer id.");
  }
  if (body.find("Error: unknown request type") != std::string::npos) {
    arguments.relayRejected = true;
    return reject(
        "RegisterOnce: Attempt to register with RegisterMe60 string led to error.  Assuming pre-6.0 relay and "
        "rejecting.");
  }
  if (body.find("Error: Different Deployment") != std::string::npos) {
    arguments.relayRejected = true;
    return reject("RegisterOnce: Response indicates relay is part of a different deployment.");
  }
  if (word == RegistrationStatus::RelayRejectClient) {
    arguments.relayRejected = true;
    return reject("RegisterOnce: Server rejects client.");
  }
  if (body.find("Error: (ForwardRegisterMe)") != std::string::npos) {
    arguments.forwardFailed = true;
    return reject(nullptr);
  }
  if (word == RegistrationStatus::ClientSignatureRequired) {
    reject("RegisterOnce: Server expects a signature.");
    if (!ClientAuthentication::HaveAuthenticationCertificate()) {
      Log::MakeEntry(UTF8Ref("Resetting computer ID"));
      OptionsManager::SetComputerId(0);
      control.SetSoftClientResetPending();
    }
    return false;
  }
  if (word == RegistrationStatus::InvalidRegistrationSignature) {
    reject("RegisterOnce: Server failed to verify the signature. Resetting computer ID");
    OptionsManager::SetComputerId(0);
    control.SetSoftClientResetPending();
    return false;
  }
  std::optional<ComputerIdHeader> const idHeader = ReadComputerIdHeader(handler.Value(ComputerId));
  if (!idHeader) {
    arguments.badResponse = true;
    return reject("RegisterOnce: Bad response format");
  }

  ReportBookkeeping const bookkeeping = DecideReportBookkeeping(
      *idHeader, OptionsManager::GetReportSequenceNumber(), OptionsManager::GetLastFullReportSequenceNumber());
  if (bookkeeping.storeSequence) OptionsManager::SetReportSequenceNumber(*bookkeeping.storeSequence);
  ReportRefreshPort* const reports = m_services.ports.reports;
  if (reports != nullptr) {
    if (bookkeeping.refresh == ReportBookkeeping::Refresh::Full) reports->SetRefreshPending();
    if (bookkeeping.refresh == ReportBookkeeping::Refresh::Partial) reports->SetPartialRefresh(bookkeeping.partialFrom);
  }
  if (arguments.logger != nullptr) {
    if (bookkeeping.resetLogger) arguments.logger->Reset();
    if (bookkeeping.purgeMark) arguments.logger->PurgeToMark(*bookkeeping.purgeMark);
  }

  OptionsManager::SetListenPort(idHeader->listenPort, handler.Value(WakeOnLan));
  ServerIdentity const server = ReadServerIdentity(handler.Value(Server));
  OptionsManager::SetServerId(server.id);
  OptionsManager::SetServerName(server.name);
  // Only a reply over TLS from a relay whose certificate chained to the agent's trust may set the
  // machine's clock; any other moves the apparent server time only.
  CorrectTime(handler.DateValue(), m_syncToServerTime, expected, transport);
  std::uint64_t const newId = idHeader->computerId;
  bool const changed = newId != storedId;
  if (changed) {
    Log::MakeEntry(UTF8Ref("Scheduling client reset; Computer id changed to " + std::to_string(newId)));
    control.SetSoftClientResetPending();
  }
  m_serverVersionString = ReadVersionHeader(handler.Value(ServerVersion));
  OptionsManager::SetRegistrationServerVersionString(m_serverVersionString);
  m_relayVersionString = ReadVersionHeader(handler.Value(RelayVersion));
  OptionsManager::SetLastRelayVersionString(m_relayVersionString);

  control.Registered();
  if (m_services.ports.actions != nullptr) m_services.ports.actions->NotifyRegistrationSuccess();
  std::string registered = "Registered";
  if (!namedUrl.empty()) registered += " with url '" + LogMessage::SubstituteUrlPrefix(namedUrl, overTls) + "'";
  Log::MakeEntry(UTF8Ref(registered));
  Log::MakeEntry(UTF8Ref("Registration Server version " + m_serverVersionString + " , Relay version " +
                         m_relayVersionString));
  OptionsManager::SetRelayControlServer(AuthorityOf(arguments.url));
  m_invalidateAndRegisterMe = false;

  bool const authenticating = EqualsIgnoringCase(handler.Value(Authenticating), "true");
  OptionsManager::SetAuthenticationRequired(authenticating);
  Log::MakeEntry(UTF8Ref(authenticating ? "Relay requires client authentication."
                                        : "Relay does not require authentication."));
  DoClientAuth(newId, arguments.auth, changed);
  if (changed) OptionsManager::SetComputerId(newId);

  if (EqualsIgnoringCase(handler.Value(ForceRefresh), "true")) {
    Log::MakeEntry(UTF8Ref(
        "RegisterOnce: Server has detected a possible rollback and requests a site gather and report refresh"));
    control.SetGatherAllPending(true);
    if (reports != nullptr) reports->SetRefreshPending();
  }
  if (Option(BooleanOptionId::ZLNClient_PersistentConnection_Enabled)) {
    std::uint32_t const code = ReadPersistentConnectionCode(handler.Value(Persistent));
    PersistentConnectionPort* const connection = m_services.ports.persistentConnection;
    Log::MakeEntry(UTF8Ref(PersistentConnectionMessage(code)));
    if (connection != nullptr) {
      if (code == 0) {
        connection->PreparePersistentConnection();
      } else {
        connection->ClosePersistentConnection();
      }
    }
  }
  ManageRelayChain(UTF8Ref(chain), true, OptionsManager::IsLocalRelayOrServer() && changed);
  if (Option(BooleanOptionId::ZLNRelay_PersistentConnection_OpenParent) ||
      Option(BooleanOptionId::ZLNModhub_PersistentConnection_OpenParent)) {
    OpenParentConnection(newId, arguments.auth);
  }
  return true;
}

std::string RegistrationManager::LocalServiceUrl(std::string const& path) {
  std::string url = "https://";
  ConstData const loopback =
      IPAddressUnified::LocalLoopbackPreferredFamilyString(OptionsManager::GetIPFamilyPreferred(), true);
  url.append(reinterpret_cast<char const*>(loopback.begin()), loopback.size());
  std::string addrPort;
  OptionsManager::GetRelaySelectAddrPort(addrPort);
  std::size_t const colon = addrPort.find(':');
  if (colon != std::string::npos && addrPort.find(':', colon + 1) == std::string::npos &&
      colon + 1 < addrPort.size()) {
    url += ":" + addrPort.substr(colon + 1);
  }
  return url + "/" + path;
}

std::string RegistrationManager::OpenParentConnectionUrl(std::uint64_t computerId) {
  return LocalServiceUrl("OpenPersistentConnection?computer-id=" + std::to_string(computerId));
}

void RegistrationManager::OpenParentConnection(std::uint64_t computerId, AuthenticationHandler& auth) {
  EMsg::VerboseMessage("RegisterOnce: PersistentConnection_OpenParent enabled");
  RegistrationIdentitySource* const source = m_services.ports.identity;
  if (source == nullptr) return;
  try {
    IdentityServiceEvaluation evaluation(*source);
    bool gather = false;
    bool relay = false;
    bool plugin = false;
    HaveLocalServices(evaluation, gather, relay, plugin);
    if (!relay && !plugin) return;
    ClientAuthenticationCredentials credentials = ClientAuthentication::GetClientAuthenticationCredentials();
    credentials.useHttps = true;
    credentials.authenticationRequired = true;
    credentials.useClientAuthentication = true;
    ClientAuthenticationSetter const setter(auth, credentials);
    ITClientHeaderHandler handler;
    handler.maximumBodyBytes = kMaximumReplyBodyBytes;
    TentativeFileLocation const body(BodyFileLocation());
    unsigned long long bytes = 0;
    TransportStatus const status = Transport::GetURL(URL(UTF8Ref(OpenParentConnectionUrl(computerId))), body.Location(),
                                                     bytes, handler, auth, nullptr, &ClientAuthentication::GetStop);
    EMsg::VerboseMessage("RegisterOnce: OpenPersistentConnection request sent. Status: " +
                         std::string(AsStringView(status.TransportStatusCodeAsText())));
  } catch (...) {
    EMsg::DebugMessage("RegisterOnce: OpenPersistentConnection error:  " +
                       std::string(AsStringView(MakeDiagnosticMessage().Ref())));
  }
}
