#include "Client/Actions/Execution/ClientEvaluationContext.h"

#include <algorithm>
#include <array>
#include <exception>

#include "Client/Actions/Execution/CommandText.h"
#include "Client/Actions/Records/PendingRestarts.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/ArgParser.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Logging/BaseLog.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Obfuscation/ClientObfSettingMapping.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Parsing/TimeText.h"
#include "Files/ExaminedPath.h"
#include "Network/URL/URLEncoding.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/EncodingValidation.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"

EvaluationContext::~EvaluationContext() = default;

FileRetryLog const& EvaluationContext::GetFileRetryLog() {
  static FileRetryLog const plain;
  return plain;
}

namespace {

constexpr std::uint32_t kRelaySelectCommandReason = 4;
constexpr std::uint32_t kSleepSliceMilliseconds = 250;
// The control manager whose stop request GetStop reads: the latest context's.
ActionControlPort* gStopSource = nullptr;

constexpr std::uint32_t kForceRefreshCommand = 4;
constexpr std::uint32_t kModhubCommand = 24;
constexpr std::uint32_t kRestartRequiredBit = 0x02;
constexpr std::uint32_t kPendingLoginBit = 0x04;
constexpr std::uint32_t kFipsStopReason = 28;
constexpr std::uint32_t kSettingChangeReason = 13;
// What a credential's value is echoed as.
constexpr std::string_view kMaskedValue = "*****";

UStringRef<UTF8> Ref(std::string_view text) { return UTF8Ref(text); }
std::string_view ContextView(UStringRef<UTF8> const& text) { return AsStringView(text); }

std::string_view Trim(std::string_view text) { return ContextView(TrimAsciiWhitespace(Ref(text))); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return EqualIgnoringCase(Ref(a), Ref(b)); }

bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && EqualsIgnoringCase(text.substr(text.size() - end.size()), end);
}

std::string WithoutQuotes(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '"') out.push_back(c);
  return out;
}

// The plug-in list after a keyword that the text is expected to begin with.
std::string PluginList(std::string_view text, std::size_t keywordLength) {
  std::string const unquoted = WithoutQuotes(text);
  std::string_view rest(unquoted);
  rest.remove_prefix(keywordLength < rest.size() ? keywordLength : rest.size());
  rest = Trim(rest);
  AutoUString<UTF8> const encoded = PercentEncodeUTF8(Ref(rest), URLEncoder::Unreserved());
  return std::string(ContextView(encoded.Ref()));
}

struct DynamicRow {
  std::string_view name;
  ClientEvaluationContext::DynamicClientSetting setting;
};

constexpr std::array<DynamicRow, 21> kDynamicSettings{{
    {"__RelayServer1", ClientEvaluationContext::kRelaySelect},
    {"__RelayServer2", ClientEvaluationContext::kRelaySelect},
    {"__RelaySelect_Automatic", ClientEvaluationContext::kRelaySelect},
    {"_ZLNClient_Cryptography_FipsMode", ClientEvaluationContext::kFipsMode},
    {"_ZLNClient_ClientAPI_PollingIntervalMilliseconds", ClientEvaluationContext::kClientAPIPollingInterval},
    {"_ZLNClient_UsageManager_EnableAppUsageSummary", ClientEvaluationContext::kAppUsageSummary},
    {"_ZLNClient_UsageManager_EnableAppUsageSummaryPath", ClientEvaluationContext::kAppUsageSummary},
    {"_ZLNClient_UsageManager_EnableAppUsageSummaryApps", ClientEvaluationContext::kAppUsageSummary},
    {"_ZLNClient_PowerHistory_IdleThresholdSeconds", ClientEvaluationContext::kPowerHistoryIdleThreshold},
    {"_ZLNClient_PowerHistory_TrackingWindowDays", ClientEvaluationContext::kPowerHistoryTrackingWindow},
    {"_ZLNClient_PowerHistory_MonitorPollPeriodSeconds", ClientEvaluationContext::kPowerHistoryMonitorPollPeriod},
    {"_ZLNClient_PowerHistory_ForcedCleanupPeriodMinutes", ClientEvaluationContext::kPowerHistoryForcedCleanupPeriod},
    {"_ZLNClient_PowerHistory_MaximumNumberOfEvents", ClientEvaluationContext::kPowerHistoryMaximumNumberOfEvents},
    {"_ZLNClient_PowerHistory_EnablePowerHistory", ClientEvaluationContext::kPowerHistoryEnable},
    {"_ZLNClient_ActionManager_TrayMode", ClientEvaluationContext::kTrayMode},
    {"_ZLNClient_ActionManager_BalloonMode", ClientEvaluationContext::kBalloonMode},
    {"_ZLNClient_ActionManager_HasMainDialog", ClientEvaluationContext::kHasMainDialog},
    {"_ZLNClient_ActionManager_ActionRunningTray", ClientEvaluationContext::kActionRunningTray},
    {"_ZLNClient_ActionManager_UIActionRunningTopmost", ClientEvaluationContext::kActionRunningTopmost},
    {"_ZLNClient_ActionManager_CompletionDialogTimeoutSeconds", ClientEvaluationContext::kCompletionDialogTimeout},
    {"_ZLNClient_ActionManager_SuppressCompletionDialog", ClientEvaluationContext::kSuppressCompletionDialog},
}};

// A decimal number of at most 32 bits, nothing else.
bool ParseUInt32(std::string_view text, std::uint32_t& value) {
  return TryReadAsciiDecimalNumeral(ConstData(text), value) == ReadNumeralResult::Read;
}

std::int64_t Numeric(NumericOptionId id) { return MacintoshPlatform::GetOptionValueNumeric(id); }
bool Boolean(BooleanOptionId id) { return MacintoshPlatform::GetOptionValueBoolean(id); }


}  // namespace

ClientEvaluationContext::ClientEvaluationContext(Ports ports, BaseLog& log, InspectorContext* inspectorContext)
    : m_ports(ports), m_log(log), m_inspectorContext(inspectorContext) {
  gStopSource = &m_ports.control;
}

ClientEvaluationContext::~ClientEvaluationContext() {
  if (gStopSource == &m_ports.control) gStopSource = nullptr;
}

bool ClientEvaluationContext::NameLess::operator()(std::string_view a, std::string_view b) const {
  return CompareIgnoreCase(Ref(a), Ref(b)) < 0;
}

std::unique_ptr<ClientContentEvaluationTimer> ClientEvaluationContext::SetupTimer(TimedMessageLocation const* message) {
  if (message == nullptr) return std::make_unique<ClientContentEvaluationTimer>(kSubstitutionTimer, std::string_view());
  return std::make_unique<ClientContentEvaluationTimer>(kSubstitutionTimer, *message);
}

bool ClientEvaluationContext::GetStop() { return gStopSource != nullptr && gStopSource->GetStopRequest(); }

// Substitution time is charged to the message the advice list is working on.
RelevanceSubstitution::TimerFunction ClientEvaluationContext::GetSetupTimerFunction() {
  return [this] { return SetupTimer(m_ports.content.EvaluatingMessage()); };
}

RelevanceSubstitution::BeforeEvaluation ClientEvaluationContext::GetUpdateProcessTableFlagFunction() {
  ActionControlPort* const control = &m_ports.control;
  return [control] { control->UpdateClientProcessTableFlag(); };
}

void ClientEvaluationContext::ActionError(std::string const& text) { EMsg::ActionError(text); }

FileRetryLog const& ClientEvaluationContext::GetFileRetryLog() { return ClientFileRetryLog::The(); }

void ClientEvaluationContext::SetPendingLogin() { m_ports.manager.SetPendingLogin(); }

void ClientEvaluationContext::EvalSetActionCommand(ClientCommandID command, std::uint32_t argument) {
  ActionSiteHandle* const actionSite = m_ports.content.ActionSite();
  if (actionSite == nullptr) return;
  m_ports.control.SetActionCommand(static_cast<std::uint32_t>(command), actionSite->Version(), argument,
                                   std::string());
}

void ClientEvaluationContext::EvalResolveOperatorSites() { m_ports.content.ResolveOperatorSites(); }
void ClientEvaluationContext::EvalResolveCustomSites() { m_ports.content.ResolveCustomSites(); }

ActionSiteHandle* ClientEvaluationContext::EvalAddSiteFromMasthead(FileLocation const& masthead,
                                                                   bool actionSiteFlag) {
  return m_ports.content.AddSiteFromMasthead(masthead, actionSiteFlag);
}

void ClientEvaluationContext::StopIdle() { m_ports.content.StopIdle(); }
void ClientEvaluationContext::StartIdle() { m_ports.content.StartIdle(); }
void ClientEvaluationContext::SetForceColumnUpdate() { m_ports.report.SetForceColumnUpdate(); }
void ClientEvaluationContext::SetGatherAllPending(bool value) { m_ports.control.SetGatherAllPending(value); }
void ClientEvaluationContext::SetGatherSelectedPending(bool value) { m_ports.control.SetGatherSelectedPending(value); }
void ClientEvaluationContext::ForceRelaySelectCommand() {
  m_ports.control.ForceRelaySelect(kRelaySelectCommandReason, "Relay select command");
}
void ClientEvaluationContext::SaveChangedSites() { m_ports.control.SaveChangedSites(); }
std::uint32_t ClientEvaluationContext::Sleep(std::uint32_t milliseconds) {
  return m_ports.control.Sleep(milliseconds, kSleepSliceMilliseconds, true);
}
void ClientEvaluationContext::SetModified(bool value) { m_ports.content.SetModified(value); }
void ClientEvaluationContext::InvalidateFingerprints() { m_ports.content.InvalidateFingerprints(); }

void ClientEvaluationContext::GetVKFSetName(std::string& name) { GetClientTranscodeVkfSetName(name); }
void ClientEvaluationContext::GetLocalSetName(std::string& name) { GetClientTranscodeLocalSetName(name); }
bool ClientEvaluationContext::UTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                                          char const* label) {
  return ClientUTF8ToLocal(text, output, label);
}
bool ClientEvaluationContext::UTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output,
                                        char const* label) {
  return ClientUTF8ToVkf(text, output, label);
}
bool ClientEvaluationContext::VkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                                        char const* label) {
  return ClientVkfToUTF8(text, output, label);
}
bool ClientEvaluationContext::LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output,
                                          char const* label) {
  return ClientLocalToUTF8(text, output, label);
}

void ClientEvaluationContext::DebugMessage(std::string const& text) { EMsg::DebugMessage(text); }
void ClientEvaluationContext::DownloadSuccess(std::string const& name, std::string const& url) {
  EMsg::DownloadSuccess(name, url);
}
void ClientEvaluationContext::DownloadError(std::string const& name, std::string const& url) {
  EMsg::DownloadError(name, url);
}

using Options = MacintoshPlatform::OptionsManager;
std::uint64_t ClientEvaluationContext::ComputerId() { return Options::ComputerId(); }
void ClientEvaluationContext::SetGatherManualOnly(bool value) { Options::SetGatherManualOnly(value); }
std::uint32_t ClientEvaluationContext::GetDownloadLimitBytesPerSecond() {
  return Options::GetDownloadLimitBytesPerSecond();
}
std::string ClientEvaluationContext::GetThrottleGroup() { return Options::GetThrottleGroup(); }
bool ClientEvaluationContext::GetDynamicThrottleEnabled() { return Options::GetDynamicThrottleEnabled(); }
std::uint32_t ClientEvaluationContext::GetDynamicThrottleMaxBytesPerSecond() {
  return Options::GetDynamicThrottleMaxBytesPerSecond();
}
std::uint32_t ClientEvaluationContext::GetDynamicThrottleMinBytesPerSecond() {
  return Options::GetDynamicThrottleMinBytesPerSecond();
}
std::uint32_t ClientEvaluationContext::GetDynamicThrottlePercentage() { return Options::GetDynamicThrottlePercentage(); }
void ClientEvaluationContext::SetActionLockController(std::string const& controller) {
  Options::SetActionLockController(controller);
}
std::uint32_t ClientEvaluationContext::GetActionLockController() {
  return static_cast<std::uint32_t>(Options::GetActionLockController());
}
std::string ClientEvaluationContext::GetProxyUser() { return Options::GetProxyUser(); }
std::string ClientEvaluationContext::GetProxyPass() { return Options::GetProxyPass(); }
std::string ClientEvaluationContext::GetProxyServer() { return Options::GetProxyServer(); }
std::string ClientEvaluationContext::GetProxyDomain() { return Options::GetProxyDomain(); }
bool ClientEvaluationContext::GetEncryptedProxyCredInUse() { return Options::GetEncryptedProxyCredInUse(); }
std::uint16_t ClientEvaluationContext::GetProxyPort() { return Options::GetProxyPort(); }
ResolveHostAddressesOrderingMode ClientEvaluationContext::GetIPFamilyPreferred() {
  return Options::GetIPFamilyPreferred();
}

FileLocation ClientEvaluationContext::SiteAdviceLocation() {
  if (m_site != nullptr) return m_site->AdviceFolder();
  ActionSiteHandle* const actionSite = m_ports.content.ActionSite();
  return actionSite != nullptr ? actionSite->AdviceFolder() : FileLocation();
}

bool ClientEvaluationContext::GetActionParameterTable(void* out) {
  if (out == nullptr) return false;
  *static_cast<ActionParameterTable**>(out) = m_parameters;
  return m_parameters != nullptr;
}

bool ClientEvaluationContext::Substitute(UStringRef<UTF8> const& text, CopiedUString<UTF8>& output,
                                         std::uint32_t index, CommandType type, std::uint32_t state) {
  if (RelevanceSubstitution::SubstituteStrings(text, output, m_inspectorContext, GetSetupTimerFunction(),
                                               GetUpdateProcessTableFlagFunction()))
    return true;
  SetFailure("Invalid Relevance Clause", true);
  m_log.BaseLogEchoSubstitutionFailure(text, index, type, state);
  return false;
}

bool ClientEvaluationContext::Fail(std::string const& reason, std::string_view text, std::uint32_t index,
                                   CommandType type, std::uint32_t state) {
  SetFailure(reason, false);
  m_log.BaseLogEchoFailure(Ref(reason), Ref(text), index, type, state);
  return false;
}

void ClientEvaluationContext::Succeed(std::string_view text, std::uint32_t index, CommandType type,
                                      std::uint32_t state) {
  m_log.BaseLogEchoSuccess(Ref(text), index, type, state);
}

void ClientEvaluationContext::Succeed(std::string_view info, std::string_view text, std::uint32_t index,
                                      CommandType type, std::uint32_t state) {
  m_log.BaseLogEchoSuccess(Ref(info), Ref(text), index, type, state);
}

bool ClientEvaluationContext::SubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index, std::uint64_t,
                                               CommandType type, std::uint32_t state) {
  if (m_site == nullptr || !m_site->IsMasterActionSite())
    return Fail("Only actions of the action site may subscribe", ContextView(text), index, type, state);
  CopiedUString<UTF8> substituted;
  if (!Substitute(text, substituted, index, type, state)) return false;
  std::string const echo(ContextView(substituted.Ref()));
  std::string path = WithoutQuotes(echo);
  path = path.substr(0, path.find('\0'));
  try {
    if (path.empty()) return Fail("Masthead not found", echo, index, type, state);
    FileLocation const masthead(Ref(path));
    if (!FilePathChecks::Exists(FilePathChecks::Examine(masthead))) return Fail("Masthead not found", echo, index, type, state);
    ActionSiteHandle* const site = m_ports.content.AddSiteFromMasthead(masthead, false);
    if (site == nullptr) return Fail("Masthead not found", echo, index, type, state);
    site->MarkForAutomaticGather(1);
    m_ports.control.SetGatherSelectedPending(true);
    Succeed(echo, index, type, state);
    m_ports.content.SetNewContent();
    return true;
  } catch (std::exception const&) {
    return Fail("Failed reading masthead", echo, index, type, state);
  }
}

bool ClientEvaluationContext::UnsubscribeCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                                 CommandType type, std::uint32_t state) {
  if (m_site != nullptr && m_site->IsMasterActionSite())
    return Fail("Cannot unsubscribe from action site", ContextView(text), index, type, state);
  if (!CurrentSiteListed()) return Fail("Site not found", ContextView(text), index, type, state);
  struct IdleStopped {
    ActionContentPort& content;
    explicit IdleStopped(ActionContentPort& c) : content(c) { content.StopIdle(); }
    ~IdleStopped() { content.StartIdle(); }
  } const idle(m_ports.content);
  ActionSiteHandle& site = *m_site;
  m_site = nullptr;
  m_ports.report.UnsubscribeSite(site);
  m_log.BaseMakeEntry(Ref("Unsubscribe from Site " + site.DecodedLocator()));
  m_ports.content.DeleteSite(site);
  m_ports.content.SetModified(true);
  m_ports.content.SetNewContent();
  return true;
}

bool ClientEvaluationContext::CurrentSiteListed() {
  if (m_site == nullptr) return false;
  std::vector<ActionSiteHandle*> const sites = m_ports.content.SiteList();
  return std::find(sites.begin(), sites.end(), m_site) != sites.end();
}

bool ClientEvaluationContext::ReevaluateCommand(UStringRef<UTF8> const&, std::uint32_t&, CommandType,
                                                std::uint32_t) {
  if (!CurrentSiteListed()) return false;
  m_ports.content.ReevaluateSite(*m_site);
  return true;
}

bool ClientEvaluationContext::QueueModhubCommand(std::string_view text, std::string const& request,
                                                 std::uint32_t index, CommandType type, std::uint32_t state) {
  if (m_ports.control.IsUnregistered()) return Fail("Not registered.", text, index, type, state);
  ActionSiteHandle* const actionSite = m_ports.content.ActionSite();
  if (actionSite == nullptr) return Fail("No action site.", text, index, type, state);
  m_ports.control.SetActionCommand(request.empty() ? kForceRefreshCommand : kModhubCommand, actionSite->Version(),
                                   0, request);
  Succeed(text, index, type, state);
  return true;
}

bool ClientEvaluationContext::NotifyClientCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                                  std::uint64_t, CommandType type, std::uint32_t state) {
  CopiedUString<UTF8> substituted;
  if (!Substitute(text, substituted, index, type, state)) return false;
  std::string const whole(Trim(ContextView(substituted.Ref())));
  std::string_view const command(whole);
  if (EqualsIgnoringCase(command, "ForceRefresh")) return QueueModhubCommand(command, std::string(), index, type, state);
  constexpr std::string_view kScanner = "ScannerCommand=";
  if (command.substr(0, kScanner.size()) == kScanner) {
    std::string const payload(command.substr(kScanner.size()));
    m_log.BaseMakeEntry(Ref("ScannerCommand received: " + payload));
    m_ports.scanner.ForwardScannerNotification(payload, 1);
    return true;
  }
  constexpr std::string_view kDiscovery = "ModhubDiscovery";
  if (command.find(kDiscovery) != std::string_view::npos)
    return QueueModhubCommand(command, "StartDiscovery?plugins=" + PluginList(command, kDiscovery.size()), index,
                              type, state);
  for (std::string_view action : {std::string_view("ModhubDisablePlugin"), std::string_view("ModhubEnablePlugin"),
                                  std::string_view("ModhubRefreshPluginConfig")}) {
    if (command.find(action) == std::string_view::npos) continue;
    std::string const request = "DynamicRegister?plugins=" + PluginList(command, action.size()) + "&action=" +
                                std::string(action);
    return QueueModhubCommand(command, request, index, type, state);
  }
  return Fail("Invalid notify client command.", command, index, type, state);
}

bool ClientEvaluationContext::ParameterCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                               std::uint32_t state) {
  CopiedUString<UTF8> substituted;
  if (!Substitute(text, substituted, index, type, state)) return false;
  std::string const echo(ContextView(substituted.Ref()));
  if (m_parameters == nullptr) return Fail("parameter add syntax", echo, index, type, state);
  switch (m_parameters->Add(substituted.Ref(), false)) {
    case ActionParameterTable::kAdded:
      Succeed(echo, index, type, state);
      return true;
    case ActionParameterTable::kExists:
      return Fail("parameter add exists", echo, index, type, state);
    case ActionParameterTable::kTranscodingFailed:
      return Fail("parameter add transcode failure", echo, index, type, state);
    default:
      return Fail("parameter add syntax", echo, index, type, state);
  }
}

bool ClientEvaluationContext::TransformPercentEncodedItem(std::string_view text, std::string& output) const {
  // The script's texts are UTF-8 and the content-file character set is UTF-8 in this agent, so
  // the escapes decode as bytes that must form UTF-8 again.
  std::string decoded = PercentDecode(ConstData(reinterpret_cast<unsigned char const*>(text.data()), text.size()));
  if (!IsWellFormedUTF8(Ref(decoded))) return false;
  output = std::move(decoded);
  return true;
}

bool ClientEvaluationContext::SettingCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                             std::uint32_t state) {
  return SettingOrDelete(false, text, index, type, state);
}

bool ClientEvaluationContext::SettingDeleteCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                                   CommandType type, std::uint32_t state) {
  return SettingOrDelete(true, text, index, type, state);
}

bool ClientEvaluationContext::SettingOrDelete(bool isDelete, UStringRef<UTF8> const& text, std::uint32_t index,
                                              CommandType type, std::uint32_t state) {
  CopiedUString<UTF8> substituted;
  if (!Substitute(text, substituted, index, type, state)) return false;
  std::string const whole(ContextView(substituted.Ref()));
  std::string echo = whole;
  ArgParser args;
  UStringRef<UTF8> const all = Ref(whole);
  std::string const rawName(ContextView(args.GetFirstArg(all, false)));
  if (rawName.empty()) return Fail("Missing setting name", echo, index, type, state);
  // A credential's value never reaches the log, whichever step fails.
  ClientObfSettingMapping const& credentials = ClientObfSettingMapping::The();
  std::string const masked = rawName + "=" + std::string(kMaskedValue);
  if (!isDelete && credentials.DoesRequireObfuscation(rawName)) echo = masked;

  std::string rawValue;
  ArgParser rest;
  UStringRef<UTF8> next;
  if (!isDelete) {
    // The value follows the first equals sign after the name.
    std::size_t const nameEnd = whole.find(rawName) + rawName.size();
    std::size_t const equals = whole.find('=', nameEnd);
    if (equals == std::string::npos) return Fail("Missing setting value", echo, index, type, state);
    rawValue = std::string(ContextView(rest.GetFirstArg(Ref(std::string_view(whole).substr(equals + 1)), false)));
    next = rest.GetNextArg(false);
  } else {
    next = args.GetNextArg(false);
  }
  ArgParser& parser = isDelete ? args : rest;

  std::string name;
  std::string value;
  if (!TransformPercentEncodedItem(rawName, name))
    return Fail("Encoding error in name.", isDelete ? echo : masked, index, type, state);
  bool const credential = credentials.DoesRequireObfuscation(name);
  if (credential && !isDelete) echo = masked;
  if (!isDelete && !TransformPercentEncodedItem(rawValue, value))
    return Fail("Encoding error in value.", echo, index, type, state);

  if (ContextView(next) != "on") return Fail("Missing 'on' keyword", echo, index, type, state);
  std::string const dateText(ContextView(parser.GetNextArg(false)));
  if (dateText.empty()) return Fail("Missing effective date", echo, index, type, state);
  Instant date;
  if (!command_text::ReadDate(dateText, date)) return Fail("Invalid effective date", echo, index, type, state);
  if (ContextView(parser.GetNextArg(false)) != "for") return Fail("Missing 'for' keyword", echo, index, type, state);
  std::string const target(ContextView(parser.GetNextArg(false)));
  if (target.empty()) return Fail("syntax error", echo, index, type, state);

  using MacintoshPlatform::SettingStore;
  std::string section;
  SettingStore* store = nullptr;
  bool client = false;
  if (target == "client") {
    client = true;
    if (EqualsIgnoringCase(name, "__LockState")) {
      bool const allowed = !isDelete && MacintoshPlatform::OptionsManager::GetActionLockController() == MacintoshPlatform::OptionsManager::kConsole &&
                           (EqualsIgnoringCase(value, "true") || EqualsIgnoringCase(value, "false"));
      if (!allowed) return Fail("invalid setting command for action lock", echo, index, type, state);
    }
    bool known = false;
    if (!isDelete && !MacintoshPlatform::IsValidOptionValue(name, value, known))
      return Fail("invalid setting value", echo, index, type, state);
    section = "Client";
    store = &MacintoshPlatform::ZLNSettingStore();
  } else if (target == "current" || target == "site") {
    ActionSiteHandle* site = nullptr;
    if (target == "current") {
      if (ContextView(parser.GetNextArg(false)) != "site") return Fail("Missing 'site' keyword", echo, index, type, state);
      site = m_site;
    } else {
      std::string const siteName(ContextView(parser.GetNextArg(false)));
      if (!siteName.empty()) {
        for (ActionSiteHandle* candidate : m_ports.content.SiteList()) {
          if (candidate != nullptr && EndsWithIgnoringCase(candidate->DecodedLocator(), siteName)) {
            site = candidate;
            break;
          }
        }
      }
    }
    if (site == nullptr) return Fail("Invalid command syntax", echo, index, type, state);
    section = site->Name();
    store = &MacintoshPlatform::ZLNSitesStore();
  } else {
    return Fail("Invalid command syntax", echo, index, type, state);
  }

  bool refused = false;
  bool written = false;
  try {
    written = isDelete ? store->Clear(Ref(section), Ref(name), date, &refused)
                       : store->Set(Ref(section), Ref(name), Ref(value), date, &refused);
  } catch (std::exception const& e) {
    return Fail(std::string(isDelete ? "Error clearing setting value: " : "Error writing setting value: ") + e.what(),
                echo, index, type, state);
  }
  if (refused) {
    if (isDelete)
      Succeed(echo, index, type, state);
    else
      Succeed("Not set as timestamp older than current value, no failure reported", echo, index, type, state);
    return true;
  }
  if (!written) return Fail("Error writing setting to registry", echo, index, type, state);
  // The value may hold a secret parameter: only the name is logged.
  EMsg::DebugMessage(isDelete ? "Setting deleted: " : "Setting written: ", name);

  if (client) {
    DynamicClientSetting const dynamic = GetDynamicClientSettingChanged(name);
    // The option reads the store again: the value written, or after a delete its default.
    MacintoshPlatform::SetOptionChanged(name);
    if (!HandleDynamicClientSettingChange(dynamic)) {
      Fail("Error reconfiguring fips mode", echo, index, type, state);
      m_ports.control.SetStopRequest(kFipsStopReason, "Failed setting up FIPS compatible OpenSSL");
      return false;
    }
  }
  Succeed(echo, index, type, state);
  return true;
}

ClientEvaluationContext::SettingNameMap const& ClientEvaluationContext::GetSettingNameMap() {
  static SettingNameMap const map = [] {
    SettingNameMap built;
    for (DynamicRow const& row : kDynamicSettings) built.emplace(std::string(row.name), row.setting);
    return built;
  }();
  return map;
}

ClientEvaluationContext::DynamicClientSetting ClientEvaluationContext::GetDynamicClientSettingChanged(
    std::string_view name) {
  SettingNameMap const& map = GetSettingNameMap();
  auto const found = map.find(name);
  return found != map.end() ? found->second : kNotDynamic;
}

bool ClientEvaluationContext::HandleDynamicClientSettingChange(DynamicClientSetting setting) {
  ActionManagerSettersPort& manager = m_ports.manager;
  switch (setting) {
    case kNotDynamic:
      break;
    case kRelaySelect:
      m_ports.control.ForceRelaySelect(kSettingChangeReason, "Setting change");
      break;
    case kFipsMode:
      return m_ports.content.RefreshFipsMode();
    case kClientAPIPollingInterval:
      m_ports.control.UpdatePollingIntervalMilliseconds(
          static_cast<std::uint32_t>(Numeric(NumericOptionId::ZLNClient_ClientAPI_PollingIntervalMilliseconds)));
      break;
    case kAppUsageSummary:
      m_ports.control.RefreshApplicationUsageConfiguration();
      break;
    case kPowerHistoryIdleThreshold:
      manager.SetPowerHistoryIdleThreshold(Numeric(NumericOptionId::ZLNClient_PowerHistory_IdleThresholdSeconds) *
                                           1000000);
      break;
    case kPowerHistoryTrackingWindow:
      manager.SetPowerHistorySlidingWindow(Numeric(NumericOptionId::ZLNClient_PowerHistory_TrackingWindowDays) *
                                           86400000000LL);
      break;
    case kPowerHistoryMonitorPollPeriod:
      manager.SetPowerHistoryMonitorPollPeriod(
          Numeric(NumericOptionId::ZLNClient_PowerHistory_MonitorPollPeriodSeconds) * 1000000);
      break;
    case kPowerHistoryForcedCleanupPeriod:
      manager.SetPowerHistoryForcedCleanupPeriod(
          Numeric(NumericOptionId::ZLNClient_PowerHistory_ForcedCleanupPeriodMinutes) * 60000000);
      break;
    case kPowerHistoryMaximumNumberOfEvents:
      manager.SetPowerHistoryMaximumNumberOfEvents(
          static_cast<std::uint32_t>(Numeric(NumericOptionId::ZLNClient_PowerHistory_MaximumNumberOfEvents)));
      break;
    case kPowerHistoryEnable:
      manager.SetPowerHistoryEnable(Boolean(BooleanOptionId::ZLNClient_PowerHistory_EnablePowerHistory));
      break;
    case kTrayMode:
      manager.SetClientUITrayMode(MacintoshPlatform::GetOptionValueString(StringOptionId::ZLNClient_ActionManager_TrayMode));
      break;
    case kBalloonMode:
      manager.SetClientUIBalloonMode(
          MacintoshPlatform::GetOptionValueString(StringOptionId::ZLNClient_ActionManager_BalloonMode));
      break;
    case kHasMainDialog:
      manager.SetClientUIHasMainDialog(Boolean(BooleanOptionId::ZLNClient_ActionManager_HasMainDialog));
      break;
    case kActionRunningTray:
      manager.SetActionRunningTray(Boolean(BooleanOptionId::ZLNClient_ActionManager_ActionRunningTray));
      break;
    case kActionRunningTopmost:
      manager.SetActionRunningTopmost(Boolean(BooleanOptionId::ZLNClient_ActionManager_UIActionRunningTopmost));
      break;
    case kCompletionDialogTimeout:
      manager.SetCompletionDialogTimeoutSeconds(static_cast<std::uint32_t>(
          Numeric(NumericOptionId::ZLNClient_ActionManager_CompletionDialogTimeoutSeconds)));
      break;
    case kSuppressCompletionDialog:
      manager.SetSuppressCompletionDialog(Boolean(BooleanOptionId::ZLNClient_ActionManager_SuppressCompletionDialog));
      break;
  }
  return true;
}

bool ClientEvaluationContext::ActionRequiresRestartCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                                           std::uint64_t, CommandType type, std::uint32_t state) {
  CopiedUString<UTF8> substituted;
  if (!Substitute(text, substituted, index, type, state)) return false;
  std::string const echo(ContextView(substituted.Ref()));
  try {
    std::uint32_t const flags = m_ports.content.NotationStateFlags(index);
    if ((flags & kRestartRequiredBit) == 0) m_ports.content.SetNotationStateFlags(index, flags | kRestartRequiredBit);
  } catch (std::exception const&) {
    return Fail("Error reading notation.", echo, index, type, state);
  }
  ArgParser args;
  UStringRef<UTF8> const id = args.GetFirstArg(substituted.Ref(), false);
  if (id.SizeInUnits() != 0)
    SetRestartPending(id);
  else
    SetGlobalRestartPending();
  Succeed(echo, index, type, state);
  return true;
}

bool ClientEvaluationContext::ActionRequiresLoginCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                                         CommandType type, std::uint32_t state) {
  std::string const echo(ContextView(text));
  try {
    std::uint32_t const flags = m_ports.content.NotationStateFlags(index);
    if ((flags & kPendingLoginBit) != 0) {
      Succeed("Pending login already set", echo, index, type, state);
    } else {
      m_ports.content.SetNotationStateFlags(index, flags | kPendingLoginBit);
      Succeed("Pending login set", echo, index, type, state);
    }
  } catch (std::exception const&) {
    return Fail("Error reading notation.", echo, index, type, state);
  }
  m_ports.manager.SetPendingLogin();
  return true;
}

bool ClientEvaluationContext::CustomScheduleCommand(UStringRef<UTF8> const& text, std::uint32_t& index,
                                                    CommandType type, std::uint32_t state) {
  std::uint32_t seconds = 0;
  if (!ParseUInt32(Trim(ContextView(text)), seconds)) return Fail("Invalid numerical parameter", ContextView(text), index, type, state);
  if (m_site == nullptr) return Fail("Site not found", ContextView(text), index, type, state);
  m_site->SetScheduleOption(1);
  m_site->SetUserRepeat(seconds);
  Succeed(ContextView(text), index, type, state);
  return true;
}

bool ClientEvaluationContext::SetScheduleOption(std::int32_t option, UStringRef<UTF8> const& text,
                                                std::uint32_t& index, CommandType type, std::uint32_t state) {
  if (m_site != nullptr) m_site->SetScheduleOption(option);
  Succeed(ContextView(text), index, type, state);
  return true;
}

bool ClientEvaluationContext::ValidSiteTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return false;
  for (char c : tag) {
    bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool ClientEvaluationContext::AdministratorAdd(UStringRef<UTF8> const& text, std::uint32_t& index,
                                               CommandType type, std::uint32_t state) {
  return Administrator(true, text, index, type, state);
}

bool ClientEvaluationContext::AdministratorDelete(UStringRef<UTF8> const& text, std::uint32_t& index,
                                                  CommandType type, std::uint32_t state) {
  return Administrator(false, text, index, type, state);
}

bool ClientEvaluationContext::Administrator(bool add, UStringRef<UTF8> const& text, std::uint32_t index,
                                            CommandType type, std::uint32_t state) {
  CopiedUString<UTF8> substituted;
  if (!Substitute(text, substituted, index, type, state)) return false;
  std::string const echo(ContextView(substituted.Ref()));
  ArgParser args;
  std::string const rawName(ContextView(args.GetFirstArg(Ref(echo), false)));
  if (rawName.empty()) return Fail("Missing setting name", echo, index, type, state);
  std::string name;
  if (!TransformPercentEncodedItem(rawName, name)) return Fail("Encoding error in name.", echo, index, type, state);
  if (ContextView(args.GetNextArg(false)) != "on") return Fail("Missing 'on' keyword", echo, index, type, state);
  std::string const dateText(ContextView(args.GetNextArg(false)));
  if (dateText.empty()) return Fail("Missing effective date", echo, index, type, state);
  Instant date;
  bool refused = false;
  bool written = false;
  try {
    if (command_text::ReadDate(dateText, date)) {
      MacintoshPlatform::SettingStore& store = MacintoshPlatform::ZLNSettingStore();
      written = add ? store.Set(Ref("Administrators"), Ref(name), Ref("allow"), date, &refused)
                    : store.Clear(Ref("Administrators"), Ref(name), date, &refused);
    }
  } catch (std::exception const&) {
    written = false;
  }
  if (!written && !refused) return Fail("Error writing setting", echo, index, type, state);
  m_ports.report.SetForceColumnUpdate();
  // An administrator added or removed may add or remove an operator's site.
  EvalResolveOperatorSites();
  Succeed(echo, index, type, state);
  m_ports.content.SetNewContent();
  m_ports.report.PauseFastQuery(30);
  return true;
}

bool ClientEvaluationContext::ArchiveCommand(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                             std::uint32_t state) {
  std::string const error = m_ports.report.ArchiveNow(MacintoshPlatform::OptionsManager::ComputerId());
  if (!error.empty()) return Fail(error, ContextView(text), index, type, state);
  Succeed(ContextView(text), index, type, state);
  return true;
}

bool ClientEvaluationContext::SyncToServerTime(UStringRef<UTF8> const& text, std::uint32_t& index, CommandType type,
                                               std::uint32_t state) {
  if (!m_ports.registration.SyncToServerTime()) return Fail("SyncToServerTime failed", ContextView(text), index, type, state);
  Succeed(ContextView(text), index, type, state);
  return true;
}

bool ClientEvaluationContext::ClientRefreshCertificate(std::string& errorText) {
  return m_ports.registration.RefreshCertificate(errorText);
}
