#include "Client/Downloads/RelayQueries/RelayQueries.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Daemon/ControlManager/Commands/RelayProtocolNames.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/RelayQueries/Formats/DownloadMirrorUtils.h"
#include "Client/Downloads/RelayQueries/RelayQueryControl.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileStrings.h"
#include "Network/Address/IPAddressText.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/URL/URLInfo.h"
#include "Strings/DelimitedStringLoop.h"

using MacintoshPlatform::OptionsManager;
using Code = TransportStatus::TransportStatusCode;

namespace {

constexpr char kStatusHeader[] = "x-zelnor-itclient-status:";
constexpr char kGatherUrlHeader[] = "x-corvane-site-gather-url:";
// What the relay's short answers may bring: their bodies are not used, so a relay cannot fill
// the disk through them.
constexpr std::uint64_t kShortReplyLimit = 1 << 20;
// The lines a relay may answer per target and the length of one.
constexpr std::size_t kReplyLinesPerTarget = 4;
constexpr std::size_t kReplyLineBytes = 64 * 1024;

void ClientLog(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto const bytes = [](std::string_view text) {
    auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
    return ConstData(begin, begin + text.size());
  };
  return Ascii::EqualIgnoringCase(bytes(a), bytes(b));
}

std::uint64_t FileLength(FileLocation const& location) {
  std::error_code error;
  std::uintmax_t const length = std::filesystem::file_size(std::string(AsStringView(location.Path())), error);
  return error ? 0 : std::uint64_t(length);
}

std::string AddressText(IPAddressUnified const& address) {
  return std::string(IPAddressToText(address, false, Compressed, 0, true).Content().AsStringView());
}

// A URL's scheme, "http" for a text without one.
std::string SchemeOf(std::string const& url) {
  if (url.empty()) return "http";
  URLInfo const info(UTF8Ref(url));
  return info.HasScheme() ? Text(info.Scheme()) : std::string("http");
}

std::string BuiltUrl(void (*build)(URL&)) {
  URL url;
  build(url);
  return Text(url.UText());
}

// The stop test of every transfer: the control's stop flag.
class ControlStop : public GetStopFunctor {
 public:
  explicit ControlStop(RelayQueryControl const& control) : m_control(control) {}
  bool GetStop() override { return m_control.StopRequested(); }
  bool GetProcessMessages() override { return false; }

 private:
  RelayQueryControl const& m_control;
};

class ControlInterruptor : public Interruptor {
 public:
  explicit ControlInterruptor(RelayQueryControl const& control) : m_control(control) {}
  void ThrowOnStopRequest() const override {
    if (m_control.StopRequested()) throw StopRequest();
  }

 private:
  RelayQueryControl const& m_control;
};

// Whether an available answer stands for the target: the same action id and index, or one of
// the target's hashes.
bool Answers(DownloadResponse const& answer, DownloadRequestTarget const& target) {
  if (answer.GetActionId() && answer.GetIndex() && answer.GetActionId() == target.GetActionId() &&
      answer.GetIndex() == target.GetIndex())
    return true;
  if (!answer.GetHash()) return false;
  for (OpenSSLHashValue const& hash : target.GetHashes())
    if (hash == *answer.GetHash()) return true;
  return false;
}

DownloadRequestTarget TargetOf(std::uint64_t actionId, RelevantDownloadItem const& item) {
  std::optional<std::uint32_t> index;
  if (item.byAction) index = item.count;
  std::vector<OpenSSLHashValue> hashes;
  if (!item.hash2.empty() && !item.hash.empty() && item.hash != "null") {
    std::int32_t const nid = LookupHashAlgorithmNID(item.hash2);
    if (nid == 0) throw InvalidHashAlgorithmName(item.hash2);
    hashes.push_back(MakeOpenSSLHashValueFromHex(item.hash, nid));
  }
  return DownloadRequestTarget(ActionID(actionId & 0xFFFFFFFFu), index, std::move(hashes), item.size,
                               URL(UTF8Ref(item.url)));
}

// What asking the relay gave: no URL to ask at, the files are not there, or they are, at the
// mirror URL to store.
struct RelayAnswer {
  bool asked = false;
  bool available = false;
  std::string mirror;
};

// The source decision both availability checks share.
bool DecideSources(RelayQueryControl const& control, RelayQueries& queries, std::uint64_t actionId,
                   DownloadConfiguration& configuration, std::vector<RelevantDownloadItem> const& items,
                   std::function<RelayAnswer()> const& askRelay) {
  auto const debug = [actionId](char const* text) { EMsg::DownloadDebug(text, actionId); };
  bool const recovery = OptionsManager::GetDownloadDirectRecovery();
  if (queries.AllUrlCanDownloadDirect(actionId, configuration, items)) {
    debug("DownloadDirect enabled");
    configuration.SetMirrorUrl(std::string(), 0);
    if (!recovery || configuration.directRetries == 0) return true;
    debug("DownloadDirectRecovery enabled");
    if (control.IsUnregistered()) {
      debug("client is unregistered");
      return false;
    }
    RelayAnswer const answer = askRelay();
    if (!answer.available) return false;
    debug("files available on relay for recovery");
    configuration.SetRecoveryUrl(answer.mirror, actionId);
    return true;
  }
  if (control.IsUnregistered()) {
    debug("client is unregistered");
  } else {
    RelayAnswer const answer = askRelay();
    if (answer.asked) {
      if (!answer.available) return false;
      debug("files available on relay");
      configuration.SetMirrorUrl(answer.mirror, actionId);
      if (recovery && configuration.directRetries != 0) {
        debug("DownloadDirectRecovery enabled");
        configuration.SetRecoveryUrl(answer.mirror, actionId);
      }
      return true;
    }
  }
  if (!OptionsManager::GetDownloadDirectOnFail()) return false;
  debug("DownloadDirectOnFail enabled");
  configuration.downloadDirect = true;
  configuration.SetMirrorUrl(std::string(), 0);
  if (recovery) {
    debug("DownloadDirectRecovery enabled");
    configuration.directRetries = OptionsManager::GetDownloadRetryLimit();
  }
  return true;
}

}  // namespace

bool InterruptorStopFunctor::GetStop() {
  try {
    m_interruptor.ThrowOnStopRequest();
    return false;
  } catch (...) {
    return true;
  }
}

std::vector<DownloadResponse> UpstreamDownloadRequest(std::vector<DownloadRequestTarget> const& targets,
                                                      FileLocation const& requestFile, FileLocation const& replyFile,
                                                      Interruptor const& interruptor, URL const& url,
                                                      TimeInterval timeout, RelayTransportSettings const& connection,
                                                      ClientAuthenticationCredentials const& credentials) {
  std::string body;
  StringReceiver receiver(body);
  WriteDownloadRequest(targets, receiver);
  WriteStringToFile(body, requestFile);

  AuthenticationHandler auth;
  connection.ApplyTo(auth);
  ClientAuthenticationSetter const setter(auth, credentials);
  DownloadListLimits limits;
  limits.lines = kReplyLinesPerTarget * targets.size();
  limits.lineBytes = kReplyLineBytes;
  // The version line and every allowed line at its longest with its break.
  std::uint64_t const replyLimit = std::uint64_t(limits.lines + 1) * (kReplyLineBytes + 2);
  PostHeaderHandler handler{std::string_view()};
  handler.maximumBodyBytes = replyLimit;
  InterruptorStopFunctor stop(interruptor);
  std::int32_t httpStatus = 0;
  HttpRequestResult const result =
      PostHttpWithProgress(url, auth, requestFile, replyFile, handler, &httpStatus, timeout, nullptr, stop);
  if (result != HttpRequestResults::Success || httpStatus != 200) return {};
  std::string const reply = ReadRegularFileIntoRawString(replyFile, replyLimit);
  ConstDataReader reader(ConstData(reinterpret_cast<unsigned char const*>(reply.data()),
                                   reinterpret_cast<unsigned char const*>(reply.data()) + reply.size()));
  return ReadDownloadResponse(reader, limits);
}

RelayQueryUrls RelayQueryUrls::FromOptions() {
  RelayQueryUrls urls;
  urls.downloadMirror = [] { return BuiltUrl(&OptionsManager::BuildLocalDownloadRelayUrl); };
  urls.downloadRequest = [] { return BuiltUrl(&OptionsManager::BuildDynamicDownloadRequestUrl); };
  urls.dynamicDownloadMirror = [] { return BuiltUrl(&OptionsManager::BuildDynamicDownloadFileUrl); };
  return urls;
}

RelayQueries::RelayQueries(RelayQueryControl& control, RelayQueryUrls urls)
    : m_control(control), m_urls(std::move(urls)) {}

RelayQueries::~RelayQueries() = default;

void RelayQueries::StoreProxySettings() { RelayTransportSettings::FromOptions().ApplyTo(m_auth); }

TransportStatus RelayQueries::Checked(TransportStatus status) {
  if (status.m_code == Code::SocketHung) m_control.StopForFatalCommunicationError();
  return status;
}

TransportStatus RelayQueries::Get(URL const& url, FileLocation const& destination, ITClientHeaderHandler& handler) {
  ClientAuthenticationSetter const setter(m_auth, m_control.ClientCredentials());
  ControlStop stop(m_control);
  unsigned long long count = 0;
  return Checked(Transport::GetURL(url, destination, count, handler, m_auth, nullptr, stop));
}

TransportStatus RelayQueries::GetURLTrySslFirst(URL const& url, ITClientHeaderHandler& handler,
                                                std::string_view prefix) {
  FileLocation const reply = TemporaryClientDataFileLocation("itc");
  FileRemover const remover(reply);
  handler.maximumBodyBytes = kShortReplyLimit;
  ControlStop stop(m_control);
  unsigned long long count = 0;
  TransportStatus status;
  {
    ClientAuthenticationCredentials credentials = m_control.ClientCredentials();
    credentials.useHttps = true;
    credentials.authenticationRequired = false;
    credentials.useClientAuthentication = true;
    ClientAuthenticationSetter const setter(m_auth, credentials);
    status = Transport::GetURL(url, reply, count, handler, m_auth, nullptr, stop);
  }
  if (status.m_code == Code::SSLProtocolNotSupported) {
    ClientLog(std::string(prefix) + ": backing off from SSL, attempting in clear text");
    ClientAuthenticationSetter const setter(m_auth, ClientAuthenticationCredentials());
    status = Transport::GetURL(url, reply, count, handler, m_auth, nullptr, stop);
  }
  return Checked(std::move(status));
}

std::string RelayQueries::RegistrationUrl(std::string_view scheme, std::string_view authority,
                                          std::string_view query) const {
  return std::string(scheme) + "://" + std::string(authority) + "/" + OptionsManager::PathToRegistrationRelayCGI() +
         "?" + cREQUESTTYPE_STRING + "=" + std::string(query);
}

bool RelayQueries::GetRelayInfo(std::string const& address, URLInfo const& gatherUrl) {
  if (address.empty()) return false;
  m_deployment = Text(gatherUrl.UText());
  std::string const url = RegistrationUrl(SchemeOf(m_deployment), address, cVERSION_STRING);
  ITClientHeaderHandler handler(kStatusHeader, kGatherUrlHeader);
  StoreProxySettings();
  ClientLog("GetRelayInfo: checking '" + url + "'");
  TransportStatus const status = GetURLTrySslFirst(URL(UTF8Ref(url)), handler, "GetRelayInfo");
  if (!status.GetSuccess() || handler.Value(0).empty()) {
    ClientLog("GetRelayInfo: GetURL failed");
    return false;
  }
  if (handler.Value(1).empty()) {
    ClientLog("GetRelayInfo: Old Relay without control - Not Supported");
    return false;
  }
  if (EqualIgnoringAsciiCase(handler.Value(1), m_deployment)) {
    ClientLog("GetRelayInfo: Valid Relay");
    return true;
  }
  ClientLog("GetRelayInfo: Mismatched gather url");
  return false;
}

std::uint64_t RelayQueries::GetIdOfRelay(std::string const& address) {
  std::string const deployment = m_deployment;
  return GetIdOfRelay(address, URLInfo(UTF8Ref(deployment)));
}

bool RelayQueries::IsDescendant(std::uint64_t computerId) {
  std::string const deployment = m_deployment;
  return IsDescendant(computerId, URLInfo(UTF8Ref(deployment)));
}

std::uint64_t RelayQueries::GetIdOfRelay(std::string const& address, URLInfo const& url) {
  if (address.empty()) {
    ClientLog("GetIdOfRelay: Empty address");
    return 0;
  }
  std::string const target = RegistrationUrl(SchemeOf(Text(url.UText())), address, cGETCOMPUTERID_STRING);
  ClientLog("GetIdOfRelay: checking '" + target + "'");
  ITClientHeaderHandler handler(std::string(cGETCOMPUTERIDRESULT_HEADER) + ":");
  StoreProxySettings();
  TransportStatus const status = GetURLTrySslFirst(URL(UTF8Ref(target)), handler, "GetIdOfRelay");
  if (!status.GetSuccess()) {
    ClientLog("GetIdOfRelay: GetURL failed");
    return 0;
  }
  std::string const& value = handler.Value(0);
  if (value.empty()) {
    ClientLog("GetIdOfRelay: Missing computer id header");
    return 0;
  }
  ClientLog("GetIdOfRelay: id = " + value);
  return ConstDataToUint64(ConstData(reinterpret_cast<unsigned char const*>(value.data()),
                                     reinterpret_cast<unsigned char const*>(value.data()) + value.size()));
}

bool RelayQueries::IsDescendant(std::uint64_t computerId, URLInfo const& localRelay) {
  std::string authority = "127.0.0.1";
  if (localRelay.HasPort()) authority += ":" + std::to_string(localRelay.Port());
  std::string const url = RegistrationUrl(SchemeOf(Text(localRelay.UText())), authority, cISDESCENDANT_STRING) +
                          "&" + cCOMPUTERID_STRING + "=" + std::to_string(computerId);
  ClientLog("IsDescendant: checking '" + url + "'");
  ITClientHeaderHandler handler(std::string(cISDESCENDANTRESULT_HEADER) + ":");
  StoreProxySettings();
  TransportStatus const status = GetURLTrySslFirst(URL(UTF8Ref(url)), handler, "IsDescendant");
  std::string const& value = handler.Value(0);
  bool const answer = !value.empty() && EqualIgnoringAsciiCase(value, "false");
  if (!status.GetSuccess())
    ClientLog("IsDescendant: GetURL failed");
  else if (value.empty())
    ClientLog("IsDescendant: Missing descendant header");
  else
    ClientLog(answer ? "IsDescendant: returning true" : "IsDescendant: returning false");
  return answer;
}

bool RelayQueries::DownloadsAvailable(std::uint64_t actionId, std::string const& mirror,
                                      DownloadManager::Status& status) {
  if (mirror.empty()) return false;
  std::string const url = mirror + "/" + std::to_string(actionId) + "/0";
  ITClientHeaderHandler handler;
  handler.maximumBodyBytes = kShortReplyLimit;
  // The reply file is gone once its length is known.
  bool const available = [&] {
    FileLocation const reply = TemporaryClientDataFileLocation("itc");
    FileRemover const remover(reply);
    StoreProxySettings();
    ClientLog("DownloadsAvailable: checking for '" + url + "'");
    TransportStatus const result = Get(URL(UTF8Ref(url)), reply, handler);
    return result.GetSuccess() && FileLength(reply) == 1;
  }();
  std::string const id = std::to_string(actionId);
  if (available) {
    EMsg::ActionDebugMessage(actionId, "DownloadAvailable(true)");
    ClientLog("DownloadsAvailable: true (action id " + id + ")");
    return true;
  }
  if (handler.httpStatus == 507) {
    status = DownloadManager::Status::ActiveDownloadsNoSpace;
    ClientLog("DownloadsAvailable: false (action id " + id + "); no space in the relay active downloads folder");
  } else {
    ClientLog("DownloadsAvailable: false (action id " + id + ")");
  }
  EMsg::ActionDebugMessage(actionId, "DownloadAvailable(false)");
  return false;
}

bool RelayQueries::DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                      std::vector<RelevantDownloadItem> const& items,
                                      DownloadManager::Status& status) {
  return DecideSources(m_control, *this, actionId, configuration, items, [&] {
    RelayAnswer answer;
    answer.mirror = m_urls.downloadMirror();
    if (answer.mirror.empty()) return answer;
    answer.asked = true;
    answer.available = DownloadsAvailable(actionId, answer.mirror, status);
    return answer;
  });
}

bool RelayQueries::ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                              std::vector<RelevantDownloadItem>& items,
                                              DownloadManager::Status& status) {
  std::vector<RelevantDownloadItem> const asked = items;
  return DecideSources(m_control, *this, actionId, configuration, asked, [&] {
    RelayAnswer answer;
    std::string const request = m_urls.downloadRequest();
    if (request.empty()) return answer;
    answer.asked = true;
    answer.available = ItemizedDownloadsAvailable(actionId, request, items, status);
    if (answer.available) answer.mirror = m_urls.dynamicDownloadMirror();
    return answer;
  });
}

bool RelayQueries::ItemizedDownloadsAvailable(std::uint64_t actionId, std::string const& requestUrl,
                                              std::vector<RelevantDownloadItem>& items,
                                              DownloadManager::Status& status) {
  std::vector<DownloadRequestTarget> targets;
  try {
    for (RelevantDownloadItem const& item : items) targets.push_back(TargetOf(actionId, item));
  } catch (...) {
    throw ErrorPreparingDownloadRequestPostFile();
  }
  std::vector<DownloadResponse> responses;
  {
    FileLocation const requestFile = TemporaryClientDataFileLocation("ida");
    FileRemover const requestRemover(requestFile);
    FileLocation const replyFile = TemporaryClientDataFileLocation("ida");
    FileRemover const replyRemover(replyFile);
    try {
      ControlInterruptor const interruptor(m_control);
      responses = UpstreamDownloadRequest(targets, requestFile, replyFile, interruptor, URL(UTF8Ref(requestUrl)),
                                          TimeInterval::FromSeconds(60), RelayTransportSettings::FromOptions(),
                                          m_control.ClientCredentials());
    } catch (...) {
      responses.clear();
    }
  }
  // Each target counts once, however many answers name it: a relay that answers one file
  // twice and another not at all has not got them all.
  std::vector<bool> matched(targets.size(), false);
  for (DownloadResponse const& response : responses) {
    if (response.GetStatus() == DownloadResponse::ActiveDownloadsNoSpace) {
      status = DownloadManager::Status::ActiveDownloadsNoSpace;
    } else if (response.GetStatus() == DownloadResponse::Available) {
      for (std::size_t i = 0; i < targets.size(); ++i)
        if (Answers(response, targets[i])) matched[i] = true;
    }
  }
  std::size_t const matchedTargets = std::size_t(std::count(matched.begin(), matched.end(), true));
  std::string const id = std::to_string(actionId);
  if (matchedTargets == targets.size()) {
    ClientLog("ItemizedDownloadsAvailable: true (action id " + id + ")");
    return true;
  }
  // What the relay has is not asked for again.
  std::vector<RelevantDownloadItem> missing;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!matched[i]) missing.push_back(items[i]);
  items = std::move(missing);
  if (status == DownloadManager::Status::ActiveDownloadsNoSpace)
    ClientLog("ItemizedDownloadsAvailable: false (action id " + id + "); no space in the relay active downloads folder");
  else
    ClientLog("ItemizedDownloadsAvailable: false (action id " + id + ")");
  if (EMsg::GetLogDetail() > 999) {
    for (DownloadRequestTarget const& target : targets)
      EMsg::VerboseMessage("ItemizedDownloadsAvailable: " + DownloadRequestTargetToText(target));
  }
  return false;
}

bool RelayQueries::AllUrlCanDownloadDirect(std::uint64_t actionId, DownloadConfiguration& configuration,
                                           std::vector<RelevantDownloadItem> const& items) {
  configuration.subnetAllowsDirect = CheckDownloadDirectSubnetList(actionId);
  if (!configuration.subnetAllowsDirect || items.empty()) return false;
  for (RelevantDownloadItem const& item : items)
    if (!configuration.IsDownloadDirect(item.url)) return false;
  EMsg::DownloadDebug("All Url can DownloadDirect", actionId);
  return true;
}

bool RelayQueries::CheckDownloadDirectSubnetList(std::uint64_t actionId) {
  if (m_control.IsUnregistered()) return true;
  std::string const list = OptionsManager::GetDownloadDirectSubnetList();
  if (list.empty()) return true;
  IPAddressUnified address = m_control.ConnectedAddress();
  address.unmapToIPV4();
  std::string const addressText = AddressText(address);
  DelimitedStringLoop loop;
  for (loop.Start(list, ';', ""); !loop.Empty(); loop.Next()) {
    std::string const item = loop.Current();
    IPSubnetUnified subnet;
    try {
      subnet = TextToIPSubnet(ConstData(reinterpret_cast<unsigned char const*>(item.data()),
                                        reinterpret_cast<unsigned char const*>(item.data()) + item.size()));
    } catch (...) {
      EMsg::ActionDownloadSafeLog("Check Direct Download Subnet List: Error reading subnet " + item + ", wrong format ",
                                  actionId);
      continue;
    }
    IPAddressUnified const network = subnet.Address().maskThisAddress(subnet.Mask(), false);
    // The IPv4 form sets the host bits of the last four bytes only, where an IPv4 address lives.
    IPAddressUnified const broadcast = subnet.Address().IsIPv4()
                                           ? subnet.Address().createBroadcastAddress(subnet.Mask(), 0, 0)
                                           : subnet.Address().unifyThisAddress(subnet.Mask(), true);
    if (network < address && address < broadcast) {
      EMsg::ActionDownloadSafeLog("Check Direct Download Subnet List: the connected address " + addressText +
                                      " belongs to the subnet range " + item + " ",
                                  actionId);
      return true;
    }
  }
  EMsg::ActionDownloadSafeLog("Check Direct Download Subnet List: the connected address " + addressText +
                                  " does not belong to any of the subnet ranges in the list ",
                              actionId);
  return false;
}

bool RelayQueries::NotifyActionExpiration(std::uint64_t actionId) {
  std::string const mirror = m_urls.downloadMirror();
  if (mirror.empty()) return false;
  std::string const url = mirror + "/" + std::to_string(actionId) + "/expired";
  FileLocation const reply = TemporaryClientDataFileLocation("itc");
  FileRemover const remover(reply);
  ITClientHeaderHandler handler;
  handler.maximumBodyBytes = kShortReplyLimit;
  StoreProxySettings();
  TransportStatus const status = Get(URL(UTF8Ref(url)), reply, handler);
  if (status.GetSuccess()) {
    ClientLog("NotifyActionExpiration: Notification sent for action id " + std::to_string(actionId));
  } else {
    ClientLog("NotifyActionExpiration: Transport failed for URL '" + url + "' ; error: '" +
              std::string(AsStringView(status.GetText().Ref())) + "'");
  }
  return true;
}

std::string ZelnorEnterpriseNameComponent() { return "_ZelnorEnterprise._tcp."; }

namespace {
std::string WithFinalDot(std::string text, std::string_view domain) {
  if (!domain.empty() && domain.back() != '.') text += ".";
  return text;
}
}  // namespace

std::string ZelnorEnterpriseServiceName(std::string_view instance, std::string_view domain) {
  return WithFinalDot(std::string(instance) + "." + ZelnorEnterpriseNameComponent() + std::string(domain), domain);
}

std::string DomainForZelnorEnterpriseMachineNames(std::string_view domain) {
  return WithFinalDot(ZelnorEnterpriseNameComponent() + std::string(domain), domain);
}
