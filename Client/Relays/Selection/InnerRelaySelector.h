#pragma once
// The inner state machine of relay selection: the sources of candidate relays in a fixed order,
// AUTOMATIC (the deployment's relays by affiliation group and network distance) or PRIMARY,
// SECONDARY and MANUAL (the configured relays), then FAILOVER, and ROOT last (the masthead's
// fallback relay or the root server). Each step attempts one target and decides from the
// attempt's outcome whether to stay on it, try it through the next proxy, or move on. A relay
// that rejected the agent is never tried again in the same source.

#include <cstdint>
#include <string>

#include "Client/Relays/Candidates/ProxyList.h"
#include "Client/Relays/Candidates/RelayHostLists.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Strings/DelimitedStringLoop.h"

class ClientMeasureLogger;
class RelaySelector;
class URLInfo;

namespace InnerRelaySelector {

enum State : std::int32_t {
  kNotStarted = 0,
  // kAutomatic = 1 and kFailover = 5 come with the host lists.
  kPrimary = 2,
  kSecondary = 3,
  kManual = 4,
  kRoot = 6,
  kFinished = 7,
};

// The most selections abandoned for an IP change until the count is cleared.
constexpr std::uint32_t kMaximumIPResets = 5;

class Selector {
 public:
  explicit Selector(RelaySelector& outer);
  Selector(Selector const&) = delete;
  Selector& operator=(Selector const&) = delete;

  void StartSelection(bool viaLocalRelay, URLInfo const& deployment, FileLocation const& relayListFolder);
  bool RelaySelect(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger);
  // Drops the host selector and the relay list, state 0, no affiliation.
  void Reset();
  // Throws ResetRelaySelection when the addresses changed since the last look (at most
  // kMaximumIPResets times until ClearIPResetCount).
  void CheckForIPChanged();
  void ClearIPResetCount() { m_ipResets = 0; }

  std::int32_t State() const { return m_selection.state; }
  bool Automatic() const { return m_automatic; }
  bool ViaLocalRelay() const { return m_viaLocalRelay; }
  std::uint32_t FailedRoutes() const { return m_failedRoutes; }
  std::uint32_t IPResets() const { return m_ipResets; }
  std::string const& Affiliation() const { return m_selection.affiliation; }
  ProxyList const& Proxies() const { return m_proxyList; }

 private:
  bool DoSelectionLoop(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger);
  bool DoUrlSource(std::string const& url, bool retryAllowed, ClientMeasureLogger* logger, bool& moveOn);
  bool DoRoot(bool retryAllowed, ClientMeasureLogger* logger);
  void EndAutomatic();
  void TakeNextHost();
  void InitializeProxies(std::string const& url);
  Instant IPChanged() const;
  // The host list of the current affiliation group, read under an interruptor that ends on the
  // agent's stop request.
  void SelectGroup();
  Environment MakeEnvironment(Interruptor const& stop) const;
  void Log(std::string_view text, std::string_view second = {}) const;
  void LogSkipped(char const* source, std::string const& reason) const;

  RelaySelector& m_outer;
  Selection m_selection;
  bool m_viaLocalRelay = false;
  URLInfo const* m_deployment = nullptr;
  bool m_nearCandidateFound = false;
  bool m_listFresh = false;
  bool m_affiliationsExhausted = false;
  std::uint32_t m_failedRoutes = 0;
  bool m_automatic = false;
  Instant m_lastIPChange;
  DelimitedStringLoop m_manualLoop;
  DelimitedStringLoop m_failoverLoop;
  std::string m_failoverUrl;
  ProxyList m_proxyList;
  std::uint32_t m_ipResets = 0;
};

}  // namespace InnerRelaySelector
