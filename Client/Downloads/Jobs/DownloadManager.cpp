#include "Client/Downloads/Jobs/DownloadManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sys/stat.h>

#include <set>

#include "Client/Downloads/Failures/JobRetryState.h"
#include "Client/Downloads/Jobs/JobThread.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileErrors.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"

namespace {

std::uint32_t g_thinPipeThreshold = 500000;
FileLocation g_managerDataLocation;

FileLocation ManagerChild(FileLocation const& folder, std::string const& name) {
  return FileLocation(folder, UTF8Ref(name));
}

// The modification time in nanoseconds, and whether the item is there.
bool ManagerStat(FileLocation const& location, struct stat& info) {
  return ::lstat(location.LocalPath().Get(), &info) == 0;
}

std::int64_t ManagerTime(struct stat const& info) {
  return std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

struct ManagerEntry {
  std::string name;
  bool folder = false;
};

// The entries of a folder, without "." and "..", links and special files counted as files.
std::vector<ManagerEntry> ManagerEntries(FileLocation const& folder) {
  std::vector<ManagerEntry> entries;
  DIR* const dir = ::opendir(folder.LocalPath().Get());
  if (dir == nullptr) return entries;
  while (dirent const* item = ::readdir(dir)) {
    std::string const name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    bool const isFolder = ManagerStat(ManagerChild(folder, name), info) && S_ISDIR(info.st_mode);
    entries.push_back({name, isFolder});
  }
  ::closedir(dir);
  return entries;
}

// The first bytes of the failure file: its kind is told by how it begins, and the file grows
// with every failure, so it is never read whole.
std::string ManagerFailurePrefix(FileLocation const& location) {
  int const fd = ::open(location.LocalPath().Get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw FileIOError(location, errno);
  char bytes[64];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t const got = ::read(fd, bytes + done, sizeof bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int const code = errno;
      ::close(fd);
      throw FileIOError(location, code);
    }
    if (got == 0) break;
    done += std::size_t(got);
  }
  ::close(fd);
  return std::string(bytes, done);
}

JobThread* ManagerJob(ThreadableRef const& ref) { return static_cast<JobThread*>(ref.GetThreadable()); }

}  // namespace

DownloadManager::DownloadManager() = default;
DownloadManager::~DownloadManager() = default;

void DownloadManager::SetStoragePath(FileLocation const& folder) {
  m_storage = folder;
  try {
    DirectoryCreatingInfo info;
    ForceDirectoryExistence(folder, info);
    m_storageNotReady = false;
  } catch (...) {
    m_storageNotReady = true;
  }
}

void DownloadManager::SetThinPipeThreshHold(std::uint32_t bytes) { g_thinPipeThreshold = bytes; }
std::uint32_t DownloadManager::GetThinPipeThreshHold() { return g_thinPipeThreshold; }
void DownloadManager::SetDataLoc(FileLocation const& location) { g_managerDataLocation = location; }
FileLocation DownloadManager::GetDataLoc() {
  if (g_managerDataLocation.empty()) g_managerDataLocation = StoragePath::GetDataLocation();
  return g_managerDataLocation;
}

void DownloadManager::DeleteWithinDataLoc(FileLocation const& location) {
  if (EqualOrDescendant(GetDataLoc(), location)) ForceDeleteRecursive(location);
}

bool DownloadManager::ReadyForJobRequest(DownloadList const& list) const {
  return m_jobs.size() < m_maxJobs || list.SingleDownloadLessThan(g_thinPipeThreshold);
}

FileLocation DownloadManager::JobFolder(std::uint64_t actionId, std::string const& subfolder) const {
  FileLocation const parent = subfolder.empty() ? m_storage : ManagerChild(m_storage, subfolder);
  return ManagerChild(parent, std::to_string(actionId));
}

JobThread* DownloadManager::RunningJob(std::uint64_t actionId) const {
  AccessLocker const hold(m_slotLock);
  for (ThreadableRef const& job : m_jobs) {
    if (ManagerJob(job)->GetID() == actionId) return ManagerJob(job);
  }
  if (m_thinPipeJob && ManagerJob(*m_thinPipeJob)->GetID() == actionId) return ManagerJob(*m_thinPipeJob);
  return nullptr;
}

std::optional<ThreadableRef> DownloadManager::FindRunningJob(std::uint64_t actionId) const {
  AccessLocker const hold(m_slotLock);
  if (m_thinPipeJob && ManagerJob(*m_thinPipeJob)->GetID() == actionId) return m_thinPipeJob;
  for (ThreadableRef const& job : m_jobs)
    if (ManagerJob(job)->GetID() == actionId) return job;
  return std::nullopt;
}

std::vector<ThreadableRef> DownloadManager::OrdinaryJobs() const {
  AccessLocker const hold(m_slotLock);
  return std::vector<ThreadableRef>(m_jobs.begin(), m_jobs.end());
}

std::optional<ThreadableRef> DownloadManager::TakeFinishedJob() {
  AccessLocker const hold(m_slotLock);
  if (m_thinPipeJob && ((*m_thinPipeJob)->GetFinished() || (*m_thinPipeJob)->GetTimeoutAbort())) {
    std::optional<ThreadableRef> taken = std::move(m_thinPipeJob);
    m_thinPipeJob.reset();
    return taken;
  }
  for (auto job = m_jobs.begin(); job != m_jobs.end(); ++job) {
    if ((*job)->GetFinished() || (*job)->GetTimeoutAbort()) {
      ThreadableRef taken = *job;
      m_jobs.erase(job);
      return taken;
    }
  }
  return std::nullopt;
}

DownloadManager::Status DownloadManager::ProcessJobRequest(
    std::uint64_t actionId, std::string const& subfolder, DownloadList const& list,
    DownloadConfiguration const& configuration, std::vector<std::uint64_t> const& precached, bool keepRetryState,
    bool checkDiskLimits, std::uint64_t diskAllowance, std::uint64_t minimumFreeDisk, bool reportProgress) {
  bool ordinarySlot = false;
  if (m_jobs.size() < m_maxJobs) {
    ordinarySlot = true;
  } else if (!list.SingleDownloadLessThan(g_thinPipeThreshold) || m_thinPipeJob) {
    return Status::Busy;
  }
  FileLocation const folder = JobFolder(actionId, subfolder);
  try {
    CreateDirectoryTree(folder);
  } catch (...) {
    return Status::ConfigurationError;
  }
  ThreadableRef job(CreateJobThread(actionId, list, folder, configuration, precached, keepRetryState, checkDiskLimits,
                                    diskAllowance, minimumFreeDisk, reportProgress));
  job.Run();
  AccessLocker const hold(m_slotLock);
  if (ordinarySlot) {
    m_jobs.push_back(job);
  } else {
    m_thinPipeJob = job;
  }
  return Status::JobInProgress;
}

JobThread* DownloadManager::CreateJobThread(std::uint64_t actionId, DownloadList const& list,
                                            FileLocation const& jobFolder, DownloadConfiguration const& configuration,
                                            std::vector<std::uint64_t> const& precached, bool keepRetryState,
                                            bool checkDiskLimits, std::uint64_t diskAllowance,
                                            std::uint64_t minimumFreeDisk, bool reportProgress) {
  return new JobThread(actionId, list, jobFolder, configuration, precached, keepRetryState, checkDiskLimits,
                       diskAllowance, minimumFreeDisk, reportProgress, nullptr);
}

DownloadManager::Status DownloadManager::DownloadStatus(std::uint64_t actionId, std::string const& subfolder,
                                                        std::uint32_t& retryWaitMinutes, std::uint32_t& directRetries,
                                                        bool ignoreRetryWait) const {
  if (m_storageNotReady) return Status::ConfigurationError;
  if (actionId == 0) return Status::JobFailed;
  if (RunningJob(actionId) != nullptr) return Status::JobInProgress;
  FileLocation const folder = JobFolder(actionId, subfolder);
  FileLocation const failed = ManagerChild(folder, "failed");
  struct stat failedInfo {};
  bool const hasFailed = ManagerStat(failed, failedInfo);
  std::int64_t const failedTime = hasFailed ? ManagerTime(failedInfo) : 0;
  struct stat markerInfo {};
  if (ManagerStat(ManagerChild(folder, "0"), markerInfo) && S_ISREG(markerInfo.st_mode) && markerInfo.st_size == 1 &&
      failedTime < ManagerTime(markerInfo)) {
    return Status::JobReady;
  }
  if (hasFailed) {
    try {
      std::string const text = ManagerFailurePrefix(failed);
      if (text.rfind("HttpRestartableDiskLimitExceeded", 0) == 0) return Status::JobDiskLimited;
      if (text.rfind("HttpRestartableDiskFreeExceeded", 0) == 0) return Status::JobDiskFreeLimited;
    } catch (...) {
      // An unreadable failure file is a plain failure.
    }
    return Status::JobFailed;
  }
  if (ignoreRetryWait) {
    directRetries = 0;
  } else {
    JobRetryState state(folder);
    if (!state.TimeToRetry(JobThread::GetRetryIntervalMinutes(), JobThread::GetMaxRetryIntervalMinutes(),
                           retryWaitMinutes)) {
      return Status::JobWaitingForRetry;
    }
    directRetries = state.directRetries;
  }
  return m_jobs.size() < m_maxJobs || !m_thinPipeJob ? Status::JobOpen : Status::Busy;
}

void DownloadManager::DoWork(std::uint64_t& finishedActionId) {
  finishedActionId = 0;
  AccessLocker const hold(m_slotLock);
  for (auto job = m_jobs.begin(); job != m_jobs.end(); ++job) {
    if (job->GetFinished()) {
      finishedActionId = ManagerJob(*job)->GetID();
      m_jobs.erase(job);
      return;
    }
  }
  if (m_thinPipeJob && m_thinPipeJob->GetFinished()) {
    finishedActionId = ManagerJob(*m_thinPipeJob)->GetID();
    m_thinPipeJob.reset();
  }
}

void DownloadManager::Cancel(std::uint64_t actionId, std::string const& subfolder) {
  if (JobThread* const job = RunningJob(actionId)) {
    job->Cancel();
    return;
  }
  try {
    FileLocation taken = JobFolder(actionId, subfolder);
    struct stat info {};
    if (!ManagerStat(taken, info)) {
      // Only a child that exists is taken; with none, nothing is deleted.
      taken = FileLocation();
      for (ManagerEntry const& entry : ManagerEntries(m_storage)) {
        if (!entry.folder) continue;
        FileLocation const candidate = ManagerChild(ManagerChild(m_storage, entry.name), std::to_string(actionId));
        if (ManagerStat(candidate, info)) {
          taken = candidate;
          break;
        }
      }
    }
    if (!taken.empty()) DeleteWithinDataLoc(taken);
  } catch (...) {
    // A folder that stays is cleaned by a later reset.
  }
}

void DownloadManager::ClearFailure(std::uint64_t actionId, std::string const& subfolder) {
  try {
    ForceNonexistence(ManagerChild(JobFolder(actionId, subfolder), "failed"));
  } catch (...) {
    // The next request clears it again.
  }
}

void DownloadManager::Pause() {
  for (ThreadableRef const& job : m_jobs) ManagerJob(job)->Pause();
  if (m_thinPipeJob) ManagerJob(*m_thinPipeJob)->Pause();
}

void DownloadManager::Reset() {
  std::set<std::string> running;
  {
    AccessLocker const hold(m_slotLock);
    for (ThreadableRef const& job : m_jobs) {
      running.insert(std::to_string(ManagerJob(job)->GetID()));
      ManagerJob(job)->Cancel();
    }
    m_jobs.clear();
    std::string thinPipeId;
    if (m_thinPipeJob) {
      thinPipeId = std::to_string(ManagerJob(*m_thinPipeJob)->GetID());
      ManagerJob(*m_thinPipeJob)->Cancel();
      m_thinPipeJob.reset();
    }
    if (!thinPipeId.empty()) running.insert(thinPipeId);
  }
  for (ManagerEntry const& entry : ManagerEntries(m_storage)) {
    FileLocation const item = ManagerChild(m_storage, entry.name);
    if (!entry.folder) {
      ForceNonexistence(item);
      continue;
    }
    bool spared = false;
    for (ManagerEntry const& child : ManagerEntries(item)) {
      FileLocation const inner = ManagerChild(item, child.name);
      if (!child.folder) {
        ForceNonexistence(inner);
        continue;
      }
      bool keep = false;
      for (std::string const& id : running) keep = keep || SameDownloadFileName(id, child.name);
      if (keep) {
        spared = true;
      } else {
        DeleteWithinDataLoc(inner);
      }
    }
    if (!spared) DeleteWithinDataLoc(item);
  }
}
