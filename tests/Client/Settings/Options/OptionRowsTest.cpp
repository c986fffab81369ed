// Every row of the option table against the agreed names, bounds and defaults, kept here apart
// from the production rows so that a changed default, bound or protection fails a test.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Settings/Obfuscation/ClientObfSettingMapping.h"
#include "Client/Settings/Options/OptionRows.h"

namespace option_rows_test {
namespace {

using namespace MacintoshPlatform;

struct ExpectedNumeric {
  std::uint32_t id;
  char const* name;
  std::uint32_t minimum;
  std::uint32_t maximum;
  std::uint32_t fallback;
};

struct ExpectedBoolean {
  std::uint32_t id;
  char const* name;
  bool fallback;
};

struct ExpectedString {
  std::uint32_t id;
  char const* name;
  char const* fallback;
  char const* list;  // the allowed-value list's name, empty for any value
  bool obfuscated;
};

struct ExpectedFileLocation {
  std::uint32_t id;
  char const* name;
};

// The cloud provider's instance metadata service at its link-local address.
constexpr char kAzureDefault[] = "http://169.254.169.254/metadata/instance?api-version=2023-07-01";

// clang-format off
constexpr ExpectedNumeric kNumeric[] = {
    {0, "_ZLNClient_ActionManager_HistoryKeepDays", 0u, 0xFFFFFFFFu, 365u},
    {1, "_ZLNClient_ActionManager_HistoryDisplayDaysUser", 0u, 0xFFFFFFFFu, 30u},
    {2, "_ZLNClient_ActionManager_HistoryDisplayDaysTech", 0u, 0xFFFFFFFFu, 30u},
    {3, "_ZLNClient_Resource_TrackingCount", 0u, 5000u, 10u},
    {4, "_ZLNClient_Resource_TrackingCycleSeconds", 0u, 86400u, 0u},
    {5, "_ZLNClient_Resource_TrackingMaxFiles", 1u, 0xFFFFFFFFu, 10u},
    {6, "_ZLNClient_EMsg_Detail", 0u, 0xFFFFFFFFu, 0u},
    {7, "_ZLNClient_EMsg_MaxSize", 0u, 104857600u, 52428800u},
    {8, "_ZLNClient_EMsg_NTEventLog", 0u, 0xFFFFFFFFu, 0u},
    {9, "_ZLNClient_Resource_MaxCoreUtilization", 10u, 100u, 100u},
    {10, "_ZLNClient_Resource_WorkTypeScalar", 0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {11, "_ZLNClient_Resource_WorkIdle", 1u, 500u, 10u},
    {12, "_ZLNClient_Resource_SleepIdle", 1u, 3600000u, 480u},
    {13, "_ZLNClient_Resource_WorkNormal", 1u, 500u, 50u},
    {14, "_ZLNClient_Resource_SleepNormal", 1u, 3600000u, 50u},
    {15, "_ZLNClient_Resource_WorkUI", 1u, 500u, 20u},
    {16, "_ZLNClient_Resource_SleepUI", 1u, 3600000u, 60u},
    {17, "_ZLNClient_Resource_WorkFastHashVerify", 1u, 500u, 20u},
    {18, "_ZLNClient_Resource_SleepFastHashVerify", 1u, 3600000u, 60u},
    {19, "_ZLNClient_Resource_SlowTrickleSleep", 1u, 1000u, 32u},
    {20, "_ZLNClient_Resource_InterruptSeconds", 1u, 1200u, 60u},
    {21, "_ZLNClient_Resource_ActionPercent", 1u, 99u, 20u},
    {22, "_ZLNClient_Resource_Entitlement", 0u, 100u, 0u},
    {23, "_ZLNClient_Resource_FlushWorkingSetSeconds", 0u, 86400u, 600u},
    {24, "_ZLNClient_Resource_PreferredProcessor", 0u, 63u, 0xFFFFFFFFu},
    {25, "_ZLNClient_Resource_StartupSleepSeconds", 0u, 300u, 0u},
    {26, "_ZLNClient_Resource_DashboardEvalSeconds", 1u, 300u, 60u},
    {27, "_ZLNClient_Comm_ProxyPort", 0u, 65535u, 0u},
    {28, "_ZLNClient_Comm_WakeOnLanForwardingPacketsPerSecond", 1u, 100u, 10u},
    {29, "_ZLNClient_Comm_CommandPollIntervalSeconds", 60u, 31536000u, 900u},
    {30, "_ZLNClient_RelaySelect_IntervalSeconds", 600u, 31536000u, 21600u},
    {31, "_ZLNClient_RelaySelect_MinRetryIntervalSeconds", 0u, 31536000u, 60u},
    {32, "_ZLNClient_RelaySelect_MaxRetryIntervalSeconds", 1u, 31536000u, 7200u},
    {33, "_ZLNClient_RelaySelect_MaximumTTLToPing", 1u, 255u, 20u},
    {34, "_ZLNClient_RelaySelect_ManualMaximumTTLToPing", 0u, 255u, 255u},
    {35, "_ZLNClient_RelaySelect_PingDelayMicroSeconds", 0u, 1000000u, 200u},
    {36, "_ZLNClient_RelaySelect_MaxPingResponseMilliseconds", 0u, 1000u, 30u},
    {37, "_ZLNClient_Register_AttemptMaxDelaySeconds", 1u, 600u, 120u},
    {38, "_ZLNClient_Register_AttemptMinDelaySeconds", 1u, 120u, 30u},
    {39, "_ZLNClient_Register_AttemptCount", 1u, 10u, 2u},
    {40, "_ZLNClient_Register_AutomaticRoutesToTryBeforeFailover", 1u, 0xFFFFFFFFu, 3u},
    {41, "_ZLNClient_Report_MinimumInterval", 0u, 86400u, 60u},
    {42, "_ZLNClient_Report_MinimumAnalysisInterval", 5u, 3600u, 60u},
    {43, "_ZLNClient_Download_RetryMinutes", 0u, 480u, 1u},
    {44, "_ZLNClient_Download_RetryLimit", 0u, 100u, 6u},
    {45, "_ZLNClient_Download_ChannelThreshold", 0u, 100000000u, 500000u},
    {46, "_ZLNClient_Download_DynamicThrottleMaxBytesPerSecond", 0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {47, "_ZLNClient_Download_DynamicThrottleMinBytesPerSecond", 0u, 0xFFFFFFFFu, 0u},
    {48, "_ZLNClient_Download_DynamicThrottlePercentage", 0u, 100u, 0u},
    {49, "_ZLNClient_Download_LimitBytesPerSecond", 0u, 0xFFFFFFFFu, 0u},
    {50, "_ZLNClient_Download_InactivityTimeout", 0u, 0xFFFFFFFFu, 300u},
    {51, "_ZLNClient_RelaySelect_ResistFailureIntervalSeconds", 0u, 21600u, 600u},
    {52, "_ZLNClient_Download_UtilitiesCacheLimitMB", 0u, 0xFFFFFFFFu, 10u},
    {53, "_ZLNClient_Download_DownloadsCacheLimitMB", 0u, 0xFFFFFFFFu, 20u},
    {54, "_ZLNClient_Download_MinimumDiskFreeMB", 0u, 0xFFFFFFFFu, 20u},
    {55, "_ZLNClient_Download_NormalStageDiskLimitMB", 0u, 0xFFFFFFFFu, 2048u},
    {56, "_ZLNClient_Download_PreCacheStageDiskLimitMB", 0u, 0xFFFFFFFFu, 250u},
    {57, "_ZLNClient_Download_CheckAvailabilitySeconds", 60u, 3600u, 600u},
    {58, "_ZLNClient_Download_SizeLimitMB", 0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {59, "_ZLNClient_PreferredRelay_MaximumHopCount", 0u, 255u, 1u},
    {60, "_ZLNClient_PreferredRelay_MaxAffiliationsToCheck", 1u, 255u, 1u},
    {61, "_ZLNClient_Register_IntervalSeconds", 600u, 82800u, 21600u},
    {62, "_ZLNClient_Comm_TunnelRedirectionPort", 0u, 65535u, 0u},
    {63, "_ZLNClient_Comm_TunnelRedirectionDestinationPort", 0u, 65535u, 0u},
    {64, "_ZLNClient_Log_Days", 0u, 366u, 10u},
    {65, "_ZLNClient_Log_MaxSize", 0u, 0xFFFFFFFFu, 524288u},
    {66, "_ZLNClient_Resource_QuietSeconds", 0u, 0xFFFFFFFFu, 0u},
    {67, "_ZLNClient_ActionManager_ForceShutdownAbandonMinutes", 0u, 0xFFFFFFFFu, 60u},
    {68, "_ZLNClient_Inspector_RSoP_WMI_Refresh_Seconds", 0u, 0xFFFFFFFFu, 3600u},
    {69, "_ZLNClient_Comm_ProxyAutoDetectTryDirect", 0u, 2u, 1u},
    {70, "_ZLNClient_Comm_ProxyManualTryDirect", 0u, 2u, 0u},
    {71, "_ZLNClient_ClientAPI_PollingIntervalMilliseconds", 200u, 3600000u, 200u},
    {72, "_ZLNClient_Inspector_ActiveDirectory_Cache_MaxUsers", 0u, 0xFFFFFFFFu, 3u},
    {73, "_ZLNClient_Inspector_ActiveDirectory_Refresh_Seconds", 1200u, 0xFFFFFFFFu, 43200u},
    {74, "_ZLNClient_Inspector_ActiveDirectory_UserRefresh_Seconds", 1200u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {75, "_ZLNClient_PowerHistory_IdleThresholdSeconds", 60u, 86400u, 600u},
    {76, "_ZLNClient_PowerHistory_TrackingWindowDays", 1u, 90u, 14u},
    {77, "_ZLNClient_PowerHistory_MonitorPollPeriodSeconds", 30u, 86400u, 60u},
    {78, "_ZLNClient_PowerHistory_ForcedCleanupPeriodMinutes", 5u, 86400u, 60u},
    {79, "_ZLNClient_PowerHistory_MaximumNumberOfEvents", 10u, 200000u, 20000u},
    {80, "_ZLNClient_ActionManager_PrefetchPlugInTimeoutSeconds", 60u, 6000u, 60u},
    {81, "_ZLNClient_ActionManager_CompletionDialogTimeoutSeconds", 0u, 0xFFFFFFFFu, 15u},
    {82, "_ZLNClient_ActionManager_InitialMainDialogWidth", 0u, 1600u, 800u},
    {83, "_ZLNClient_ActionManager_InitialMainDialogHeight", 0u, 1200u, 600u},
    {84, "_ZLNClient_Query_IdleTimeout", 60u, 3600u, 600u},
    {85, "_ZLNClient_Query_SleepTime", 1u, 3600000u, 480u},
    {86, "_ZLNClient_Query_WorkTime", 1u, 500u, 10u},
    {87, "_ZLNClient_Query_InterruptSeconds", 60u, 3600u, 600u},
    {88, "_ZLNClient_Query_MOMaxQueryTime", 1u, 3600u, 60u},
    {89, "_ZLNClient_Query_NMOMaxQueryTime", 1u, 3600u, 10u},
    {90, "_ZLNClient_SiteDB_MaxCacheSize", 1u, 10000u, 5000u},
    {91, "_ZLNClient_SiteDB_MinCacheSize", 0u, 1000u, 1000u},
    {92, "_ZLNClient_PersistentConnection_RetryLimit", 0u, 100u, 4u},
    {93, "_ZLNClient_PersistentConnection_RetryIntervalSeconds", 1u, 0xFFFFFFFFu, 180u},
    {94, "_ZLNClient_Kintra_Priority", 1u, 1000u, 100u},
    {95, "_ZLNClient_Kintra_ResponseTimeoutSeconds", 5u, 300u, 30u},
    {96, "_ZLNClient_Kintra_WaitingRemoteTimeoutSeconds", 300u, 3600u, 300u},
    {97, "_ZLNClient_Kintra_SendDownloadTimeoutSeconds", 120u, 1800u, 120u},
    {98, "_ZLNClient_Kintra_DownloadsCacheLimitMB", 0u, 0xFFFFFFFFu, 2048u},
    {99, "_ZLNClient_Kintra_MinimumDiskFreeMB", 0u, 0xFFFFFFFFu, 20u},
    {100, "_ZLNClient_Kintra_MinimumCacheDays", 0u, 0xFFFFFFFFu, 0u},
    {101, "_ZLNClient_Kintra_MaximumCacheDays", 1u, 0xFFFFFFFFu, 20u},
    {102, "_ZLNClient_Kintra_DataExpirationPeriod", 1u, 0xFFFFFFFFu, 7u},
    {103, "_ZLNClient_Kintra_MaxLogSize", 0u, 1073741824u, 4194304u},
    {104, "_ZLNClient_Kintra_MaxActiveFileDownloads", 1u, 50u, 5u},
    {105, "_ZLNClient_Kintra_MulticastIntervalMilliseconds", 1u, 50u, 10u},
    {106, "_ZLNClient_Scanner_SleepTime", 1u, 3600000u, 480u},
    {107, "_ZLNClient_Scanner_WorkTime", 1u, 500u, 10u},
    {108, "_ZLNClient_Scanner_InterruptSeconds", 1u, 600u, 60u},
    {109, "_ZLNClient_Scanner_Entitlement", 0u, 100u, 0u},
    {110, "_ZLNClient_Scanner_CoolDown", 0u, 60000u, 100u},
    {111, "_ZLNClient_Relay_Chain_Days", 0u, 366u, 10u},
    {112, "_ZLNClient_CloudContext_IMDSConfig", 0u, 2u, 0u},
    {113, "_ZLNClient_HTTPServer_MaxConnections", 1u, 128u, 20u},
    {114, "_ZLNClient_HTTPServer_MaxRequestLineLength", 0u, 0xFFFFFFFFu, 32768u},
    {115, "_ZLNClient_HTTPServer_ReadTimeOut", 0u, 0xFFFFFFFFu, 60u},
    {116, "_ZLNClient_HTTPServer_WriteTimeOut", 0u, 0xFFFFFFFFu, 300u},
    {117, "_ZLNClient_HTTPServer_ThrottleKBPS", 0u, 0xFFFFFFFFu, 0u},
    {118, "_ZLNGather_Log_FileSizeLimit", 0u, 0xFFFFFFFFu, 10485760u},
    {119, "_ZLNGather_Log_GatherFailedAsError", 0u, 0xFFFFFFFFu, 1u},
    {120, "_ZLNGather_Log_VerboseFlag", 0u, 0xFFFFFFFFu, 0u},
    {121, "_ZLNGather_Indexer_WaitTime", 0u, 0xFFFFFFFFu, 32u},
    {122, "_ZLNGather_Download_CacheLimitMB", 0u, 0xFFFFFFFFu, 1024u},
    {123, "_ZLNGather_Download_DiffCacheLimitMB", 0u, 0xFFFFFFFFu, 4u},
    {124, "_ZLNGather_Download_RetryMinutes", 0u, 0xFFFFFFFFu, 1u},
    {125, "_ZLNGather_Download_MaxRetryMinutes", 0u, 0xFFFFFFFFu, 10u},
    {126, "_ZLNGather_Download_RetryLimit", 0u, 0xFFFFFFFFu, 432u},
    {127, "_ZLNGather_Download_ChannelThreshold", 0u, 0xFFFFFFFFu, 500000u},
    {128, "_ZLNGather_Download_LimitBytesPerSecond", 0u, 0xFFFFFFFFu, 0u},
    {129, "_ZLNGather_Download_DynamicThrottleEnabled", 0u, 0xFFFFFFFFu, 0u},
    {130, "_ZLNGather_Download_DynamicThrottleMaxBytesPerSecond", 0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {131, "_ZLNGather_Download_DynamicThrottleMinBytesPerSecond", 0u, 0xFFFFFFFFu, 0u},
    {132, "_ZLNGather_Download_DynamicThrottlePercentage", 0u, 100u, 0u},
    {133, "_ZLNGather_Download_InactivityTimeout", 0u, 0xFFFFFFFFu, 30u},
    {134, "_ZLNGather_Download_NumVersionsToServe", 0u, 0xFFFFFFFFu, 7u},
    {135, "_ZLNGather_Download_MaxDownloadJobs", 0u, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {136, "_ZLNClient_ActionManager_OverrideTimeoutSeconds", 0u, 0xFFFFFFFFu, 0u},
    {137, "_ZLNClient_ActionManager_BlockActionIntervalSeconds", 30u, 600u, 60u},
    {138, "_ZLNClient_HTTPServer_SSLPreMasterSecretOutputFileMaxlen", 0u, 0xFFFFFFFFu, 52428800u},
    {139, "_ZLNClient_Download_UnsizedLimitMB", 1u, 0xFFFFFFFFu, 1024u},
};
constexpr ExpectedBoolean kBoolean[] = {
    {0, "_ZLNClient_Comm_ConnectedToZLNNetwork", true},
    {1, "_ZLNClient_Comm_EnableConnectionTriggers", false},
    {2, "_ZLNClient_ActionManager_HasMainDialog", true},
    {3, "_ZLNClient_ActionManager_SpecialPrefetchPlugInInterruptedRetry", false},
    {4, "_ZLNClient_Register_StopOnFlushError", false},
    {5, "_ZLNClient_Resource_EnableMiniDump", true},
    {6, "_ZLNClient_Resource_UseCpuTime", true},
    {7, "_ZLNClient_Resource_ScaleWorkTimeWithCPUCores", false},
    {8, "_ZLNClient_Resource_Use32BitCounterWorkAround", false},
    {9, "_ZLNClient_Comm_ListenEnable", true},
    {10, "_ZLNClient_Comm_WakeOnLanForwardingEnable", false},
    {11, "_ZLNClient_Comm_WakeOnLanForwardingDebugLogging", false},
    {12, "_ZLNClient_Comm_CommandPollEnable", false},
    {13, "_ZLNClient_Relay_EnableAutomaticSelection", false},
    {14, "_ZLNClient_Relay_PingMinimalRepetitionCounts", true},
    {15, "_ZLNClient_Download_DirectOnFail", false},
    {16, "_ZLNClient_Download_Direct", false},
    {17, "_ZLNClient_Download_MirrorBypass", false},
    {18, "_ZLNClient_Download_DynamicThrottleEnabled", false},
    {19, "_ZLNClient_Download_PreCacheStageEnabled", true},
    {20, "_ZLNClient_Download_PreCacheStageContinueWhenDiskLimited", false},
    {21, "_ZLNClient_RegistrationManager_RegisterWith51Relays", false},
    {22, "_ZLNClient_ActionManager_LocaleEnable", true},
    {23, "_ZLNClient_Comm_SkipInternetActiveTest", true},
    {24, "_ZLNClient_Resource_EnableSideLineOptimization", true},
    {25, "_ZLNClient_Resource_QuietEnable", false},
    {26, "_ZLNClient_Comm_UseUrlMoniker", false},
    {27, "_ZLNClient_ActionManager_RPMConflictExists", true},
    {28, "__RelaySelect_Automatic", false},
    {29, "_ZLNClient_ActionManager_UIAllowSnooze", true},
    {30, "_ZLNClient_ActionManager_UIAlwaysTopmost", false},
    {31, "_ZLNClient_ActionManager_UIActionRunningTopmost", false},
    {32, "_ZLNClient_ActionManager_ActionRunningTray", false},
    {33, "_ZLNClient_ActionManager_PresentOfferAfterAllConstraints", false},
    {34, "_ZLNClient_ActionManager_DisplaySingleActionSummary", true},
    {35, "_ZLNClient_EMsg_EvalLog", false},
    {36, "_ZLNClient_Log_TimestampsDetail", false},
    {37, "_ZLNClient_Comm_ProxyAutoDetect", false},
    {38, "_ZLNClient_PowerHistory_EnablePowerHistory", false},
    {39, "_ZLNClient_RelaySelect_DisableIPChangeTrigger", false},
    {40, "_ZLNClient_RelaySelect_DelayOnIPChange", true},
    {41, "_ZLNClient_RelaySelect_AlwaysOnIPListChange", false},
    {42, "_ZLNClient_ActionManager_HideProgressTab", false},
    {43, "_ZLNClient_Comm_IgnoreForceRefresh", false},
    {44, "_ZLNClient_ActionManager_SuppressCompletionDialog", false},
    {45, "_ZLNClient_ActionManager_SkipFinalRestartReport", false},
    {46, "_ZLNClient_Download_DebugFailedDownloads", false},
    {47, "_ZLNClient_Download_RetryHashMismatch", true},
    {48, "_ZLNClient_Inspector_ActiveDirectory_Disable", false},
    {49, "_ZLNClient_UsageManager_EnableAppUsage", false},
    {50, "_ZLNClient_UsageManager_EnableAppUsageSummary", false},
    {51, "_ZLNClient_UsageManager_EnableAppUsageSummaryPath", false},
    {52, "_ZLNClient_Inspector_ForceSpotlightAppSearch", false},
    {53, "_ZLNClient_ProcessInfo_DisableProcessAccessHelpers", false},
    {54, "_ZLNClient_PersistentConnection_Enabled", false},
    {55, "_ZLNClient_Kintra_Enabled", false},
    {56, "_ZLNClient_Kintra_IsPassive", false},
    {57, "_ZLNClient_Kintra_UseBroadcast", false},
    {58, "_ZLNClient_Kintra_UseNoSpaceDownload", false},
    {59, "_ZLNClient_Kintra_DisableMulticast", false},
    {60, "_ZLNClient_Scanner_UseCpuTime", true},
    {61, "_ZLNClient_ActionManager_OZKv3Enable", false},
    {62, "_ZLNClient_Comm_ForceHttpsOnRelay", false},
    {63, "_ZLNClient_Download_UntrustedSites", false},
    {64, "_ZLNClient_Download_IgnoreDefaultCaCerts", false},
    {65, "_ZLNClient_RelaySelect_UseMastheadRootServer", false},
    {66, "_ZLNClient_HTTPServer_UseKeepAlive", true},
    {67, "_ZLNClient_HTTPServer_UseSecureHeaders", false},
    {68, "_ZLNGather_Comm_UseUrlMoniker", true},
    {69, "_ZLNGather_Comm_UseDownloadService", false},
    {70, "_ZLNGather_Download_HasHashIndex", false},
    {71, "_ZLNGather_Download_HasUrlIndex", false},
    {72, "_ZLNGather_Download_CheckParentFlag", true},
    {73, "_ZLNGather_Download_CheckInternetFlag", true},
    {74, "_ZLNClient_Resource_GPSEnable", false},
    {75, "_ZLNClient_ActionManager_PersistRunningMessage", false},
    {76, "_ZLNRelay_DMZ_ChildEnable", false},
    {77, "_ZLNRelay_PersistentConnection_OpenParent", false},
    {78, "_ZLNModhub_PersistentConnection_OpenParent", false},
    {79, "_ZLNClient_DMI_SysFirmwareDisable", false},
    {80, "_ZLNClient_Comm_ForceNotActionsiteEvaluation", false},
    {81, "_ZLNClient_Download_DirectRecovery", false},
    {82, "_ZLNClient_Download_FastHashVerify", false},
    {83, "_ZLNClient_PowerShell_DisableExecPolicyBypass", false},
    {84, "_ZLNClient_Download_ResetOnRelaySwitch", false},
    {85, "_ZLNClient_Kintra_StatisticsEnabled", true},
    {86, "_ZLNClient_Kintra_EnableGather", false},
};
constexpr ExpectedString kString[] = {
    {0, "_ZLNClient_ActionManager_UIArg", "", "", false},
    {1, "_ZLNClient_Comm_ProxyUser", "", "", false},
    {2, "_ZLNClient_Comm_ProxyPass", "", "", true},
    {3, "_ZLNClient_Comm_ProxyServer", "", "", false},
    {4, "_ZLNClient_Comm_WakeOnLanSubnetCidrOverride", "", "", false},
    {5, "_ZLNClient_Comm_WakeOnLanForwardingSubnetPassword", "", "", false},
    {6, "__PathToDownloadRelayUrl", "znmirror/downloads", "", false},
    {7, "__PathToReportRelayCGI", "cgi-bin/znenterprise/PostResults.exe", "", false},
    {8, "__PathToRegistrationRelayCGI", "cgi-bin/znenterprise/clientregister.exe", "", false},
    {9, "__PathToGatherRelayCGI", "cgi-bin/znenterprise/ZLNGatherMirror.exe", "", false},
    {10, "_ZLNClient_Download_ThrottleGroup", "", "", false},
    {11, "_ZLNClient_ActionManager_Locale", "", "", false},
    {12, "_ZLNClient_Resource_QuietStartTime", "", "", false},
    {13, "__RelayServer1", "", "", false},
    {14, "__RelayServer1ByAddr", "", "", false},
    {15, "__RelayServer2", "", "", false},
    {16, "__RelayServer2ByAddr", "", "", false},
    {17, "_ZLNClient_RelaySelect_TertiaryRelayList", "", "", false},
    {18, "_ZLNClient_RelaySelect_TertiaryRelayListByAddr", "", "", false},
    {19, "_ZLNClient_RelaySelect_FailoverRelay", "", "", false},
    {20, "_ZLNClient_RelaySelect_FailoverRelayByAddr", "", "", false},
    {21, "_ZLNClient_RelaySelect_FailoverRelayList", "", "", false},
    {22, "_ZLNClient_Report_Encryption", "optional", "requiredOptionalNone", false},
    {23, "_ZLNClient_Cryptography_FipsMode", "optional", "requiredOptionalNone", false},
    {24, "__LockState", "", "", false},
    {25, "_ZLNClient_ActionManager_HistoryModeUser", "UI", "historyMode", false},
    {26, "_ZLNClient_ActionManager_HistoryModeTech", "All", "historyMode", false},
    {27, "_ZLNClient_ActionManager_TrayMode", "OffersTray", "trayMode", false},
    {28, "_ZLNClient_ActionManager_BalloonMode", "HalfBalloon", "balloonMode", false},
    {29, "_ZLNClient_ActionManager_UIEnableMode", "All", "uiEnableMode", false},
    {30, "_ZLNClient_ActionManager_UIRemote", "", "", false},
    {31, "_ZLNClient_ActionManager_SelfServiceApp", "", "", false},
    {32, "_ZLNClient_ActionManager_OZKv2Mode", "OZKV2UINone", "ozkv2Mode", false},
    {33, "_ZLNClient_Register_Affiliation_SeekList", "", "", false},
    {34, "_ZLNClient_LastShutdown_Reason", "", "", false},
    {35, "_ZLNClient_EngineFailure_Time", "", "", false},
    {36, "_ZLNClient_EngineFailure_Content", "", "", false},
    {37, "_ZLNClient_Inspector_Blacklist", "", "", false},
    {38, "_ZLNClient_Comm_IPCommunicationsMode", "", "ipCommunicationFamily", false},
    {39, "_ZLNClient_ActionManager_InitialUITab", "", "", false},
    {40, "_ZLNClient_UsageManager_EnableAppUsageSummaryApps", "", "", false},
    {41, "_ZLNClient_PersistentConnection_SubnetCidrOverride", "", "", false},
    {42, "_ZLNClient_Download_CaCertDirectory", "", "", false},
    {43, "_ZLNClient_Download_CaCertPath", "", "", false},
    {44, "_ZLNClient_CloudContext_AzureIMDSVersion", kAzureDefault, "", false},
    {45, "_ZLNGather_Comm_ParentRelayURL", "", "", false},
    {46, "_ZLNGather_Download_ThrottleGroup", "", "", false},
    {47, "_ZLNClient_SecureRegistration", "", "", true},
    {48, "_ZLNServer_Database_Password", "", "", true},
    {49, "_Zudazedazi Zozavi_ClientRegister_ProxyPass", "", "", true},
    {50, "_ZLNRelay_Comm_KeyExchangePassword", "", "", true},
    {51, "_ZLNRelay_Comm_ClientCertUpdatePassword", "", "", true},
    {52, "_ZLNRelay_Diagnostics_Password", "", "", true},
    {53, "_ZLNClient_ActionManager_OverrideDisposition", "abandon", "overrideDisposition", false},
    {54, "_ZLNClient_HTTPServer_HostName", "", "", false},
    {55, "_ZLNClient_HTTPServer_BindAddressList", "", "", false},
    {56, "__ZLNRelay_DMZ_ParentRelay", "", "", false},
    {57, "_ZLNClient_Download_Direct_Domainlist", "", "", false},
    {58, "_ZLNClient_Kintra_ExcludedSubnetList", "", "", false},
    {59, "_ZLNClient_Download_Direct_SubnetList", "", "", false},
};
constexpr ExpectedFileLocation kFileLocation[] = {
    {0, "_ZLNClient_Resource_TrackingFile"},
    {1, "_ZLNClient_EMsg_File"},
    {2, "_ZLNClient_ActionManager_UISessionDirectory"},
    {3, "_ZLNClient_Comm_TunnelCertificate"},
    {4, "_ZLNGather_Download_HashIndexPath"},
    {5, "_ZLNGather_Indexer_TriggerPath"},
    {6, "_ZLNGather_Download_UrlIndexPath"},
    {7, "_ZLNClient_Kintra_DebugOutPath"},
    {8, "_ZLNClient_HTTPServer_SSLPreMasterSecretPath"},
};
// clang-format on

std::map<std::string_view, std::vector<std::string_view>> const kLists{
    {"requiredOptionalNone", {"required", "optional", "none"}},
    {"historyMode", {"UI", "NonTrivial", "All", "None"}},
    {"trayMode", {"NoTray", "ActionsTray", "OffersTray", "AlwaysTray"}},
    {"balloonMode", {"NoBalloon", "HalfBalloon", "AlwaysBalloon"}},
    {"uiEnableMode", {"All", "Local", "None"}},
    {"ozkv2Mode", {"OZKV2UINone", "OZKV2UIAll", "OZKV2UIDashboard"}},
    {"ipCommunicationFamily", {"Ipv4ThenIpv6", "Ipv6ThenIpv4", "OnlyIpv4"}},
    {"overrideDisposition", {"abandon", "terminate"}},
};

TEST(OptionRows, NumericRowsHaveTheirNamesBoundsAndDefaults) {
  auto const rows = NumericOptions();
  ASSERT_EQ(rows.size(), std::size(kNumeric));
  for (ExpectedNumeric const& expected : kNumeric) {
    NumericOption const& row = rows[expected.id];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(row.id, expected.id);
    EXPECT_STREQ(row.name, expected.name);
    EXPECT_EQ(row.minimum, expected.minimum);
    EXPECT_EQ(row.maximum, expected.maximum);
    EXPECT_EQ(row.fallback, expected.fallback);
  }
}

TEST(OptionRows, BooleanRowsHaveTheirNamesAndDefaults) {
  auto const rows = BooleanOptions();
  ASSERT_EQ(rows.size(), std::size(kBoolean));
  for (ExpectedBoolean const& expected : kBoolean) {
    BooleanOption const& row = rows[expected.id];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(row.id, expected.id);
    EXPECT_STREQ(row.name, expected.name);
    EXPECT_EQ(row.fallback, expected.fallback);
  }
}

TEST(OptionRows, StringRowsHaveTheirNamesDefaultsListsAndProtection) {
  auto const rows = StringOptions();
  ASSERT_EQ(rows.size(), std::size(kString));
  ClientObfSettingMapping const& mapping = ClientObfSettingMapping::The();
  for (ExpectedString const& expected : kString) {
    StringOption const& row = rows[expected.id];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(row.id, expected.id);
    EXPECT_STREQ(row.name, expected.name);
    EXPECT_STREQ(row.fallback, expected.fallback);
    if (*expected.list == '\0') {
      EXPECT_EQ(row.allowed, nullptr);
    } else {
      ASSERT_NE(row.allowed, nullptr);
      EXPECT_EQ(*row.allowed, kLists.at(expected.list));
    }
    // A protected option carries the key name under which its setting is stored obfuscated.
    std::string const key = expected.obfuscated ? mapping.GetObfKeyName(expected.name) : std::string();
    if (expected.obfuscated) {
      EXPECT_FALSE(key.empty());
    }
    EXPECT_EQ(std::string(row.obfuscationKeyName), key);
  }
}

TEST(OptionRows, FileLocationRowsHaveTheirNamesAndNoDefault) {
  auto const rows = FileLocationOptions();
  ASSERT_EQ(rows.size(), std::size(kFileLocation));
  for (ExpectedFileLocation const& expected : kFileLocation) {
    FileLocationOption const& row = rows[expected.id];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(row.id, expected.id);
    EXPECT_STREQ(row.name, expected.name);
    EXPECT_TRUE(row.fallback.empty());
  }
}

}  // namespace
}  // namespace option_rows_test
