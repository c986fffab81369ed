#pragma once
// The facade's process-wide state, shared by the source files that implement its three sides
// (run-time options, persistent records, relay URLs). Main-thread only, so nothing is locked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Settings/Facade/ControlManagerPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Files/FileLocation.h"

namespace MacintoshPlatform::options_detail {

struct Pair {
  std::uint32_t work = 0;
  std::uint32_t sleep = 0;
  friend bool operator==(Pair const&, Pair const&) = default;
};

struct State {
  // Run-time options (the realtime, query, HTTP-server, peer, scanner and proxy caches).
  Pair idle, normal, ui, fastHashVerify;
  bool scaleWorkTimeWithCPUCores = false;
  std::uint32_t maxCoreUtilization = 100;
  std::uint32_t numCpuCores = 1;
  std::uint32_t slowTrickleSleep = 0, interruptSeconds = 0, actionTimePercent = 0, entitlement = 0;
  bool useCpuTime = true;
  std::uint32_t flushWorkingSetSeconds = 0;
  OptionsManager::EvaluationSpeed evaluationSpeed = OptionsManager::kIdle;
  bool highPriorityActive = false;
  bool powerSaveEnable = false, powerSaveDeepSleepEnable = false;
  std::uint32_t powerSaveTimeoutMinutes[6] = {};

  std::uint32_t qcIdleTimeout = 0, qcSleep = 0, qcWork = 0, qcInterruptSeconds = 0;
  std::uint32_t qcMoMaxQueryTime = 0, qcNmoMaxQueryTime = 0;
  std::uint32_t reportEncryption = 2;

  bool httpEnabled = false;
  std::uint32_t httpMaxConnections = 0;
  std::string httpHostName;
  std::uint32_t httpMaxRequestLineLength = 0, httpReadTimeout = 0, httpWriteTimeout = 0, httpThrottle = 0;
  std::string httpBindAddressList;
  bool httpKeepAlive = false, httpSecureHeaders = false;
  FileLocation httpPreMasterSecretPath;
  std::uint32_t httpPreMasterSecretMaxLength = 0;

  bool kintraPassive = false;
  std::uint32_t kintraPriority = 0, kintraResponseTimeout = 0, kintraWaitingRemote = 0;
  std::uint32_t kintraDownloadTimeout = 0, kintraMulticastInterval = 0;
  FileLocation kintraDebugOutPath;
  std::uint32_t kintraMaxLogSize = 0;
  bool kintraUseNoSpaceDownload = false;

  Pair scanner;
  std::uint32_t scannerInterruptSeconds = 0, scannerEntitlement = 0, scannerCoolDown = 0;
  bool scannerUseCpuTime = false;

  std::string proxyUser, proxyPass, proxyDomain, manualProxyServer, autoProxyServer;
  std::uint16_t manualProxyPort = 0, autoProxyPort = 0;
  bool proxyAutoDetect = false;
  bool proxyConfigChanged = false;
  ResolveHostAddressesOrderingMode ipFamilyPreferred = IPV4ThenIPV6;
  bool proxyPasswordErrorLogged = false;
  bool obfuscatedKeysErrorLogged = false;

  bool authenticationRequired = false, requireTLS13 = false, transcodeRestartNeeded = false;
  bool archiveAllowUTF8 = false;
  std::optional<bool> sideLineOptimization;
  std::optional<bool> useMastheadRootServer;
  ControlManagerPort* controlManager = nullptr;

  // Persistent records.
  std::uint64_t computerId = 0;
  std::uint64_t lastRelaySelectSeconds = 0;
  std::uint16_t listenPort = 6603;
  std::string wakeOnLanInfo;
  std::string lastClientVersion, lastRelayVersion, lastRegistrationServerVersion, serverName;
  OptionsManager::LockController lockController = OptionsManager::kNobody;
  std::string lockInitialMastheadValue;
  std::vector<std::string> lockOmitSites;

  // Locations, fixed once found.
  std::optional<::FileLocation> storageLocation, libLocation, defaultStorageLocation, defaultLibLocation;
  bool doNotCreateCacheFolder = false;

  // Relay and server URLs.
  std::string actionSiteScheme, actionSitePort, actionSiteAuthority;
  std::string relaySelectAddrPort;
  bool rootServer = false, localRelay = false;
  std::string relayControlServer;
  std::string fallbackServer, registrationUrl, reportUrl, mirrorGatherUrl, mirrorDownloadUrl;
  std::string lastAttemptedRegistrationUrl;
  std::string primaryRelay, secondaryRelay, manualRelayList;
  std::string failoverRelay, failoverRelayByAddr, failoverRelayList;
  std::string pathDownload, pathReport, pathRegistration, pathGather;
};

State& TheState();

// The client log, through the log service's log of that name.
void LogClient(std::string_view message);

}  // namespace MacintoshPlatform::options_detail
