#pragma once
// What the action manager asks of the managers beside it: the download manager and the peer
// cache, the report manager's pending mark, the offer manager's protocol mode and the
// evaluation context of the download scan. Start-up installs the implementations with
// ActionManager::SetServices, together with the IO manager's queue, the control manager and the
// registration manager; a missing one is a part that does not run in this process, and the
// manager then tells it nothing and reads its defaults (no stop request, no server date).

#include <cstdint>
#include <string>
#include <vector>

class ActionControlPort;
class ActionOffersPort;
class ActionParameterTable;
class DownloadCachePort;
class DownloadConfiguration;
class DownloadHashMismatchErrorInfo;
class DownloadList;
class EvaluationContext;
class FileLocation;
class IOManQueuePort;
class KintraDownloadConfiguration;
class OfferModePort;
class RegistrationPort;
class Site;
struct RelevantDownloadItem;

// The settings a download job takes from the agent's options before it is asked for.
struct DownloadJobSettings {
  std::uint32_t thinPipeThreshold = 0;
  std::uint32_t retryLimit = 0;
  std::uint32_t retryMinutes = 0;
  std::uint32_t bytesPerSecond = 0;
  std::string throttleGroup;
  bool dynamicThrottle = false;
  std::uint64_t dynamicThrottleMaximum = 0;
  std::uint64_t dynamicThrottleMinimum = 0;
  std::uint32_t dynamicThrottlePercentage = 0;
  std::uint32_t inactivityTimeout = 0;
  bool directRecovery = false;
};

// The download manager and the peer download cache.
class ActionDownloadPort {
 public:
  ActionDownloadPort() = default;
  ActionDownloadPort(ActionDownloadPort const&) = delete;
  ActionDownloadPort& operator=(ActionDownloadPort const&) = delete;
  virtual ~ActionDownloadPort() = default;

  // Stops and forgets the action's downloads for the site.
  virtual void Cancel(std::uint64_t actionId, std::string const& siteName) = 0;
  // The relay is told the action expired while it waited for its downloads.
  virtual void NotifyActionExpiration(std::uint64_t actionId) = 0;
  // The peer cache forgets the action's files.
  virtual void DeleteActionFromCache(std::uint64_t actionId) = 0;

  // The statuses below are the download manager's (DownloadManager::Status).
  // The state of the action's job for its list; a hash mismatch found while checking the files
  // already there is described in `mismatch`. With `ignoreRetryWait` a job waiting for its retry
  // counts as open and no direct retries are read.
  virtual std::uint32_t ClientDownloadStatus(std::uint64_t actionId, std::string const& siteName, DownloadList& list,
                                             std::uint32_t& retryMinutes, DownloadHashMismatchErrorInfo& mismatch,
                                             bool ignoreRetryWait, int hashMode, bool preCache,
                                             std::uint32_t& retryCount) = 0;
  // Asks for a job; `toFetch` receives the files it is to fetch.
  virtual std::uint32_t ProcessJobRequest(std::uint64_t actionId, std::string const& siteName,
                                          DownloadList& list, DownloadList& toFetch,
                                          DownloadConfiguration const& configuration, bool keepRetryState,
                                          bool checkDiskLimits, std::uint64_t diskAllowance,
                                          std::uint64_t minimumFreeDisk, int hashMode,
                                          std::vector<std::uint64_t> const& memberActionIds, bool preCache) = 0;
  // The bytes still to fetch for the list; at least `previous` when that is known to be larger.
  virtual std::uint64_t GetActualDownloadSize(DownloadList& list, std::uint64_t previous) = 0;
  // The files of the list not yet in the named folder inside the action's download folder.
  virtual void BuildNeedToDownloadFiles(DownloadList& list, FileLocation const& actionFolder,
                                        FileLocation const& namedFolder, std::vector<RelevantDownloadItem>& needed,
                                        int hashMode) = 0;
  virtual void ClearFailure(std::uint64_t actionId, std::string const& siteName) = 0;
  // A job may start now.
  virtual bool JobOpen() = 0;
  virtual std::uint32_t DownloadStatus(std::uint64_t actionId, std::string const& siteName,
                                       bool ignoreRetryWait) = 0;
  // Asks the relay whether the downloads are available, for the whole action or item by item;
  // the answer decides the configuration's sources, and item by item the items the relay has
  // leave the list.
  virtual bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                  std::vector<RelevantDownloadItem> const& items, std::uint32_t& status) = 0;
  virtual bool ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                          std::vector<RelevantDownloadItem>& items, std::uint32_t& status) = 0;
  virtual void SetJobSettings(DownloadJobSettings const& settings) = 0;
};

// The peer job statuses the manager reads and sets (KintraJobStatus of peer sharing).
inline constexpr std::uint32_t kPeerRelayDownload = 2;
inline constexpr std::uint32_t kPeerRelayFallback = 5;

// The switches of peer sharing that a download job's configuration carries.
struct PeerJobSwitches {
  bool enabled = false;
  bool multicastDisabled = false;
  bool passive = false;
  bool statisticsEnabled = false;
};

// The peer download cache's questions about one action.
class KintraCachePort {
 public:
  KintraCachePort() = default;
  KintraCachePort(KintraCachePort const&) = delete;
  KintraCachePort& operator=(KintraCachePort const&) = delete;
  virtual ~KintraCachePort() = default;

  virtual bool IsPeerClientActive() = 0;
  // The UDP listener is configured, so peers can be heard.
  virtual bool IsListenerActive() = 0;
  virtual bool IsPassive() = 0;
  virtual PeerJobSwitches JobSwitches() = 0;
  // The peer source a download job of a peer action asks first for each file.
  virtual KintraDownloadConfiguration* PeerSource() = 0;
  // The action's downloads are to be shared with or taken from peers.
  virtual bool NeedsPeerProcessing(std::uint64_t actionId) = 0;
  // The action is a peer action that has not failed.
  virtual bool PeerProcessing(std::uint64_t actionId) = 0;
  // The action's downloads are negotiated with or fetched from peers.
  virtual bool PeerProcessingDownloads(std::uint64_t actionId) = 0;
  // The cache handles the action, so its job goes through the peer source.
  virtual bool HandlesAction(std::uint64_t actionId) = 0;
  // The action leaves the download pending list before the relay is asked.
  virtual bool OnRemovalList(std::uint64_t actionId) = 0;
  // False while the negotiation goes on; true when it finished, PeerJobStatus telling whether
  // the relay is still to be asked (kPeerRelayDownload).
  virtual bool PeerDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration const& configuration,
                                      std::vector<RelevantDownloadItem> const& items) = 0;
  virtual std::uint32_t PeerJobStatus(std::uint64_t actionId) = 0;
  virtual void SetPeerJobStatus(std::uint64_t actionId, std::uint32_t status) = 0;
  virtual void PeerUpdateDownloadStatus(std::uint64_t actionId) = 0;
  // The peer download failed; true when the action may still come from the relay.
  virtual bool KintraDownloadFailed(std::uint64_t actionId) = 0;
  virtual bool PeerDownloadNeedsRetry(std::uint64_t actionId) = 0;
  virtual void LogRelayFallback(std::uint64_t actionId) = 0;
  virtual void RemovePeerFiles(std::uint64_t actionId) = 0;
  // This agent stops fetching the action's downloads for its peers.
  virtual void BlockPeerDownload(std::uint64_t actionId) = 0;
};

// The manager's evaluation context, through which the download scan evaluates a script's
// conditions and relevance.
class ActionScanContextPort {
 public:
  ActionScanContextPort() = default;
  ActionScanContextPort(ActionScanContextPort const&) = delete;
  ActionScanContextPort& operator=(ActionScanContextPort const&) = delete;
  virtual ~ActionScanContextPort() = default;

  // The context pointed at the action's parameters and the action site.
  virtual EvaluationContext& PointAt(ActionParameterTable& parameters, Site* actionSite) = 0;
};

// The report manager.
class ActionReportPendingPort {
 public:
  ActionReportPendingPort() = default;
  ActionReportPendingPort(ActionReportPendingPort const&) = delete;
  ActionReportPendingPort& operator=(ActionReportPendingPort const&) = delete;
  virtual ~ActionReportPendingPort() = default;

  // A report is to be sent at the next opportunity.
  virtual void SetReportPending() = 0;
};

struct ActionManagerServices {
  IOManQueuePort* ioman = nullptr;
  ActionDownloadPort* downloads = nullptr;
  ActionControlPort* control = nullptr;
  RegistrationPort* registration = nullptr;
  ActionReportPendingPort* reports = nullptr;
  KintraCachePort* kintra = nullptr;
  DownloadCachePort* downloadCache = nullptr;
  OfferModePort const* offers = nullptr;
  ActionScanContextPort* scanContext = nullptr;
  // The self-service offer manager.
  ActionOffersPort* offerManager = nullptr;
};
