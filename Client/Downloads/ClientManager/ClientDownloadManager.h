#pragma once
// The agent's download manager: the job slots of DownloadManager, and around them what the agent
// needs of an action's downloads. Before a job starts it serves every file it can from what is
// present (the job folder, the files already under their target names, the utility, download
// and peer caches) and leaves the job only the rest; when a job is ready it proves every file
// by its hash and puts it under the names the action wants ("named" in the job folder); it
// tells the action manager what still needs a download, moves the finished files into the
// action's folder, keeps the transfer progress the UI shows, collects finished jobs, cleans the
// caches once an hour and the peer statistics once a day, and cancels jobs when the relay
// changes.
//
// Threads: everything runs on the main thread except SetPendingProgress and
// AddToTransferProgress (job threads) and GetTransferProgressEstimate (the IO manager's thread).
// The progress lock guards the progress records only; the job slots have the base's slot lock.
//
// The caches hold plain files named by hash (MakeFilenameFromHash; the peer cache by the hash
// value itself, which must be hexadecimal); a file's modification time is its last use, and
// cleaning removes the least recently used first. A file enters a cache under a temporary name
// in the cache folder, is flushed and then renamed, so that a name always holds its whole
// content; cleaning removes temporaries an interrupted add left.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Scripts/Downloads/DownloadCachePort.h"
#include "Client/Downloads/ClientManager/ClientDownloadPorts.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Downloads/DownloadList/DownloadListRelator.h"
#include "Client/Downloads/DownloadList/VerifyHash.h"
#include "Client/Downloads/Jobs/DownloadJobPorts.h"
#include "Client/Downloads/Jobs/DownloadManager.h"
#include "Client/Downloads/Plugins/ClientDownloadPluginManager.h"
#include "Core/AccessLock.h"
#include "Core/Time.h"

class ClientDownloadManager : public DownloadManager, public DownloadProgressSink, public DownloadCachePort {
 public:
  // What happens to a file that is put into a cache.
  enum class SourceDisposition : std::int32_t {
    // Consumed: moved into the cache, or deleted when the cache has the content already.
    Move = 0,
    // Left where it is.
    Copy = 1,
  };

  struct TransferProgress {
    std::uint64_t doneBytes = 0;
    std::uint64_t currentBytes = 0;
    std::uint64_t totalBytes = 0;
    bool totalIsValid = false;
  };

  // One file of a cache as cleaning sees it.
  struct CacheFile {
    FileLocation location;
    std::string name;
    std::uint64_t length = 0;
    // Nanoseconds since 1970.
    std::int64_t modified = 0;
  };

  struct Services {
    ActionActivityPort* actions = nullptr;
    ControlStopPort* control = nullptr;
    DownloadKintraPort* kintra = nullptr;
    // The clock of the periodic cleanings and of the cache ages.
    std::function<Instant()> now = &Instant::Now;
  };

  ClientDownloadManager();
  ~ClientDownloadManager() override;

  // The process's manager, made on first use.
  static ClientDownloadManager& The();
  void SetServices(Services const& services);

  JobThread* CreateJobThread(std::uint64_t actionId, DownloadList const& list, FileLocation const& jobFolder,
                             DownloadConfiguration const& configuration,
                             std::vector<std::uint64_t> const& precached, bool keepRetryState,
                             bool checkDiskLimits, std::uint64_t diskAllowance, std::uint64_t minimumFreeDisk,
                             bool reportProgress) override;

  // Serves what is present and starts a job for the rest, its list in `jobList` (the served
  // entries marked cached): JobReady when everything is present (no job, no progress record),
  // else the base's Busy, ConfigurationError or JobInProgress. File errors propagate.
  Status ProcessJobRequest(std::uint64_t actionId, std::string const& siteName, DownloadList& list,
                           DownloadList& jobList, DownloadConfiguration const& configuration,
                           bool keepRetryState, bool checkDiskLimits, std::uint64_t diskAllowance,
                           std::uint64_t minimumFreeDisk, std::int32_t speedUpMode,
                           std::vector<std::uint64_t> const& precached);
  // The base's status; for a ready job the hashes are proven and the files put in place:
  // JobReady, JobOpen while files are still needed (or the list is not complete), or
  // JobHashMismatch with `mismatch` filled and the job folder gone.
  Status ClientDownloadStatus(std::uint64_t actionId, std::string const& siteName, DownloadList& list,
                              std::uint32_t& retryWaitMinutes, DownloadHashMismatchErrorInfo& mismatch,
                              bool ignoreRetryWait, std::int32_t speedUpMode, std::uint32_t& directRetries);
  // The files the action still needs: hash-addressed ones first, in reverse list order, then the
  // ordinal ones in list order. In each item: url, hash = hash value, hash2 = hash algorithm,
  // size, name, byAction = ordinal download, count = ordinal (0 for a hash-addressed file).
  void BuildNeedToDownloadFiles(FileLocation const& jobFolder, FileLocation const& targetFolder,
                                DownloadList& list, std::vector<RelevantDownloadItem>& items,
                                std::int32_t speedUpMode) const;
  // The bytes still to fetch, at least `previous`; all ones for unknown.
  std::uint64_t GetActualDownloadSize(DownloadList& list, std::uint64_t previous) const;
  // Moves the regular files of the job's "named" folder into the destination and deletes the
  // job folder; false (the job folder still removed where possible) on any failure or an empty
  // site name. Never throws.
  bool MoveFiles(std::uint64_t actionId, std::string const& siteName, FileLocation const& destination);
  void Cancel(std::uint64_t actionId, std::string const& siteName);
  // Cancels the ordinary jobs whose current transfer goes to the origin (direct) or through the
  // relay (not direct); the thin-pipe job runs on.
  void CancelOngoingDownloads(bool direct);
  TransferProgress GetTransferProgressEstimate(std::uint64_t actionId) const;
  void SetPendingProgress(std::uint64_t actionId, std::uint64_t bytes) override;
  void AddToTransferProgress(std::uint64_t actionId, std::uint64_t bytes) override;
  void RemoveTransferProgress(std::uint64_t actionId);
  // Once per pass of the service loop.
  void DoClientWork(std::uint64_t& finishedActionId, bool& jobCollected);
  // Offers the action's finished files to the peers through the peer cache.
  void AddListToKintraCache(std::string const& siteName, std::uint64_t actionId, DownloadList const& list,
                            int disposition) override;
  void AddOrTouchKintraFile(FileLocation const& file, std::string const& hashValue,
                            SourceDisposition disposition) const;

  // The plug-ins its jobs run; start-up initializes them from the plug-in folder before any
  // job thread exists.
  ClientDownloadPluginManager& Plugins() { return m_plugins; }

  // The caches. Start-up sets both folders; errors of their creation propagate.
  void SetCacheLoc(FileLocation const& folder);
  void SetKintraCacheLoc(FileLocation const& folder);
  FileLocation const& UtilityCacheFolder() const { return m_utilityCache; }
  FileLocation const& DownloadCacheFolder() const { return m_downloadCache; }
  FileLocation const& KintraCacheFolder() const { return m_kintraCache; }
  // "sha1" (in any case): the value in lower case; otherwise the algorithm, "_" and the value
  // in lower case.
  static std::string MakeFilenameFromHash(std::string const& value, std::string const& algorithm);
  // The utility cache, then the download cache, then the peer cache (under the value as given).
  bool FindFileInCache(std::string const& value, std::string const& algorithm, FileLocation& found) const;
  // Puts the source into the cache under `destination` unless it is there (then its time
  // becomes now and a moved source is deleted): true when added. With a limit or a free floor
  // room is made in the peer cache first; a file that cannot fit answers false and changes
  // nothing. Never throws.
  bool AddOrTouchFile(FileLocation const& source, FileLocation const& destination, std::uint64_t cacheLimit,
                      std::uint64_t freeFloor, std::uint64_t keepNewest, SourceDisposition disposition,
                      TimeInterval minimumAge, TimeInterval maximumAge, bool tellPeers) const;
  // A completed action's download, copied into the utility or download cache.
  void AddOrTouchPostActionFile(FileLocation const& file, bool utility, std::string const& value,
                                std::string const& algorithm) const;
  // A group head's content served from a cache into its target names: true when served.
  bool GetCachedFileToPrefetchLocation(FileLocation const& jobFolder, FileLocation const& targetFolder,
                                       RelatedFilenameInfo const& row, TemporaryCpuKick& kick) const;
  void CleanUpOldCacheFiles() const;
  void CleanUtilityCache() const;
  void CleanDownloadCache() const;
  bool CleanKintraCache(std::uint64_t limit) const;
  // The files of the peer cache and their total length.
  std::uint64_t MakePeerUsedList(std::vector<CacheFile>& files) const;
  // Oldest first: deletes the files older than the maximum age, then, while the total is above
  // the limit and more than `keepNewest` files remain, the files older than the minimum age.
  // True when the total ends within the limit.
  bool CleanLRU(std::vector<CacheFile>& files, std::uint64_t limit, std::uint64_t total,
                std::uint64_t keepNewest, TimeInterval minimumAge, TimeInterval maximumAge,
                bool tellPeers) const;
  // Proves the files a group's download-info record lists under the target folder: the number
  // that match; wrong ones are deleted and the record keeps only the right names.
  std::uint32_t VerifyHashOfRedirectFile(FileLocation const& jobFolder, RelatedFilenameInfo const& row,
                                         FileLocation const& targetFolder, std::uint32_t& examined,
                                         std::string& calculated, TemporaryCpuKick& kick) const;

 private:
  // The regular files of a cache folder with their total; temporaries are deleted.
  std::uint64_t ListCache(FileLocation const& folder, std::vector<CacheFile>& files) const;
  void CleanHashCache(FileLocation const& folder, std::uint64_t limitMB) const;
  void DebugCopyFailedJob(FileLocation const& jobFolder, std::string const& siteName,
                          std::uint64_t actionId) const;
  Instant Now() const { return m_services.now(); }
  // A cache file's last use becomes now (retrying).
  static void TouchNow(FileLocation const& location);
  // A number of days from the settings; a count beyond what an interval holds is for ever.
  static TimeInterval Days(std::uint64_t days);

  FileLocation m_utilityCache;
  FileLocation m_downloadCache;
  FileLocation m_cacheFolder;
  FileLocation m_kintraCache;
  mutable AccessLock m_progressLock;
  std::map<std::uint64_t, TransferProgress> m_progress;
  ClientDownloadPluginManager m_plugins;
  Services m_services;
  std::optional<Instant> m_lastCacheCleaning;
  std::optional<Instant> m_lastStatisticsCleaning;
};
