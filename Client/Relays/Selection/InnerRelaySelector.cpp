/*
 * Picks the relay an agent registers with by walking a state machine one step per call.
 * StartSelection records the options and fills the starting state; RelaySelect then makes at most
 * one completed registration attempt and leaves in m_selection.state the place where the next call
 * resumes. Automatic candidates come from DoSelectionLoop, configured URLs go through DoUrlSource,
 * and DoRoot closes the sequence. The attempts themselves run in the outer RelaySelector, whose
 * RegistrationOutcome flags decide between repeating, dropping the local relay, changing proxy and
 * moving on. StartSelection must precede RelaySelect, which throws while the state is kNotStarted
 * or kFinished.
 */
#include "Client/Relays/Selection/InnerRelaySelector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ControlManager/StopInterruptor.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"

using MacintoshPlatform::OptionsManager;

namespace InnerRelaySelector {

namespace {

bool Flag(BooleanOptionId id) { return MacintoshPlatform::GetOptionValueBoolean(id); }
std::uint32_t Number(NumericOptionId id) { return MacintoshPlatform::GetOptionValueNumeric(id); }
std::string Text(StringOptionId id) { return MacintoshPlatform::GetOptionValueString(id); }

// The relay list is a service reply written by the agent's own DNS writer; a file beyond this
// is not one and is not read into memory.
constexpr std::uint64_t kLargestRelayList = 16 * 1024 * 1024;

// An empty result stands for every failure: no file, a symbolic link, a size out of bounds, a
// short read or an exception.
std::vector<unsigned char> ReadRelayList(FileLocation const& folder) {
  std::vector<unsigned char> bytes;
  try {
    FileLocation const file = folder.Child(FileName(UTF8Ref("Relays.dat")));
    // O_NOFOLLOW makes the open fail when Relays.dat itself is a symbolic link; links in the
    // folders above it are still followed.
    int const descriptor = ::open(file.LocalPath().Get(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1) return bytes;
    struct stat status {};
    // The checks use the open descriptor and not the path, so they describe the same file that is
    // read below. The limit is inclusive: 16,777,216 bytes are read, one more is not.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        std::uint64_t(status.st_size) <= kLargestRelayList) {
      bytes.resize(std::size_t(status.st_size));
      std::size_t done = 0;
      // read may deliver fewer bytes than asked for, so it is repeated from where it stopped. Zero
      // before the end means the file shrank after fstat, and the partial list is then dropped.
      while (done < bytes.size()) {
        ssize_t const n = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
      }
      // A read error leaves no data.
      if (done != bytes.size()) bytes.clear();
    }
    ::close(descriptor);
  } catch (...) {
    bytes.clear();
  }
  return bytes;
}

// Whether the server's registration list is recent enough to check candidates against.
bool RegistrationListFresh(Instant now) {
  // Any doubt counts as not fresh: no location setting, a failing stat or an exception gives
  // false, and RelaySelector::Register then leaves out its loop check.
  try {
    std::string location;
    bool found = false;
    if (!MacintoshPlatform::GetSettingValueString("RegistrationList Location", location, found,
                                                  MacintoshPlatform::ZLNServerClientRegister()) ||
        !found || location.empty()) {
      return false;
    }
    struct stat status {};
    if (::stat(FileLocation(UTF8Ref(location)).LocalPath().Get(), &status) != 0) return false;
    // Seconds, three days, used unless the setting below gives a number.
    std::int64_t limit = 259200;
    std::string age;
    bool ageFound = false;
    if (MacintoshPlatform::GetSettingValueString("_EnterpriseServer_ClientRegister_IsDescendantExpirationAge", age,
                                                 ageFound) &&
        ageFound) {
      std::int64_t value = 0;
      auto const [end, error] = std::from_chars(age.data(), age.data() + age.size(), value);
      // Leading digits are enough, and values under an hour are raised to one: "7200s" gives 7200,
      // "600" gives 3600, while "abc" or a number too large for 64 bits leaves 259200.
      if (error == std::errc() && end != age.data()) limit = value < 3600 ? 3600 : value;
    }
    Instant const modified(std::int64_t(status.st_mtime) * TimeInterval::kMicrosecondsPerSecond);
    // The limit itself still counts as fresh: with 3600, a list written at 10:00 is fresh up to
    // and including 11:00. A modification time in the future is fresh too.
    return !(modified + TimeInterval::FromSeconds(limit) < now);
  } catch (...) {
    return false;
  }
}

// Gives an empty string when the loop has run out, which is how RelaySelect sees that a source has
// no more relays.
std::string FirstItem(DelimitedStringLoop const& loop) { return loop.Current(); }

}  // namespace

// m_selection refers to this object's own proxy list, so a copied Selector would point into
// another one; the class is not copyable for that reason.
Selector::Selector(RelaySelector& outer) : m_outer(outer) { m_selection.proxyList = &m_proxyList; }

void Selector::Log(std::string_view text, std::string_view second) const {
  if (second.empty()) {
    EMsg::RelaySelect(text);
  } else {
    EMsg::RelaySelect(text, second);
  }
}

void Selector::LogSkipped(char const* source, std::string const& reason) const {
  // Asks first whether the messages are enabled, to spare joining the strings when they are not.
  if (EMsg::GetRelaySelectMessageEnabled()) Log(std::string(source) + reason);
}

// Starts from the agent's defaults and overlays what belongs to this selection. The result holds
// the address of stop and the deployment pointer, so it must not outlive either.
Environment Selector::MakeEnvironment(Interruptor const& stop) const {
  Environment environment = AgentEnvironment();
  environment.deployment = m_deployment;
  environment.interruptor = &stop;
  environment.now = m_outer.Now();
  RelaySelectionServices const& services = m_outer.Services();
  if (services.ownAddresses) environment.ownAddresses = services.ownAddresses();
  environment.evaluate = services.evaluate;
  environment.resolve = services.resolve;
  environment.hostSelectorServices = services.hostSelector;
  return environment;
}

void Selector::SelectGroup() {
  // The interruptor lives on this stack frame and the environment only points to it, so the
  // environment is good for this one call.
  StopInterruptor const stop(*m_outer.Services().control);
  NextSelection(m_selection, MakeEnvironment(stop));
}

void Selector::StartSelection(bool viaLocalRelay, URLInfo const& deployment, FileLocation const& relayListFolder) {
  ControlManager& control = *m_outer.Services().control;
  m_viaLocalRelay = viaLocalRelay;
  // Only the address is kept, and later RelaySelect calls dereference it: the caller's URLInfo has
  // to live as long as the selection.
  m_deployment = &deployment;
  m_nearCandidateFound = false;
  m_affiliationsExhausted = false;
  m_failedRoutes = 0;
  m_selection.candidate = HostSelectorEntry();
  // The baseline for CheckForIPChanged. m_ipResets is deliberately not cleared with the other
  // fields here: restarts caused by address changes have to add up to reach their limit.
  m_lastIPChange = IPChanged();
  bool const useMastheadRoot = OptionsManager::GetRelaySelectUseMastheadRootServer();
  bool const automaticSetting = Flag(BooleanOptionId::RelaySelect_Automatic);
  // The masthead root setting overrides automatic selection. When going through the local relay, a
  // second option must agree: with RelaySelect_Automatic set and the relay option clear, a
  // selection via the local relay is manual and a direct one automatic.
  m_automatic = !useMastheadRoot && automaticSetting &&
                (!viaLocalRelay || Flag(BooleanOptionId::ZLNClient_Relay_EnableAutomaticSelection));
  m_listFresh = RegistrationListFresh(m_outer.Now());
  std::string const failoverList = Text(StringOptionId::ZLNClient_RelaySelect_FailoverRelayList);
  // A failover list takes precedence over the single failover relay, so at most one of
  // m_failoverUrl and m_failoverLoop has content. The FAILOVER step relies on this.
  m_failoverUrl = failoverList.empty() ? Text(StringOptionId::ZLNClient_RelaySelect_FailoverRelay) : std::string();
  m_failoverLoop.Start(failoverList, ';', "");
  // Makes the first InitializeProxies call of this selection build a new list instead of
  // continuing with the previous one.
  m_proxyList.initialized = false;
  m_selection.affiliation.clear();
  control.SetAffilliatedTo("");
  if (m_automatic) {
    std::string const seekList = Text(StringOptionId::ZLNClient_Register_Affiliation_SeekList);
    StartAffiliationSeekLoop(m_selection.seekLoop, seekList);
    if (seekList.empty()) {
      Log("Initializing automatic selection.");
    } else {
      Log("Initializing automatic selection with affiliations", seekList);
    }
    // The list and the last selected relay must be in m_selection before SelectGroup, which passes
    // it to NextSelection.
    m_selection.relayList = ReadRelayList(relayListFolder);
    m_selection.lastSelected = m_outer.LastSelectedHostSelectorEntry();
    SelectGroup();
    return;
  }
  Log(automaticSetting ? "Initializing manual selection for local relay without relay enable automatic selection "
                         "setting."
                       : "Initializing manual selection.");
  // With the masthead root setting the configured relays and failover are bypassed and the first
  // step is ROOT.
  m_selection.state = useMastheadRoot ? kRoot : kPrimary;
  m_manualLoop.Start(Text(StringOptionId::ZLNClient_RelaySelect_TertiaryRelayList), ';', "");
}

void Selector::Reset() {
  m_selection.hostSelector.reset();
  m_selection.relayList.clear();
  // From here RelaySelect throws RelaySelectorNotStarted until StartSelection runs again. The IP
  // reset count survives.
  m_selection.state = kNotStarted;
  m_selection.affiliation.clear();
  m_outer.Services().control->SetAffilliatedTo("");
}

void Selector::CheckForIPChanged() {
  if (!Flag(BooleanOptionId::ZLNClient_RelaySelect_DelayOnIPChange)) return;
  Instant const changed = IPChanged();
  if (changed == m_lastIPChange) return;
  // Recorded before the throw, so that one change causes one reset. At the limit it is still
  // recorded but nothing is thrown: changes one to five restart the selection, and the sixth lets
  // it continue.
  m_lastIPChange = changed;
  if (m_ipResets < kMaximumIPResets) {
    ++m_ipResets;
    throw ResetRelaySelection();
  }
}

Instant Selector::IPChanged() const {
  RelaySelectionServices const& services = m_outer.Services();
  // The injected clock of address changes wins over the control manager's when it is set.
  return services.ipChanged ? services.ipChanged(m_outer.Now()) : services.control->IPChanged(m_outer.Now());
}

void Selector::InitializeProxies(std::string const& url) {
  // Builds the list once per target. Repeated attempts keep the list and its iterator, so a source
  // that moves on has to clear the initialized flag, or the next target would inherit the position
  // reached here.
  if (!m_proxyList.initialized) InitializeProxyList(UTF8Ref(url), m_proxyList);
}

void Selector::EndAutomatic() {
  m_selection.hostSelector.reset();
  m_selection.relayList.clear();
  m_selection.affiliation.clear();
}

// True means registered. False means call again, with attempted telling whether this step tried a
// relay; it is cleared for an invalid state and for an automatic step that only worked through
// hosts. Sources that are skipped fall through to the next one within the same call.
bool Selector::RelaySelect(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger) {
  attempted = true;
  std::int32_t const state = m_selection.state;
  if (state < kNotStarted || state > kFinished) {
    attempted = false;
    return false;
  }
  if (state == kNotStarted) throw RelaySelectorNotStarted();
  if (state == kFinished) {
    Log("InnerRelaySelector FINISHED.");
    throw RelaySelectorFinished();
  }
  if (m_selection.state == kAutomatic) {
    Log("InnerRelaySelector Starting.");
    // Must stay outside DoSelectionLoop, whose catch-all handlers would swallow the
    // ResetRelaySelection it can throw.
    CheckForIPChanged();
    if (DoSelectionLoop(retryAllowed, attempted, logger)) {
      Log("Finished (selected nearby relay).");
      m_selection.state = kFinished;
      // Copied first because EndAutomatic clears it; the control manager is told the affiliation
      // only after a success.
      std::string const affiliation = m_selection.affiliation;
      EndAutomatic();
      m_outer.Services().control->SetAffilliatedTo(affiliation);
      return true;
    }
    // With a setting of 3, the third counted route failure ends automatic selection even if
    // affiliation groups remain; running out of groups ends it with fewer failures.
    if (m_failedRoutes >= Number(NumericOptionId::ZLNClient_Register_AutomaticRoutesToTryBeforeFailover) ||
        m_affiliationsExhausted) {
      EndAutomatic();
      m_proxyList.initialized = false;
      // PRIMARY, SECONDARY and MANUAL are skipped while automatic selection is in force.
      m_selection.state = kPrimary;
      // The loop may have cleared this, but the same call now goes on to try failover or root.
      attempted = true;
    } else {
      m_selection.state = kAutomatic;
      return false;
    }
  }
  bool moveOn = false;
  // PRIMARY and SECONDARY: one configured relay URL each.
  auto const configured = [&](bool primary) -> std::optional<bool> {
    char const* const option = primary ? "__RelayServer1" : "__RelayServer2";
    Log(primary ? "InnerRelaySelector PRIMARY." : "InnerRelaySelector SECONDARY.");
    std::int32_t const next = primary ? kSecondary : kManual;
    std::string const url = Text(primary ? StringOptionId::RelayServer1 : StringOptionId::RelayServer2);
    if (m_automatic || m_nearCandidateFound || url.empty()) {
      LogSkipped(primary ? "InnerRelaySelector PRIMARY skipped: " : "InnerRelaySelector SECONDARY skipped: ",
                 m_automatic || m_nearCandidateFound ? std::string("automatic relay selection active.")
                                                     : "missing " + std::string(option) + " option setting");
      m_selection.state = next;
      return std::nullopt;
    }
    CheckForIPChanged();
    InitializeProxies(url);
    if (DoUrlSource(url, retryAllowed, logger, moveOn)) {
      Log(primary ? "Finished (selected primary)." : "Finished (selected secondary).");
      m_selection.state = kFinished;
      return true;
    }
    // Without moveOn the state stays, and the next call tries the same URL again with whatever
    // DoUrlSource changed.
    if (moveOn) m_selection.state = next;
    return false;
  };
  if (m_selection.state == kPrimary) {
    // Tests whether an attempt was made, not whether it succeeded: a failed attempt holds false
    // and still ends this call.
    if (std::optional<bool> const result = configured(true)) return *result;
  }
  if (m_selection.state == kSecondary) {
    if (std::optional<bool> const result = configured(false)) return *result;
  }
  if (m_selection.state == kManual) {
    Log("InnerRelaySelector MANUAL.");
    std::string const item = FirstItem(m_manualLoop);
    if (m_automatic || m_nearCandidateFound || item.empty()) {
      LogSkipped("InnerRelaySelector MANUAL skipped: ", m_automatic || m_nearCandidateFound
                                                            ? "automatic relay selection active."
                                                            : "manual address list empty.");
      m_selection.state = kFailover;
    } else {
      CheckForIPChanged();
      URL url;
      OptionsManager::BuildManualRelayUrl(item, url);
      std::string const text(AsStringView(url.UText()));
      InitializeProxies(text);
      if (DoUrlSource(text, retryAllowed, logger, moveOn)) {
        Log("Finished (manual select).");
        m_selection.state = kFinished;
        return true;
      }
      if (moveOn) {
        m_manualLoop.Next();
        // With relays A and B listed, moving on from A stays in MANUAL with B as the current item,
        // and moving on from B leads to FAILOVER.
        m_selection.state = FirstItem(m_manualLoop).empty() ? kFailover : kManual;
      }
      return false;
    }
  }
  if (m_selection.state == kFailover) {
    Log("InnerRelaySelector FAILOVER.");
    std::string const item = FirstItem(m_failoverLoop);
    if (item.empty() && m_failoverUrl.empty()) {
      Log("InnerRelaySelector FAILOVER skipped: failover address list empty.");
      m_selection.state = kRoot;
    } else {
      CheckForIPChanged();
      // The single failover setting is used as a URL unchanged, while a list item is first turned
      // into one.
      std::string text = m_failoverUrl;
      if (text.empty()) {
        URL url;
        OptionsManager::BuildManualRelayUrl(item, url);
        text = std::string(AsStringView(url.UText()));
      }
      Log("InnerRelaySelector::ATTEMPT_FAILOVER on relay: ", text);
      InitializeProxies(text);
      if (DoUrlSource(text, retryAllowed, logger, moveOn)) {
        Log("Finished (selected failover).");
        m_selection.state = kFinished;
        return true;
      }
      if (moveOn) {
        // The test must come before the clear, since it tells which of the two forms was just
        // tried. After the single URL the loop is empty, so the state becomes ROOT.
        if (m_failoverUrl.empty()) m_failoverLoop.Next();
        m_failoverUrl.clear();
        m_selection.state = FirstItem(m_failoverLoop).empty() ? kRoot : kFailover;
      }
      return false;
    }
  }
  return DoRoot(retryAllowed, logger);
}

// Turns a failed attempt into the next step, first match wins: repeat unchanged, repeat without
// the local relay, repeat with the next proxy, or set moveOn. In the first three cases moveOn
// stays false and the caller keeps its target.
bool Selector::DoUrlSource(std::string const& url, bool retryAllowed, ClientMeasureLogger* logger, bool& moveOn) {
  moveOn = false;
  RegistrationOutcome outcome;
  if (m_outer.RegisterWithUrl(url, m_viaLocalRelay, m_listFresh, *m_deployment, outcome, logger)) return true;
  Log("Failed registration attempt");
  if (!outcome.relayRejected && retryAllowed) return false;
  if (outcome.badResponse && m_viaLocalRelay) {
    // Holds for the rest of the selection, so later sources are tried directly too; only
    // StartSelection sets it again.
    m_viaLocalRelay = false;
    return false;
  }
  // A rejection comes from the relay, so other proxies are not tried for it. With three entries
  // the iterator goes 0, 1, 2 and then the source moves on; the sum on the left also handles an
  // empty list.
  if (!outcome.relayRejected && m_proxyList.iterator + 1 < m_proxyList.entries.size()) {
    ++m_proxyList.iterator;
    return false;
  }
  m_proxyList.initialized = false;
  moveOn = true;
  return false;
}

bool Selector::DoRoot(bool retryAllowed, ClientMeasureLogger* logger) {
  Log("InnerRelaySelector ROOT.");
  CheckForIPChanged();
  RegistrationOutcome outcome;
  bool registered = false;
  std::string const fallback = OptionsManager::FallbackServer();
  // Finished is the default, and the failure branches below set kRoot again where another try is
  // left. Without one, the next RelaySelect call throws RelaySelectorFinished.
  m_selection.state = kFinished;
  if (!fallback.empty()) {
    Log("InnerRelaySelector ROOT: Fallback Relay selected.");
    URL url;
    OptionsManager::BuildManualRelayUrl(fallback, url);
    std::string const text(AsStringView(url.UText()));
    InitializeProxies(text);
    registered = m_outer.RegisterWithUrl(text, m_viaLocalRelay, m_listFresh, *m_deployment, outcome, logger);
  } else {
    Log("InnerRelaySelector ROOT: ROOT selected.");
    InitializeProxies(std::string(AsStringView(m_deployment->UText())));
    Log(m_viaLocalRelay ? "Going indirect to root." : "Going direct.");
    // Has to come before the registration, which takes its URL from OptionsManager and not from an
    // argument.
    OptionsManager::SetConfigurationMain(m_viaLocalRelay);
    AuthenticationHandler auth;
    BuildAuthenticationHandlerFromProxyList(m_proxyList, m_viaLocalRelay, ProxySettings::FromOptions(), auth);
    registered = m_outer.RegisterFromConfigurationAndSetSelectedHostToMain(*m_deployment, outcome, logger, auth);
  }
  if (registered) {
    Log("Finished (selected root).");
    return true;
  }
  // The same order of decisions as in DoUrlSource, expressed through the state because no source
  // follows this one.
  if (!outcome.relayRejected && retryAllowed) {
    m_selection.state = kRoot;
  } else if (outcome.badResponse && m_viaLocalRelay) {
    m_viaLocalRelay = false;
    m_selection.state = kRoot;
  } else if (!outcome.relayRejected && m_proxyList.iterator + 1 < m_proxyList.entries.size()) {
    ++m_proxyList.iterator;
    m_selection.state = kRoot;
  } else {
    Log("Finished (no relay selected).");
  }
  return false;
}

void Selector::TakeNextHost() {
  HostSelectorEntry const host = m_selection.hostSelector->SelectHost();
  Log("Selection loop: host: " + std::string(AsStringView(host.name.Ref())) +
      " - Min distance: " + std::to_string(host.distance) + " - Max distance: " + std::to_string(host.distance) + ".");
  // A host at distance 255 is passed over: the candidate stays as it was and the loop asks for
  // another. Any other host also sets m_nearCandidateFound, which makes RelaySelect skip the
  // configured relays.
  if (host.distance != 255) {
    m_selection.candidate = host;
    m_nearCandidateFound = true;
  }
}

// Takes hosts until one registration attempt completes, and returns its result. An attempt that
// throws does not count as completed; the loop then goes on with the next host. When the group's
// hosts run out, it prepares the next affiliation group and returns false.
bool Selector::DoSelectionLoop(bool retryAllowed, bool& attempted, ClientMeasureLogger* logger) {
  attempted = false;
  ControlManager& control = *m_outer.Services().control;
  try {
    for (;;) {
      if (control.GetStopRequest()) break;
      // A candidate left from the previous call is tried again before another host is taken.
      if (m_selection.candidate.name.Ref().empty()) {
        if (!m_selection.hostSelector) break;
        TakeNextHost();
        continue;
      }
      attempted = true;
      try {
        AuthenticationHandler auth;
        // Automatic candidates are tried with an empty proxy list; m_proxyList serves the URL
        // sources and root.
        ProxyList none;
        BuildAuthenticationHandlerFromProxyList(none, true, ProxySettings::FromOptions(), auth);
        RegistrationOutcome outcome;
        if (m_outer.Register(m_viaLocalRelay, m_listFresh, m_selection.candidate, *m_deployment, outcome, logger,
                             auth)) {
          Log("Registration ok.");
          return true;
        }
        Log("Registration error.");
        // Counted only once retries are used up, so repeats against one relay do not add to the
        // total.
        if (outcome.forwardFailed && !retryAllowed) ++m_failedRoutes;
        if (outcome.relayRejected || !retryAllowed) {
          if (outcome.badResponse && m_viaLocalRelay) {
            // The candidate is kept here, so the next call tries the same relay directly.
            m_viaLocalRelay = false;
          } else {
            m_selection.candidate = HostSelectorEntry();
          }
        }
        return false;
      } catch (NoMoreHosts const&) {
        // Rethrown to reach the outer handler; the catch-all below would otherwise take the end of
        // the list for a failed host.
        throw;
      } catch (...) {
        // The next host replaces the candidate only when it answered.
        TakeNextHost();
      }
    }
  } catch (NoMoreHosts const&) {
  } catch (DebuggableException const& e) {
    if (EMsg::GetRelaySelectMessageEnabled())
      Log("error in DoSelectionLoop around SelectHost (" + std::string(e.what()) + ")");
  } catch (...) {
    if (EMsg::GetRelaySelectMessageEnabled()) Log("Unknown error in DoSelectionLoop around SelectHost");
  }
  // Reached when the group is over, by a break or an exception. The old host selector goes before
  // SelectGroup prepares another.
  m_selection.hostSelector.reset();
  m_selection.seekLoop.Next();
  if (!m_selection.seekLoop.Current().empty()) {
    SelectGroup();
    m_affiliationsExhausted = false;
  } else {
    m_affiliationsExhausted = true;
  }
  return false;
}

}  // namespace InnerRelaySelector
