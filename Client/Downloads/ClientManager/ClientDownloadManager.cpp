#include "Client/Downloads/ClientManager/ClientDownloadManager.h"

#include <dirent.h>
#include <sys/stat.h>

#include <limits>

#include "Client/Downloads/Jobs/JobThread.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Threadable.h"
#include "Files/FileInfo.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Formats/SQLite/SQLite.h"
#include "Network/Sockets/HttpHandlerBase.h"

namespace {

constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
constexpr TimeInterval kOneHour = TimeInterval(3'600'000'000);

bool Present(FileLocation const& location) {
  struct stat status {};
  return ::lstat(location.LocalPath().Get(), &status) == 0;
}

FileLocation NamedFolder(FileLocation const& jobFolder) { return FileLocation(jobFolder, UTF8Ref("named")); }

// A work name comes from hash texts of the action: one that is no single name names no file.
FileLocation WorkFile(FileLocation const& jobFolder, std::string const& workName) {
  if (!IsSingleNameComponent(workName)) throw UnsafeDownloadName();
  return MakeSafeSubLocationNoFollow(jobFolder, UTF8Ref(workName));
}

bool IsGroupHead(RelatedFilenameInfo const& row) { return !row.synonym && !row.sameName; }

// A hash check the agent's stop cut short: the caller answers Busy and changes nothing.
struct HashCheckCutShort {};

HashCheck Checked(HashCheck check) {
  if (check == HashCheck::Stopped) throw HashCheckCutShort();
  return check;
}

}  // namespace

ClientDownloadManager::ClientDownloadManager() = default;
ClientDownloadManager::~ClientDownloadManager() = default;

ClientDownloadManager& ClientDownloadManager::The() {
  static ClientDownloadManager manager;
  return manager;
}

void ClientDownloadManager::SetServices(Services const& services) {
  m_services = services;
  if (!m_services.now) m_services.now = &Instant::Now;
}

JobThread* ClientDownloadManager::CreateJobThread(std::uint64_t actionId, DownloadList const& list,
                                                  FileLocation const& jobFolder,
                                                  DownloadConfiguration const& configuration,
                                                  std::vector<std::uint64_t> const& precached,
                                                  bool keepRetryState, bool checkDiskLimits,
                                                  std::uint64_t diskAllowance, std::uint64_t minimumFreeDisk,
                                                  bool reportProgress) {
  return new JobThread(actionId, list, jobFolder, configuration, precached, keepRetryState, checkDiskLimits,
                       diskAllowance, minimumFreeDisk, reportProgress, &m_plugins);
}

DownloadManager::Status ClientDownloadManager::ProcessJobRequest(
    std::uint64_t actionId, std::string const& siteName, DownloadList& list, DownloadList& jobList,
    DownloadConfiguration const& configuration, bool keepRetryState, bool checkDiskLimits,
    std::uint64_t diskAllowance, std::uint64_t minimumFreeDisk, std::int32_t speedUpMode,
    std::vector<std::uint64_t> const& precached) {
  jobList.Reset();
  FileLocation const jobFolder = JobFolder(actionId, siteName);
  FileLocation const targetFolder = NamedFolder(jobFolder);
  DownloadListRelator const relator(list);
  TemporaryCpuKick kick(speedUpMode);
  bool allPresent = true;
  bool jobFolderMade = false;
  bool totalIsValid = true;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  try {
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
      DownloadFileInfo const& entry = list.GetDownloadFileInfo(i);
      RelatedFilenameInfo const& row = relator.infos[i];
      bool const counts = entry.Required() && IsGroupHead(row);
      bool present = true;
      if (!entry.hashVerified) {
        FileLocation const work = WorkFile(jobFolder, row.GetDownloadWorkName());
        std::string calculated;
        HashCheck const check =
            Checked(VerifyHash(work, row.hashAlgorithm, row.hashValue, calculated, &kick));
        bool lookInCaches = false;
        if (check == HashCheck::NoFile) {
          std::uint32_t examined = 0;
          std::string hashes;
          std::uint32_t const matches =
              VerifyHashOfRedirectFile(jobFolder, row, targetFolder, examined, hashes, kick);
          if (ThreadKiller::m_kill.load(std::memory_order_acquire)) throw HashCheckCutShort();
          lookInCaches = matches == 0;
        } else if (check == HashCheck::Mismatch) {
          ForceNonexistenceWithRetry(work, FileRetryLog());
          lookInCaches = true;
        }
        if (lookInCaches) {
          FileLocation cached;
          if (!row.hashKnown || !FindFileInCache(row.hashValue, row.hashAlgorithm, cached)) {
            present = false;
          } else if (Checked(VerifyHash(cached, row.hashAlgorithm, row.hashValue, calculated, &kick)) !=
                     HashCheck::Matches) {
            ForceNonexistenceWithRetry(cached, FileRetryLog());
            present = false;
          } else {
            if (!jobFolderMade) CreateDirectoryTree(jobFolder, DirectoryCreatingInfo(0777));
            jobFolderMade = true;
            // The work file is proven by its hash before any use, so a copy cut short is
            // found out and replaced: it needs no rename into place.
            CopyFileWithRetry(cached, work, FileRetryLog());
            TouchNow(cached);
          }
        }
      }
      if (counts) {
        allPresent = allPresent && present;
        std::uint64_t size = 0;
        std::string sizeText;
        bool const sized = DownloadFileInfo::UnpackFileSize(entry.SizeText(), sizeText, size);
        if (sized) {
          total += size;
          if (present) done += size;
        }
        totalIsValid = totalIsValid && sized && entry.OrdinalDownload();
      }
      std::string const hashText = row.hashKnown ? row.hashAlgorithm + ":" + row.hashValue : std::string();
      if (entry.OrdinalDownload())
        jobList.AddOrdinal(entry.Url(), entry.SizeText(), hashText, entry.GetName(), counts, present);
      else
        jobList.AddHashItem(entry.Url(), entry.SizeText(), hashText, entry.GetName(), counts, present);
    }
  } catch (HashCheckCutShort const&) {
    jobList.Reset();
    return Status::Busy;
  }
  jobList.complete = true;
  if (allPresent) return Status::JobReady;
  {
    AccessLocker const hold(m_progressLock);
    m_progress[actionId] = TransferProgress{done, 0, total, totalIsValid};
  }
  return DownloadManager::ProcessJobRequest(actionId, siteName, jobList, configuration, precached,
                                            keepRetryState, checkDiskLimits, diskAllowance, minimumFreeDisk,
                                            true);
}

DownloadManager::Status ClientDownloadManager::ClientDownloadStatus(
    std::uint64_t actionId, std::string const& siteName, DownloadList& list, std::uint32_t& retryWaitMinutes,
    DownloadHashMismatchErrorInfo& mismatch, bool ignoreRetryWait, std::int32_t speedUpMode,
    std::uint32_t& directRetries) {
  Status const status = DownloadStatus(actionId, siteName, retryWaitMinutes, directRetries, ignoreRetryWait);
  if (status != Status::JobReady) return status;
  if (!list.complete) return Status::JobOpen;
  FileLocation const jobFolder = JobFolder(actionId, siteName);
  FileLocation const targetFolder = NamedFolder(jobFolder);
  DownloadListRelator relator(list);
  TemporaryCpuKick kick(speedUpMode);
  try {
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
      DownloadFileInfo const& entry = list.GetDownloadFileInfo(i);
      RelatedFilenameInfo const& row = relator.infos[i];
      if (!IsGroupHead(row) || !row.hashKnown || entry.hashVerified) continue;
      FileLocation const work = WorkFile(jobFolder, entry.GetDownloadWorkName());
      std::string calculated;
      HashCheck const check = Checked(VerifyHash(work, row.hashAlgorithm, row.hashValue, calculated, &kick));
      bool bad = check == HashCheck::Mismatch;
      if (check == HashCheck::Matches) {
        relator.SetHashVerified(i);
      } else if (check == HashCheck::NoFile) {
        std::uint32_t examined = 0;
        std::uint32_t const matches =
            VerifyHashOfRedirectFile(jobFolder, row, targetFolder, examined, calculated, kick);
        if (ThreadKiller::m_kill.load(std::memory_order_acquire)) throw HashCheckCutShort();
        if (calculated.empty()) continue;
        if (matches >= 1)
          relator.SetHashVerified(i);
        else
          bad = true;
      }
      if (!bad) continue;
      mismatch.AnotherBadHash(calculated, i + 1);
      if (MacintoshPlatform::GetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_DebugFailedDownloads))
        DebugCopyFailedJob(jobFolder, siteName, actionId);
      DeleteWithinDataLoc(jobFolder);
      return Status::JobHashMismatch;
    }
  } catch (HashCheckCutShort const&) {
    return Status::Busy;
  }
  std::vector<RelevantDownloadItem> items;
  BuildNeedToDownloadFiles(jobFolder, targetFolder, list, items, speedUpMode);
  return items.empty() ? Status::JobReady : Status::JobOpen;
}

void ClientDownloadManager::DebugCopyFailedJob(FileLocation const& jobFolder, std::string const& siteName,
                                               std::uint64_t actionId) const {
  try {
    // Inside the download folder, where start-up removes it unless failed downloads are kept.
    if (!IsSingleNameComponent(siteName) || StorageFolder().empty()) return;
    FileLocation debug(FileLocation(StorageFolder(), UTF8Ref("__DebugDownload")), UTF8Ref(siteName));
    debug = FileLocation(debug, UTF8Ref(std::to_string(actionId)));
    DeleteWithinDataLoc(debug);
    CopyDirectoryContents(jobFolder, debug);
  } catch (...) {
    // The copy is for troubleshooting only.
  }
}

void ClientDownloadManager::BuildNeedToDownloadFiles(FileLocation const& jobFolder,
                                                     FileLocation const& targetFolder, DownloadList& list,
                                                     std::vector<RelevantDownloadItem>& items,
                                                     std::int32_t speedUpMode) const {
  items.clear();
  DownloadListRelator const relator(list);
  TemporaryCpuKick kick(speedUpMode);
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    DownloadFileInfo const& entry = list.GetDownloadFileInfo(i);
    RelatedFilenameInfo const& row = relator.infos[i];
    if (!entry.Required() || !IsGroupHead(row)) continue;
    FileLocation const work = WorkFile(jobFolder, row.GetDownloadWorkName());
    bool needed = true;
    if (!Present(work)) {
      needed = row.PushTargetFilesIntoPlace(jobFolder, targetFolder, FileLocation(), true, false) &&
               !GetCachedFileToPrefetchLocation(jobFolder, targetFolder, row, kick);
    } else if (entry.hashVerified) {
      row.PushTargetFilesIntoPlace(jobFolder, targetFolder, work, true, true);
      needed = false;
    } else if (row.hashKnown) {
      std::string calculated;
      // A check the stop cut short leaves the file for the next pass.
      if (VerifyHash(work, row.hashAlgorithm, row.hashValue, calculated, &kick) == HashCheck::Mismatch)
        ForceNonexistenceWithRetry(work, FileRetryLog());
    }
    if (!needed) continue;
    // The fields as the relay queries read them: hash = hash value, hash2 = hash algorithm,
    // byAction = ordinal download, count = the ordinal (0 for a hash-addressed file).
    RelevantDownloadItem item;
    item.url = entry.Url();
    item.size = row.size;
    item.hash = row.hashValue;
    item.hash2 = row.hashAlgorithm;
    item.name = entry.GetName();
    if (entry.OrdinalDownload()) {
      item.byAction = true;
      item.count = entry.Ordinal();
      items.push_back(std::move(item));
    } else {
      items.insert(items.begin(), std::move(item));
    }
  }
}

std::uint64_t ClientDownloadManager::GetActualDownloadSize(DownloadList& list, std::uint64_t previous) const {
  if (previous == kUnknownSize) return kUnknownSize;
  DownloadListRelator const relator(list);
  std::uint64_t sum = 0;
  for (std::uint32_t i = 0; i < list.GetCount() && sum != kUnknownSize; ++i) {
    RelatedFilenameInfo const& row = relator.infos[i];
    if (!list.GetDownloadFileInfo(i).Required() || !IsGroupHead(row)) continue;
    FileLocation found;
    if (row.hashKnown && FindFileInCache(row.hashValue, row.hashAlgorithm, found)) continue;
    if (!row.sizeKnown || row.size > kUnknownSize - 1 - sum)
      sum = kUnknownSize;
    else
      sum += row.size;
  }
  return std::max(previous, sum);
}

bool ClientDownloadManager::MoveFiles(std::uint64_t actionId, std::string const& siteName,
                                      FileLocation const& destination) {
  if (siteName.empty()) return false;
  FileLocation const jobFolder = JobFolder(actionId, siteName);
  try {
    FileLocation const named = NamedFolder(jobFolder);
    ForceDirectoryExistenceWithRetry(destination, FileRetryLog());
    std::vector<std::string> files;
    if (DIR* const dir = ::opendir(named.LocalPath().Get())) {
      while (dirent const* item = ::readdir(dir)) {
        struct stat status {};
        if (::fstatat(::dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
          files.emplace_back(item->d_name);
      }
      ::closedir(dir);
    }
    for (std::string const& name : files)
      ForceMoveFileWithRetry(FileLocation(named, UTF8Ref(name)),
                             MakeSafeSubLocationNoFollow(destination, UTF8Ref(name)), FileRetryLog());
    DeleteWithinDataLoc(jobFolder);
    return true;
  } catch (...) {
    try {
      DeleteWithinDataLoc(jobFolder);
    } catch (...) {
      // The folder goes with a later reset.
    }
    return false;
  }
}

void ClientDownloadManager::Cancel(std::uint64_t actionId, std::string const& siteName) {
  RemoveTransferProgress(actionId);
  DownloadManager::Cancel(actionId, siteName);
}

void ClientDownloadManager::CancelOngoingDownloads(bool direct) {
  for (ThreadableRef const& reference : OrdinaryJobs()) {
    auto* const job = static_cast<JobThread*>(reference.GetThreadable());
    if (job->IsCurrentSourceDirect() != direct) continue;
    job->Cancel();
    std::string const id = std::to_string(job->GetID());
    Log::MakeEntry(UTF8Ref(
        direct ? "The direct download (Action " + id +
                     ") was canceled after Relay Select: the address connected to the relay is changed."
               : "The download from Relay (Action " + id +
                     ") was canceled after Relay Select: the relay is changed."));
  }
}

ClientDownloadManager::TransferProgress ClientDownloadManager::GetTransferProgressEstimate(
    std::uint64_t actionId) const {
  TransferProgress progress;
  {
    AccessLocker const hold(m_progressLock);
    auto const found = m_progress.find(actionId);
    if (found != m_progress.end()) progress = found->second;
  }
  // The job is held by a counted reference taken under the slot lock: the main thread may drop
  // it from its slot meanwhile, but it lives until this read is done.
  if (std::optional<ThreadableRef> const job = FindRunningJob(actionId); job && !(*job)->GetFinished())
    progress.currentBytes = static_cast<JobThread*>(job->GetThreadable())->GetCurrentFileProgress();
  return progress;
}

void ClientDownloadManager::SetPendingProgress(std::uint64_t actionId, std::uint64_t bytes) {
  AccessLocker const hold(m_progressLock);
  auto const found = m_progress.find(actionId);
  if (found != m_progress.end()) found->second.currentBytes = bytes;
}

void ClientDownloadManager::AddToTransferProgress(std::uint64_t actionId, std::uint64_t bytes) {
  AccessLocker const hold(m_progressLock);
  auto const found = m_progress.find(actionId);
  if (found == m_progress.end()) return;
  found->second.doneBytes += bytes;
  found->second.currentBytes = 0;
}

void ClientDownloadManager::RemoveTransferProgress(std::uint64_t actionId) {
  AccessLocker const hold(m_progressLock);
  m_progress.erase(actionId);
}

void ClientDownloadManager::DoClientWork(std::uint64_t& finishedActionId, bool& jobCollected) {
  std::vector<std::uint64_t> ids;
  {
    AccessLocker const hold(m_progressLock);
    for (auto const& [id, progress] : m_progress) ids.push_back(id);
  }
  for (std::uint64_t const id : ids) {
    if (m_services.actions != nullptr && m_services.actions->ActionOrParentIsActive(id)) continue;
    RemoveTransferProgress(id);
  }
  jobCollected = false;
  if (HttpHandlerBase::m_fatalCommunicationsError.load()) {
    if (m_services.control != nullptr)
      m_services.control->SetStopRequest(ControlStopPort::kFatalCommunicationError);
    return;
  }
  finishedActionId = 0;
  Instant const now = Now();
  if (!m_lastCacheCleaning || now < *m_lastCacheCleaning || now - *m_lastCacheCleaning > kOneHour) {
    m_lastCacheCleaning = now;
    CleanUpOldCacheFiles();
  }
  if (m_services.kintra != nullptr && m_services.kintra->StatisticsEnabled() &&
      (!m_lastStatisticsCleaning || now < *m_lastStatisticsCleaning ||
       now - *m_lastStatisticsCleaning > Days(1))) {
    try {
      m_services.kintra->CleanupKintraInfoDB(Days(
          MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_Kintra_DataExpirationPeriod)));
      m_lastStatisticsCleaning = now;
    } catch (...) {
      EMsg::DebugMessage("Error: Error encountered while cleaning the KintraDB database. " +
                         std::string(AsStringView(MakeDiagnosticMessage().Ref())));
    }
  }
  std::optional<ThreadableRef> const job = TakeFinishedJob();
  if (!job) return;
  jobCollected = true;
  auto const* const finished = static_cast<JobThread const*>(job->GetThreadable());
  if (finished->GetSuccess()) finishedActionId = finished->GetID();
}

void ClientDownloadManager::AddListToKintraCache(std::string const& siteName, std::uint64_t actionId,
                                                 DownloadList const& list, int disposition) {
  if (m_services.kintra == nullptr || !m_services.kintra->IsPeerClientActive()) return;
  FileLocation const targetFolder = NamedFolder(JobFolder(actionId, siteName));
  DownloadList copy = list;
  DownloadListRelator const relator(copy);
  for (std::uint32_t i = 0; i < copy.GetCount(); ++i) {
    DownloadFileInfo const& entry = copy.GetDownloadFileInfo(i);
    std::string const& name = relator.infos[i].GetAt(0).name;
    if (entry.HashValue().empty() || !entry.Required() || name.empty()) continue;
    AddOrTouchKintraFile(MakeSafeSubLocationNoFollow(targetFolder, UTF8Ref(name)), entry.HashValue(),
                         static_cast<SourceDisposition>(disposition));
  }
}
