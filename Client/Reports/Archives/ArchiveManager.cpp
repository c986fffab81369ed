#include "Client/Reports/Archives/ArchiveManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "Client/Downloads/ArchiveStream/ArchiveWriter.h"
#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileLocation.h"
#include "Strings/StringOperations.h"

namespace {

constexpr char kOperatingMode[] = "_ZLNClient_ArchiveManager_OperatingMode";
constexpr char kIntervalSeconds[] = "_ZLNClient_ArchiveManager_IntervalSeconds";
constexpr char kLastIntervalNumber[] = "__ZLNClient_ArchiveManager_LastIntervalNumber";
constexpr char kLastArchive[] = "_ZLNClient_ArchiveManager_LastArchive";
constexpr char kBufferDirectory[] = "_ZLNClient_UploadManager_BufferDirectory";
constexpr char kAlgorithm[] = "sha256";

std::string PathText(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

bool Exists(FileLocation const& location) {
  struct stat info {};
  return ::lstat(PathText(location).c_str(), &info) == 0;
}

std::uint32_t OperatingMode() {
  std::uint32_t mode = 0;
  MacintoshPlatform::GetSettingValueNumeric(kOperatingMode, mode, 0, UINT32_MAX, 0);
  return mode;
}

std::vector<std::string> Algorithms() { return {kAlgorithm}; }

// A data file in the upload buffer's folder of the algorithm.
FileLocation BufferedFile(ArchiveFolders const& folders, std::string_view algorithm, std::string const& name) {
  return FileLocation(FileLocation(folders.buffer, UTF8Ref(algorithm)), UTF8Ref(name));
}

}  // namespace

ArchiveManager::ArchiveManager(FileLocation const& global, ArchiveServerPort& server, ArchiveUploadPort& upload,
                               Clock clock)
    : m_folders(global),
      m_server(server),
      m_upload(upload),
      m_clock(clock),
      m_builder(m_folders, server, [this](ArchiveState state) { m_state = state; }, clock) {
  try {
    CreateDirectories(m_folders);
    MacintoshPlatform::SetSettingValueFileLocation(kBufferDirectory, m_folders.buffer);
    if (Exists(m_folders.tempList) || (Exists(m_folders.nextList) && Exists(m_folders.archiveFile))) {
      EmptyFolder(m_folders.next);
      m_state = Idle;
    } else if (!Exists(m_folders.nextList)) {
      m_state = Idle;
    } else {
      m_state = UploadManagerHasLastArch(kAlgorithm) ? Submitted : Delivered;
    }
  } catch (...) {
    m_state = Idle;
  }
}

void ArchiveManager::LastPost() {
  if (m_lastPostRead) return;
  m_lastPostRead = true;
  bool found = false;
  MacintoshPlatform::GetSettingValueString(kLastArchive, m_lastPost, found);
}

std::string ArchiveManager::GetLastPost() {
  LastPost();
  if (m_lastPost.find("..") != std::string::npos || m_lastPost.find_first_of("/\\") != std::string::npos) return {};
  return m_lastPost;
}

bool ArchiveManager::UploadManagerHasLastArch(std::string const& algorithm) {
  std::string const last = GetLastPost();
  if (algorithm.empty() || last.empty()) return false;
  struct stat info {};
  FileLocation const file = BufferedFile(m_folders, algorithm, last);
  return ::lstat(PathText(file).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ArchiveManager::ArchiveTimeHasArrived(std::uint64_t computerId) {
  std::uint32_t interval = 86400;
  MacintoshPlatform::GetSettingValueNumeric(kIntervalSeconds, interval, 0, UINT32_MAX, 86400);
  if (interval >= 1 && interval <= 119) {
    m_server.DebugMessage(
        "The value of _ZLNClient_ArchiveManager_IntervalSeconds provided is too low, minimum value allowed is 120 "
        "seconds. The value supplied will be changed to the minimum allowed");
    MacintoshPlatform::SetSettingValueNumeric(kIntervalSeconds, 120);
    interval = 120;
  }
  std::uint32_t lastNumber = 0;
  MacintoshPlatform::GetSettingValueNumeric(kLastIntervalNumber, lastNumber, 0, UINT32_MAX, 0);
  if (computerId == 0 || interval == 0) return false;
  std::int64_t const period = std::int64_t(interval) * 1000000;
  std::int64_t const offset = std::int64_t(interval - computerId % interval) * 1000000;
  std::uint32_t const number = std::uint32_t((m_clock().Microseconds() + offset) / period);
  if (number == lastNumber) return false;
  MacintoshPlatform::SetSettingValueNumeric(kLastIntervalNumber, number);
  return true;
}

void ArchiveManager::SubmitArchive(std::vector<std::string> const& algorithms) {
  m_server.DebugMessage("ArchiveManager: SubmitArchive: submit file.");
  m_state = Submitting;
  if (algorithms.empty()) {
    m_server.DebugMessage("ArchiveManager: SubmitArchive: no valid hash algorithm.");
    throw ArchiveManagerBuildArchiveError("Not sending archive; No valid hash algorithm");
  }
  // The only list the manager passes names one algorithm, which is then the weakest.
  std::string const& algorithm = algorithms.front();
  std::int32_t const nid = OpenSSLHashValue::GetAlgorithmByName(algorithm);
  std::string const digest = HashFile(m_folders.archiveFile, EVPInitializer::The().Get(nid)).AsHexString();
  FileLocation const folder(m_folders.buffer, UTF8Ref(algorithm));
  ::mkdir(PathText(m_folders.buffer).c_str(), 0777);
  ::mkdir(PathText(folder).c_str(), 0777);
  FileLocation const pending(folder, UTF8Ref(cMarkerStr + digest));
  FileLocation const final(folder, UTF8Ref(digest));
  if (std::rename(PathText(m_folders.archiveFile).c_str(), PathText(pending).c_str()) != 0)
    throw ArchiveManagerBuildArchiveError("the data file could not be moved into the upload buffer");
  LastPost();
  m_lastPost = digest;
  MacintoshPlatform::SetSettingValueString(kLastArchive, digest);
  if (std::rename(PathText(pending).c_str(), PathText(final).c_str()) != 0)
    throw ArchiveManagerBuildArchiveError("the data file could not be given its final name");
  m_state = Submitted;
}

void ArchiveManager::Resolve() {
  try {
    if (Exists(m_folders.nextList)) {
      m_server.DebugMessage("ArchiveManager: Resolve: merging next into last");
      for (std::string const& name : RegularFilesIn(m_folders.next)) {
        if (ArchivedReservedName(UTF8Ref(name))) continue;
        if (std::rename(PathText(FileLocation(m_folders.next, UTF8Ref(name))).c_str(),
                        PathText(FileLocation(m_folders.last, UTF8Ref(name))).c_str()) != 0)
          throw ArchiveManagerBuildArchiveError("a copy could not be moved");
      }
      // The next index replaces the last one in one step.
      if (std::rename(PathText(m_folders.nextList).c_str(), PathText(m_folders.lastList).c_str()) != 0)
        throw ArchiveManagerBuildArchiveError("the index could not be moved");
      ArchiveCleanupFolder(m_folders.last);
    }
  } catch (...) {
    m_server.DebugMessage("ArchiveManager: Resolve: error, clearing archive");
    EmptyFolder(m_folders.last);
    EmptyFolder(m_folders.next);
  }
  m_state = Idle;
}

void ArchiveManager::BuildAndSubmit(std::uint64_t computerId, std::vector<std::string> const& algorithms) {
  m_builder.BuildArchive(computerId, algorithms);
  SubmitArchive(algorithms);
}

void ArchiveManager::DoWork(std::uint64_t computerId, bool uploadManagerPaused, ArchiveBusyPort& busy) {
  if (computerId == 0) return;
  Instant const now = m_clock();
  std::int64_t const since = now.Microseconds() - m_lastArchiveCheck.Microseconds();
  if (since >= 0 && since < cCheckArchivePeriod) return;
  m_lastArchiveCheck = now;
  std::vector<std::string> const algorithms = Algorithms();
  bool raised = false;
  try {
    switch (m_state) {
      case Selecting:
      case Indexed:
      case Submitting:
        EmptyFolder(m_folders.next);
        m_state = Idle;
        break;
      case Submitted:
        if (!UploadManagerHasLastArch(kAlgorithm)) {
          m_state = Delivered;
          Resolve();
          return;
        }
        break;
      case Delivered:
        Resolve();
        return;
      case Idle:
        break;
    }
    if (uploadManagerPaused || OperatingMode() != 1 || !ArchiveTimeHasArrived(computerId)) return;
    if (m_state == Submitted) {
      std::string const progress = m_upload.GetUploadProgress();
      std::string const last = GetLastPost();
      if (!progress.empty() && !last.empty() && EqualIgnoringCase(UTF8Ref(progress), UTF8Ref(last))) return;
      if (!last.empty()) ::unlink(PathText(BufferedFile(m_folders, kAlgorithm, last)).c_str());
      m_state = Idle;
    }
    if (m_server.GetAccelerateForUI()) {
      if (m_skipForChildUI.Skip()) return;
    } else {
      m_skipForChildUI.Reset();
    }
    if (!busy.IsBusy()) {
      busy.SetBusy(true);
      raised = true;
    }
    BuildAndSubmit(computerId, algorithms);
  } catch (...) {
    EmptyFolder(m_folders.next);
    m_state = Idle;
    m_server.DebugMessage("ArchiveManager: DoWork: error, clearing archive");
  }
  if (raised) busy.SetBusy(false);
}

std::string ArchiveManager::ArchiveNow(std::uint64_t computerId) {
  if (computerId == 0) return "No valid computer id";
  if (OperatingMode() != 2) return "Unable to archive now because ArchiveManager not in Manual Operating Mode";
  if (UploadManagerHasLastArch(kAlgorithm))
    return "Unable to archive now because last archive is still in the UploadManager queue.";
  std::vector<std::string> const algorithms = Algorithms();
  m_state = Idle;
  try {
    ArchiveTimeHasArrived(computerId);
    m_builder.BuildArchive(computerId, algorithms);
  } catch (std::exception const& failure) {
    EmptyFolder(m_folders.next);
    m_state = Idle;
    return std::string("Unable to archive now; failure while building archive: ") + failure.what();
  }
  try {
    SubmitArchive(algorithms);
  } catch (std::exception const& failure) {
    EmptyFolder(m_folders.next);
    m_state = Idle;
    return std::string("Unable to archive now; failure while submitting archive: ") + failure.what();
  }
  return {};
}
