#pragma once
// Operations that make a state true whatever stands in the way (the Force family), the
// retrying wrappers the agent uses wherever another program may hold a file for a moment, and
// a few utilities over folders and file contents.
//
// The retry rule: up to 9 attempts, with pauses of 40 ms doubling after each failure (40, 80,
// ..., 5,120 ms; 10.2 s in all). A success after a failure is reported to the log with the
// attempt count; the ninth failure is reported and passed on. An empty location is a mistake of
// the caller, not a passing condition: EmptyFileLocationError is passed on at once, unlogged.

#include <cstdint>
#include <functional>

#include "Core/StringFamily/OwnedUString.h"
#include "Files/FileLocation.h"
#include "Files/FileOperations.h"

// ---------------------------------------------------------------------------------------------
// Force operations.

// Removes a file, a link to a file or folder, or an empty folder. Nothing happens for a missing
// path, a dangling link or an item of another kind (socket, pipe, device); a folder with
// contents throws FileIOError (ENOTEMPTY).
void ForceNonexistence(FileLocation const& location);
// Moves, first removing what is at the target (ForceNonexistence). A missing source throws
// FileNotFoundError.
void ForceMoveFile(FileLocation const& from, FileLocation const& to);
// Copies a regular file, replacing what is at the target. A file (or nothing) there is replaced
// by a copy made beside it and renamed over it, so that the target is never without a whole
// file; a folder is removed first. A source that is not a regular file (following links) throws
// FileNotFoundError.
void ForceCopyFile(FileLocation const& from, FileLocation const& to);
// Makes sure a folder is there (its parent must exist): a missing one is made with the info's
// mode; an item that does not lead to a folder throws FileFoundError.
void ForceDirectoryExistence(FileLocation const& location, DirectoryCreatingInfo const& info);
// Makes sure a folder and all its missing ancestors are there, each made with 0777 less the
// umask. An existing item on the way that does not lead to a folder throws FileFoundError.
void CreateDirectoryTree(FileLocation const& location);
// The same, each missing folder made with the info's mode.
void CreateDirectoryTree(FileLocation const& location, DirectoryCreatingInfo const& info);
// DeleteContents or DeleteRecursive when the location exists; nothing otherwise. The recursive
// form takes what vanishes while it deletes as deleted, and looks again (four walks at most)
// when a folder it emptied is still full or already gone, as when another remover races it.
void ForceDeleteContents(FileLocation const& location);
void ForceDeleteRecursive(FileLocation const& location);
// Nothing to remove on this platform.
void ForceRemoveInvalidFiles(FileLocation const& location, unsigned int flags);
// Copies a folder's tree into another folder (created with its ancestors when missing). Links
// to folders are skipped; every other entry is copied with CopyFileWithRetry, so an entry that
// cannot be copied ends the copy after the retries, and what was copied before stays. A source
// that does not lead to a folder throws DirectoryNotFoundError.
void CopyDirectoryContents(FileLocation const& from, FileLocation const& to);

// ---------------------------------------------------------------------------------------------
// Retrying.

namespace FileRetry {
// The pause between attempts. Tests put a recorder in its place so that they wait for nothing.
using SleepFunction = int (*)(std::uint32_t milliseconds);
// Replaces the pause for the whole process (null restores the real sleep); returns the one
// before. Not thread-safe: for start-up code and tests.
SleepFunction SetSleep(SleepFunction sleep);

inline constexpr unsigned int kAttempts = 9;
inline constexpr std::uint32_t kFirstPauseMilliseconds = 40;
}  // namespace FileRetry

// The drivers of the retry rule: the operation is performed with the locations given, and the
// log hears the operation's name with them.
void RetryFileOperation(UStringRef<UTF8> const& name, FileLocation const* first, FileLocation const* second,
                        FileRetryLog const& log, std::function<void()> const& operation);
void RetryOneFileFunc(void (*operation)(FileLocation const&), FileLocation const& location,
                      UStringRef<UTF8> const& name, FileRetryLog const& log);
void RetryOneFileFuncWithDirInfo(void (*operation)(FileLocation const&, DirectoryCreatingInfo const&),
                                 FileLocation const& location, DirectoryCreatingInfo const& info,
                                 UStringRef<UTF8> const& name, FileRetryLog const& log);
void RetryTwoFileFunc(void (*operation)(FileLocation const&, FileLocation const&), FileLocation const& from,
                      FileLocation const& to, UStringRef<UTF8> const& name, FileRetryLog const& log);

void CreateFileWithRetry(FileLocation const& location, FileCreatingInfo const& info, FileRetryLog const& log);
void CreateDirectoryWithRetry(FileLocation const& location, DirectoryCreatingInfo const& info,
                              FileRetryLog const& log);
void DeleteFileWithRetry(FileLocation const& location, FileRetryLog const& log);
void DeleteDirectoryWithRetry(FileLocation const& location, FileRetryLog const& log);
void MoveFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log);
void CopyFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log);
void ForceNonexistenceWithRetry(FileLocation const& location, FileRetryLog const& log);
void ForceMoveFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log);
void ForceCopyFileWithRetry(FileLocation const& from, FileLocation const& to, FileRetryLog const& log);
// With the mode 0777.
void ForceDirectoryExistenceWithRetry(FileLocation const& location, FileRetryLog const& log);
void ForceDirectoryExistenceWithInfoWithRetry(FileLocation const& location, DirectoryCreatingInfo const& info,
                                              FileRetryLog const& log);
// When the location exists: DeleteContents or DeleteRecursive under the retry rule.
void ForceDeleteContents(FileLocation const& location, FileRetryLog const& log);
void ForceDeleteRecursiveWithRetry(FileLocation const& location, FileRetryLog const& log);

// ForceMoveFile with a retry the caller drives: up to `attempts` tries, `pause(argument)` after
// each failure (when given). `failures` counts the failed tries (equal to `attempts` when all
// failed), `code` and `message` tell the last failure: a file error's code and class name
// (FileErrorMessage::GetErrorMessage), or 0 and "Unknown error". Never throws.
void RenameFileWithRetry(FileLocation const& from, FileLocation const& to, unsigned int attempts,
                         unsigned int argument, void (*pause)(unsigned int), unsigned int& failures,
                         unsigned int& code, CopiedUString<UTF8>& message);

// ---------------------------------------------------------------------------------------------
// Utilities.

// The bytes of the regular files directly in a folder (links to files count their targets);
// 0 when the folder is missing or not a folder.
std::uint64_t DiskUsage(FileLocation const& folder);
// The same over the whole tree, following links to folders. Each folder counts once, however
// many links lead to it, so that a cycle of links ends.
std::uint64_t DiskUsageRecursive(FileLocation const& folder);
// The same, calling the function before each folder is read, so that a long walk can be
// stopped by throwing from it.
std::uint64_t DiskUsageRecursive(FileLocation const& folder, std::function<void()> const& beforeEachFolder);
// Whether two files hold the same bytes: two missing paths are alike, one missing is not.
// Never throws: a failure on the way gives false.
bool SameFileContent(FileLocation const& a, FileLocation const& b);
