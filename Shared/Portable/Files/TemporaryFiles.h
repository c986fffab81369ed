#pragma once
// Owners of names that exist only while an operation is under way. A file is written under a
// private name and moved into place only when it is complete; whatever an interrupted or failed
// operation leaves behind is removed when its owner goes out of scope.
//
// Each owner is pending (its name is removed on destruction) or committed (the name stays).
// A commit sets the flag only once its move or deletion has succeeded, so a failed commit
// leaves the owner pending and its destruction cleans up. Destructors never throw.
//
// None of these owners is locked; the copies of one TemporaryFileLocation share a plain count
// and must stay on one thread.

#include "Core/ReferenceCounter.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

// A unique "zelnor" file, created at once and open for writing; deleted on destruction unless
// committed (moved into place) or abandoned.
class TemporaryFile {
 public:
  // In the temporary folder.
  TemporaryFile();
  // In the hint when it leads to a folder, otherwise in the hint's parent.
  explicit TemporaryFile(FileLocation const& hint);
  TemporaryFile(TemporaryFile const&) = delete;
  TemporaryFile& operator=(TemporaryFile const&) = delete;
  ~TemporaryFile();

  // Closes and deletes the file; a failure of the deletion reaches the caller, and the owner
  // counts as committed either way.
  void Abandon();
  // Closes the file and moves it to the target (MoveFileWithRetry: an existing target fails).
  void CommitMovingTo(FileLocation const& target);
  // The same, replacing whatever is at the target (ForceMoveFileWithRetry).
  void CommitReplacing(FileLocation const& target);

  FileLocation const& Location() const { return m_location; }
  FileWritingPath& Path() { return m_path; }
  bool IsCommitted() const { return m_committed; }

 private:
  FileLocation m_location;
  FileWritingPath m_path;
  bool m_committed = false;
};

// The name of a unique, already created "zelnor" file, shared by all copies of the owner; the
// file is removed when the last copy goes.
class TemporaryFileLocation {
 public:
  // In the temporary folder.
  TemporaryFileLocation();
  // Directly in the folder (no hint rule).
  explicit TemporaryFileLocation(FileLocation const& folder);
  TemporaryFileLocation(TemporaryFileLocation const& other) = default;
  // The sole holder deletes its own file first, then shares the other's.
  TemporaryFileLocation& operator=(TemporaryFileLocation const& other);
  ~TemporaryFileLocation();

  // Removes whatever stands at the location; failures are swallowed.
  void Delete();
  FileLocation const& Location() const { return m_location; }

 private:
  ReferenceCounterPL m_counter;
  FileLocation m_location;
};

// A unique "temp" folder; removed with its contents on destruction unless committed.
class TemporaryDirectoryLocation {
 public:
  explicit TemporaryDirectoryLocation(FileLocation const& parent);
  TemporaryDirectoryLocation(TemporaryDirectoryLocation const&) = delete;
  TemporaryDirectoryLocation& operator=(TemporaryDirectoryLocation const&) = delete;
  // A folder that cannot be removed is reported to the debug log.
  ~TemporaryDirectoryLocation();

  // Removes the folder with its contents; a failure reaches the caller.
  void Abandon();
  // Moves the folder to the target (MoveFileWithRetry).
  void CommitMovingTo(FileLocation const& target);
  // Removes the target with its contents when it exists (a target that is not a folder fails
  // with DirectoryNotFoundError), then moves as CommitMovingTo.
  void CommitReplacing(FileLocation const& target);

  FileLocation const& Location() const { return m_location; }
  bool IsCommitted() const { return m_committed; }

 private:
  FileLocation m_location;
  bool m_committed = false;
};

// A path chosen by the caller: whatever stands there is removed on destruction unless
// committed. Construction touches nothing.
class TentativeFileLocation {
 public:
  explicit TentativeFileLocation(FileLocation const& location) : m_location(location) {}
  TentativeFileLocation(TentativeFileLocation const&) = delete;
  TentativeFileLocation& operator=(TentativeFileLocation const&) = delete;
  ~TentativeFileLocation();

  void Commit() { m_committed = true; }
  FileLocation const& Location() const { return m_location; }

 private:
  FileLocation m_location;
  bool m_committed = false;
};

// Creates a folder (0777 less the umask) at a path chosen by the caller; something already
// there fails. Removed on destruction unless committed, when it is still empty.
class TentativeDirectory {
 public:
  explicit TentativeDirectory(FileLocation const& location);
  TentativeDirectory(TentativeDirectory const&) = delete;
  TentativeDirectory& operator=(TentativeDirectory const&) = delete;
  ~TentativeDirectory();

  void Commit() { m_committed = true; }
  FileLocation const& Location() const { return m_location; }

 private:
  FileLocation m_location;
  bool m_committed = false;
};

// Creates (or truncates) a file at a path chosen by the caller and keeps it open for writing;
// the file is deleted on destruction unless committed. A default one holds nothing.
class TentativeFileCreatingPath {
 public:
  TentativeFileCreatingPath() = default;
  explicit TentativeFileCreatingPath(FileLocation const& location);
  TentativeFileCreatingPath(TentativeFileCreatingPath const&) = delete;
  TentativeFileCreatingPath& operator=(TentativeFileCreatingPath const&) = delete;
  ~TentativeFileCreatingPath();

  // Creates a new file at the location (FileWritingPath::OpenNew) and makes it the pending one.
  void OpenNew(FileLocation const& location);
  void Commit() { m_committed = true; }

  FileWritingPath& Path() { return m_path; }
  FileLocation const& Location() const { return m_location; }

 private:
  FileWritingPath m_path;
  FileLocation m_location;
  bool m_committed = true;
};

namespace MacintoshPlatform {
// Opens the writing path on a file just made for its owner, refusing a link put in its place;
// when the open fails, the file is deleted before the failure is passed on, so that nothing is
// left behind.
void OpenCreatedFileOrDelete(::FileWritingPath& path, ::FileLocation const& location);
}  // namespace MacintoshPlatform
