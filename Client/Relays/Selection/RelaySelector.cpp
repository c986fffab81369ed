#include "Client/Relays/Selection/RelaySelector.h"

#include <exception>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Candidates/RelayNames.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Network/Address/IPAddressText.h"
#include "Network/HTTP/AuthenticationHandler.h"

using MacintoshPlatform::OptionsManager;

namespace {

void ClientLog(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

std::uint32_t Number(NumericOptionId id) { return MacintoshPlatform::GetOptionValueNumeric(id); }

// A credential set without proxy or user, TLS 1.3 and IP ordering from the settings.
void DirectHandler(AuthenticationHandler& handler) {
  ProxyList none;
  BuildAuthenticationHandlerFromProxyList(none, true, ProxySettings::FromOptions(), handler);
}

char const* FamilyPreference(ResolveHostAddressesOrderingMode mode) {
  switch (static_cast<int>(mode)) {
    case 1:
      return "IPV6ThenIPV4)";
    case 2:
      return "OnlyIPV6)";
    case 3:
      return "OnlyIPV4)";
    default:
      return "IPV4ThenIPV6)";
  }
}

}  // namespace

RelaySelector& RelaySelector::The() {
  static RelaySelector* const selector = [] {
    RelaySelectionServices services;
    services.registration = &RegistrationManager::The();
    services.control = &ControlManager::The();
    return new RelaySelector(services);
  }();
  return *selector;
}

RelaySelector::RelaySelector(RelaySelectionServices services)
    : m_services(std::move(services)),
      m_inner(std::make_unique<InnerRelaySelector::Selector>(*this)),
      m_deploymentInfo(std::make_unique<URLInfo>(m_deployment)) {
  NewRetryTimer();
}

RelaySelector::~RelaySelector() = default;

Instant RelaySelector::Now() const {
  return m_services.clock != nullptr ? m_services.clock->Now() : Instant::Now();
}

void RelaySelector::NewRetryTimer() {
  TimeInterval const minimum =
      TimeInterval::FromSeconds(std::int64_t(Number(NumericOptionId::ZLNClient_Register_AttemptMinDelaySeconds)));
  TimeInterval const maximum =
      TimeInterval::FromSeconds(std::int64_t(OptionsManager::GetMaxRegisterAttemptDelaySeconds()));
  RetryTimer::Environment const& environment =
      m_services.clock != nullptr ? *m_services.clock : RetryTimer::Environment::System();
  m_retryTimer = std::make_unique<RetryTimer>(minimum, maximum, maximum, Instant(0), Instant(0), environment);
}

void RelaySelector::Initialize(URL const& deployment, FileLocation const& relayListFolder, bool tryCurrentRelayFirst,
                               bool delayed) {
  m_localRootServer = false;
  m_localRelayService = false;
  if (m_services.localServices != nullptr) {
    HaveLocalServices(*m_services.localServices, m_localRootServer, m_localRelayService);
  }
  m_deployment = deployment;
  m_deploymentInfo = std::make_unique<URLInfo>(m_deployment);
  m_relayListFolder = relayListFolder;
  m_tryCurrentRelayFirst = tryCurrentRelayFirst;
  m_viaLocalRelay = false;
  RetryTimer::Environment const& environment =
      m_services.clock != nullptr ? *m_services.clock : RetryTimer::Environment::System();
  m_probeTimer = std::make_unique<RetryTimer>(TimeInterval::FromSeconds(30), TimeInterval::FromSeconds(120),
                                              TimeInterval::FromSeconds(120), Instant(0), Instant(0), environment);
  m_probeCount = 0;
  ResetRegistrationRetries();
  m_start = Now();
  m_state = delayed ? kDelayedStart : kRootServerCheck;
}

void RelaySelector::ResetRegistrationRetries() {
  std::uint32_t const count = Number(NumericOptionId::ZLNClient_Register_AttemptCount);
  m_retriesLeft = count == 0 ? 0 : count - 1;
  m_connectionTriggered = false;
  NewRetryTimer();
}

bool RelaySelector::TimeToRetry() const { return m_retryTimer->nextTry < Now(); }

std::uint16_t RelaySelector::GatherInfoPort() const {
  try {
    if (m_deploymentInfo->HasAuthority() && m_deploymentInfo->HasPort()) {
      std::uint32_t const port = m_deploymentInfo->Port();
      if (port <= 65535) return static_cast<std::uint16_t>(port);
    }
  } catch (...) {
  }
  return 80;
}

void RelaySelector::BuildAuthenticationHandlerFromProxyList(AuthenticationHandler& handler) const {
  ::BuildAuthenticationHandlerFromProxyList(m_inner->Proxies(), m_viaLocalRelay, ProxySettings::FromOptions(), handler);
}

void RelaySelector::Uninitialize() {
  m_state = kNotStarted;
  m_inner->Reset();
}

void RelaySelector::ClearIPResetCount() { m_inner->ClearIPResetCount(); }

void RelaySelector::SetSelectedHostSelectorEntry(HostSelectorEntry const& entry) {
  m_selected = entry;
  m_lastSelected = entry;
}

void RelaySelector::UpdateSelected(URLInfo const& deployment, HostSelectorEntry const& entry) {
  SetSelectedHostSelectorEntry(entry);
  m_services.control->RelaySelected(deployment);
}

bool RelaySelector::DoWork(bool& finished, ClientMeasureLogger* logger) {
  finished = false;
  if (m_state == kNotStarted || m_state == kFinished) return false;
  if (!m_connectionTriggered && !TimeToRetry()) return false;
  bool const triggered = m_connectionTriggered;
  m_connectionTriggered = false;
  try {
    bool attempted = false;
    bool const registered = RelaySelect(m_retriesLeft != 0, attempted, logger);
    finished = m_state == kFinished;
    if (registered) {
      if (m_services.evaluationStateChanged) m_services.evaluationStateChanged();
      OptionsManager::RefreshRealtimeControls();
      LogSelected();
      return true;
    }
    if (!attempted) return false;
    if (m_retriesLeft == 0) {
      ResetRegistrationRetries();
    } else if (!triggered) {
      --m_retriesLeft;
      m_retryTimer->MarkFailure(Now());
    }
    return false;
  } catch (RelaySelectorNotStarted const&) {
    ClientLog("ERROR: Unable to start relay selection.");
  } catch (RelaySelectorFinished const&) {
    ClientLog("ERROR: Attempt to use finished relay selector.");
  } catch (ResetRelaySelection const&) {
    ResetRegistrationRetries();
    EMsg::RelaySelect("IP address changed while performing relay selection.");
  } catch (RelaySelectionInDmzNotReady const&) {
    EMsg::RelaySelect("Unable to register with the parent relay until it estabilishes a connection.");
  } catch (...) {
    ClientLog("ERROR: Unexpected exception during relay selection.");
  }
  finished = true;
  m_state = kNotStarted;
  m_inner->Reset();
  return false;
}

void RelaySelector::LogSelected() const {
  try {
    if (m_selected.name.Ref().empty()) return;
    std::string line = m_viaLocalRelay ? "Using localhost. Parent Relay selected: " : "Relay selected: ";
    if (IsLoopbackAddress(m_selected.address)) {
      line += "localhost";
    } else {
      line += std::string(AsStringView(m_selected.name.Ref())) + " at: " +
              MakeAddressPortString(m_selected.address, m_selected.port);
    }
    line += " on: ";
    line += m_selected.address.IsIPv6() ? "IPV6 " : "IPV4 ";
    line += "(Using setting ";
    line += FamilyPreference(OptionsManager::GetIPFamilyPreferred());
    ClientLog(line);
  } catch (...) {
  }
}

bool RelaySelector::RelaySelect(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger) {
  attempted = false;
  switch (m_state) {
    case kNotStarted:
      throw RelaySelectorNotStarted();
    case kFinished:
      throw RelaySelectorFinished();
    default:
      break;
  }
  if (m_state == kDelayedStart) {
    Instant const now = Now();
    if (!(now < m_start) && now < m_start + kStartDelay) return false;
    m_state = kRootServerCheck;
  }
  bool const useMastheadRoot = OptionsManager::GetRelaySelectUseMastheadRootServer();
  if (m_state == kRootServerCheck) {
    if (m_localRootServer && !useMastheadRoot) {
      attempted = true;
      bool rejected = false;
      bool const registered = DoRootServer(rejected, logger);
      if (registered || !retryAllowed || rejected) m_state = kFinished;
      return registered;
    }
    MacintoshPlatform::SetSettingValueString("__Relay_Control_RootServer",
                                             std::string(AsStringView(m_deployment.UText())));
    m_state = kLocalRelay;
  }
  if (m_state == kLocalRelay) {
    if (m_localRelayService) {
      RegistrationOutcome outcome;
      bool probeAttempted = false;
      bool pending = false;
      bool const registered = DoRelayProbe(probeAttempted, pending, outcome, logger);
      attempted = probeAttempted;
      if (registered) {
        m_state = kFinished;
        return true;
      }
      if (pending) return false;
      if (probeAttempted) {
        m_state = outcome.relayRejected || !retryAllowed ? kFinished : kLocalRelay;
        return false;
      }
    } else {
      EMsg::RelaySelect("For agent only.");
    }
    m_state = kCurrentRelay;
  }
  if (m_state == kCurrentRelay) {
    if (DoCurrentRelay(retryAllowed, attempted, logger)) return true;
    if (attempted) return false;
  }
  if (m_state == kStartInner) {
    m_inner->StartSelection(m_viaLocalRelay, *m_deploymentInfo, m_relayListFolder);
    m_state = kInner;
  }
  bool const registered = m_inner->RelaySelect(retryAllowed, attempted, logger);
  if (registered) {
    m_state = kFinished;
    return true;
  }
  m_state = m_inner->State() == InnerRelaySelector::kFinished ? kFinished : kInner;
  return false;
}

bool RelaySelector::DoCurrentRelay(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger) {
  bool const useMastheadRoot = OptionsManager::GetRelaySelectUseMastheadRootServer();
  if (!m_tryCurrentRelayFirst || m_selected.name.Ref().empty() || useMastheadRoot) {
    m_state = kStartInner;
    return false;
  }
  try {
    EMsg::RelaySelect("Skipping relay select. Registering with current relay.");
    std::string name;
    RelayLogicalName(m_selected, name);
    OptionsManager::SetConfiguration(m_viaLocalRelay, name);
    attempted = true;
    AuthenticationHandler auth(
        UTF8Ref(OptionsManager::GetProxyUser()), UTF8Ref(OptionsManager::GetProxyPass()),
        UTF8Ref(OptionsManager::GetProxyDomain()), UTF8Ref(""), UTF8Ref(""), UTF8Ref(OptionsManager::GetProxyServer()),
        OptionsManager::GetProxyPort(), OptionsManager::GetEncryptedProxyCredInUse(),
        ProxySettings::FromOptions().requireTls13, OptionsManager::GetIPFamilyPreferred(), UTF8Ref(""));
    RegistrationOutcome outcome;
    if (RegisterFromConfiguration(m_viaLocalRelay, 255, 255, outcome, logger, auth)) {
      m_state = kFinished;
      return true;
    }
    if (!outcome.relayRejected && retryAllowed) {
      m_state = kCurrentRelay;
    } else if (outcome.badResponse && m_localRelayService) {
      // The extra attempt without the local relay service happens at most once.
      m_localRelayService = false;
      m_state = kCurrentRelay;
    } else {
      m_state = kStartInner;
    }
    return false;
  } catch (...) {
    m_state = kStartInner;
    attempted = false;
    return false;
  }
}

bool RelaySelector::DoRootServer(bool& rejected, ClientMeasureLogger* logger) {
  EMsg::RelaySelect("Main Relay");
  OptionsManager::SetConfigurationRoot();
  AuthenticationHandler auth;
  DirectHandler(auth);
  RegistrationOutcome outcome;
  bool const registered = RegisterFromConfiguration(true, 255, 255, outcome, logger, auth);
  rejected = outcome.relayRejected;
  if (!registered) return false;
  HostInfo info;
  std::string const host(AsStringView(m_deploymentInfo->UnbracketedHost()));
  info.name = CopiedUString<UTF8>(UTF8Ref(host));
  info.expiry = Now();
  info.address.LocalLoopbackPreferredFamily(OptionsManager::GetIPFamilyPreferred());
  info.port = GatherInfoPort();
  info.priority = 0;
  info.weight = 0;
  info.probeHopLimit = 255;
  HostSelectorEntry entry(info);
  entry.distance = 0;
  SetSelectedHostSelectorEntry(entry);
  m_services.control->RelaySelected(*m_deploymentInfo);
  return true;
}

bool RelaySelector::DoRelayProbe(bool& attempted, bool& pending, RegistrationOutcome& outcome,
                                 ClientMeasureLogger* logger) {
  attempted = false;
  pending = false;
  EMsg::RelaySelect("For agent with local relay.");
  bool const probeFinished = m_viaLocalRelay || m_probeCount >= 3;
  if (!probeFinished && m_probeTimer->nextTry < Now()) {
    ++m_probeCount;
    IPAddressUnified loopback;
    loopback.LocalLoopbackPreferredFamily(OptionsManager::GetIPFamilyPreferred());
    bool const isRelay = m_services.relayInfo != nullptr &&
                         m_services.relayInfo->GetRelayInfo(MakeAddressPortString(loopback, GatherInfoPort()),
                                                            *m_deploymentInfo);
    if (isRelay) {
      m_viaLocalRelay = true;
    } else if (m_probeCount < 3) {
      m_probeTimer->MarkFailure(Now());
      pending = true;
      return false;
    }
  }
  if (!m_viaLocalRelay) {
    // Between probes, and once the relay never answered, the agent registers without it.
    std::string const fallback = OptionsManager::FallbackServer();
    EMsg::RelaySelect(fallback.empty() ? "Local relay not responding, going direct."
                                       : "Local relay not responding, going for fallback relay.");
    OptionsManager::SetConfigurationMain(false);
    attempted = true;
    if (!fallback.empty()) {
      EMsg::RelaySelect("RelaySelector: Fallback Relay selected.");
      URL url;
      OptionsManager::BuildManualRelayUrl(fallback, url);
      return RegisterWithUrl(std::string(AsStringView(url.UText())), false, false, *m_deploymentInfo, outcome, logger);
    }
    AuthenticationHandler auth;
    BuildAuthenticationHandlerFromProxyList(auth);
    return RegisterFromConfigurationAndSetSelectedHostToMain(*m_deploymentInfo, outcome, logger, auth);
  }
  if (OptionsManager::IsChildDMZRelay()) {
    std::string const parent = OptionsManager::GetDMZParent();
    if (parent.empty()) throw RelaySelectionInDmzNotReady();
    IPAddressUnified const address = TextToIPAddress(ConstData(std::string_view(parent)));
    std::string const addrPort = MakeAddressPortString(address, GatherInfoPort());
    OptionsManager::SetConfiguration(true, addrPort);
    attempted = true;
    AuthenticationHandler auth;
    DirectHandler(auth);
    if (RegisterFromConfiguration(true, 255, 255, outcome, logger, auth)) {
      HostInfo info;
      info.name = CopiedUString<UTF8>(UTF8Ref(MakeInventedNameFromAddress(address)));
      info.address = address;
      info.port = GatherInfoPort();
      info.probeHopLimit = 255;
      UpdateSelected(*m_deploymentInfo, HostSelectorEntry(info));
      return true;
    }
  }
  return false;
}
