#pragma once
// The candidate host lists of relay selection: from the relay list file ("Relays.dat" in the
// action site's folder, a service reply in DNS message form) for automatic selection by
// affiliation group, and from a URL for a configured relay or the root server. A URL is first
// written as a small service reply of the same form, so both are read by one reader.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Relays/Candidates/HostSelector.h"
#include "Client/Relays/Candidates/ProxyList.h"
#include "Core/Interruption.h"
#include "Core/StringFamily/UString.h"
#include "Network/HostSelection/HostList.h"
#include "Strings/DelimitedStringLoop.h"

class URLInfo;

// The host entries of the URL's host (none for an empty URL).
std::vector<HostSelectorEntry> MakeZLNAgentHostListFromUrl(UStringRef<UTF8> const& url, Interruptor const& interruptor,
                                                           URLInfo const& deployment);
std::vector<HostSelectorEntry> MakeZLNAgentHostListFromUrl(UStringRef<UTF8> const& url, Interruptor const& interruptor,
                                                           URLInfo const& deployment,
                                                           HostNameResolver const& resolve);

// The IP ordering mode, read from the settings once per process.
ResolveHostAddressesOrderingMode GetResolveHostAddressesOrderingMode();

// The port redirection tunnel: on only when both ports are non-zero.
struct PortRedirectionTunnel {
  bool enabled = false;
  std::uint32_t sourcePort = 0;
  std::uint32_t destinationPort = 0;
};
void SetRelaySelectPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort);
PortRedirectionTunnel GetRelaySelectPortRedirectionTunnel();

// The affiliation seek loop over the seek-list setting: lower-cased, "." made "_", split at
// ";"; an empty list is the one item "*" (unaffiliated relays).
void StartAffiliationSeekLoop(DelimitedStringLoop& loop, std::string_view seekList);

namespace InnerRelaySelector {

constexpr std::int32_t kAutomatic = 1;
constexpr std::int32_t kFailover = 5;

// What the inner selection holds while it seeks among the deployment's relays.
struct Selection {
  std::int32_t state = 0;
  std::string affiliation;
  DelimitedStringLoop seekLoop;
  std::unique_ptr<HostSelector> hostSelector;
  HostSelectorEntry candidate;
  HostSelectorEntry lastSelected;
  // The relay list's bytes, empty when there is none.
  std::vector<unsigned char> relayList;
  ProxyList* proxyList = nullptr;
};

// What a selection step needs of the rest of the agent; tests give their own.
struct Environment {
  URLInfo const* deployment = nullptr;
  Interruptor const* interruptor = nullptr;
  // This machine's current addresses.
  std::vector<IPAddressUnified> ownAddresses;
  // A relevance expression evaluated as text; none when it yields no value. May throw.
  std::function<std::optional<std::string>(std::string_view)> evaluate;
  std::uint32_t logDetail = 0;
  // One line of the debug log, with an optional second text.
  std::function<void(std::string_view, std::string_view)> log;
  HostNameResolver resolve;
  Instant now;
  ResolveHostAddressesOrderingMode ordering = IPV4ThenIPV6;
  std::uint8_t maximumTTL = 20;
  std::uint32_t pingDelayMicroseconds = 200;
  bool minimalRepetitions = false;
  std::uint32_t responseWaitMilliseconds = 1000;
  HostSelectorServices hostSelectorServices;
};

// The settings, the debug log and the clock as the agent has them now; the caller adds the
// deployment, its stop interruptor, the machine's current addresses and the relevance
// evaluation, and the processor budget of the host selector.
Environment AgentEnvironment();

// Builds the host list of the current affiliation group and a host selector over it (state
// AUTOMATIC); any failure ends in FAILOVER with no affiliation and the proxy list uninitialised.
void NextSelection(Selection& selection, Environment const& environment);

}  // namespace InnerRelaySelector
