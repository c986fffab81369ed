#pragma once
// The one place through which the agent's managers read their run-time options, keep the small
// records that survive a restart, and build the URLs of the relay or server they talk to.
//
// All state is process-wide and main-thread only: `The()` checks the thread on every call and
// stops the process when it is not the main thread, so nothing here is locked. Other threads get
// copies of what they need from their managers.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/ExceptionPL.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"

class ControlManagerPort;
class URL;
class URLPath;

namespace MacintoshPlatform {

// Raised when a record that must not be lost could not be written to the "GlobalOptions" section.
class GlobalOptionStoreError : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// Where the number of processor cores comes from. The answer is decimal text, as the hardware
// inspectors give it; `Evaluate` throws when the count cannot be evaluated at all.
class CpuCoreCountSource {
 public:
  virtual ~CpuCoreCountSource() = default;
  virtual std::string Evaluate() const = 0;
};

// The cores of all processor packages, as the hardware inspectors count them: the relevance
// "(count of cpupackages) * (core of cpupackage)". Throws when it has no value.
class CpuPackageCoreCount : public CpuCoreCountSource {
 public:
  std::string Evaluate() const override;
};

class OptionsManager {
 public:
  enum EvaluationSpeed : std::uint8_t { kIdle = 0, kNormal = 1, kUI = 2, kFastHashVerify = 3 };

  // The facade; the first call selects idle speed and refreshes the realtime controls.
  static OptionsManager& The();

  // ---- refresh operations: each re-reads its options and returns whether a cached value changed.
  static bool RefreshRealtimeControls();
  static bool RefreshQueryControls();
  static bool RefreshHttpServerControls();
  static bool RefreshPeerControls();
  static bool RefreshScannerControls();
  static bool RefreshCommunicationControls();
  static void RefreshObfuscatedKeys();

  // ---- cached pacing and power-save values (as of the last refresh).
  static std::uint32_t GetWorkIdle();
  static std::uint32_t GetSleepIdle();
  static std::uint32_t GetWorkNormal();
  static std::uint32_t GetSleepNormal();
  static std::uint32_t GetWorkUI();
  static std::uint32_t GetSleepUI();
  static std::uint32_t GetWorkFastHashVerify();
  static std::uint32_t GetSleepFastHashVerify();
  static std::uint32_t GetSlowTrickleSleep();
  static std::uint32_t GetInterruptSeconds();
  static std::uint32_t GetEntitlement();
  static bool GetUseCpuTime();
  static bool GetScaleWorkTimeWithCPUCores();
  static std::uint32_t GetFlushWorkingSetSeconds();
  static bool GetPowerSaveEnable();
  static bool GetPowerSaveDeepSleepEnable();
  static std::uint32_t GetPowerSaveTimeout0();
  static std::uint32_t GetPowerSaveTimeout1();
  static std::uint32_t GetPowerSaveTimeout2();
  static std::uint32_t GetPowerSaveTimeout3();
  static std::uint32_t GetPowerSaveTimeout4();
  static std::uint32_t GetPowerSaveTimeout5();

  // ---- cached query, peer, scanner, HTTP-server and proxy values.
  static std::uint32_t GetQCIdleTimeout();
  static std::uint32_t GetQCSleepTime();
  static std::uint32_t GetQCWorkTime();
  static std::uint32_t GetQCInterruptSeconds();
  static std::uint32_t GetQCMoMaxQueryTime();
  static std::uint32_t GetQCNmoMaxQueryTime();
  static bool GetKintraIsPassive();
  static std::uint32_t GetKintraPriority();
  static std::uint32_t GetKintraResponseTimeout();
  static std::uint32_t GetKintraWaitingRemote();
  static std::uint32_t GetKintraDownloadTimeout();
  static std::uint32_t GetKintraMulticastIntervalMillis();
  static FileLocation GetKintraDebugOutPath();
  static std::uint32_t GetKintraMaxLogSize();
  static bool GetKintraUseNoSpaceDownload();
  static std::uint32_t GetScannerSleepTime();
  static std::uint32_t GetScannerWorkTime();
  static std::uint32_t GetScannerInterruptSeconds();
  static std::uint32_t GetScannerEntitlement();
  static bool GetScannerUseCpuTime();
  static std::uint32_t GetScannerCoolDown();
  static bool GetHttpServerEnabled();
  static std::uint32_t GetHttpServerMaxConnections();
  static std::string GetHttpServerHostName();
  static std::uint32_t GetHttpServerMaxRequestLineLength();
  static std::uint32_t GetHttpServerReadTimeout();
  static std::uint32_t GetHttpServerWriteTimeout();
  static std::uint32_t GetHttpServerThrottleKBPS();
  static std::string GetHttpServerBindAddressList();
  static bool GetHttpServerUseKeepAlive();
  static bool GetHttpServerUseSecureHeaders();
  // Where the TLS session secrets are written for debugging: always empty in a release build,
  // which must never leave a key log behind.
  static FileLocation GetHttpServerPreMasterSecretPath();
  static std::uint32_t GetHttpServerPreMasterSecretMaxLength();
  static std::string GetProxyUser();
  static std::string GetProxyPass();
  static std::string GetProxyDomain();
  static std::string GetManualProxyServer();
  static std::uint16_t GetManualProxyPort();
  static std::string GetProxyServer();
  static std::uint16_t GetProxyPort();
  static ResolveHostAddressesOrderingMode GetIPFamilyPreferred();

  // ---- evaluation pacing.
  static void SetEvaluationSpeed(EvaluationSpeed speed);
  static EvaluationSpeed GetEvaluationSpeed();
  static void SetHighPriorityActive(bool active);
  static bool GetHighPriorityActive();
  static std::uint32_t GetActionWork();
  static std::uint32_t GetActionSleep();
  static void InitNumCpuCores();
  static void InitNumCpuCores(CpuCoreCountSource const& source);
  static std::uint32_t GetNumCpuCores();
  // 0 required, 1 optional, 2 none.
  static std::uint32_t GetReportEncryption();

  // ---- pass-through numeric getters (read at every call).
  static std::uint32_t GetClientAPIPollingMilliseconds();
  static std::uint32_t GetActiveDirectoryCacheMaxUsers();
  static std::uint32_t GetActiveDirectoryRefreshSeconds();
  static std::uint32_t GetActiveDirectoryUserRefreshSeconds();
  static std::uint32_t GetWolForwardingRate();
  static std::uint32_t GetCommandPollIntervalSeconds();
  static std::uint32_t GetRelaySelectIntervalSeconds();
  static std::uint32_t GetRelaySelectMinRetryIntervalSeconds();
  static std::uint32_t GetRelaySelectMaxRetryIntervalSeconds();
  static std::uint8_t GetRelaySelectMaximumTTLToPing();
  static std::uint8_t GetRelaySelectManualMaximumTTLToPing();
  static std::uint32_t GetRelaySelectPingDelayMicroSeconds();
  static std::uint32_t GetRelaySelectMaxPingResponseMilliseconds();
  // 0 no direct attempt beside the manual proxy, 1 after it, 2 before it.
  static std::uint32_t GetProxyManualTryDirect();
  static std::uint32_t GetMaxRegisterAttemptDelaySeconds();
  static std::uint32_t GetMinRegisterAttemptDelaySeconds();
  static std::uint32_t GetRegisterAttemptCount();
  static std::uint32_t GetAutomaticRoutesToTryBeforeFailover();
  static std::uint32_t MinimumReportInterval();
  static std::uint32_t MinimumAnalysisInterval();
  static std::uint32_t GetDownloadRetryMinutes();
  static std::uint32_t GetDownloadRetryLimit();
  static std::uint32_t GetDownloadChannelThreshold();
  static std::uint32_t GetDynamicThrottleMaxBytesPerSecond();
  static std::uint32_t GetDynamicThrottleMinBytesPerSecond();
  static std::uint32_t GetDynamicThrottlePercentage();
  static std::uint32_t GetDownloadLimitBytesPerSecond();
  static std::uint32_t GetDownloadInactivityTimeout();
  static std::uint32_t GetResistFailureIntervalSeconds();
  static std::uint32_t GetUtilitiesCacheLimitMB();
  static std::uint32_t GetDownloadsCacheLimitMB();
  static std::uint32_t GetDownloadMinimumDiskFreeMB();
  static std::uint32_t GetDownloadNormalStageDiskLimitMB();
  static std::uint32_t GetDownloadPreCacheStageDiskLimitMB();
  static std::uint32_t GetDownloadCheckAvailabilitySeconds();
  static std::uint32_t GetBlockActionIntervalSeconds();
  static std::uint32_t GetRegistrationIntervalSeconds();
  static std::uint32_t GetRedirectionSourcePort();
  static std::uint32_t GetRedirectionDestPort();
  static std::uint32_t GetLogDays();
  static std::uint32_t GetLogMaxSize();
  static std::uint32_t GetQuietSeconds();
  static std::uint32_t GetRelayChainDays();
  // 0 in the setting means no time-out and reads as 4294967295.
  static std::uint32_t GetRestartTimeoutMinutes();
  static std::uint8_t GetPersistentConnectionRetries();
  static std::uint32_t GetPersistentConnectionRetryInterval();

  // ---- pass-through truth values.
  static bool ListenEnable();
  static bool GetWolForwardingEnabled();
  static bool GetWolDebugLogging();
  static bool GetGpsEnable();
  static bool GetCommandPollEnable();
  static bool GetForceHttpsOnRelayCommunication();
  static bool IsClientRelayHttpOverTLS();
  static bool GetRelayEnableAutomaticSelect();
  static bool GetRelaySelectAutomatic();
  static bool GetRelaySelectPingMinimalRepetitionCounts();
  static bool GetDownloadDirectOnFail();
  static bool GetDownloadDirect();
  static bool DownloadMirrorBypass();
  static bool GetLogTimestampsDetail();
  static bool GetDynamicThrottleEnabled();
  static bool RegisterWith51Relays();
  static bool GetActionLocaleEnable();
  static bool GetSkipInternetActiveTest();
  // Read once per process.
  static bool GetEnableSideLineOptimization();
  static bool GetQuietEnable();
  static bool IsChildDMZRelay();
  static bool IsDMISysFirmwareDisabled();
  static bool GetPersistentConnectionEnabled();
  static bool GetRelayPersistentConnectionEnabled();
  static bool GetKintraEnabled();
  static bool GetKintraGatherEnabled();
  static bool GetKintraStatisticsEnabled();
  static bool GetKintraUseBroadcast();
  static bool GetKintraDisableMulticast();
  static bool GetForceNotActiositeEvaluation();
  static bool GetDownloadDirectRecovery();
  static bool GetDownloadFastHashVerify();
  static bool GetDownloadResetOnRelaySwitch();
  static bool GetClientDownloadUntrustedSites();
  static bool GetClientDownloadIgnoreDefaultCaCerts();
  // Read once; the setter replaces the cached value after that read.
  static bool GetRelaySelectUseMastheadRootServer();
  static void SetRelaySelectUseMastheadRootServer(bool value);

  // ---- pass-through texts.
  static std::string GetWolSubnetOverride();
  static std::string GetWolForwardingPassword();
  static std::string GetAffiliationSeekList();
  static bool GetActionLocale(std::string& locale);
  static std::string GetQuietStartTime();
  static std::string GetInspectorBlacklist();
  static std::string GetDMZParent();
  static std::string GetPersistentSubnetOverride();
  static std::string GetKintraExcludedSubnetList();
  static std::string GetDownloadDirectDomainlist();
  static std::string GetDownloadDirectSubnetList();
  static std::string GetClientDownloadCaCertDirectory();
  static std::string GetClientDownloadCaCertPath();
  // The computer id in decimal when no group is set.
  static std::string GetThrottleGroup();
  static FileLocation GetCertFile();
  static bool AskToConnect() { return false; }
  static bool GetUseUrlMoniker() { return false; }
  static bool GetEncryptedProxyCredInUse() { return false; }

  // ---- proxy data.
  static void LoadAutoProxyServerAndPort();
  static void LockProxyConfiguration(std::string const& server, std::uint16_t port);
  // Returns the flag and clears it.
  static bool GetProxyConfigChanged();
  static void GetRawProxyLists(std::string& proxyList, std::string& bypassList);
  static void SetRawProxyLists(std::string const& proxyList, std::string const& bypassList);
  static bool GetRawProxyData(std::string& proxyList, std::string& bypassList, bool& tryDirectAlways,
                              bool& tryDirectFirst);

  // ---- run-time flags, never persisted.
  static void SetAuthenticationRequired(bool value);
  static bool GetAuthenticationRequired();
  static void SetRequireTLS13(bool value);
  static bool GetRequireTLS13();
  static void SetTranscodeRestartNeeded(bool value);
  static bool GetTranscodeRestartNeeded();
  static void SetArchiveAllowUTF8(bool value);
  static bool ArchiveAllowUTF8();

  static std::string LookupCustomSiteName(std::string const& name);

  // The control manager, installed at start-up (not owned; null removes it).
  static void SetControlManager(ControlManagerPort* controlManager);

  // ---- persistent records in "GlobalOptions".
  static std::uint64_t ComputerId();
  static void SetComputerId(std::uint64_t id);
  static std::uint32_t GetRegistrationCount();
  static void SetRegistrationCount(std::uint32_t count);
  static std::uint32_t GetReportSequenceNumber();
  static void SetReportSequenceNumber(std::uint32_t number);
  static std::uint32_t GetLastFullReportSequenceNumber();
  static void SetLastFullReportSequenceNumber(std::uint32_t number);
  static TimeInterval GetLastKnownClockShift();
  static void SetLastKnownClockShift(TimeInterval shift);
  static bool GetLastRelaySelectTime(Instant& time);
  static void SetLastRelaySelectTime(Instant time);
  static std::uint16_t ListenPort();
  static void SetListenPort(std::uint16_t port, std::string const& wakeOnLanInfo);
  static std::string GetWOLNetInfo();
  static bool GatherManualOnly();
  static void SetGatherManualOnly(bool value);
  static bool GatherOnlyDuringUserPeriod();
  static std::uint32_t GatherUserPeriodStart();
  static std::uint32_t GatherUserPeriodEnd();
  static std::string GetLastClientVersionString();
  static void SetLastClientVersionString(std::string const& version);
  static std::string GetRelayVersionString();
  static void SetLastRelayVersionString(std::string const& version);
  static std::string GetRegistrationServerVersionString();
  static void SetRegistrationServerVersionString(std::string const& version);
  static std::string GetServerName();
  static void SetServerName(std::string const& name);
  static std::uint32_t GetServerId();
  static void SetServerId(std::uint32_t id);
  static std::uint32_t GetPostponedActionRemindIntervalSeconds();
  static void SetPostponedActionRemindIntervalSeconds(std::uint32_t seconds);
  static bool GetPostponedActionRemindTime(Instant& time);
  static void SetPostponedActionRemindTime(Instant time);
  static std::uint64_t GetActiveActionId();
  static void SetActiveActionId(std::uint64_t id, std::uint8_t failureReason);
  static std::uint8_t GetActiveActionFailureReason();
  static bool GetActiveActionComplete();
  static void SetActiveActionComplete(bool value);
  static bool GetActiveActionFailedState();
  static void SetActiveActionFailedState(bool value);
  static std::int32_t GetActiveActionLastWaitExitCode();
  static void SetActiveActionLastWaitExitCode(std::int32_t code, bool valid);
  static bool GetActiveActionLastWaitExitCodeValid();
  static bool GetRestartAttempted();
  static void SetRestartAttempted(bool value);
  static std::string GetBootTime();
  static void SetBootTime(std::string const& text);
  static std::string GetActionPostponedBootTime();
  static void SetActionPostponedBootTime(std::string const& text);
  static void SetShutdownReason(std::string const& reason);
  static void SetRelevanceResetFailed(std::string const& content);

  // ---- the full-report marker, locations and the action-site masthead file.
  // Whether the marker "__fullReportNeeded" is in the global data folder. Never throws.
  static bool GetFullReportNeeded();
  static void SetFullReportNeeded(bool needed);
  // Whether the marker "__reportPending" is in the global data folder: a report was asked for
  // and not yet posted, so that a start after a stop of any kind still sends it. Never throws.
  static bool GetReportOwed();
  static void SetReportOwed(bool owed);

  // The global options written while one lives are written to disk together, once, when the
  // last one goes: a group of values that belong together (the stop of a running action) costs
  // one synced write instead of one each.
  class GlobalOptionWrites {
   public:
    GlobalOptionWrites();
    ~GlobalOptionWrites();
    GlobalOptionWrites(GlobalOptionWrites const&) = delete;
    GlobalOptionWrites& operator=(GlobalOptionWrites const&) = delete;
  };
  // Fixed on first use for the life of the process.
  static ::FileLocation StorageLocation();
  static ::FileLocation KeyStorageLocation();
  static ::FileLocation ScannerLocation();
  static ::FileLocation LibLocation();
  static ::FileLocation GetRevocationLocation();
  // Read again at every call; empty when not set.
  static ::FileLocation GetCarbonCopyLocation();
  static ::FileLocation GetEncryptedCarbonCopyPath();
  static ::FileLocation GetRemoteQueryCarbonCopyLocation();
  // Copies a file of 1 to 4294967295 bytes over the action-masthead file; false for an empty or
  // larger file or any failure.
  static bool SetActionMasthead(::FileLocation const& masthead);

  // ---- action lock.
  enum LockController : std::uint8_t { kClient = 0, kConsole = 1, kNobody = 2 };
  static void SetActionLockController(std::string const& controller);
  static LockController GetActionLockController();
  // An expiry of Instant(1) means unlocked, Instant(0) locked with no end.
  static void SetActionLockExpireDate(Instant expiry, Instant effective);
  static bool GetActionLockExpireDate(Instant& expiry);
  static void SetActionLockInitialMastheadValue(std::string const& value);
  static void SetActionLockInitial(Instant now);
  static void SetActionLockOmitSite(std::string const& site);
  static bool GetActionLockOmitSite(std::string const& site);
  static void ResetActionLockOmit();
  static void TransferOldActionLock();

  // ---- relay and server URLs.
  static void SetActionSiteInfo(URL const& actionSite);
  static void GetActionSiteScheme(std::string& scheme);
  static void SetConfigurationRoot();
  static void SetConfiguration(bool throughLocalRelay, URLPath const& addrPort);
  static void SetConfiguration(bool throughLocalRelay, std::string const& addrPort);
  static void SetConfigurationMain(bool throughLocalRelay);
  static bool IsLocalRelayOrServer();
  static bool IsControlledThroughLocalRelay();
  static void GetRelaySelectAddrPort(std::string& addrPort);
  static void SetRelayControlServer(std::string const& server);
  static std::string RelayControlServer();
  static void SetFallbackServer(std::string const& text);
  static std::string FallbackServer();
  static void SetRegistrationUrl(std::string const& text);
  static std::string RegistrationUrl();
  static void SetReportUrl(std::string const& text);
  static std::string ReportUrl();
  static void SetMirrorGatherUrl(std::string const& text);
  static std::string MirrorGatherUrl();
  static void SetMirrorDownloadUrl(std::string const& text);
  static std::string MirrorDownloadUrl();
  static void SetPrimaryDownloadRelayUrl(std::string const& url);
  static std::string PrimaryDownloadRelayUrl();
  static void SetSecondaryDownloadRelayUrl(std::string const& url);
  static std::string SecondaryDownloadRelayUrl();
  static void SetManualRelayList(std::string const& list);
  static std::string ManualRelayList();
  static void SetFailoverRelayUrl(std::string const& url);
  static std::string FailoverRelayUrl();
  static void SetFailoverRelayUrlByAddr(std::string const& text);
  static std::string FailoverRelayUrlByAddr();
  static void SetFailoverRelayList(std::string const& text);
  static std::string FailoverRelayList();
  static std::string PathToDownloadRelayUrl();
  static std::string PathToReportRelayCGI();
  static std::string PathToRegistrationRelayCGI();
  static std::string PathToGatherRelayCGI();
  static void GetLastAttemptedRegistrationUrl(URL& url);
  static URL GetTechSupportSite();

  static void GetBaseRelayUrl(URL& url);
  static void GetRegistrationUrl(URL& url);
  static void BuildLocalDownloadRelayUrl(URL& url);
  static void BuildDynamicDownloadRequestUrl(URL& url);
  static void BuildDynamicDownloadFileUrl(URL& url);
  static void BuildReportUrl(URL& url);
  static void BuildRegistrationUrl(URL& url);
  static void BuildGatherUrl(bool unused, std::string const& gatherUrl, URL& url);
  static void BuildUploadParentRelay(URL& url);
  static void BuildManualRelayUrl(std::string const& relayHost, URL& url);

  // Forgets every cached value, as a new process would start; for tests only.
  static void ResetForTesting();

 private:
  OptionsManager() = default;
};

// The platform's default folders, each found on first use and then fixed.
// Makes the default storage folder be looked for without being created; only before first use.
void DoNotCreateNotExistingCacheFolder();
::FileLocation GetDefaultStorageLocation();
// The folder that holds the agent's executable.
::FileLocation GetDefaultLibLocation();
// "actionsite.avkm" and "actionsite.avkm.bak1024" in the default storage folder.
::FileLocation ActionMasthead();
::FileLocation ActionMastheadBackup();
// Copies the file over the action-masthead file, unless it is that file already (case
// ignored); false when the copy fails.
bool SetActionMasthead(::FileLocation const& masthead);
void TransferOldActionLock();

}  // namespace MacintoshPlatform
