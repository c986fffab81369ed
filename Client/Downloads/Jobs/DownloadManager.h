#pragma once
// The download jobs of the agent: a limit on the jobs running at once plus one extra slot for a
// list whose single required file is small, the start of a job in its folder, the state of an
// action's downloads read from that folder, and the cancel, pause and reset of jobs. All its
// operations run on the main thread. The slot lock guards every change of the slots and the
// lookups other threads make (FindRunningJob), so that a job looked up elsewhere stays alive
// while it is read.
//
// The job of action N with subfolder S lives in storage/S/N (storage/N when S is empty).

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Core/AccessLock.h"
#include "Core/Threadable.h"
#include "Files/FileLocation.h"

class JobThread;

class DownloadManager {
 public:
  enum class Status : std::uint32_t {
    Busy = 0,
    ConfigurationError = 1,
    JobReady = 2,
    JobFailed = 3,
    JobInProgress = 4,
    JobOpen = 5,
    JobWaitingForRetry = 6,
    JobDiskLimited = 7,
    JobDiskFreeLimited = 8,
    JobHashMismatch = 9,
    JobSizeLimited = 10,
    ActiveDownloadsNoSpace = 11,
  };

  DownloadManager();
  DownloadManager(DownloadManager const&) = delete;
  DownloadManager& operator=(DownloadManager const&) = delete;
  virtual ~DownloadManager();

  // Creates the folder (mode 0777) when missing; never throws. Until it succeeds every status
  // is ConfigurationError.
  void SetStoragePath(FileLocation const& folder);
  void SetMaxJobs(std::uint32_t count) { m_maxJobs = count; }
  static void SetThinPipeThreshHold(std::uint32_t bytes);
  static std::uint32_t GetThinPipeThreshHold();
  static void SetDataLoc(FileLocation const& location);
  static FileLocation GetDataLoc();
  // Deletes the tree only when it equals or lies below the data location; errors propagate.
  static void DeleteWithinDataLoc(FileLocation const& location);

  bool ReadyForJobRequest(DownloadList const& list) const;
  bool JobOpen() const { return m_jobs.size() < m_maxJobs; }
  bool ExistsActiveJob() const { return !m_jobs.empty() || m_thinPipeJob.has_value(); }

  Status ProcessJobRequest(std::uint64_t actionId, std::string const& subfolder, DownloadList const& list,
                           DownloadConfiguration const& configuration, std::vector<std::uint64_t> const& precached,
                           bool keepRetryState, bool checkDiskLimits, std::uint64_t diskAllowance,
                           std::uint64_t minimumFreeDisk, bool reportProgress);
  virtual JobThread* CreateJobThread(std::uint64_t actionId, DownloadList const& list, FileLocation const& jobFolder,
                                     DownloadConfiguration const& configuration,
                                     std::vector<std::uint64_t> const& precached, bool keepRetryState,
                                     bool checkDiskLimits, std::uint64_t diskAllowance, std::uint64_t minimumFreeDisk,
                                     bool reportProgress);
  Status DownloadStatus(std::uint64_t actionId, std::string const& subfolder, std::uint32_t& retryWaitMinutes,
                        std::uint32_t& directRetries, bool ignoreRetryWait) const;
  virtual void DoWork(std::uint64_t& finishedActionId);
  void Cancel(std::uint64_t actionId, std::string const& subfolder);
  void ClearFailure(std::uint64_t actionId, std::string const& subfolder);
  void Pause();
  void Reset();

  // The download folder that holds the job folders, as SetStoragePath gave it.
  FileLocation const& StorageFolder() const { return m_storage; }
  // The job folder of an action.
  FileLocation JobFolder(std::uint64_t actionId, std::string const& subfolder) const;
  // The running job of an action, or null.
  JobThread* RunningJob(std::uint64_t actionId) const;
  // The same as a counted reference, taken under the slot lock: any thread. The thin-pipe job
  // is looked at first.
  std::optional<ThreadableRef> FindRunningJob(std::uint64_t actionId) const;

 protected:
  // The ordinary jobs in start order and the thin-pipe job, as they are now.
  std::vector<ThreadableRef> OrdinaryJobs() const;
  // Removes and answers at most one job that finished or gave up after a time-out: the
  // thin-pipe job first, then the first such ordinary job.
  std::optional<ThreadableRef> TakeFinishedJob();

 private:
  mutable AccessLock m_slotLock;
  std::uint32_t m_maxJobs = 1;
  std::list<ThreadableRef> m_jobs;
  std::optional<ThreadableRef> m_thinPipeJob;
  bool m_storageNotReady = true;
  FileLocation m_storage;
};
