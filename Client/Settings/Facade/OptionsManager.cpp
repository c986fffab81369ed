#include "Client/Settings/Facade/OptionsManager.h"

#include <unistd.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Settings/Facade/OptionsManagerState.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/MainThread.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Network/Sockets/SocketHelpers.h"

namespace MacintoshPlatform {
namespace options_detail {

State& TheState() {
  RequireMainThread();
  static State state;
  return state;
}

void LogClient(std::string_view message) {
  if (IsLogging(UTF8Ref("client"))) LogStreamHandler(UTF8Ref("client"), UStringRef<UTF8>()) << message;
}

}  // namespace options_detail

using options_detail::LogClient;
using options_detail::Pair;
using options_detail::TheState;

namespace {

std::uint32_t Numeric(NumericOptionId id) { return GetOptionValueNumeric(id); }
bool Boolean(BooleanOptionId id) { return GetOptionValueBoolean(id); }
std::string Text(StringOptionId id) { return GetOptionValueString(id); }

// Spreads a pair's work over the cores while keeping the share of one core's time under the
// cap; the sum of work and sleep (the cycle) stays as configured. 64-bit products, so that no
// pair within the option bounds wraps.
Pair ScaleByCores(Pair pair, std::uint32_t cores, std::uint32_t capPercent) {
  std::uint64_t const total = std::uint64_t{pair.work} + pair.sleep;
  std::uint64_t const spread = std::uint64_t{pair.work} * cores;
  std::uint64_t scaled = spread * 100 <= capPercent * total ? spread : capPercent * total / 100;
  if (scaled == 0) scaled = 1;
  std::uint64_t const work = scaled < total ? scaled : total - 1;
  return Pair{static_cast<std::uint32_t>(work), static_cast<std::uint32_t>(total - work)};
}

// Scales when the switch is on, more than one core is known and the pair's mask bit is set.
Pair MaybeScale(Pair pair, std::uint32_t maskBit) {
  auto& s = TheState();
  std::uint32_t const mask = Numeric(NumericOptionId::ZLNClient_Resource_WorkTypeScalar);
  if (!s.scaleWorkTimeWithCPUCores || s.numCpuCores < 2 || (mask & maskBit) == 0) return pair;
  return ScaleByCores(pair, s.numCpuCores, s.maxCoreUtilization);
}

template <typename T>
bool Update(T& cached, T const& value) {
  if (cached == value) return false;
  cached = value;
  return true;
}

// Byte for byte: the file systems here are case-sensitive, so a path differing only in letter
// case names another file.
bool UpdatePath(FileLocation& cached, FileLocation const& value) {
  if (cached.Path() == value.Path()) return false;
  cached = value;
  return true;
}

Pair const& CurrentPair() {
  auto& s = TheState();
  switch (s.evaluationSpeed) {
    case OptionsManager::kNormal: return s.normal;
    case OptionsManager::kUI: return s.ui;
    case OptionsManager::kFastHashVerify: return s.fastHashVerify;
    default: return s.idle;
  }
}

}  // namespace

OptionsManager& OptionsManager::The() {
  RequireMainThread();
  static OptionsManager* const facade = [] {
    static OptionsManager instance;
    TheState().evaluationSpeed = kIdle;
    RefreshRealtimeControls();
    return &instance;
  }();
  return *facade;
}

void OptionsManager::SetControlManager(ControlManagerPort* controlManager) {
  TheState().controlManager = controlManager;
}

void OptionsManager::ResetForTesting() {
  auto& s = TheState();
  s = options_detail::State();
}

// ---- refreshes --------------------------------------------------------------------------------

bool OptionsManager::RefreshRealtimeControls() {
  auto& s = TheState();
  s.scaleWorkTimeWithCPUCores = Boolean(BooleanOptionId::ZLNClient_Resource_ScaleWorkTimeWithCPUCores);
  s.maxCoreUtilization = Numeric(NumericOptionId::ZLNClient_Resource_MaxCoreUtilization);
  s.idle = MaybeScale({Numeric(NumericOptionId::ZLNClient_Resource_WorkIdle),
                       Numeric(NumericOptionId::ZLNClient_Resource_SleepIdle)}, 0x1);
  s.normal = MaybeScale({Numeric(NumericOptionId::ZLNClient_Resource_WorkNormal),
                         Numeric(NumericOptionId::ZLNClient_Resource_SleepNormal)}, 0x2);
  s.ui = MaybeScale({Numeric(NumericOptionId::ZLNClient_Resource_WorkUI),
                     Numeric(NumericOptionId::ZLNClient_Resource_SleepUI)}, 0x4);
  s.fastHashVerify = MaybeScale({Numeric(NumericOptionId::ZLNClient_Resource_WorkFastHashVerify),
                                 Numeric(NumericOptionId::ZLNClient_Resource_SleepFastHashVerify)}, 0x8);
  s.slowTrickleSleep = Numeric(NumericOptionId::ZLNClient_Resource_SlowTrickleSleep);
  s.interruptSeconds = Numeric(NumericOptionId::ZLNClient_Resource_InterruptSeconds);
  s.actionTimePercent = Numeric(NumericOptionId::ZLNClient_Resource_ActionPercent);
  s.entitlement = Numeric(NumericOptionId::ZLNClient_Resource_Entitlement);
  s.useCpuTime = Boolean(BooleanOptionId::ZLNClient_Resource_UseCpuTime);
  s.flushWorkingSetSeconds = Numeric(NumericOptionId::ZLNClient_Resource_FlushWorkingSetSeconds);

  // Read from the client section itself: the power-save settings have no rows in the option table.
  GetSettingValueBoolean("_ZLNClient_Resource_PowerSaveEnable", s.powerSaveEnable, false);
  GetSettingValueBoolean("_ZLNClient_Resource_PowerSaveDeepSleepEnable", s.powerSaveDeepSleepEnable, false);
  static constexpr std::uint32_t kTimeoutDefaults[6] = {10, 20, 60, 720, 1440, 2880};
  for (int level = 0; level < 6; ++level) {
    std::string const name = "_ZLNClient_Resource_PowerSaveTimeout" + std::to_string(level);
    GetSettingValueNumeric(name, s.powerSaveTimeoutMinutes[level], 0, 0xFFFFFFFFu, kTimeoutDefaults[level]);
  }
  return s.controlManager != nullptr && s.controlManager->UpdateAccelerateForPendingMessage();
}

bool OptionsManager::RefreshQueryControls() {
  auto& s = TheState();
  bool changed = Update(s.qcIdleTimeout, Numeric(NumericOptionId::ZLNClient_Query_IdleTimeout));
  std::uint32_t const sleep = Numeric(NumericOptionId::ZLNClient_Query_SleepTime);
  // Only the work time takes the scaled value; the query's sleep stays as configured.
  Pair const scaled = MaybeScale({Numeric(NumericOptionId::ZLNClient_Query_WorkTime), sleep}, 0x10);
  changed |= Update(s.qcSleep, sleep);
  changed |= Update(s.qcWork, scaled.work);
  changed |= Update(s.qcInterruptSeconds, Numeric(NumericOptionId::ZLNClient_Query_InterruptSeconds));
  changed |= Update(s.qcMoMaxQueryTime, Numeric(NumericOptionId::ZLNClient_Query_MOMaxQueryTime));
  changed |= Update(s.qcNmoMaxQueryTime, Numeric(NumericOptionId::ZLNClient_Query_NMOMaxQueryTime));
  changed |= Update(s.reportEncryption, GetReportEncryption());
  return changed;
}

bool OptionsManager::RefreshHttpServerControls() {
  auto& s = TheState();
  bool changed = Update(s.httpEnabled, Boolean(BooleanOptionId::ZLNClient_Kintra_Enabled) &&
                                           !Boolean(BooleanOptionId::ZLNClient_Kintra_IsPassive));
  changed |= Update(s.httpMaxConnections, Numeric(NumericOptionId::ZLNClient_HTTPServer_MaxConnections));
  changed |= Update(s.httpHostName, Text(StringOptionId::ZLNClient_HTTPServer_HostName));
  changed |= Update(s.httpMaxRequestLineLength,
                    Numeric(NumericOptionId::ZLNClient_HTTPServer_MaxRequestLineLength));
  changed |= Update(s.httpReadTimeout, Numeric(NumericOptionId::ZLNClient_HTTPServer_ReadTimeOut));
  changed |= Update(s.httpWriteTimeout, Numeric(NumericOptionId::ZLNClient_HTTPServer_WriteTimeOut));
  changed |= Update(s.httpThrottle, Numeric(NumericOptionId::ZLNClient_HTTPServer_ThrottleKBPS));
  changed |= Update(s.httpBindAddressList, Text(StringOptionId::ZLNClient_HTTPServer_BindAddressList));
  changed |= Update(s.httpKeepAlive, Boolean(BooleanOptionId::ZLNClient_HTTPServer_UseKeepAlive));
  changed |= Update(s.httpSecureHeaders, Boolean(BooleanOptionId::ZLNClient_HTTPServer_UseSecureHeaders));
  changed |= UpdatePath(s.httpPreMasterSecretPath,
                        GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_HTTPServer_SSLPreMasterSecretPath));
  changed |= Update(s.httpPreMasterSecretMaxLength,
                    Numeric(NumericOptionId::ZLNClient_HTTPServer_SSLPreMasterSecretOutputFileMaxlen));
  return changed;
}

bool OptionsManager::RefreshPeerControls() {
  auto& s = TheState();
  bool changed = Update(s.kintraPassive, Boolean(BooleanOptionId::ZLNClient_Kintra_IsPassive));
  changed |= Update(s.kintraPriority, Numeric(NumericOptionId::ZLNClient_Kintra_Priority));
  changed |= Update(s.kintraResponseTimeout, Numeric(NumericOptionId::ZLNClient_Kintra_ResponseTimeoutSeconds));
  changed |= Update(s.kintraWaitingRemote, Numeric(NumericOptionId::ZLNClient_Kintra_WaitingRemoteTimeoutSeconds));
  changed |= Update(s.kintraDownloadTimeout, Numeric(NumericOptionId::ZLNClient_Kintra_SendDownloadTimeoutSeconds));
  changed |= Update(s.kintraMulticastInterval,
                    Numeric(NumericOptionId::ZLNClient_Kintra_MulticastIntervalMilliseconds));
  changed |= UpdatePath(s.kintraDebugOutPath,
                        GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_Kintra_DebugOutPath));
  changed |= Update(s.kintraMaxLogSize, Numeric(NumericOptionId::ZLNClient_Kintra_MaxLogSize));
  changed |= Update(s.kintraUseNoSpaceDownload, Boolean(BooleanOptionId::ZLNClient_Kintra_UseNoSpaceDownload));
  return changed;
}

bool OptionsManager::RefreshScannerControls() {
  auto& s = TheState();
  Pair const scanner = MaybeScale({Numeric(NumericOptionId::ZLNClient_Scanner_WorkTime),
                                   Numeric(NumericOptionId::ZLNClient_Scanner_SleepTime)}, 0x20);
  bool changed = Update(s.scanner, scanner);
  changed |= Update(s.scannerInterruptSeconds, Numeric(NumericOptionId::ZLNClient_Scanner_InterruptSeconds));
  changed |= Update(s.scannerEntitlement, Numeric(NumericOptionId::ZLNClient_Scanner_Entitlement));
  changed |= Update(s.scannerUseCpuTime, Boolean(BooleanOptionId::ZLNClient_Scanner_UseCpuTime));
  changed |= Update(s.scannerCoolDown, Numeric(NumericOptionId::ZLNClient_Scanner_CoolDown));
  return changed;
}

bool OptionsManager::RefreshCommunicationControls() {
  auto& s = TheState();
  // No global proxy credentials exist on this platform, so the settings are always read.
  bool changed = Update(s.proxyUser, Text(StringOptionId::ZLNClient_Comm_ProxyUser));
  try {
    changed |= Update(s.proxyPass, Text(StringOptionId::ZLNClient_Comm_ProxyPass));
    s.proxyPasswordErrorLogged = false;
  } catch (std::exception const& failure) {
    if (!s.proxyPasswordErrorLogged) {
      LogClient(std::string("Error reading proxy password setting: ") + failure.what());
      s.proxyPasswordErrorLogged = true;
    }
  }
  s.proxyDomain.clear();
  changed |= Update(s.manualProxyServer, Text(StringOptionId::ZLNClient_Comm_ProxyServer));
  std::string const mode = Text(StringOptionId::ZLNClient_Comm_IPCommunicationsMode);
  changed |= Update(s.ipFamilyPreferred,
                    SocketHelpers::GetEnumResolveHostAddressesOrderingModeFromOptionString(UTF8Ref(mode)));
  changed |= Update(s.manualProxyPort,
                    static_cast<std::uint16_t>(Numeric(NumericOptionId::ZLNClient_Comm_ProxyPort)));
  changed |= Update(s.proxyAutoDetect, Boolean(BooleanOptionId::ZLNClient_Comm_ProxyAutoDetect));
  return changed;
}

void OptionsManager::RefreshObfuscatedKeys() {
  auto& s = TheState();
  // Reading a protected option rewrites a plain stored value in its protected form.
  static constexpr StringOptionId kProtected[] = {
      StringOptionId::ZLNServer_Database_Password,        StringOptionId::Zudazedazi_Zozavi_ClientRegister_ProxyPass,
      StringOptionId::ZLNRelay_Comm_KeyExchangePassword,  StringOptionId::ZLNRelay_Comm_ClientCertUpdatePassword,
      StringOptionId::ZLNRelay_Diagnostics_Password,      StringOptionId::ZLNClient_SecureRegistration,
      StringOptionId::ZLNClient_Comm_ProxyPass};
  try {
    for (StringOptionId id : kProtected) Text(id);
    s.obfuscatedKeysErrorLogged = false;
  } catch (std::exception const& failure) {
    if (!s.obfuscatedKeysErrorLogged) {
      LogClient(std::string("Refresh of password settings failed: ") + failure.what());
      s.obfuscatedKeysErrorLogged = true;
    }
  }
}

// ---- cached values ----------------------------------------------------------------------------

std::uint32_t OptionsManager::GetWorkIdle() { return TheState().idle.work; }
std::uint32_t OptionsManager::GetSleepIdle() { return TheState().idle.sleep; }
std::uint32_t OptionsManager::GetWorkNormal() { return TheState().normal.work; }
std::uint32_t OptionsManager::GetSleepNormal() { return TheState().normal.sleep; }
std::uint32_t OptionsManager::GetWorkUI() { return TheState().ui.work; }
std::uint32_t OptionsManager::GetSleepUI() { return TheState().ui.sleep; }
std::uint32_t OptionsManager::GetWorkFastHashVerify() { return TheState().fastHashVerify.work; }
std::uint32_t OptionsManager::GetSleepFastHashVerify() { return TheState().fastHashVerify.sleep; }
std::uint32_t OptionsManager::GetSlowTrickleSleep() { return TheState().slowTrickleSleep; }
std::uint32_t OptionsManager::GetInterruptSeconds() { return TheState().interruptSeconds; }
std::uint32_t OptionsManager::GetEntitlement() { return TheState().entitlement; }
bool OptionsManager::GetUseCpuTime() { return TheState().useCpuTime; }
bool OptionsManager::GetScaleWorkTimeWithCPUCores() { return TheState().scaleWorkTimeWithCPUCores; }
std::uint32_t OptionsManager::GetFlushWorkingSetSeconds() { return TheState().flushWorkingSetSeconds; }
bool OptionsManager::GetPowerSaveEnable() { return TheState().powerSaveEnable; }
bool OptionsManager::GetPowerSaveDeepSleepEnable() { return TheState().powerSaveDeepSleepEnable; }
std::uint32_t OptionsManager::GetPowerSaveTimeout0() { return TheState().powerSaveTimeoutMinutes[0]; }
std::uint32_t OptionsManager::GetPowerSaveTimeout1() { return TheState().powerSaveTimeoutMinutes[1]; }
std::uint32_t OptionsManager::GetPowerSaveTimeout2() { return TheState().powerSaveTimeoutMinutes[2]; }
std::uint32_t OptionsManager::GetPowerSaveTimeout3() { return TheState().powerSaveTimeoutMinutes[3]; }
std::uint32_t OptionsManager::GetPowerSaveTimeout4() { return TheState().powerSaveTimeoutMinutes[4]; }
std::uint32_t OptionsManager::GetPowerSaveTimeout5() { return TheState().powerSaveTimeoutMinutes[5]; }

std::uint32_t OptionsManager::GetQCIdleTimeout() { return TheState().qcIdleTimeout; }
std::uint32_t OptionsManager::GetQCSleepTime() { return TheState().qcSleep; }
std::uint32_t OptionsManager::GetQCWorkTime() { return TheState().qcWork; }
std::uint32_t OptionsManager::GetQCInterruptSeconds() { return TheState().qcInterruptSeconds; }
std::uint32_t OptionsManager::GetQCMoMaxQueryTime() { return TheState().qcMoMaxQueryTime; }
std::uint32_t OptionsManager::GetQCNmoMaxQueryTime() { return TheState().qcNmoMaxQueryTime; }
bool OptionsManager::GetKintraIsPassive() { return TheState().kintraPassive; }
std::uint32_t OptionsManager::GetKintraPriority() { return TheState().kintraPriority; }
std::uint32_t OptionsManager::GetKintraResponseTimeout() { return TheState().kintraResponseTimeout; }
std::uint32_t OptionsManager::GetKintraWaitingRemote() { return TheState().kintraWaitingRemote; }
std::uint32_t OptionsManager::GetKintraDownloadTimeout() { return TheState().kintraDownloadTimeout; }
std::uint32_t OptionsManager::GetKintraMulticastIntervalMillis() { return TheState().kintraMulticastInterval; }
FileLocation OptionsManager::GetKintraDebugOutPath() { return TheState().kintraDebugOutPath; }
std::uint32_t OptionsManager::GetKintraMaxLogSize() { return TheState().kintraMaxLogSize; }
bool OptionsManager::GetKintraUseNoSpaceDownload() { return TheState().kintraUseNoSpaceDownload; }
std::uint32_t OptionsManager::GetScannerSleepTime() { return TheState().scanner.sleep; }
std::uint32_t OptionsManager::GetScannerWorkTime() { return TheState().scanner.work; }
std::uint32_t OptionsManager::GetScannerInterruptSeconds() { return TheState().scannerInterruptSeconds; }
std::uint32_t OptionsManager::GetScannerEntitlement() { return TheState().scannerEntitlement; }
bool OptionsManager::GetScannerUseCpuTime() { return TheState().scannerUseCpuTime; }
std::uint32_t OptionsManager::GetScannerCoolDown() { return TheState().scannerCoolDown; }
bool OptionsManager::GetHttpServerEnabled() { return TheState().httpEnabled; }
std::uint32_t OptionsManager::GetHttpServerMaxConnections() { return TheState().httpMaxConnections; }
std::string OptionsManager::GetHttpServerHostName() { return TheState().httpHostName; }
std::uint32_t OptionsManager::GetHttpServerMaxRequestLineLength() { return TheState().httpMaxRequestLineLength; }
std::uint32_t OptionsManager::GetHttpServerReadTimeout() { return TheState().httpReadTimeout; }
std::uint32_t OptionsManager::GetHttpServerWriteTimeout() { return TheState().httpWriteTimeout; }
std::uint32_t OptionsManager::GetHttpServerThrottleKBPS() { return TheState().httpThrottle; }
std::string OptionsManager::GetHttpServerBindAddressList() { return TheState().httpBindAddressList; }
bool OptionsManager::GetHttpServerUseKeepAlive() { return TheState().httpKeepAlive; }
bool OptionsManager::GetHttpServerUseSecureHeaders() { return TheState().httpSecureHeaders; }

FileLocation OptionsManager::GetHttpServerPreMasterSecretPath() {
#ifdef NDEBUG
  // A key log lets anyone who can read it decrypt the agent's traffic: release builds ignore the
  // setting, so that a pushed setting cannot switch it on.
  return FileLocation();
#else
  return TheState().httpPreMasterSecretPath;
#endif
}

std::uint32_t OptionsManager::GetHttpServerPreMasterSecretMaxLength() {
  return TheState().httpPreMasterSecretMaxLength;
}
std::string OptionsManager::GetProxyUser() { return TheState().proxyUser; }
std::string OptionsManager::GetProxyPass() { return TheState().proxyPass; }
std::string OptionsManager::GetProxyDomain() { return TheState().proxyDomain; }
std::string OptionsManager::GetManualProxyServer() { return TheState().manualProxyServer; }
std::uint16_t OptionsManager::GetManualProxyPort() { return TheState().manualProxyPort; }
std::string OptionsManager::GetProxyServer() { return TheState().autoProxyServer; }
std::uint16_t OptionsManager::GetProxyPort() { return TheState().autoProxyPort; }
ResolveHostAddressesOrderingMode OptionsManager::GetIPFamilyPreferred() { return TheState().ipFamilyPreferred; }

// ---- evaluation pacing ------------------------------------------------------------------------

void OptionsManager::SetEvaluationSpeed(EvaluationSpeed speed) { TheState().evaluationSpeed = speed; }
OptionsManager::EvaluationSpeed OptionsManager::GetEvaluationSpeed() { return TheState().evaluationSpeed; }
void OptionsManager::SetHighPriorityActive(bool active) { TheState().highPriorityActive = active; }
bool OptionsManager::GetHighPriorityActive() { return TheState().highPriorityActive; }

std::uint32_t OptionsManager::GetActionWork() {
  std::uint64_t const share = std::uint64_t{TheState().actionTimePercent} * CurrentPair().work;
  // An action always gets some work time, however small the share.
  return share < 100 ? 1 : static_cast<std::uint32_t>(share / 100);
}

std::uint32_t OptionsManager::GetActionSleep() {
  return static_cast<std::uint32_t>(std::uint64_t{TheState().actionTimePercent} * CurrentPair().sleep / 100);
}

std::string CpuPackageCoreCount::Evaluate() const {
  static constexpr std::string_view kRelevance = "(count of cpupackages) * (core of cpupackage)";
  // The phrases read the machine alone; a plain context serves.
  InspectorContext const context;
  InspectorContextMaintainer const maintainer(&context);
  struct Deleter {
    void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
  };
  std::unique_ptr<InspectorExpression, Deleter> const expression(Create_New_Inspector_Expression(&context));
  auto const* text = reinterpret_cast<unsigned char const*>(kRelevance.data());
  Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(text, text + kRelevance.size()));
  End_Text_Of_Inspector_Expression(*expression);
  Coerce_Inspector_Expression(*expression, "string", "string");
  void const* value = First_Value_Of_Inspector_Expression(*expression);
  if (value == nullptr) throw std::runtime_error("the processor packages give no core count");
  return MakeString(static_cast<inspector_string const*>(value)->Bytes());
}

void OptionsManager::InitNumCpuCores() { InitNumCpuCores(CpuPackageCoreCount()); }

void OptionsManager::InitNumCpuCores(CpuCoreCountSource const& source) {
  auto& s = TheState();
  std::string result;
  try {
    result = source.Evaluate();
  } catch (std::exception const&) {
    LogClient("Relevance substitution failed when trying to determine total CPU cores. Will assume this is a "
              "single core machine.");
    s.numCpuCores = 1;
    return;
  }
  std::uint32_t cores = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(std::string_view(result)), cores) != ReadNumeralResult::Read) {
    LogClient("Failed to determine the total number of CPU cores. Could not convert \"" + result +
              "\" to a number. Will assume this is a single core machine.");
    s.numCpuCores = 1;
    return;
  }
  s.numCpuCores = cores;
  LogClient("Succesfully identified \"" + std::to_string(cores) + "\" CPU cores.");
}

std::uint32_t OptionsManager::GetNumCpuCores() { return TheState().numCpuCores; }

std::uint32_t OptionsManager::GetReportEncryption() {
  std::string const mode = Text(StringOptionId::ZLNClient_Report_Encryption);
  if (Ascii::EqualIgnoringCase(ConstData(std::string_view(mode)), ConstData(std::string_view("required")))) return 0;
  if (Ascii::EqualIgnoringCase(ConstData(std::string_view(mode)), ConstData(std::string_view("optional")))) return 1;
  return 2;
}

// ---- pass-through getters ---------------------------------------------------------------------

#define ZLN_NUMERIC(Member, Id) \
  std::uint32_t OptionsManager::Member() { return Numeric(NumericOptionId::Id); }
ZLN_NUMERIC(GetClientAPIPollingMilliseconds, ZLNClient_ClientAPI_PollingIntervalMilliseconds)
ZLN_NUMERIC(GetActiveDirectoryCacheMaxUsers, ZLNClient_Inspector_ActiveDirectory_Cache_MaxUsers)
ZLN_NUMERIC(GetActiveDirectoryRefreshSeconds, ZLNClient_Inspector_ActiveDirectory_Refresh_Seconds)
ZLN_NUMERIC(GetActiveDirectoryUserRefreshSeconds, ZLNClient_Inspector_ActiveDirectory_UserRefresh_Seconds)
ZLN_NUMERIC(GetWolForwardingRate, ZLNClient_Comm_WakeOnLanForwardingPacketsPerSecond)
ZLN_NUMERIC(GetCommandPollIntervalSeconds, ZLNClient_Comm_CommandPollIntervalSeconds)
ZLN_NUMERIC(GetRelaySelectIntervalSeconds, ZLNClient_RelaySelect_IntervalSeconds)
ZLN_NUMERIC(GetRelaySelectMinRetryIntervalSeconds, ZLNClient_RelaySelect_MinRetryIntervalSeconds)
ZLN_NUMERIC(GetRelaySelectMaxRetryIntervalSeconds, ZLNClient_RelaySelect_MaxRetryIntervalSeconds)
ZLN_NUMERIC(GetRelaySelectPingDelayMicroSeconds, ZLNClient_RelaySelect_PingDelayMicroSeconds)
ZLN_NUMERIC(GetRelaySelectMaxPingResponseMilliseconds, ZLNClient_RelaySelect_MaxPingResponseMilliseconds)
ZLN_NUMERIC(GetProxyManualTryDirect, ZLNClient_Comm_ProxyManualTryDirect)
ZLN_NUMERIC(GetMinRegisterAttemptDelaySeconds, ZLNClient_Register_AttemptMinDelaySeconds)
ZLN_NUMERIC(GetRegisterAttemptCount, ZLNClient_Register_AttemptCount)
ZLN_NUMERIC(GetAutomaticRoutesToTryBeforeFailover, ZLNClient_Register_AutomaticRoutesToTryBeforeFailover)
ZLN_NUMERIC(MinimumReportInterval, ZLNClient_Report_MinimumInterval)
ZLN_NUMERIC(MinimumAnalysisInterval, ZLNClient_Report_MinimumAnalysisInterval)
ZLN_NUMERIC(GetDownloadRetryMinutes, ZLNClient_Download_RetryMinutes)
ZLN_NUMERIC(GetDownloadRetryLimit, ZLNClient_Download_RetryLimit)
ZLN_NUMERIC(GetDownloadChannelThreshold, ZLNClient_Download_ChannelThreshold)
ZLN_NUMERIC(GetDynamicThrottleMaxBytesPerSecond, ZLNClient_Download_DynamicThrottleMaxBytesPerSecond)
ZLN_NUMERIC(GetDynamicThrottleMinBytesPerSecond, ZLNClient_Download_DynamicThrottleMinBytesPerSecond)
ZLN_NUMERIC(GetDynamicThrottlePercentage, ZLNClient_Download_DynamicThrottlePercentage)
ZLN_NUMERIC(GetDownloadLimitBytesPerSecond, ZLNClient_Download_LimitBytesPerSecond)
ZLN_NUMERIC(GetDownloadInactivityTimeout, ZLNClient_Download_InactivityTimeout)
ZLN_NUMERIC(GetResistFailureIntervalSeconds, ZLNClient_RelaySelect_ResistFailureIntervalSeconds)
ZLN_NUMERIC(GetUtilitiesCacheLimitMB, ZLNClient_Download_UtilitiesCacheLimitMB)
ZLN_NUMERIC(GetDownloadsCacheLimitMB, ZLNClient_Download_DownloadsCacheLimitMB)
ZLN_NUMERIC(GetDownloadMinimumDiskFreeMB, ZLNClient_Download_MinimumDiskFreeMB)
ZLN_NUMERIC(GetDownloadNormalStageDiskLimitMB, ZLNClient_Download_NormalStageDiskLimitMB)
ZLN_NUMERIC(GetDownloadPreCacheStageDiskLimitMB, ZLNClient_Download_PreCacheStageDiskLimitMB)
ZLN_NUMERIC(GetDownloadCheckAvailabilitySeconds, ZLNClient_Download_CheckAvailabilitySeconds)
ZLN_NUMERIC(GetBlockActionIntervalSeconds, ZLNClient_ActionManager_BlockActionIntervalSeconds)
ZLN_NUMERIC(GetRegistrationIntervalSeconds, ZLNClient_Register_IntervalSeconds)
ZLN_NUMERIC(GetRedirectionSourcePort, ZLNClient_Comm_TunnelRedirectionPort)
ZLN_NUMERIC(GetRedirectionDestPort, ZLNClient_Comm_TunnelRedirectionDestinationPort)
ZLN_NUMERIC(GetLogDays, ZLNClient_Log_Days)
ZLN_NUMERIC(GetLogMaxSize, ZLNClient_Log_MaxSize)
ZLN_NUMERIC(GetQuietSeconds, ZLNClient_Resource_QuietSeconds)
ZLN_NUMERIC(GetRelayChainDays, ZLNClient_Relay_Chain_Days)
ZLN_NUMERIC(GetPersistentConnectionRetryInterval, ZLNClient_PersistentConnection_RetryIntervalSeconds)
#undef ZLN_NUMERIC

std::uint8_t OptionsManager::GetRelaySelectMaximumTTLToPing() {
  return static_cast<std::uint8_t>(Numeric(NumericOptionId::ZLNClient_RelaySelect_MaximumTTLToPing));
}
std::uint8_t OptionsManager::GetRelaySelectManualMaximumTTLToPing() {
  return static_cast<std::uint8_t>(Numeric(NumericOptionId::ZLNClient_RelaySelect_ManualMaximumTTLToPing));
}
std::uint8_t OptionsManager::GetPersistentConnectionRetries() {
  return static_cast<std::uint8_t>(Numeric(NumericOptionId::ZLNClient_PersistentConnection_RetryLimit));
}
std::uint32_t OptionsManager::GetMaxRegisterAttemptDelaySeconds() {
  std::uint32_t const maximum = Numeric(NumericOptionId::ZLNClient_Register_AttemptMaxDelaySeconds);
  std::uint32_t const minimum = Numeric(NumericOptionId::ZLNClient_Register_AttemptMinDelaySeconds);
  return maximum < minimum ? minimum : maximum;
}
std::uint32_t OptionsManager::GetRestartTimeoutMinutes() {
  std::uint32_t const minutes = Numeric(NumericOptionId::ZLNClient_ActionManager_ForceShutdownAbandonMinutes);
  return minutes == 0 ? 0xFFFFFFFFu : minutes;
}

#define ZLN_BOOLEAN(Member, Id) \
  bool OptionsManager::Member() { return Boolean(BooleanOptionId::Id); }
ZLN_BOOLEAN(ListenEnable, ZLNClient_Comm_ListenEnable)
ZLN_BOOLEAN(GetWolForwardingEnabled, ZLNClient_Comm_WakeOnLanForwardingEnable)
ZLN_BOOLEAN(GetWolDebugLogging, ZLNClient_Comm_WakeOnLanForwardingDebugLogging)
ZLN_BOOLEAN(GetGpsEnable, ZLNClient_Resource_GPSEnable)
ZLN_BOOLEAN(GetCommandPollEnable, ZLNClient_Comm_CommandPollEnable)
ZLN_BOOLEAN(GetForceHttpsOnRelayCommunication, ZLNClient_Comm_ForceHttpsOnRelay)
ZLN_BOOLEAN(GetRelayEnableAutomaticSelect, ZLNClient_Relay_EnableAutomaticSelection)
ZLN_BOOLEAN(GetRelaySelectAutomatic, RelaySelect_Automatic)
ZLN_BOOLEAN(GetRelaySelectPingMinimalRepetitionCounts, ZLNClient_Relay_PingMinimalRepetitionCounts)
ZLN_BOOLEAN(GetDownloadDirectOnFail, ZLNClient_Download_DirectOnFail)
ZLN_BOOLEAN(GetDownloadDirect, ZLNClient_Download_Direct)
ZLN_BOOLEAN(DownloadMirrorBypass, ZLNClient_Download_MirrorBypass)
ZLN_BOOLEAN(GetLogTimestampsDetail, ZLNClient_Log_TimestampsDetail)
ZLN_BOOLEAN(GetDynamicThrottleEnabled, ZLNClient_Download_DynamicThrottleEnabled)
ZLN_BOOLEAN(RegisterWith51Relays, ZLNClient_RegistrationManager_RegisterWith51Relays)
ZLN_BOOLEAN(GetActionLocaleEnable, ZLNClient_ActionManager_LocaleEnable)
ZLN_BOOLEAN(GetSkipInternetActiveTest, ZLNClient_Comm_SkipInternetActiveTest)
ZLN_BOOLEAN(GetQuietEnable, ZLNClient_Resource_QuietEnable)
ZLN_BOOLEAN(IsChildDMZRelay, ZLNRelay_DMZ_ChildEnable)
ZLN_BOOLEAN(IsDMISysFirmwareDisabled, ZLNClient_DMI_SysFirmwareDisable)
ZLN_BOOLEAN(GetPersistentConnectionEnabled, ZLNClient_PersistentConnection_Enabled)
ZLN_BOOLEAN(GetKintraEnabled, ZLNClient_Kintra_Enabled)
ZLN_BOOLEAN(GetKintraGatherEnabled, ZLNClient_Kintra_EnableGather)
ZLN_BOOLEAN(GetKintraStatisticsEnabled, ZLNClient_Kintra_StatisticsEnabled)
ZLN_BOOLEAN(GetKintraUseBroadcast, ZLNClient_Kintra_UseBroadcast)
ZLN_BOOLEAN(GetKintraDisableMulticast, ZLNClient_Kintra_DisableMulticast)
ZLN_BOOLEAN(GetForceNotActiositeEvaluation, ZLNClient_Comm_ForceNotActionsiteEvaluation)
ZLN_BOOLEAN(GetDownloadDirectRecovery, ZLNClient_Download_DirectRecovery)
ZLN_BOOLEAN(GetDownloadFastHashVerify, ZLNClient_Download_FastHashVerify)
ZLN_BOOLEAN(GetDownloadResetOnRelaySwitch, ZLNClient_Download_ResetOnRelaySwitch)
ZLN_BOOLEAN(GetClientDownloadUntrustedSites, ZLNClient_Download_UntrustedSites)
ZLN_BOOLEAN(GetClientDownloadIgnoreDefaultCaCerts, ZLNClient_Download_IgnoreDefaultCaCerts)
#undef ZLN_BOOLEAN

bool OptionsManager::IsClientRelayHttpOverTLS() {
  return TheState().authenticationRequired || Boolean(BooleanOptionId::ZLNClient_Comm_ForceHttpsOnRelay);
}

bool OptionsManager::GetRelayPersistentConnectionEnabled() {
  return Boolean(BooleanOptionId::ZLNRelay_PersistentConnection_OpenParent) ||
         Boolean(BooleanOptionId::ZLNModhub_PersistentConnection_OpenParent);
}

bool OptionsManager::GetEnableSideLineOptimization() {
  auto& s = TheState();
  if (!s.sideLineOptimization) {
    s.sideLineOptimization = Boolean(BooleanOptionId::ZLNClient_Resource_EnableSideLineOptimization);
  }
  return *s.sideLineOptimization;
}

bool OptionsManager::GetRelaySelectUseMastheadRootServer() {
  auto& s = TheState();
  if (!s.useMastheadRootServer) {
    s.useMastheadRootServer = Boolean(BooleanOptionId::ZLNClient_RelaySelect_UseMastheadRootServer);
  }
  return *s.useMastheadRootServer;
}

void OptionsManager::SetRelaySelectUseMastheadRootServer(bool value) {
  auto& s = TheState();
  // Before the first read there is nothing cached to replace: that read decides.
  if (s.useMastheadRootServer) s.useMastheadRootServer = value;
}

#define ZLN_TEXT(Member, Id) \
  std::string OptionsManager::Member() { return Text(StringOptionId::Id); }
ZLN_TEXT(GetWolSubnetOverride, ZLNClient_Comm_WakeOnLanSubnetCidrOverride)
ZLN_TEXT(GetWolForwardingPassword, ZLNClient_Comm_WakeOnLanForwardingSubnetPassword)
ZLN_TEXT(GetAffiliationSeekList, ZLNClient_Register_Affiliation_SeekList)
ZLN_TEXT(GetQuietStartTime, ZLNClient_Resource_QuietStartTime)
ZLN_TEXT(GetInspectorBlacklist, ZLNClient_Inspector_Blacklist)
ZLN_TEXT(GetDMZParent, ZLNRelay_DMZ_ParentRelay)
ZLN_TEXT(GetPersistentSubnetOverride, ZLNClient_PersistentConnection_SubnetCidrOverride)
ZLN_TEXT(GetKintraExcludedSubnetList, ZLNClient_Kintra_ExcludedSubnetList)
ZLN_TEXT(GetDownloadDirectDomainlist, ZLNClient_Download_Direct_Domainlist)
ZLN_TEXT(GetDownloadDirectSubnetList, ZLNClient_Download_Direct_SubnetList)
ZLN_TEXT(GetClientDownloadCaCertDirectory, ZLNClient_Download_CaCertDirectory)
ZLN_TEXT(GetClientDownloadCaCertPath, ZLNClient_Download_CaCertPath)
#undef ZLN_TEXT

bool OptionsManager::GetActionLocale(std::string& locale) {
  bool found = false;
  std::string value = GetOptionValueString(StringOptionId::ZLNClient_ActionManager_Locale, found);
  if (found) locale = std::move(value);
  return found;
}

std::string OptionsManager::GetThrottleGroup() {
  bool found = false;
  std::string group = GetOptionValueString(StringOptionId::ZLNClient_Download_ThrottleGroup, found);
  return found ? group : std::to_string(ComputerId());
}

FileLocation OptionsManager::GetCertFile() {
  return GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_Comm_TunnelCertificate);
}

// ---- proxy data -------------------------------------------------------------------------------

bool OptionsManager::GetProxyConfigChanged() {
  auto& s = TheState();
  return std::exchange(s.proxyConfigChanged, false);
}

bool OptionsManager::GetRawProxyData(std::string& proxyList, std::string& bypassList, bool& tryDirectAlways,
                                     bool& tryDirectFirst) {
  GetRawProxyLists(proxyList, bypassList);
  std::uint32_t const tryDirect = Numeric(NumericOptionId::ZLNClient_Comm_ProxyAutoDetectTryDirect);
  tryDirectAlways = tryDirect == 2;
  tryDirectFirst = tryDirect == 1;
  return TheState().proxyAutoDetect;
}

// ---- run-time flags ---------------------------------------------------------------------------

void OptionsManager::SetAuthenticationRequired(bool value) { TheState().authenticationRequired = value; }
bool OptionsManager::GetAuthenticationRequired() { return TheState().authenticationRequired; }
void OptionsManager::SetRequireTLS13(bool value) { TheState().requireTLS13 = value; }
bool OptionsManager::GetRequireTLS13() { return TheState().requireTLS13; }
void OptionsManager::SetTranscodeRestartNeeded(bool value) { TheState().transcodeRestartNeeded = value; }
bool OptionsManager::GetTranscodeRestartNeeded() { return TheState().transcodeRestartNeeded; }
void OptionsManager::SetArchiveAllowUTF8(bool value) { TheState().archiveAllowUTF8 = value; }
bool OptionsManager::ArchiveAllowUTF8() { return TheState().archiveAllowUTF8; }

std::string OptionsManager::LookupCustomSiteName(std::string const& name) {
  return std::string(AsStringView(ZLNCustomSiteSettingStore().GetStringWithDefault(UTF8Ref(name), UTF8Ref("")).Ref()));
}

}  // namespace MacintoshPlatform
