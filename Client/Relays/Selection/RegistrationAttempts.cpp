// The registration attempts both selection machines end in, and the relay they record.

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ControlManager/StopInterruptor.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Relays/Candidates/RelayHostLists.h"
#include "Client/Relays/Candidates/RelayNames.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Network/HTTP/AuthenticationHandler.h"

using MacintoshPlatform::OptionsManager;

namespace {

// Zero also acts as a switch: root registration then skips measuring the distance.
std::uint32_t ManualMaximumTTL() {
  return MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_RelaySelect_ManualMaximumTTLToPing);
}

// The answers of a named relay's addresses are waited for this long.
constexpr TimeInterval kNamedResponseWait = TimeInterval(30'000);

}  // namespace

// Builds the selector that measures the addresses of one named relay. It takes the hosts by value,
// so a caller that needs them afterwards passes a copy. Opening the sockets or selecting may
// throw, which both callers catch.
std::unique_ptr<HostSelector> RelaySelector::MakeNamedHostSelector(std::vector<HostSelectorEntry> hosts) const {
  auto selector = std::make_unique<HostSelector>(
      std::move(hosts), static_cast<std::uint8_t>(ManualMaximumTTL()),
      TimeInterval(std::int64_t(OptionsManager::GetRelaySelectPingDelayMicroSeconds())), HostSelectorEntry(),
      OptionsManager::GetRelaySelectPingMinimalRepetitionCounts(), kNamedResponseWait, m_services.hostSelector);
  selector->SetupListeningSockets(OptionsManager::GetIPFamilyPreferred());
  return selector;
}

bool RelaySelector::RegisterFromConfiguration(bool controlServer, std::uint16_t minimumDistance,
                                              std::uint16_t maximumDistance, RegistrationOutcome& outcome,
                                              ClientMeasureLogger* logger, AuthenticationHandler& auth) {
  URL url;
  OptionsManager::GetRegistrationUrl(url);
  RegisterArguments arguments{controlServer, url,   false,  outcome.forwardFailed, outcome.badResponse,
                              minimumDistance, maximumDistance, logger, auth};
  bool const registered = m_services.registration->Register(arguments);
  // The flags are copied back before the result is tested, because a failed attempt is where they
  // matter: the inner selector picks its next step from them.
  outcome.relayRejected = arguments.relayRejected;
  outcome.forwardFailed = arguments.forwardFailed;
  outcome.badResponse = arguments.badResponse;
  if (!registered) {
    EMsg::RelaySelect("Failed registration attempt");
    return false;
  }
  EMsg::RelaySelect("Selection Complete");
  // Done only after a success, with the proxy that this attempt used, so failed attempts do not
  // fix the proxy.
  OptionsManager::LockProxyConfiguration(std::string(AsStringView(auth.ProxyServer())), auth.ProxyPort());
  return true;
}

bool RelaySelector::Register(bool viaLocalRelay, bool listFresh, HostSelectorEntry const& candidate,
                             URLInfo const& deployment, RegistrationOutcome& outcome, ClientMeasureLogger* logger,
                             AuthenticationHandler& auth) {
  std::string name;
  RelayLogicalName(candidate, name);
  EMsg::RelaySelect("Attempt to select", name);
  // The loop check needs all four conditions; if one fails, the candidate is tried unchecked.
  if (viaLocalRelay && listFresh && m_services.relayInfo != nullptr &&
      m_services.relayInfo->GetRelayInfo(name, deployment)) {
    // A relay below this machine's own relay would make a loop.
    EMsg::RelaySelect("Recent relay checking for loop.");
    std::uint64_t const id = m_services.relayInfo->GetIdOfRelay(name);
    // An id of 0 is rejected without asking IsDescendant; any other id is rejected only if it is a
    // descendant.
    bool rejected = id == 0;
    if (!rejected) {
      rejected = m_services.relayInfo->IsDescendant(id);
      EMsg::RelaySelect(rejected ? "This relay is a descendant.  Rejecting."
                                 : "This relay is not a descendant.  Accepting.");
    }
    if (rejected) {
      EMsg::RelaySelect("Rejecting relay because it would introduce a loop.");
      return false;
    }
  }
  // Must precede RegisterFromConfiguration, which reads the registration URL back from
  // OptionsManager. A relay rejected above returns earlier and leaves the configuration as it was.
  OptionsManager::SetConfiguration(viaLocalRelay, name);
  if (!RegisterFromConfiguration(viaLocalRelay, candidate.distance, candidate.distance, outcome, logger, auth)) {
    return false;
  }
  UpdateSelected(deployment, candidate);
  return true;
}

// Resolves the URL to addresses, picks one and registers with it. Bad URLs, empty host lists and
// exceptions all come back as false. The inner selector has to fill its proxy list beforehand, as
// the authentication below is built from it.
bool RelaySelector::RegisterWithUrl(std::string const& url, bool viaLocalRelay, bool listFresh,
                                    URLInfo const& deployment, RegistrationOutcome& outcome,
                                    ClientMeasureLogger* logger) {
  try {
    URLInfo const info(UTF8Ref(url));
    if (!info.HasScheme() || !info.HasAuthority() || info.UHost().empty()) return false;
    StopInterruptor const interruptor(*m_services.control);
    std::vector<HostSelectorEntry> hosts = MakeZLNAgentHostListFromUrl(UTF8Ref(url), interruptor, deployment);
    if (hosts.empty()) return false;
    HostSelectorEntry chosen;
    try {
      // Passes a copy, since the handler still needs hosts.front() if selection throws.
      chosen = MakeNamedHostSelector(hosts)->SelectHost();
    } catch (...) {
      // No ICMP socket, or every address unreachable: the first address as the list has it.
      chosen = hosts.front();
    }
    AuthenticationHandler auth;
    ::BuildAuthenticationHandlerFromProxyList(m_inner->Proxies(), viaLocalRelay, ProxySettings::FromOptions(), auth);
    return Register(viaLocalRelay, listFresh, chosen, deployment, outcome, logger, auth);
  } catch (...) {
    return false;
  }
}

bool RelaySelector::RegisterFromConfigurationAndSetSelectedHostToMain(URLInfo const& deployment,
                                                                      RegistrationOutcome& outcome,
                                                                      ClientMeasureLogger* logger,
                                                                      AuthenticationHandler& auth) {
  // Registration comes first and the measuring after it, so a failure to measure cannot undo the
  // success.
  if (!RegisterFromConfiguration(true, 255, 255, outcome, logger, auth)) return false;
  // With a limit of 0 the agent is registered but UpdateSelected is not called.
  if (ManualMaximumTTL() == 0) return true;
  HostSelectorEntry measured;
  try {
    StopInterruptor const interruptor(*m_services.control);
    std::vector<HostSelectorEntry> hosts = MakeZLNAgentHostListFromUrl(deployment.UText(), interruptor, deployment);
    // Moved here, unlike in RegisterWithUrl, because no fallback to the first address follows:
    // without a measurement, a default entry is recorded.
    if (!hosts.empty()) measured = MakeNamedHostSelector(std::move(hosts))->SelectHost();
  } catch (...) {
    measured = HostSelectorEntry();
  }
  UpdateSelected(deployment, measured);
  return true;
}
