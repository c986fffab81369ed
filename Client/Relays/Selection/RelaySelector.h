#pragma once
// RelaySelector: decides through which parent the agent registers, one attempt per DoWork. The
// outer machine delays the first attempt, registers the root server through itself, probes a
// relay on this machine, retries the relay used last and paces attempts with the registration
// retry timer; when none of that settles the parent it runs the inner selection
// (InnerRelaySelector.h), which walks the automatic, configured, failover and root sources. Every
// attempt ends in one of the registration attempts below, which call RegistrationManager::Register
// and record the relay selected. Any exception out of a step restarts the whole selection.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Client/Daemon/ControlManager/ControlManagerPorts.h"
#include "Client/InspectorContexts/ClientHostSelectorContext.h"
#include "Client/Relays/Selection/InnerRelaySelector.h"
#include "Client/Relays/Selection/RelaySelectionServices.h"
#include "Core/RetryTimer.h"
#include "Files/FileLocation.h"
#include "Network/HostSelection/HostInfo.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"

class AuthenticationHandler;
class ClientMeasureLogger;

class RelaySelectorNotStarted {};
class RelaySelectorFinished {};
class ResetRelaySelection {};
class RelaySelectionInDmzNotReady {};

// What one registration attempt tells of the relay.
struct RegistrationOutcome {
  // The relay refused the agent: it is not tried again in this source.
  bool relayRejected = false;
  // The relay could not forward the registration to its parent.
  bool forwardFailed = false;
  // The reply had a bad format.
  bool badResponse = false;
};

class RelaySelector final : public RelaySelectionState, public SelectedRelayPort {
 public:
  enum State : std::int32_t {
    kNotStarted = 0,
    kDelayedStart = 1,
    kRootServerCheck = 2,
    kLocalRelay = 3,
    kCurrentRelay = 4,
    kStartInner = 5,
    kInner = 6,
    kFinished = 7,
  };
  static constexpr TimeInterval kStartDelay = TimeInterval::FromSeconds(60);

  // Over RegistrationManager::The() and ControlManager::The(), made on first use; start-up
  // completes its services with SetServices.
  static RelaySelector& The();
  explicit RelaySelector(RelaySelectionServices services);
  RelaySelector(RelaySelector const&) = delete;
  RelaySelector& operator=(RelaySelector const&) = delete;
  ~RelaySelector() override;

  void Initialize(URL const& deployment, FileLocation const& relayListFolder, bool tryCurrentRelayFirst, bool delayed);
  // At most one attempt; true when the agent registered. finished: the selection is over.
  bool DoWork(bool& finished, ClientMeasureLogger* logger);
  // One step of the outer machine.
  bool RelaySelect(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger);
  void ResetRegistrationRetries();
  bool TimeToRetry() const;
  // The deployment URL's port when it has one of at most 65535, else 80.
  std::uint16_t GatherInfoPort() const;
  void BuildAuthenticationHandlerFromProxyList(AuthenticationHandler& handler) const;
  void Uninitialize();
  void ClearIPResetCount();

  std::int32_t State() const { return m_state; }
  // A selection is under way: neither unstarted nor finished.
  bool InProgress() const { return m_state != kNotStarted && m_state != kFinished; }
  std::uint32_t RetriesLeft() const { return m_retriesLeft; }
  RetryTimer const& RegistrationRetryTimer() const { return *m_retryTimer; }
  bool ViaLocalRelay() const { return m_viaLocalRelay; }
  InnerRelaySelector::Selector& Inner() { return *m_inner; }
  RelaySelectionServices const& Services() const { return m_services; }
  // Replaces the services (both required members must be set); a selection under way keeps its
  // state.
  void SetServices(RelaySelectionServices services) { m_services = std::move(services); }
  URLInfo const& Deployment() const { return *m_deploymentInfo; }
  Instant Now() const;

  // ---- The selected relay (RelaySelectionState): the control manager saves it and restores it
  // at start-up without notifying anybody.
  HostSelectorEntry SelectedHostSelectorEntry() override { return m_selected; }
  void SetSelectedHostSelectorEntry(HostSelectorEntry const& entry) override;
  void SetConnectionEvent() override { m_connectionTriggered = true; }
  // For the relay inspectors (ClientHostSelectorContext).
  HostSelectorEntry SelectedRelay() const override { return m_selected; }
  HostSelectorEntry const& LastSelectedHostSelectorEntry() const { return m_lastSelected; }
  // Both records, and ControlManager::RelaySelected with the deployment.
  void UpdateSelected(URLInfo const& deployment, HostSelectorEntry const& entry);

  // ---- Registration attempts; each fills the outcome and answers whether the agent registered.
  // With a candidate host, after the loop check against a fresh registration list.
  bool Register(bool viaLocalRelay, bool listFresh, HostSelectorEntry const& candidate, URLInfo const& deployment,
                RegistrationOutcome& outcome, ClientMeasureLogger* logger, AuthenticationHandler& auth);
  // With the nearest address of a relay named by a URL (its first address when it cannot be
  // measured); the credential set from the proxy list. Never throws.
  bool RegisterWithUrl(std::string const& url, bool viaLocalRelay, bool listFresh, URLInfo const& deployment,
                       RegistrationOutcome& outcome, ClientMeasureLogger* logger);
  // With the relay the options are configured for.
  bool RegisterFromConfiguration(bool controlServer, std::uint16_t minimumDistance, std::uint16_t maximumDistance,
                                 RegistrationOutcome& outcome, ClientMeasureLogger* logger, AuthenticationHandler& auth);
  // With the main server, which is then measured and recorded as selected (unless measuring is
  // turned off by a manual TTL of 0).
  bool RegisterFromConfigurationAndSetSelectedHostToMain(URLInfo const& deployment, RegistrationOutcome& outcome,
                                                         ClientMeasureLogger* logger, AuthenticationHandler& auth);
  // The host selector of a named relay or of the main server, over the manual TTL limit.
  std::unique_ptr<HostSelector> MakeNamedHostSelector(std::vector<HostSelectorEntry> hosts) const;

 private:
  bool DoRootServer(bool& rejected, ClientMeasureLogger* logger);
  // pending: a probe failed and the next one is not yet due; nothing was attempted.
  bool DoRelayProbe(bool& attempted, bool& pending, RegistrationOutcome& outcome, ClientMeasureLogger* logger);
  bool DoCurrentRelay(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger);
  void LogSelected() const;
  void NewRetryTimer();

  RelaySelectionServices m_services;
  std::unique_ptr<InnerRelaySelector::Selector> m_inner;
  std::int32_t m_state = kNotStarted;
  URL m_deployment;
  std::unique_ptr<URLInfo> m_deploymentInfo;
  FileLocation m_relayListFolder;
  bool m_tryCurrentRelayFirst = false;
  bool m_localRootServer = false;
  bool m_localRelayService = false;
  bool m_viaLocalRelay = false;
  std::unique_ptr<RetryTimer> m_probeTimer;
  std::uint32_t m_probeCount = 0;
  std::uint32_t m_retriesLeft = 1;
  std::unique_ptr<RetryTimer> m_retryTimer;
  Instant m_start;
  bool m_connectionTriggered = false;
  HostSelectorEntry m_selected;
  HostSelectorEntry m_lastSelected;
};
