/*
 * Creates, deletes, moves, copies and re-modes files and folders with POSIX calls. The functions
 * taking a FileLocation check it, examine the item where its kind matters and turn a failed call
 * into an exception carrying the location and errno; the MacintoshPlatform internals do the
 * copying and emptying after those checks. Deletion walks down through open folder descriptors
 * rather than paths. The only state kept between calls is the user app access setting, guarded by
 * a mutex. The helpers at the end take plain paths or descriptors and report by return value
 * instead of throwing FileIOError.
 */
#include "Files/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Owned.h"
#include "Core/StringFamily/LocalCodePage.h"
#include "Files/ExaminedPath.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"

namespace {

// The one mode CreateFile leaves to the umask: under umask 022 a file asked for with 0666 ends as
// 0644, while one asked for with 0664 is set to exactly 0664.
constexpr std::uint16_t kUnmaskedFileMode = 0666;
// Assumes the strictest usual mask, so that an unknown umask never widens access: making a 0400
// file writable then gives 0600.
constexpr std::uint32_t kUmaskWhenUnknown = 077;
constexpr std::size_t kCopyChunk = 65536;

using FileOperationsDescriptor = Owned<int, DisposeFDByClose>;
using namespace FilePathChecks;

std::string LocalPathOf(FileLocation const& location) { return location.LocalPath().Get(); }

// Serves the locations reported in errors. The walk itself passes the raw local name to the system
// calls, so deletion does not depend on this conversion.
FileLocation ChildOf(FileLocation const& folder, std::string const& localName) {
  return FileLocation(
      folder,
      UTF8FromLocal(UStringRef<Local8Bit>(localName.data(), localName.data() + localName.size())).Ref());
}

// The names in an open folder, in byte order; the descriptor stays open.
std::vector<std::string> NamesIn(int folder, FileLocation const& location) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
  // duplicate; the caller still needs its own for fstatat, openat and unlinkat.
  int const copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy == -1) throw FileIOError(location, errno);
  DIR* const stream = ::fdopendir(copy);
  if (stream == nullptr) {
    int const error = errno;
    ::close(copy);
    throw FileIOError(location, error);
  }
  // The copy shares its read position with the original: start from the first entry.
  ::rewinddir(stream);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared before each call.
  errno = 0;
  while (dirent const* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  // Saved before closedir, which may change errno. A failed read throws away the partial list.
  int const error = errno;
  ::closedir(stream);
  if (error != 0) throw FileIOError(location, error);
  std::sort(names.begin(), names.end());
  return names;
}

// Empties the open folder. Every step names its item relative to a folder descriptor and never
// follows a link, so a folder replaced by a link during the walk is not entered.
void EmptyFolderAt(int folder, FileLocation const& location, unsigned int depth) {
  // Each level keeps a descriptor open and a stack frame in use until its subtree is done, so the
  // depth is limited. Items removed before the limit is met stay removed.
  if (depth >= kMaxFolderDepth) throw FileIOError(location, ENAMETOOLONG);
  // The names are all read before the first removal, so deleting entries cannot disturb the
  // reading of the folder.
  for (std::string const& name : NamesIn(folder, location)) {
    struct stat item {};
    if (::fstatat(folder, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
      // An item that somebody else removed meanwhile is already in the wanted state; the same
      // holds for ENOENT from the open and the removal below.
      if (errno == ENOENT) continue;
      throw FileIOError(ChildOf(location, name), errno);
    }
    // Stays false for sockets, pipes, devices and dangling links, which are left in place. A
    // subfolder still holding one cannot be removed, and that failure is thrown from the level
    // above.
    bool remove = false;
    int removeFlags = 0;
    if (S_ISDIR(item.st_mode)) {
      int const sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub == -1) {
        if (errno == ENOENT) continue;
        throw FileIOError(ChildOf(location, name), errno);
      }
      FileOperationsDescriptor const owner(sub);
      EmptyFolderAt(sub, ChildOf(location, name), depth + 1);
      remove = true;
      removeFlags = AT_REMOVEDIR;
    } else if (S_ISREG(item.st_mode)) {
      remove = true;
    } else if (S_ISLNK(item.st_mode)) {
      // A link goes when it leads to a file or a folder; the folder it leads to is untouched.
      struct stat target {};
      remove = ::fstatat(folder, name.c_str(), &target, 0) == 0 &&
               (S_ISDIR(target.st_mode) || S_ISREG(target.st_mode));
    }
    if (remove && ::unlinkat(folder, name.c_str(), removeFlags) != 0 && errno != ENOENT)
      throw FileIOError(ChildOf(location, name), errno);
  }
}

// Built at first use, so it is ready even for a call made during static initialisation.
std::mutex& UserAppAccessLock() {
  static std::mutex lock;
  return lock;
}

// To be touched only while UserAppAccessLock is held; callers get copies, never this reference.
UserAppAccess& UserAppAccessSetting() {
  static UserAppAccess setting;
  return setting;
}

// The group's id, when the system knows the name.
std::optional<gid_t> GroupNamed(std::string const& name) {
  // An unknown name and a failed lookup both give no value. ERANGE means the buffer was too small
  // for the entry, so it doubles from 4096 bytes up to 1 MiB before giving up.
  if (name.empty()) return std::nullopt;
  std::vector<char> storage(4096);
  group entry{};
  group* found = nullptr;
  while (::getgrnam_r(name.c_str(), &entry, storage.data(), storage.size(), &found) == ERANGE &&
         storage.size() < (1u << 20))
    storage.resize(storage.size() * 2);
  if (found == nullptr) return std::nullopt;
  return found->gr_gid;
}

}  // namespace

// The umask call can read the mask only by replacing it, which would briefly affect files made by
// other threads, so the mask is read from the process status instead. The blank in the scan format
// also matches a tab: a line with "Umask:", a tab and "0022" gives 022.
std::uint32_t CurrentUmask() {
  std::FILE* const status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return kUmaskWhenUnknown;
  std::array<char, 256> line{};
  std::uint32_t mask = kUmaskWhenUnknown;
  while (std::fgets(line.data(), int(line.size()), status) != nullptr) {
    unsigned int value = 0;
    if (std::sscanf(line.data(), "Umask: %o", &value) == 1) {
      mask = value & 0777;
      break;
    }
  }
  std::fclose(status);
  return mask;
}

// Returns the previous setting so that a caller can put it back; reading and replacing happen
// under one lock, so no other change falls between them.
UserAppAccess SetUserAppAccess(UserAppAccess const& access) {
  std::lock_guard const guard(UserAppAccessLock());
  UserAppAccess before = UserAppAccessSetting();
  UserAppAccessSetting() = access;
  return before;
}

UserAppAccess GetUserAppAccess() {
  std::lock_guard const guard(UserAppAccessLock());
  return UserAppAccessSetting();
}

void CreateFile(FileLocation const& location, FileCreatingInfo const& info) {
  location.RequireNonEmpty();
  std::string const path = LocalPathOf(location);
  // Exclusive and not through a link: the name is ours only if we made the item. It is made with
  // no more than the mode asked for (the umask may narrow it, fchmod below makes it exact): made
  // wider and narrowed afterwards, a private file could be opened by anybody in between and read
  // through that descriptor for as long as it is kept.
  int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                        mode_t(info.Mode()));
  if (fd == -1) {
    int const error = errno;
    // With O_EXCL any item at the name gives EEXIST, even a dangling link.
    if (error == EEXIST) throw FileFoundError(location, 0);
    if (error == 0) throw FileCreateFailed(location, 0);
    throw FileIOError(location, error);
  }
  FileOperationsDescriptor const owner(fd);
  if (info.Mode() != kUnmaskedFileMode && ::fchmod(fd, info.Mode()) != 0) throw FileIOError(location, errno);
}

// Unlike CreateFile, there is no chmod afterwards: the umask narrows the mode asked for.
// DirectoryFoundError is thrown for any item at the name, also one that is not a folder.
void CreateDirectory(FileLocation const& location, DirectoryCreatingInfo const& info) {
  location.RequireNonEmpty();
  std::string const path = LocalPathOf(location);
  if (::mkdir(path.c_str(), info.Mode()) != 0) {
    int const error = errno;
    if (error == EEXIST) throw DirectoryFoundError(location, 0);
    if (error == 0) throw DirectoryCreateFailed(location, 0);
    throw FileIOError(location, error);
  }
}

// The folder starts as 0700, closed to others until its owner and group are settled. Only the
// creation can throw; failures in the later steps are not reported.
void CreateDirectoryForUserAppAccess(FileLocation const& location) {
  UserAppAccess const access = GetUserAppAccess();
  CreateDirectory(location, DirectoryCreatingInfo(0700));
  // The owner and mode go to the folder just made, through its descriptor: a link put at the
  // name since is refused, so they never land on an item somebody else chose.
  int const fd = ::open(LocalPathOf(location).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) return;
  FileOperationsDescriptor const owner(fd);
  // Without a configured owner the effective user is named. A group id of -1 tells fchown to leave
  // the group unchanged.
  uid_t const user = access.owner ? uid_t(*access.owner) : ::geteuid();
  std::optional<gid_t> const group = GroupNamed(access.group);
  // The group gets its read access only once it owns the folder.
  if (::fchown(fd, user, group ? *group : gid_t(-1)) == 0 && group) {
    ::fchmod(fd, 0750);
  } else {
    ::fchmod(fd, 0700);
  }
}

// A link is removed itself and its target stays; a folder makes unlink fail and throws.
void DeleteFile(FileLocation const& location) {
  location.RequireNonEmpty();
  if (::unlink(LocalPathOf(location).c_str()) != 0) throw FileIOError(location, errno);
}

// The folder must be empty. A link to a folder needs unlink, since rmdir refuses links, and the
// folder behind it is untouched.
void DeleteDirectory(FileLocation const& location) {
  location.RequireNonEmpty();
  MacFileStats const stats = Examine(location);
  if (!LeadsToDirectory(stats)) throw DirectoryNotFoundError(location, 0);
  std::string const path = LocalPathOf(location);
  int const result =
      stats.state == MacFileStats::LinkToExisting ? ::unlink(path.c_str()) : ::rmdir(path.c_str());
  if (result != 0) throw FileIOError(location, errno);
}

void DeleteContents(FileLocation const& location) {
  location.RequireNonEmpty();
  if (!LeadsToDirectory(Examine(location))) throw DirectoryNotFoundError(location, 0);
  MacintoshPlatform::DeleteContentsInternal(location);
}

// For a link to a folder, DeleteContentsInternal returns without deleting and DeleteDirectory then
// removes just the link.
void DeleteRecursive(FileLocation const& location) {
  location.RequireNonEmpty();
  if (!LeadsToDirectory(Examine(location))) throw DirectoryNotFoundError(location, 0);
  MacintoshPlatform::DeleteContentsInternal(location);
  DeleteDirectory(location);
}

void MoveFile(FileLocation const& from, FileLocation const& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  MacFileStats const source = Examine(from);
  if (!Exists(source)) throw FileNotFoundError(from, 0);
  // rename would silently replace an existing file, so the target is checked first.
  if (Exists(Examine(to))) throw FileFoundError(to, 0);
  if (::rename(LocalPathOf(from).c_str(), LocalPathOf(to).c_str()) == 0) return;
  int const error = errno;
  // EXDEV means the two names lie on different file systems, where only copying and then deleting
  // can work. The source is deleted after the copy has returned, so a copy that throws leaves it
  // whole.
  if (error != EXDEV) throw FileMoveError(from, to, error);
  if (LeadsToRegularFile(source)) {
    CopyFile(from, to);
    DeleteFile(from);
  } else if (LeadsToDirectory(source)) {
    CopyDirectoryContents(from, to);
    DeleteRecursive(from);
  } else {
    // A socket, pipe, device or dangling link cannot be carried to another volume: say so,
    // rather than leave the caller believing it moved.
    throw FileMoveError(from, to, EXDEV);
  }
}

// An existing target gives FileExistsError here, while MoveFile throws FileFoundError for the same
// condition.
void CopyFile(FileLocation const& from, FileLocation const& to) {
  from.RequireNonEmpty();
  to.RequireNonEmpty();
  if (!LeadsToRegularFile(Examine(from))) throw FileNotFoundError(from, 0);
  if (Exists(Examine(to))) throw FileExistsError(to, 0);
  MacintoshPlatform::CopyFileInternal(from, to);
}

void SetFileReadOnly(FileLocation const& location, bool readOnly) {
  location.RequireNonEmpty();
  struct stat info {};
  if (::stat(LocalPathOf(location).c_str(), &info) != 0) throw FileIOError(location, errno);
  std::uint32_t const mode = info.st_mode & 07777;
  // Read-only clears all write bits, 0644 to 0444. The way back adds them all and then applies the
  // umask to the whole mode: under 022, 0444 becomes 0666 and then 0644.
  MacintoshPlatform::Chmod(location, readOnly ? mode & ~0222u : (mode | 0222u) & ~CurrentUmask());
}

void SetFileExecutable(FileLocation const& location, bool executable) {
  location.RequireNonEmpty();
  struct stat info {};
  if (::stat(LocalPathOf(location).c_str(), &info) != 0) throw FileIOError(location, errno);
  std::uint32_t const mode = info.st_mode & 07777;
  // Under umask 022, 0644 becomes 0755 and 0600 becomes 0711. The mask covers the whole mode, so
  // 0664 also loses its group write bit and ends as 0755.
  MacintoshPlatform::Chmod(location, executable ? (mode | 0111u) & ~CurrentUmask() : mode & ~0111u);
}

namespace MacintoshPlatform {

void CopyFileInternal(::FileLocation const& from, ::FileLocation const& to) {
  ::FileWritingPath target;
  target.OpenNewOrAsNew(to, FinalLink::Refuse);
  ::FileReadingPath source(from);
  std::vector<unsigned char> buffer(kCopyChunk);
  ::FileWriter writer(target, 0);
  for (FileReadingLoop loop(Data(buffer.data(), buffer.size()), source, 0); loop.Unfinished(); ++loop)
    writer << loop.Chunk();
  source.Close();
  target.Close();
  // Comes after the close, because a later write to the target would stamp the current time over
  // the copied one.
  MacintoshPlatform::FileItem(to).SetModificationTime(MacintoshPlatform::FileItem(from).ModificationTime());
}

void DeleteContentsInternal(::FileLocation const& folder) {
  MacFileInfo info;
  info.Set(folder);
  info.RequireValid();
  // A link to a folder stops here, so its target keeps its contents.
  if (info.Stats().state != MacFileStats::Exists) return;
  int const fd = ::open(LocalPathOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) {
    // Replaced by a link since it was examined: the deletion never follows one.
    if (errno == ELOOP) return;
    throw FileIOError(folder, errno);
  }
  FileOperationsDescriptor const owner(fd);
  EmptyFolderAt(fd, folder, 0);
}

void Chmod(::FileLocation const& location, unsigned short mode) {
  if (::chmod(LocalPathOf(location).c_str(), mode) != 0) throw FileIOError(location, errno);
}

}  // namespace MacintoshPlatform

void SyncFile(FileLocation const& location) {
  location.RequireNonEmpty();
  int const fd = ::open(LocalPathOf(location).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd == -1) throw FileIOError(location, errno);
  FileOperationsDescriptor const owner(fd);
  // EINVAL and EROFS mean that the item or its file system does not support syncing, which is not
  // counted as a failure.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) throw FileIOError(location, errno);
}

// "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string ParentFolderPath(std::string const& path) {
  std::string::size_type const slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Clears just the one flag and keeps the others. The flags belong to the open file description, so
// duplicates of the descriptor become blocking too.
bool MakeBlocking(int descriptor) noexcept {
  int const flags = ::fcntl(descriptor, F_GETFL);
  return flags != -1 && ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != -1;
}

// A new or renamed entry is sure to survive a crash only once its folder is synced as well.
bool SyncParentFolder(std::string const& path) noexcept {
  int const fd = ::open(ParentFolderPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return false;
  bool const synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Returns 0 or an errno value. The bytes go to a temporary file beside the target, so the rename
// stays on one file system and readers see either the old contents or the new, never a mixture. A
// link at the path is itself replaced, not its target.
int ReplaceFileContents(std::string const& path, std::string_view bytes, std::uint32_t mode) {
  std::string name = path + ".new-XXXXXX";
  int const fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  // mkostemp makes the file with 0600; fchmod ignores the umask, so the mode is exact before the
  // file takes its final name.
  int error = ::fchmod(fd, mode_t(mode)) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < bytes.size();) {
    // A write may take fewer bytes than offered: if 4096 of 10000 are taken, the next round offers
    // the remaining 5904.
    ssize_t const count = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0)
      error = errno;
    else if (count == 0)
      error = EIO;
    else
      done += std::size_t(count);
  }
  // Synced before the rename, or a crash could leave the final name on a file whose bytes never
  // reached the disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // Closed on every path, but an earlier error is the one kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(name.c_str());
    return error;
  }
  // The result is ignored: the replacement has already taken place and cannot be reported as
  // failed.
  SyncParentFolder(path);
  return 0;
}
