#include "Client/Relays/Candidates/RelayHostLists.h"

#include <algorithm>
#include <mutex>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Relays/Candidates/RelayNames.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Network/Address/IPAddressText.h"
#include "Network/DNS/DNSReplyFromServiceURLs.h"
#include "Network/URL/URLInfo.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/Transcoder.h"

namespace {

// A relay list or one URL's reply: a DNS message of at most 64 KiB.
constexpr std::size_t kReplyCapacity = 65536;
constexpr std::uint32_t kDetailOfHostLists = 300;

std::mutex g_tunnelLock;
PortRedirectionTunnel g_tunnel;

ConstData Bytes(std::string const& text) { return ConstData(std::string_view(text)); }

std::vector<HostSelectorEntry> ReadReply(std::string const& serviceName, std::string const& domain, ConstData reply,
                                         Instant now, ResolveHostAddressesOrderingMode mode,
                                         std::set<CopiedUString<UTF8>>& unresolved, Interruptor const& interruptor,
                                         HostNameResolver const& resolve) {
  if (resolve)
    return MakeHostListFromServiceReply(Bytes(serviceName), Bytes(domain), reply, now, mode, unresolved, interruptor,
                                        resolve);
  return MakeHostListFromServiceReply(Bytes(serviceName), Bytes(domain), reply, now, mode, unresolved, interruptor);
}

}  // namespace

std::vector<HostSelectorEntry> MakeZLNAgentHostListFromUrl(UStringRef<UTF8> const& url, Interruptor const& interruptor,
                                                           URLInfo const& deployment, HostNameResolver const& resolve) {
  std::string domain;
  std::string masthead;
  ComputeDomainName(deployment, domain);
  ComputeMastheadName(deployment, masthead);
  std::vector<ServiceURL> services;
  if (!url.empty()) services.push_back(ServiceURL{url});
  std::vector<unsigned char> storage(kReplyCapacity);
  Buffer out(Data(storage.data(), storage.size()));
  MakeDNSReplyFromServiceURLs(out, Bytes(masthead), services, 80, Bytes(domain), GetUTF8Encoding());
  std::set<CopiedUString<UTF8>> unresolved;
  return ReadReply(masthead, domain, out.Filled(), Instant::Now(), GetResolveHostAddressesOrderingMode(), unresolved,
                   interruptor, resolve);
}

std::vector<HostSelectorEntry> MakeZLNAgentHostListFromUrl(UStringRef<UTF8> const& url, Interruptor const& interruptor,
                                                           URLInfo const& deployment) {
  return MakeZLNAgentHostListFromUrl(url, interruptor, deployment, HostNameResolver());
}

ResolveHostAddressesOrderingMode GetResolveHostAddressesOrderingMode() {
  static ResolveHostAddressesOrderingMode const mode = MacintoshPlatform::OptionsManager::GetIPFamilyPreferred();
  return mode;
}

void SetRelaySelectPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort) {
  std::lock_guard<std::mutex> const hold(g_tunnelLock);
  if (sourcePort != 0 && destinationPort != 0)
    g_tunnel = PortRedirectionTunnel{true, sourcePort, destinationPort};
  else
    g_tunnel = PortRedirectionTunnel{};
}

PortRedirectionTunnel GetRelaySelectPortRedirectionTunnel() {
  std::lock_guard<std::mutex> const hold(g_tunnelLock);
  return g_tunnel;
}

void StartAffiliationSeekLoop(DelimitedStringLoop& loop, std::string_view seekList) {
  std::string items(seekList);
  for (char& c : items) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '.') c = '_';
  }
  loop.Start(items, ';', "*");
}

namespace InnerRelaySelector {

namespace {

void Log(Environment const& environment, std::string_view text, std::string_view second = {}) {
  if (environment.log) environment.log(text, second);
}

// The service name in the content-file encoding; false when a character has no place in it.
bool ToContentEncoding(std::string const& name, std::string& converted) {
  try {
    AutoUString<IANANamedTextEncoding> const text = Transcoder<IANANamedTextEncoding, UTF8>(GetVKFNamedTextEncoding())(
        UTF8Ref(name), CharacterSet::StopOnInvalidCharacter);
    converted.assign(reinterpret_cast<char const*>(text.begin()), static_cast<std::size_t>(text.end() - text.begin()));
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<HostSelectorEntry> ReadRelayList(Selection const& selection, Environment const& environment) {
  std::vector<HostSelectorEntry> hosts;
  if (selection.relayList.empty()) return hosts;
  std::string domain;
  std::string masthead;
  ComputeDomainName(*environment.deployment, domain);
  ComputeMastheadName(*environment.deployment, masthead);
  std::string serviceName = masthead;
  if (!selection.affiliation.empty()) {
    std::string const named = selection.affiliation + "." + masthead;
    if (!ToContentEncoding(named, serviceName)) {
      if (environment.logDetail >= kDetailOfHostLists)
        Log(environment,
            "The specified affiliation service name can't be used because it contains characters invalid in the VKF "
            "encoding.",
            named);
      serviceName.clear();
    }
  }
  std::set<CopiedUString<UTF8>> unresolved;
  Interruptor const none;
  hosts = ReadReply(serviceName, domain, ConstData(selection.relayList.data(), selection.relayList.size()),
                    environment.now, environment.ordering, unresolved,
                    environment.interruptor != nullptr ? *environment.interruptor : none, environment.resolve);
  if (environment.logDetail >= kDetailOfHostLists) {
    for (CopiedUString<UTF8> const& name : unresolved)
      Log(environment, "The hostname '" + std::string(AsStringView(name.Ref())) + "' cannot be resolved");
  }
  return hosts;
}

void LogHosts(Selection const& selection, Environment const& environment, std::vector<HostSelectorEntry> const& hosts) {
  if (environment.logDetail < kDetailOfHostLists) return;
  if (hosts.empty()) {
    Log(environment, "Empty host list. Possible name resolution problem.");
    return;
  }
  Log(environment, selection.affiliation.empty() ? std::string("Seeking unaffiliated relay.")
                                                 : "Seeking '" + selection.affiliation + "' affiliated relay.");
  for (HostSelectorEntry const& host : hosts)
    Log(environment, "  host: " + std::string(AsStringView(host.name.Ref())) +
                         " priority:" + std::to_string(host.priority) + " weight:" + std::to_string(host.weight));
}

// Hosts on the gateway's subnet are near; a failure leaves what was preset so far.
void PresetDistances(Environment const& environment, std::vector<HostSelectorEntry>& hosts) {
  if (!environment.evaluate) return;
  try {
    std::optional<std::string> const gateway = environment.evaluate("addresses of gateway lists of adapters of network");
    if (!gateway) return;
    IPAddressUnified const gatewayAddress = TextToIPAddress(Bytes(*gateway));
    std::optional<std::string> const mask =
        environment.evaluate("subnet masks of adapters whose (exists address of gateway lists of it) of network");
    if (!mask) return;
    SetDistanceBySubnet(hosts, gatewayAddress, TextToIPAddress(Bytes(*mask)));
  } catch (...) {
  }
}

}  // namespace

Environment AgentEnvironment() {
  using MacintoshPlatform::OptionsManager;
  Environment environment;
  environment.logDetail = EMsg::GetLogDetail();
  environment.log = [](std::string_view text, std::string_view second) {
    if (second.empty())
      EMsg::DebugMessage(text);
    else
      EMsg::DebugMessage(text, second);
  };
  environment.now = Instant::Now();
  environment.ordering = OptionsManager::GetIPFamilyPreferred();
  environment.maximumTTL = OptionsManager::GetRelaySelectMaximumTTLToPing();
  environment.pingDelayMicroseconds = OptionsManager::GetRelaySelectPingDelayMicroSeconds();
  environment.minimalRepetitions = OptionsManager::GetRelaySelectPingMinimalRepetitionCounts();
  environment.responseWaitMilliseconds = OptionsManager::GetRelaySelectMaxPingResponseMilliseconds();
  return environment;
}

void NextSelection(Selection& selection, Environment const& environment) {
  try {
    selection.candidate = HostSelectorEntry();
    std::string item = selection.seekLoop.Current();
    while (!item.empty() && item.back() == ' ') item.pop_back();
    selection.affiliation = item == "*" ? std::string() : item;
    std::vector<HostSelectorEntry> hosts = ReadRelayList(selection, environment);
    LogHosts(selection, environment, hosts);
    EraseAddresses(hosts, ConstArrayOf<IPAddressUnified>(environment.ownAddresses.data(), environment.ownAddresses.size()));
    PresetDistances(environment, hosts);
    HostSelectorEntry const last = selection.lastSelected.name.Ref().empty() ? HostSelectorEntry() : selection.lastSelected;
    selection.hostSelector = std::make_unique<HostSelector>(
        std::move(hosts), environment.maximumTTL, TimeInterval(std::int64_t(environment.pingDelayMicroseconds)), last,
        environment.minimalRepetitions,
        TimeInterval::FromMilliseconds(std::int64_t(environment.responseWaitMilliseconds)),
        environment.hostSelectorServices);
    selection.hostSelector->SetupListeningSockets(environment.ordering);
    selection.state = kAutomatic;
  } catch (...) {
    selection.state = kFailover;
    selection.affiliation.clear();
    if (selection.proxyList != nullptr) selection.proxyList->initialized = false;
  }
}

}  // namespace InnerRelaySelector
