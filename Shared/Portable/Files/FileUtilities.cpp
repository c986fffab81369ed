#include "Files/FileUtilities.h"

#include <functional>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "Core/Interruption.h"
#include "Files/ExaminedPath.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileLoop.h"
#include "Files/FileOperations.h"
#include "Files/TemporaryFiles.h"

namespace {

using namespace FilePathChecks;

FileRetry::SleepFunction& RetrySleep() {
  static FileRetry::SleepFunction sleep = &MilliSecondSleep;
  return sleep;
}

void CopyDirectoryContentsAt(FileLocation const& from, FileLocation const& to, unsigned int depth) {
  if (depth >= kMaxFolderDepth) throw FileIOError(from, ENAMETOOLONG);
  CreateDirectoryTree(to);
  for (FileLoop loop(from, UStringRef<UTF8>()); loop.Unfinished(); ++loop) {
    FileItem const& item = *loop;
    FileLocation const target = to.Child(item.Name());
    if (item.IsDirectory()) {
      if (!item.IsLink()) CopyDirectoryContentsAt(item.Location(), target, depth + 1);
      continue;
    }
    CopyFileWithRetry(item.Location(), target, FileRetryLog());
  }
}

using FolderIdentity = std::pair<dev_t, ino_t>;

std::uint64_t DiskUsageAt(FileLocation const& folder, std::set<FolderIdentity>& seen, unsigned int depth,
                          std::function<void()> const& beforeEachFolder) {
  if (depth >= kMaxFolderDepth) throw FileIOError(folder, ENAMETOOLONG);
  if (beforeEachFolder) beforeEachFolder();
  std::uint64_t total = 0;
  for (FileLoop loop(folder, UStringRef<UTF8>()); loop.Unfinished(); ++loop) {
    FileItem const& item = *loop;
    MacFileStats const& stats = item.Stats();
    if (!Leads(stats)) continue;
    if (S_ISREG(stats.followed.st_mode)) {
      total += item.Length();
    } else if (S_ISDIR(stats.followed.st_mode) &&
               seen.emplace(stats.followed.st_dev, stats.followed.st_ino).second) {
      total += DiskUsageAt(item.Location(), seen, depth + 1, beforeEachFolder);
    }
  }
  return total;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Force operations.

void ForceNonexistence(FileLocation const& location) {
  location.RequireNonEmpty();
  MacFileStats const stats = Examine(location);
  if (LeadsToDirectory(stats)) {
    DeleteDirectory(location);
  } else if (LeadsToRegularFile(stats)) {
    DeleteFile(location);
  }
}

void ForceMoveFile(FileLocation const& from, FileLocation const& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  MacFileStats const source = Examine(from);
  if (!Exists(source)) throw FileNotFoundError(from, 0);
  MacFileStats const target = Examine(to);
  // A file over a file (or over nothing) is one rename: whoever looks, and whenever the process
  // dies, finds the old bytes or the new ones whole, never no file at all. The bytes are made
  // durable before the name points at them, and the folder's entry after.
  if (!LeadsToDirectory(source) && (!Exists(target) || LeadsToRegularFile(target))) {
    if (LeadsToRegularFile(source)) SyncFile(from);
    if (::rename(from.LocalPath().Get(), to.LocalPath().Get()) == 0) {
      SyncParentFolder(to.LocalPath().Get());
      return;
    }
    int const error = errno;
    // Another volume: the move becomes a copy, which cannot replace in one step.
    if (error != EXDEV) throw FileMoveError(from, to, error);
  }
  if (Exists(Examine(to))) ForceNonexistence(to);
  MoveFile(from, to);
}

namespace {

// A new empty file in the folder under a name nobody holds, made exclusively (never through a
// link) with the mode a fresh copy gets, 0666 less the umask.
FileLocation NewFileBeside(FileLocation const& folder) {
  for (int attempt = 0;; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, ".zlncopy-%08x", static_cast<unsigned>(::arc4random()));
    FileLocation const location(folder, UTF8Ref(name));
    try {
      FileWritingPath made;
      made.OpenNew(location, FinalLink::Refuse);
      made.Close();
      return location;
    } catch (FileFoundError const&) {
      if (attempt == 15) throw;
    }
  }
}

}  // namespace

void ForceCopyFile(FileLocation const& from, FileLocation const& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  if (!LeadsToRegularFile(Examine(from))) throw FileNotFoundError(from, 0);
  MacFileStats const target = Examine(to);
  if (Exists(target) && !LeadsToRegularFile(target)) {
    // A folder is removed first (a full one fails there); a dangling link stays, and the copy
    // fails at the link.
    ForceNonexistence(to);
    MacintoshPlatform::CopyFileInternal(from, to);
    return;
  }
  // A file over a file (or over nothing) is copied beside it and renamed over it: whenever the
  // process dies, the target holds the old bytes or the new ones whole, never no file at all
  // (the action masthead and private keys are replaced so). The bytes are made durable before
  // the name points at them, and the folder's entry after.
  FileLocation const copy = NewFileBeside(to.Parent());
  TentativeFileLocation pending(copy);
  MacintoshPlatform::CopyFileInternal(from, copy);
  SyncFile(copy);
  if (::rename(copy.LocalPath().Get(), to.LocalPath().Get()) != 0) throw FileMoveError(copy, to, errno);
  pending.Commit();
  SyncParentFolder(to.LocalPath().Get());
}

void ForceDirectoryExistence(FileLocation const& location, DirectoryCreatingInfo const& info) {
  location.RequireNonEmpty();
  MacFileStats const stats = Examine(location);
  if (!Exists(stats)) {
    if (::mkdir(location.LocalPath().Get(), info.Mode()) != 0) throw FileIOError(location, errno);
    return;
  }
  if (!LeadsToDirectory(stats)) throw FileFoundError(location, 0);
}

void CreateDirectoryTree(FileLocation const& location) { CreateDirectoryTree(location, DirectoryCreatingInfo(0777)); }

void CreateDirectoryTree(FileLocation const& location, DirectoryCreatingInfo const& info) {
  location.RequireNonEmpty();
  // The missing ancestors, nearest first; then made from the top down. A loop, not a recursion:
  // the path's length alone bounds it.
  std::vector<FileLocation> missing;
  for (FileLocation current = location;;) {
    MacFileStats const stats = Examine(current);
    if (Exists(stats)) {
      if (!LeadsToDirectory(stats)) throw FileFoundError(current, 0);
      break;
    }
    missing.push_back(current);
    if (current.IsRoot()) break;
    current = current.Parent();
  }
  for (auto made = missing.rbegin(); made != missing.rend(); ++made)
    ForceDirectoryExistence(*made, info);
}

void ForceDeleteContents(FileLocation const& location) {
  location.RequireNonEmpty();
  if (Exists(Examine(location))) DeleteContents(location);
}

void ForceDeleteRecursive(FileLocation const& location) {
  location.RequireNonEmpty();
  // Another thread or process may clear the same tree meanwhile (a cancelled download job its
  // own folder): what vanished between the look and the deletion is as wanted, and the rest is
  // deleted again.
  constexpr int kAttempts = 4;
  for (int attempt = 1; attempt < kAttempts; ++attempt) {
    if (!Exists(Examine(location))) return;
    try {
      DeleteRecursive(location);
      return;
    } catch (DirectoryNotFoundError const&) {
    } catch (FileNotFoundError const&) {
    } catch (InvalidStats const&) {
      // The folder changed while it was examined (taken between two looks at it): look again.
    } catch (FileIOError const& error) {
      // The other remover took a folder between the look and its removal (ENOENT), or still
      // held items in one this walk had emptied (ENOTEMPTY): look again.
      if (error.GetCode() != ENOENT && error.GetCode() != ENOTEMPTY) throw;
    }
  }
  // The last walk passes on whatever stops it.
  if (Exists(Examine(location))) DeleteRecursive(location);
}

void ForceRemoveInvalidFiles(FileLocation const&, unsigned int) {}

void CopyDirectoryContents(FileLocation const& from, FileLocation const& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  if (!LeadsToDirectory(Examine(from))) throw DirectoryNotFoundError(from, 0);
  CopyDirectoryContentsAt(from, to, 0);
}

// ---------------------------------------------------------------------------------------------
// Retrying.

FileRetry::SleepFunction FileRetry::SetSleep(SleepFunction sleep) {
  return std::exchange(RetrySleep(), sleep != nullptr ? sleep : &MilliSecondSleep);
}

void RetryFileOperation(UStringRef<UTF8> const& name, FileLocation const* first, FileLocation const* second,
                        FileRetryLog const& log, std::function<void()> const& operation) {
  std::uint32_t pause = FileRetry::kFirstPauseMilliseconds;
  for (unsigned int attempt = 1;; ++attempt) {
    try {
      operation();
    } catch (EmptyFileLocationError const&) {
      throw;
    } catch (...) {
      if (attempt == FileRetry::kAttempts) {
        log.LogRetryFailure(name, first, second, attempt);
        throw;
      }
      RetrySleep()(pause);
      pause *= 2;
      continue;
    }
    if (attempt > 1) log.LogRetrySuccess(name, first, second, attempt);
    return;
  }
}

void RetryOneFileFunc(void (*operation)(FileLocation const&), FileLocation const& location,
                      UStringRef<UTF8> const& name, FileRetryLog const& log) {
  RetryFileOperation(name, &location, nullptr, log, [&] { operation(location); });
}

void RetryOneFileFuncWithDirInfo(void (*operation)(FileLocation const&, DirectoryCreatingInfo const&),
                                 FileLocation const& location, DirectoryCreatingInfo const& info,
                                 UStringRef<UTF8> const& name, FileRetryLog const& log) {
  RetryFileOperation(name, &location, nullptr, log, [&] { operation(location, info); });
}

void RetryTwoFileFunc(void (*operation)(FileLocation const&, FileLocation const&), FileLocation const& from,
                      FileLocation const& to, UStringRef<UTF8> const& name, FileRetryLog const& log) {
  RetryFileOperation(name, &from, &to, log, [&] { operation(from, to); });
}

void CreateFileWithRetry(FileLocation const& location, FileCreatingInfo const& info,
                         FileRetryLog const& log) {
  RetryFileOperation(UTF8Ref("CreateFile"), &location, nullptr, log, [&] { CreateFile(location, info); });
}

void CreateDirectoryWithRetry(FileLocation const& location, DirectoryCreatingInfo const& info,
                              FileRetryLog const& log) {
  RetryOneFileFuncWithDirInfo(&CreateDirectory, location, info, UTF8Ref("CreateDirectory"), log);
}

void DeleteFileWithRetry(FileLocation const& location, FileRetryLog const& log) {
  RetryOneFileFunc(&DeleteFile, location, UTF8Ref("DeleteFile"), log);
}

void DeleteDirectoryWithRetry(FileLocation const& location, FileRetryLog const& log) {
  RetryOneFileFunc(&DeleteDirectory, location, UTF8Ref("DeleteDirectory"), log);
}

void MoveFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log) {
  RetryTwoFileFunc(&MoveFile, from, to, UTF8Ref("MoveFile"), log);
}

void CopyFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log) {
  RetryTwoFileFunc(&CopyFile, from, to, UTF8Ref("CopyFile"), log);
}

void ForceNonexistenceWithRetry(FileLocation const& location, FileRetryLog const& log) {
  RetryOneFileFunc(&ForceNonexistence, location, UTF8Ref("ForceNonexistence"), log);
}

void ForceMoveFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log) {
  RetryTwoFileFunc(&ForceMoveFile, from, to, UTF8Ref("ForceMoveFile"), log);
}

void ForceCopyFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log) {
  RetryTwoFileFunc(&ForceCopyFile, from, to, UTF8Ref("ForceCopyFile"), log);
}

void ForceDirectoryExistenceWithRetry(FileLocation const& location, FileRetryLog const& log) {
  RetryOneFileFuncWithDirInfo(&ForceDirectoryExistence, location, DirectoryCreatingInfo(0777),
                              UTF8Ref("ForceDirectoryExistence"), log);
}

void ForceDirectoryExistenceWithInfoWithRetry(FileLocation const& location, DirectoryCreatingInfo const& info,
                                              FileRetryLog const& log) {
  RetryOneFileFuncWithDirInfo(&ForceDirectoryExistence, location, info,
                              UTF8Ref("ForceDirectoryExistenceWithInfo"), log);
}

void ForceDeleteContents(FileLocation const& location, FileRetryLog const& log) {
  location.RequireNonEmpty();
  if (Exists(Examine(location))) RetryOneFileFunc(&DeleteContents, location, UTF8Ref("DeleteContents"), log);
}

void ForceDeleteRecursiveWithRetry(FileLocation const& location, FileRetryLog const& log) {
  location.RequireNonEmpty();
  if (Exists(Examine(location)))
    RetryOneFileFunc(&DeleteRecursive, location, UTF8Ref("DeleteRecursive"), log);
}

void RenameFileWithRetry(FileLocation const& from, FileLocation const& to, unsigned int attempts,
                         unsigned int argument, void (*pause)(unsigned int), unsigned int& failures,
                         unsigned int& code, CopiedUString<UTF8>& message) {
  failures = 0;
  code = 0;
  while (failures < attempts) {
    try {
      ForceMoveFile(from, to);
      return;
    } catch (FileIOError const& error) {
      code = unsigned(error.GetCode());
      try {
        message = FileErrorMessage::GetErrorMessage();
      } catch (...) {
        message = UTF8Ref("FileIOError");
      }
    } catch (...) {
      code = 0;
      message = UTF8Ref("Unknown error");
    }
    if (pause != nullptr) pause(argument);
    ++failures;
  }
}

// ---------------------------------------------------------------------------------------------
// Utilities.

std::uint64_t DiskUsage(FileLocation const& folder) {
  if (folder.empty() || !LeadsToDirectory(Examine(folder))) return 0;
  std::uint64_t total = 0;
  for (FileLoop loop(folder, UStringRef<UTF8>()); loop.Unfinished(); ++loop) {
    MacFileStats const& stats = loop->Stats();
    if (LeadsToRegularFile(stats)) total += loop->Length();
  }
  return total;
}

std::uint64_t DiskUsageRecursive(FileLocation const& folder) { return DiskUsageRecursive(folder, {}); }

std::uint64_t DiskUsageRecursive(FileLocation const& folder, std::function<void()> const& beforeEachFolder) {
  if (folder.empty()) return 0;
  MacFileStats const stats = Examine(folder);
  if (!LeadsToDirectory(stats)) return 0;
  std::set<FolderIdentity> seen{{stats.followed.st_dev, stats.followed.st_ino}};
  return DiskUsageAt(folder, seen, 0, beforeEachFolder);
}

bool SameFileContent(FileLocation const& a, FileLocation const& b) {
  try {
    bool const aExists = Exists(Examine(a));
    bool const bExists = Exists(Examine(b));
    if (!aExists && !bExists) return true;
    if (aExists != bExists) return false;
    std::uint64_t const length = FileItem(a).Length();
    if (length != FileItem(b).Length()) return false;
    if (length == 0) return true;
    FileReadingPath pathA(a);
    FileReadingPath pathB(b);
    std::vector<unsigned char> bufferA(2048);
    std::vector<unsigned char> bufferB(2048);
    FileReadingLoop loopA(Data(bufferA.data(), bufferA.size()), pathA, 0);
    FileReadingLoop loopB(Data(bufferB.data(), bufferB.size()), pathB, 0);
    for (; loopA.Unfinished() && loopB.Unfinished(); ++loopA, ++loopB)
      if (!(loopA.Chunk() == loopB.Chunk())) return false;
    return loopA.Finished() && loopB.Finished();
  } catch (...) {
    return false;
  }
}
