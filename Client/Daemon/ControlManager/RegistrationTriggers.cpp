// The control manager's registration and relay-selection triggers, the selected relay kept
// across restarts, the address-change detection and the connection state.
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Daemon/CommandListener/WakeOnLanAdapterText.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Buffers.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URLInfo.h"
#include "Strings/PercentCoding/PercentCoding.h"

using MacintoshPlatform::GetOptionValueBoolean;
using MacintoshPlatform::GetOptionValueNumeric;
using MacintoshPlatform::GetOptionValueString;
using MacintoshPlatform::OptionsManager;
using Reason = RegisterOrRelaySelectReason;

namespace {

// Backward clock jumps up to this size are ignored.
constexpr TimeInterval kClockShiftGrace = TimeInterval::FromSeconds(300);
// The addresses are looked at no more often than this.
constexpr TimeInterval kIPCheckInterval = TimeInterval::FromSeconds(60);
// The retry timer's settings are compared no more often than this.
constexpr TimeInterval kRetrySettingsCheck = TimeInterval::FromSeconds(60);

char const kHostSelectorKey[] = "HostSelector";
char const kGatherUrlKey[] = "GatherUrl";

bool Option(BooleanOptionId id) { return GetOptionValueBoolean(id); }

std::string_view ReasonText(Reason reason) { return RegisterOrRelaySelectReasonText(static_cast<std::uint32_t>(reason)); }

std::string_view UrlText(URLInfo const& url) { return AsStringView(url.UText()); }

std::string ReadGlobal(char const* key, bool& found) {
  found = false;
  CopiedUString<UTF8> const text = MacintoshPlatform::ZLNGlobalOptionStore().GetString(UTF8Ref(key), found);
  return found ? std::string(AsStringView(text.Ref())) : std::string();
}

void WriteGlobal(char const* key, std::string const& value) {
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref(key), UTF8Ref(value));
}

// Letters, digits, the blank and "-" stay as they are in the stored entry.
ByteSet const& StoredEntryKeeps() {
  static ByteSet const keeps = Ascii::Alphanumeric() | ByteSet(ConstData(std::string_view(" -")));
  return keeps;
}

std::string EncodeEntry(HostSelectorEntry const& entry) {
  std::vector<unsigned char> room(FlattenedLength(entry));
  Buffer out(Data(room.data(), room.size()));
  out << entry;
  return PercentEncode(out.Filled(), StoredEntryKeeps());
}

// The host of a URL text, empty when it has none.
std::string HostOf(std::string const& url) {
  if (url.empty()) return {};
  try {
    return std::string(AsStringView(URLInfo(UTF8Ref(url)).UHost()));
  } catch (...) {
    return {};
  }
}

bool SameHost(std::string const& a, std::string const& b) {
  return !a.empty() && Ascii::EqualIgnoringCase(ConstData(std::string_view(a)), ConstData(std::string_view(b)));
}

// The affiliations sought, lower-cased with "." read as "_", as relays report them.
std::vector<std::string> SeekList(std::string list) {
  for (char& c : list) c = c == '.' ? '_' : static_cast<char>(Ascii::ToLowercase(static_cast<unsigned char>(c)));
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    std::size_t const end = std::min(list.find(';', start), list.size());
    std::string_view entry(list.data() + start, end - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    entries.emplace_back(entry);
    if (end == list.size()) break;
    start = end + 1;
  }
  return entries;
}

std::string LocalTimeOfDay(Instant when) {
  time_t const seconds = static_cast<time_t>(when.Microseconds() / TimeInterval::kMicrosecondsPerSecond);
  tm local{};
  char text[16] = "";
  if (::localtime_r(&seconds, &local) != nullptr) ::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

}  // namespace

Instant ControlManager::Now() const { return m_services.clock != nullptr ? m_services.clock->Now() : Instant::Now(); }

WakeOnLanAdapterTextPort const& ControlManager::AdapterText() const {
  static WakeOnLanAdapterText const agents;
  return m_services.adapterText != nullptr ? *m_services.adapterText : agents;
}

// ---- Registration state -----------------------------------------------------------------------

void ControlManager::ForceRegister(RegisterOrRelaySelectReason reason) {
  if (m_forceRegister) return;
  m_registrationReason = reason;
  m_forceRegister = true;
}

void ControlManager::ForceRelaySelect(std::uint32_t reason) {
  if (m_forceRelaySelect) return;
  m_relaySelectReason = static_cast<RegisterOrRelaySelectReason>(reason);
  m_forceRelaySelect = true;
}

void ControlManager::Registered() {
  m_forceRegister = false;
  m_unregistered = false;
  m_allowGather = true;
  m_lastRegisteredTime = Now();
  ListenForCommands();
}

void ControlManager::RunUnregistered(bool intended) {
  m_forceRegister = false;
  m_forceRelaySelect = false;
  m_unregistered = true;
  if (!intended) {
    m_lastTriedToRegisterTime = Now();
    RelaySelectRetryTimer().MarkFailure(m_lastTriedToRegisterTime);
  }
  ListenForCommands();
}

void ControlManager::DelayReRegistration(TimeInterval interval) { m_delayUntil = Now() + interval; }

ControlManager::RetrySettings ControlManager::ReadRetrySettings() {
  return {OptionsManager::GetRelaySelectMinRetryIntervalSeconds(), OptionsManager::GetRelaySelectMaxRetryIntervalSeconds(),
          OptionsManager::GetRelaySelectIntervalSeconds()};
}

RetryTimer& ControlManager::RelaySelectRetryTimer() {
  Instant const now = Now();
  if (!m_retryTimer) {
    m_retrySettings = ReadRetrySettings();
    m_retryTimer.emplace(TimeInterval::FromSeconds(m_retrySettings.minimum),
                         TimeInterval::FromSeconds(m_retrySettings.maximum),
                         TimeInterval::FromSeconds(m_retrySettings.interval), Instant(), Instant(), m_retryClock);
    m_retrySettingsChecked = now;
    return *m_retryTimer;
  }
  if (now < m_retrySettingsChecked || now - m_retrySettingsChecked > kRetrySettingsCheck) {
    RetrySettings const settings = ReadRetrySettings();
    if (!(settings == m_retrySettings)) {
      m_retrySettings = settings;
      m_retryTimer->SetRetryTimes(TimeInterval::FromSeconds(settings.minimum), TimeInterval::FromSeconds(settings.maximum),
                                  TimeInterval::FromSeconds(settings.interval));
    }
    m_retrySettingsChecked = now;
  }
  return *m_retryTimer;
}

bool ControlManager::NeedToRelaySelect(bool& delay) {
  Instant const now = Now();
  if (!m_relaySelectCall.at) m_relaySelectCall = {now, m_lastChanged};
  if (!m_forceRelaySelect && *m_relaySelectCall.at > now + kClockShiftGrace) ForceRelaySelect(Reason::BackwardClockShift);
  m_relaySelectCall.at = now;
  IPChanged(now);
  if (m_lastChanged == m_relaySelectCall.lastChanged ||
      Option(BooleanOptionId::ZLNClient_RelaySelect_DisableIPChangeTrigger)) {
    m_relaySelectCall.lastChanged = m_lastChanged;
    if (!m_forceRelaySelect && RelaySelectRetryTimer().nextTry >= now) return false;
    ForceRelaySelect(Reason::ConfiguredIntervalReached);
  } else {
    if (Option(BooleanOptionId::ZLNClient_RelaySelect_DelayOnIPChange)) delay = true;
    m_relaySelectCall.lastChanged = m_lastChanged;
    ForceRelaySelect(Reason::IPAddressChanged);
  }
  return m_forceRelaySelect;
}

bool ControlManager::NeedToRegister(FileLocation const&, bool& needRelaySelect, bool& delay) {
  Instant const now = Now();
  if (now < m_delayUntil && m_delayUntil - now < kClockShiftGrace) return false;
  if (!m_registerCall.at) m_registerCall = {now, m_lastChanged};
  if (!m_forceRegister && *m_registerCall.at > now + kClockShiftGrace) ForceRegister(Reason::BackwardClockShift);
  m_registerCall.at = now;
  IPChanged(now);
  bool const addressesChanged = m_lastChanged != m_registerCall.lastChanged &&
                                !Option(BooleanOptionId::ZLNClient_RelaySelect_DisableIPChangeTrigger);
  if (addressesChanged && Option(BooleanOptionId::ZLNClient_RelaySelect_DelayOnIPChange)) delay = true;
  m_registerCall.lastChanged = m_lastChanged;
  if (addressesChanged) {
    ForceRegister(Reason::IPAddressChanged);
  } else if (!m_forceRegister && !m_unregistered &&
             m_lastRegisteredTime + TimeInterval::FromSeconds(OptionsManager::GetRegistrationIntervalSeconds()) < now) {
    ForceRegister(Reason::ConfiguredIntervalReached);
  }
  needRelaySelect = NeedToRelaySelect(delay);
  if (m_forceRegister) {
    EMsg::RelaySelect("Registration triggered", ReasonText(m_registrationReason));
    return true;
  }
  return needRelaySelect;
}

// ---- The selected relay -----------------------------------------------------------------------

void ControlManager::RelaySelected(URLInfo const& gatherUrl) {
  m_forceRelaySelect = false;
  m_lastRelaySelectedTime = Now();
  RelaySelectRetryTimer().MarkSuccess(m_lastRelaySelectedTime);
  OptionsManager::SetLastRelaySelectTime(m_lastRelaySelectedTime);
  SaveSelectedRelay(gatherUrl);
  // The registration that configured the listener came before the selection was recorded: the
  // listener learns the relay now, so that its commands do not count with other hosts'.
  TellListenerTheRelay();
}

void ControlManager::SaveSelectedRelay(URLInfo const& gatherUrl) {
  HostSelectorEntry const entry =
      m_services.relaySelection != nullptr ? m_services.relaySelection->SelectedHostSelectorEntry() : HostSelectorEntry();
  WriteGlobal(kHostSelectorKey, EncodeEntry(entry));
  WriteGlobal(kGatherUrlKey, std::string(UrlText(gatherUrl)));
}

bool ControlManager::LoadSelectedRelay(HostSelectorEntry& entry, URLInfo const& gatherUrl) {
  bool haveEntry = false;
  bool haveUrl = false;
  std::string const stored = ReadGlobal(kHostSelectorKey, haveEntry);
  std::string const storedUrl = ReadGlobal(kGatherUrlKey, haveUrl);
  if (!haveEntry || !haveUrl || storedUrl != UrlText(gatherUrl)) return false;
  try {
    std::string const bytes = PercentDecode(ConstData(std::string_view(stored)));
    ConstBuffer in{ConstData(std::string_view(bytes))};
    HostSelectorEntry read;
    in >> read;
    // An entry followed by more bytes is not what was saved.
    if (in.Cursor() != in.End()) throw ConstDataTooSmall();
    entry = read;
    return true;
  } catch (...) {
    entry = HostSelectorEntry();
    return false;
  }
}

void ControlManager::ClearSelectedRelay() {
  WriteGlobal(kHostSelectorKey, "");
  WriteGlobal(kGatherUrlKey, "");
  m_lastRelaySelectedTime = Instant();
  RelaySelectRetryTimer().MarkSuccess(m_lastRelaySelectedTime);
  OptionsManager::SetLastRelaySelectTime(m_lastRelaySelectedTime);
}

bool ControlManager::InitLastRelaySelectTime(FileLocation const&, URLInfo const& gatherUrl) {
  EMsg::RelaySelect("Gather URL: " + std::string(UrlText(gatherUrl)) + ".");
  Instant stored;
  if (OptionsManager::GetLastRelaySelectTime(stored)) {
    m_lastRelaySelectedTime = stored;
    if (EMsg::GetRelaySelectMessageEnabled())
      EMsg::RelaySelect("Last selection time: " + LocalTimeOfDay(stored) + ".");
    RelaySelectRetryTimer().MarkSuccess(stored);
  }
  bool delay = false;
  bool const need = NeedToRelaySelect(delay);
  EMsg::RelaySelect(std::string("Need Relay selection: ") + (need ? "true" : "false") + " - Reason: " +
                    std::string(ReasonText(m_relaySelectReason)) + ".");
  HostSelectorEntry entry;
  if (LoadSelectedRelay(entry, gatherUrl))
    EMsg::RelaySelect("Host selector entry: " + std::string(AsStringView(entry.name.Ref())) + " .");
  if (m_services.relaySelection != nullptr) m_services.relaySelection->SetSelectedHostSelectorEntry(entry);
  return need;
}

bool ControlManager::IsPreferredRelay() {
  if (m_unregistered) return false;
  if (OptionsManager::IsLocalRelayOrServer()) return true;
  if (!OptionsManager::GetRelaySelectAutomatic()) {
    URL base;
    OptionsManager::GetBaseRelayUrl(base);
    std::string const baseHost = HostOf(std::string(AsStringView(base.UText())));
    for (StringOptionId const relay : {StringOptionId::RelayServer1, StringOptionId::RelayServer2})
      if (SameHost(HostOf(GetOptionValueString(relay)), baseHost)) return true;
  } else if (!m_affiliatedTo.empty()) {
    std::uint32_t const limit = GetOptionValueNumeric(NumericOptionId::ZLNClient_PreferredRelay_MaxAffiliationsToCheck);
    std::uint32_t compared = 0;
    for (std::string const& sought : SeekList(OptionsManager::GetAffiliationSeekList())) {
      if (compared == limit) break;
      if (sought.empty() || sought == "*") continue;
      ++compared;
      if (Ascii::EqualIgnoringCase(ConstData(std::string_view(sought)), ConstData(std::string_view(m_affiliatedTo))))
        return true;
    }
  }
  Site const* const actionSite = m_services.actions != nullptr ? m_services.actions->GetActionSite() : nullptr;
  if (actionSite == nullptr) return false;
  HostSelectorEntry entry;
  if (!LoadSelectedRelay(entry, URLInfo(actionSite->GetURL()))) return false;
  std::uint32_t const hops = GetOptionValueNumeric(NumericOptionId::ZLNClient_PreferredRelay_MaximumHopCount);
  return entry.knownHops < hops && entry.distance < hops;
}

// ---- Address changes --------------------------------------------------------------------------

Instant ControlManager::IPChanged(Instant now) {
  if (now - m_lastIPCheckTime < kIPCheckInterval) return m_lastChanged;
  m_lastIPCheckTime = now;
  if (!m_currentIPAddressList.UpdateIPList()) return m_lastChanged;
  EMsg::DebugMessage("IPList changed.");
  if (Option(BooleanOptionId::ZLNClient_RelaySelect_AlwaysOnIPListChange) || m_unregistered) {
    m_lastChanged = now;
    return m_lastChanged;
  }
  EMsg::DebugMessage("Check if current IP is contained in IP Address List.");
  try {
    std::string const text = OptionsManager::GetWOLNetInfo();
    WakeOnLANAdapterInfo const adapter = AdapterText().TextToWakeOnLANAdapterInfo(UTF8Ref(text));
    if (m_currentIPAddressList.Contains(adapter.address)) {
      EMsg::DebugMessage("IP contained in IP Address List: not triggering a new relay select.");
      return m_lastChanged;
    }
  } catch (...) {
  }
  m_lastChanged = now;
  return m_lastChanged;
}

// ---- Connection state -------------------------------------------------------------------------

bool ControlManager::GetConnectedToZLNNetwork(AuthenticationHandler&) {
  m_connectedToZLNNetwork = Option(BooleanOptionId::ZLNClient_Comm_ConnectedToZLNNetwork);
  return m_connectedToZLNNetwork;
}

void ControlManager::SetConnectedToZLNNetwork(bool connected, AuthenticationHandler&) {
  if (connected == m_connectedToZLNNetwork) return;
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Comm_ConnectedToZLNNetwork, connected);
  m_connectedToZLNNetwork = connected;
}

bool ControlManager::GetConnectionTriggersEnabled() const {
  return Option(BooleanOptionId::ZLNClient_Comm_EnableConnectionTriggers);
}

void ControlManager::TriggerConnectionEvent(AuthenticationHandler&) {
  EMsg::ConnectionEvent();
  if (!GetConnectionTriggersEnabled()) return;
  if (m_unregistered) ForceRegister(Reason::TriggerConnectionEvent);
  if (m_services.relaySelection != nullptr) m_services.relaySelection->SetConnectionEvent();
  if (m_services.polling != nullptr) m_services.polling->PollForCommands(true);
  GatherManager::The().TriggerNonTimerRetry();
  if (m_services.reports != nullptr) m_services.reports->ForceReport();
  if (m_services.actions != nullptr) m_services.actions->NonTimerTriggerPendingDownloads();
}

void ControlManager::SetConnectedAddress(std::string const& text) {
  IPAddressUnified address = TryTextToIPAddress(ConstData(std::string_view(text)));
  // An empty text reads as 0.0.0.0; it names no address either.
  if (text.empty()) address = IPAddressUnified();
  if (address.IsIPv4Mapped()) address.unmapToIPV4();
  m_connectedAddress = address;
}

void ControlManager::SetMinimumSupportedClient(std::string const& text) {
  if (text.empty()) return;
  m_minimumSupportedClient = WinVersionFromString(ConstData(std::string_view(text)));
}

void ControlManager::SetMinimumSupportedRelay(std::string const& text) {
  m_minimumSupportedRelay = text.empty() ? WinVersion() : WinVersionFromString(ConstData(std::string_view(text)));
}
