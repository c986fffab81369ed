// The caches of the client download manager: their folders and file names, adding and finding
// files, proving them by hash, and cleaning them least recently used first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"
#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"

namespace {

// Only the agent reads its caches: it copies from them into the download folder and serves the
// peer cache itself. So they are root's alone, and a cache an older agent made open to others is
// narrowed. (The download folder stays readable: an action may run a program it downloaded as
// the console user or as a named user.)
void OwnersOnly(FileLocation const& folder) {
  ForceDirectoryExistence(folder, DirectoryCreatingInfo(0700));
  ::chmod(folder.LocalPath().Get(), 0700);
}

constexpr std::uint64_t kMiB = 1'048'576;
constexpr TimeInterval kOneDay = TimeInterval(86'400'000'000);
constexpr TimeInterval kForever = TimeInterval(INT64_MAX);
// What ForceCopyFile names the copy it renames into place; an interrupted add leaves one.
constexpr std::string_view kTemporaryPrefix = ".zlncopy-";

bool CacheItemExists(FileLocation const& location) {
  struct stat status {};
  return ::lstat(location.LocalPath().Get(), &status) == 0;
}

bool IsHexadecimal(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// A cache file name is one component; a hash text that is none names no cached file.
std::optional<FileLocation> CacheChild(FileLocation const& folder, std::string const& name) {
  if (folder.empty() || !IsSingleNameComponent(name)) return std::nullopt;
  return FileLocation(folder, UTF8Ref(name));
}

std::uint64_t Option(NumericOptionId id) { return MacintoshPlatform::GetOptionValueNumeric(id); }

std::int64_t Nanoseconds(struct timespec const& time) {
  return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t NanosecondsOf(Instant instant) {
  std::int64_t const microseconds = instant.Microseconds();
  if (microseconds > INT64_MAX / 1000) return INT64_MAX;
  if (microseconds < INT64_MIN / 1000) return INT64_MIN;
  return microseconds * 1000;
}


}  // namespace

void ClientDownloadManager::TouchNow(FileLocation const& location) {
  RetryFileOperation(UTF8Ref("SetModificationTime"), &location, nullptr, FileRetryLog(), [&location] {
    if (::utimensat(AT_FDCWD, location.LocalPath().Get(), nullptr, 0) != 0) throw FileIOError(location, errno);
  });
}

TimeInterval ClientDownloadManager::Days(std::uint64_t days) {
  return days >= std::uint64_t(INT64_MAX / kOneDay.Microseconds()) ? kForever : kOneDay * std::int64_t(days);
}

std::string ClientDownloadManager::MakeFilenameFromHash(std::string const& value,
                                                        std::string const& algorithm) {
  std::string const lower = Ascii::LowerCase(ConstData(std::string_view(value)));
  if (Ascii::EqualIgnoringCase(ConstData(std::string_view(algorithm)), ConstData(std::string_view("sha1"))))
    return lower;
  return algorithm + "_" + lower;
}

void ClientDownloadManager::SetCacheLoc(FileLocation const& folder) {
  m_cacheFolder = folder;
  m_utilityCache = FileLocation(folder, UTF8Ref("Utilities"));
  m_downloadCache = FileLocation(folder, UTF8Ref("Downloads"));
  for (FileLocation const* made : {&m_cacheFolder, &m_utilityCache, &m_downloadCache}) OwnersOnly(*made);
}

void ClientDownloadManager::SetKintraCacheLoc(FileLocation const& folder) {
  m_kintraCache = folder;
  OwnersOnly(folder);
}

bool ClientDownloadManager::FindFileInCache(std::string const& value, std::string const& algorithm,
                                            FileLocation& found) const {
  std::string const name = MakeFilenameFromHash(value, algorithm);
  std::optional<FileLocation> candidates[] = {
      CacheChild(m_utilityCache, name), CacheChild(m_downloadCache, name),
      IsHexadecimal(value) ? CacheChild(m_kintraCache, value) : std::nullopt};
  for (std::optional<FileLocation> const& candidate : candidates) {
    if (candidate && CacheItemExists(*candidate)) {
      found = *candidate;
      return true;
    }
  }
  return false;
}

bool ClientDownloadManager::AddOrTouchFile(FileLocation const& source, FileLocation const& destination,
                                           std::uint64_t cacheLimit, std::uint64_t freeFloor,
                                           std::uint64_t keepNewest, SourceDisposition disposition,
                                           TimeInterval minimumAge, TimeInterval maximumAge,
                                           bool tellPeers) const {
  try {
    if (CacheItemExists(destination)) {
      TouchNow(destination);
      if (disposition == SourceDisposition::Move) ForceNonexistenceWithRetry(source, FileRetryLog());
      return false;
    }
    struct stat status {};
    if ((cacheLimit != 0 || freeFloor != 0) && ::stat(source.LocalPath().Get(), &status) == 0) {
      std::uint64_t const size = std::uint64_t(status.st_size);
      if (cacheLimit != 0) {
        if (cacheLimit < size || !CleanKintraCache(cacheLimit - size)) return false;
      }
      if (freeFloor != 0) {
        std::uint64_t const free = CalculateFreeSpace(destination.Parent());
        std::uint64_t const need = freeFloor + size;
        if (free < need) {
          std::vector<CacheFile> files;
          std::uint64_t const held = MakePeerUsedList(files);
          if (free + held < need) return false;
          if (!CleanLRU(files, free + held - need, held, keepNewest, minimumAge, maximumAge, tellPeers))
            return false;
        }
      }
    }
    if (disposition == SourceDisposition::Move &&
        ::rename(source.LocalPath().Get(), destination.LocalPath().Get()) == 0)
      return true;
    // A copy is written beside the destination and renamed over it once it is whole.
    ForceCopyFileWithRetry(source, destination, FileRetryLog());
    if (disposition == SourceDisposition::Move) ForceNonexistenceWithRetry(source, FileRetryLog());
    return true;
  } catch (...) {
    return false;
  }
}

void ClientDownloadManager::AddOrTouchPostActionFile(FileLocation const& file, bool utility,
                                                     std::string const& value,
                                                     std::string const& algorithm) const {
  if (algorithm.empty()) return;
  std::optional<FileLocation> const destination =
      CacheChild(utility ? m_utilityCache : m_downloadCache, MakeFilenameFromHash(value, algorithm));
  if (!destination) return;
  AddOrTouchFile(file, *destination, 0, 0, 1, SourceDisposition::Copy, kOneDay, kForever, false);
}

bool ClientDownloadManager::GetCachedFileToPrefetchLocation(FileLocation const& jobFolder,
                                                            FileLocation const& targetFolder,
                                                            RelatedFilenameInfo const& row,
                                                            TemporaryCpuKick& kick) const {
  if (row.synonym || row.sameName || !row.hashKnown) return false;
  FileLocation found;
  if (!FindFileInCache(row.hashValue, row.hashAlgorithm, found)) return false;
  std::string calculated;
  HashCheck const check = VerifyHash(found, row.hashAlgorithm, row.hashValue, calculated, &kick);
  if (check == HashCheck::Matches) {
    row.PushTargetFilesIntoPlace(jobFolder, targetFolder, found, true, false);
    TouchNow(found);
    return true;
  }
  if (check != HashCheck::Stopped) ForceNonexistenceWithRetry(found, FileRetryLog());
  return false;
}

std::uint64_t ClientDownloadManager::ListCache(FileLocation const& folder,
                                               std::vector<CacheFile>& files) const {
  std::uint64_t total = 0;
  if (folder.empty()) return total;
  DIR* const dir = ::opendir(folder.LocalPath().Get());
  if (dir == nullptr) return total;
  int const descriptor = ::dirfd(dir);
  while (dirent const* item = ::readdir(dir)) {
    std::string_view const name = item->d_name;
    // "." and "..", like every folder, are no regular file.
    struct stat status {};
    if (::fstatat(descriptor, item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
      continue;
    FileLocation location(folder, UTF8Ref(name));
    if (name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) {
      // What an interrupted add left: never a cached file.
      ::unlinkat(descriptor, item->d_name, 0);
      continue;
    }
    files.push_back(
        {std::move(location), std::string(name), std::uint64_t(status.st_size), Nanoseconds(status.st_mtim)});
    total += std::uint64_t(status.st_size);
  }
  ::closedir(dir);
  return total;
}

std::uint64_t ClientDownloadManager::MakePeerUsedList(std::vector<CacheFile>& files) const {
  return ListCache(m_kintraCache, files);
}

bool ClientDownloadManager::CleanLRU(std::vector<CacheFile>& files, std::uint64_t limit, std::uint64_t total,
                                     std::uint64_t keepNewest, TimeInterval minimumAge,
                                     TimeInterval maximumAge, bool tellPeers) const {
  std::stable_sort(files.begin(), files.end(),
                   [](CacheFile const& a, CacheFile const& b) { return a.modified < b.modified; });
  Instant const now = Now();
  // The list holds regular files only: one unlink in the file's folder, opened once for a run
  // of its files, deletes each; a file gone meanwhile, or one that cannot be deleted, is passed
  // over.
  std::string openFolder;
  int folder = -1;
  auto remove = [&](CacheFile const& file) {
    std::string const parent(AsStringView(file.location.Parent().Path()));
    if (folder == -1 || parent != openFolder) {
      if (folder != -1) ::close(folder);
      folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      openFolder = parent;
    }
    // A folder that cannot be opened has gone with its files.
    bool const removed =
        folder != -1 && IsSingleNameComponent(file.name) && ::unlinkat(folder, file.name.c_str(), 0) == 0;
    if (!removed) return;
    total -= std::min(total, file.length);
    try {
      if (tellPeers && m_services.kintra != nullptr) m_services.kintra->SendFileNotAvailableMessage(file.name);
    } catch (...) {
      // The peers learn of it from the next cache report.
    }
  };
  std::int64_t const oldest = NanosecondsOf(now - maximumAge);
  std::size_t visited = 0;
  for (; visited < files.size() && files[visited].modified <= oldest; ++visited) remove(files[visited]);
  if (total > limit && files.size() > keepNewest) {
    std::int64_t const youngest = NanosecondsOf(now - minimumAge);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].modified > youngest) break;
      if (i >= visited) remove(files[i]);
      if (total <= limit || files.size() - (i + 1) <= keepNewest) break;
    }
  }
  if (folder != -1) ::close(folder);
  return total <= limit;
}

void ClientDownloadManager::CleanHashCache(FileLocation const& folder, std::uint64_t limitMB) const {
  std::vector<CacheFile> files;
  std::uint64_t const total = ListCache(folder, files);
  CleanLRU(files, limitMB * kMiB, total, 1, kOneDay, kForever, false);
}

void ClientDownloadManager::CleanUtilityCache() const {
  CleanHashCache(m_utilityCache, Option(NumericOptionId::ZLNClient_Download_UtilitiesCacheLimitMB));
}

void ClientDownloadManager::CleanDownloadCache() const {
  CleanHashCache(m_downloadCache, Option(NumericOptionId::ZLNClient_Download_DownloadsCacheLimitMB));
}

bool ClientDownloadManager::CleanKintraCache(std::uint64_t limit) const {
  std::vector<CacheFile> files;
  std::uint64_t const total = MakePeerUsedList(files);
  return CleanLRU(files, limit, total, 0, Days(Option(NumericOptionId::ZLNClient_Kintra_MinimumCacheDays)),
                  Days(Option(NumericOptionId::ZLNClient_Kintra_MaximumCacheDays)), true);
}

void ClientDownloadManager::CleanUpOldCacheFiles() const {
  CleanUtilityCache();
  CleanDownloadCache();
  CleanKintraCache(Option(NumericOptionId::ZLNClient_Kintra_DownloadsCacheLimitMB) * kMiB);
}

std::uint32_t ClientDownloadManager::VerifyHashOfRedirectFile(
    FileLocation const& jobFolder, RelatedFilenameInfo const& row, FileLocation const& targetFolder,
    std::uint32_t& examined, std::string& calculated, TemporaryCpuKick& kick) const {
  examined = 0;
  calculated.clear();
  if (!row.hashKnown) return 0;
  RelatedFilenameInfo listed = ReadDownloadInfoFileListFromFile(jobFolder, row.redirectNames, true);
  if (listed.names.empty()) return 0;
  std::uint32_t matches = 0;
  std::vector<std::size_t> noted;
  for (std::size_t j = 0; j < listed.names.size(); ++j) {
    FileLocation const file = MakeSafeSubLocationNoFollow(targetFolder, UTF8Ref(listed.names[j].name));
    std::string digest;
    HashCheck const check = VerifyHash(file, row.hashAlgorithm, row.hashValue, digest, &kick);
    if (check == HashCheck::Stopped) return 0;
    if (check == HashCheck::NoFile) {
      noted.push_back(j);
      continue;
    }
    ++examined;
    if (check == HashCheck::Matches) {
      ++matches;
    } else {
      noted.push_back(j);
      ForceNonexistenceWithRetry(file, FileRetryLog());
    }
    if (calculated.find(digest + ", ") == std::string::npos) calculated += digest + ", ";
  }
  if (calculated.size() >= 4) calculated.resize(calculated.size() - 2);
  // Every name that did not match is noted, so the record changes exactly when one is.
  if (!noted.empty()) {
    for (auto at = noted.rbegin(); at != noted.rend(); ++at)
      listed.names.erase(listed.names.begin() + std::ptrdiff_t(*at));
    SaveDownloadInfoFileListToFile(listed, jobFolder, row.redirectNames);
  }
  return matches;
}

void ClientDownloadManager::AddOrTouchKintraFile(FileLocation const& file, std::string const& hashValue,
                                                 SourceDisposition disposition) const {
  // The peer cache names files by their hash value: anything else names no file there.
  if (m_kintraCache.empty() || !IsHexadecimal(hashValue)) return;
  bool const added =
      AddOrTouchFile(file, FileLocation(m_kintraCache, UTF8Ref(hashValue)),
                     Option(NumericOptionId::ZLNClient_Kintra_DownloadsCacheLimitMB) * kMiB,
                     Option(NumericOptionId::ZLNClient_Kintra_MinimumDiskFreeMB) * kMiB, 0, disposition,
                     Days(Option(NumericOptionId::ZLNClient_Kintra_MinimumCacheDays)),
                     Days(Option(NumericOptionId::ZLNClient_Kintra_MaximumCacheDays)), true);
  if (added && m_services.kintra != nullptr) m_services.kintra->PeerDownloadFileComplete(hashValue);
}
