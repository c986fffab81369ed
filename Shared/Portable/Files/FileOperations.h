#pragma once
// The plain operations that change the file system: create, delete, move, copy and change
// permission bits. Each looks at what stands at its locations first, so that the class of the
// error (Files/FileErrors.h) tells the caller whether a source was missing or a target was in
// the way. None of them retries or clears what is in the way: the forcing and retrying
// variants (Files/FileUtilities.h) are built on them.
//
// "Exists" means that the path can be examined at all, so a dangling symbolic link exists.
//
// The agent runs as root and works in folders that other users can write, so the operations
// that create take the name exclusively (a file or link planted at the name is never written
// through), and the recursive deletions walk the tree by open folder descriptors, never by
// path: a folder swapped for a link during the walk cannot divert the deletion elsewhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"

namespace MacintoshPlatform {

struct DirectoryCreatingInfo {
  std::uint16_t mode = 0777;
};

struct FileCreatingInfo {
  std::uint16_t mode = 0666;
};

}  // namespace MacintoshPlatform

// The permission bits of a new folder; the system's own callers use 0777 (less the umask).
class DirectoryCreatingInfo {
 public:
  DirectoryCreatingInfo() = default;
  explicit DirectoryCreatingInfo(std::uint16_t mode) : m_info{mode} {}
  std::uint16_t Mode() const { return m_info.mode; }
  MacintoshPlatform::DirectoryCreatingInfo const& Platform() const { return m_info; }

 private:
  MacintoshPlatform::DirectoryCreatingInfo m_info;
};

// The permission bits of a new file: 0666 lets the umask decide; any other mode is set exactly.
class FileCreatingInfo {
 public:
  FileCreatingInfo() = default;
  explicit FileCreatingInfo(std::uint16_t mode) : m_info{mode} {}
  std::uint16_t Mode() const { return m_info.mode; }
  MacintoshPlatform::FileCreatingInfo const& Platform() const { return m_info; }

 private:
  MacintoshPlatform::FileCreatingInfo m_info;
};

// The process's file-creation mask, read from the kernel's report on the process. Setting the
// mask to learn it would widen, for an instant, every file another thread creates; 077 stands
// in when the report cannot be read, so that a mode computed from it errs on the narrow side.
std::uint32_t CurrentUmask();

// Who owns the folders made for a user's applications (CreateDirectoryForUserAppAccess). The
// owner defaults to the calling process's user; the session layer names the session's user.
// Without a group the folder is private to the owner (0700); with one it is also readable by
// that group (0750).
struct UserAppAccess {
  std::optional<std::uint32_t> owner;
  std::string group;
};
// Replaces the process-wide setting; returns the one before.
UserAppAccess SetUserAppAccess(UserAppAccess const& access);
UserAppAccess GetUserAppAccess();

// Each throws EmptyFileLocationError for an empty location before anything else.

// Creates an empty file exclusively (an item of any kind at the name, a link included, throws
// FileFoundError). Failures of the system throw FileIOError with the error number.
void CreateFile(FileLocation const& location, FileCreatingInfo const& info);
// Creates one folder; its parent must exist. An existing item throws DirectoryFoundError, other
// failures FileIOError with the error number (ENOENT for a missing parent).
void CreateDirectory(FileLocation const& location, DirectoryCreatingInfo const& info);
// CreateDirectory, then the owner and mode of UserAppAccess, set on the folder just made (not
// through a link put in its place). The owner and mode are set as far as the system allows:
// a folder whose owner could not be changed stays private to the caller.
void CreateDirectoryForUserAppAccess(FileLocation const& location);

// Removes a file or a symbolic link; a failure throws FileIOError with the error number.
void DeleteFile(FileLocation const& location);
// Removes an empty folder, or a link to a folder (the folder stays). A location that is missing,
// dangling or not a folder throws DirectoryNotFoundError; a failure FileIOError (ENOTEMPTY for
// a folder with contents).
void DeleteDirectory(FileLocation const& location);
// Empties a folder (following a link to it) and keeps it. Files, links to files and links to
// folders go; dangling links, sockets, pipes and devices stay, and so do the folders that hold
// them (their removal fails with ENOTEMPTY). DirectoryNotFoundError when there is no folder.
void DeleteContents(FileLocation const& location);
// DeleteContents, then the folder itself. For a link to a folder only the link goes.
void DeleteRecursive(FileLocation const& location);

// Renames. A missing source throws FileNotFoundError, an existing target FileFoundError, a
// failing rename FileMoveError with the error number. Across volumes a file is copied (keeping
// its modification time) and deleted, a folder copied with CopyDirectoryContents and deleted;
// any other kind of item throws FileMoveError (EXDEV) and stays.
void MoveFile(FileLocation const& from, FileLocation const& to);
// Copies a regular file (following a link) to a new name: a source that is not one throws
// FileNotFoundError, an existing target FileExistsError. The copy has the source's bytes and
// modification time (whole seconds) and the mode 0666 less the umask.
void CopyFile(FileLocation const& from, FileLocation const& to);

// Makes a file's bytes durable (following a link): FileIOError when the file cannot be opened
// for reading or the system reports a failure to write it out. A file system that cannot sync
// (EINVAL, EROFS) has nothing to do.
void SyncFile(FileLocation const& location);
// Makes the entries of the folder holding the local path (the current folder for a bare name)
// durable, so that a rename into it survives a crash. Best effort: it runs after the rename has
// happened, when a failure can change nothing for the caller. True when the folder was synced.
bool SyncParentFolder(std::string const& path) noexcept;
// The folder holding a local path: the text before its last "/", "/" for an item of the root,
// and "." for a bare name.
std::string ParentFolderPath(std::string const& path);
// Gives an open descriptor the usual waiting reads and writes again (one opened without waiting,
// so that the open itself could not wait). False, with errno set, when that fails.
bool MakeBlocking(int descriptor) noexcept;

// Replaces the file at the local path with the bytes as one step: they are written to a new
// name beside it (created exclusively, so nothing planted there is written through), given the
// mode, synced, and renamed over the path, and the folder synced; a crash leaves the old file
// or the new one, never a part. The answer is 0, or the error number of the step that failed (a write that makes no
// progress counts as EIO), the new name removed again.
int ReplaceFileContents(std::string const& path, std::string_view bytes, std::uint32_t mode);

// Clears or sets the three write bits (a file made writable gets them less the umask).
void SetFileReadOnly(FileLocation const& location, bool readOnly);
// Clears or sets the three execute bits (set less the umask).
void SetFileExecutable(FileLocation const& location, bool executable);

namespace MacintoshPlatform {

// The copying step without checks: the target is created or truncated (a link at the target
// is refused, never written through), filled in chunks of 64 KiB and given the source's
// modification time.
void CopyFileInternal(::FileLocation const& from, ::FileLocation const& to);
// Empties the folder. The folder must be examinable (InvalidStats otherwise); when it is a
// symbolic link nothing is deleted. Items that vanish during the walk are skipped.
void DeleteContentsInternal(::FileLocation const& folder);
// Sets the permission bits; a failure throws FileIOError with the error number.
void Chmod(::FileLocation const& location, unsigned short mode);

}  // namespace MacintoshPlatform
