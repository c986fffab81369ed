#include "Files/TemporaryFiles.h"

#include "Core/Logging/LogPort.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Files/TemporaryLocations.h"

namespace {

constexpr char kFilePrefix[] = "zelnor";
constexpr char kDirectoryPrefix[] = "temp";

void CloseIfOpen(FileWritingPath& path) {
  if (path.IsOpen()) path.Close();
}

}  // namespace

namespace MacintoshPlatform {

void OpenCreatedFileOrDelete(::FileWritingPath& path, ::FileLocation const& location) {
  try {
    path.OpenNewOrAsNew(location, FinalLink::Refuse);
  } catch (...) {
    try {
      ::DeleteFile(location);
    } catch (...) {
      // The open's failure is the one the caller needs to hear.
    }
    throw;
  }
}

}  // namespace MacintoshPlatform

// ---------------------------------------------------------------------------------------------

TemporaryFile::TemporaryFile() : m_location(CreateUniqueFileLocation(UTF8Ref(kFilePrefix))) {
  MacintoshPlatform::OpenCreatedFileOrDelete(m_path, m_location);
}

TemporaryFile::TemporaryFile(FileLocation const& hint)
    : m_location(CreateUniqueFileLocationWithHint(hint, UTF8Ref(kFilePrefix))) {
  MacintoshPlatform::OpenCreatedFileOrDelete(m_path, m_location);
}

TemporaryFile::~TemporaryFile() {
  if (m_committed) return;
  try {
    Abandon();
  } catch (...) {
  }
}

void TemporaryFile::Abandon() {
  CloseIfOpen(m_path);
  m_committed = true;
  DeleteFile(m_location);
}

void TemporaryFile::CommitMovingTo(FileLocation const& target) {
  CloseIfOpen(m_path);
  MoveFileWithRetry(m_location, target, FileRetryLog());
  m_committed = true;
}

void TemporaryFile::CommitReplacing(FileLocation const& target) {
  CloseIfOpen(m_path);
  ForceMoveFileWithRetry(m_location, target, FileRetryLog());
  m_committed = true;
}

// ---------------------------------------------------------------------------------------------

TemporaryFileLocation::TemporaryFileLocation() : m_location(CreateUniqueFileLocation(UTF8Ref(kFilePrefix))) {}

TemporaryFileLocation::TemporaryFileLocation(FileLocation const& folder)
    : m_location(CreateUniqueFileLocation(folder, UTF8Ref(kFilePrefix))) {}

TemporaryFileLocation& TemporaryFileLocation::operator=(TemporaryFileLocation const& other) {
  // Assigning an owner to itself must not delete the file it keeps.
  if (this == &other) return *this;
  if (m_counter.IsLastHolder()) Delete();
  m_counter = other.m_counter;
  m_location = other.m_location;
  return *this;
}

TemporaryFileLocation::~TemporaryFileLocation() {
  if (m_counter.IsLastHolder()) Delete();
}

void TemporaryFileLocation::Delete() {
  try {
    ForceNonexistence(m_location);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------------

TemporaryDirectoryLocation::TemporaryDirectoryLocation(FileLocation const& parent)
    : m_location(CreateUniqueDirLocation(parent, UTF8Ref(kDirectoryPrefix))) {}

TemporaryDirectoryLocation::~TemporaryDirectoryLocation() {
  if (m_committed) return;
  try {
    DeleteRecursive(m_location);
  } catch (...) {
    try {
      if (IsLogged("debug"))
        LogPortStream("debug") << "Unable to delete TemporaryDirectoryLocation "
                               << AsStringView(m_location.GetDisplayPath().Ref());
    } catch (...) {
    }
  }
}

void TemporaryDirectoryLocation::Abandon() {
  DeleteRecursive(m_location);
  m_committed = true;
}

void TemporaryDirectoryLocation::CommitMovingTo(FileLocation const& target) {
  MoveFileWithRetry(m_location, target, FileRetryLog());
  m_committed = true;
}

void TemporaryDirectoryLocation::CommitReplacing(FileLocation const& target) {
  ForceDeleteRecursive(target);
  CommitMovingTo(target);
}

// ---------------------------------------------------------------------------------------------

TentativeFileLocation::~TentativeFileLocation() {
  if (m_committed) return;
  try {
    ForceNonexistence(m_location);
  } catch (...) {
  }
}

TentativeDirectory::TentativeDirectory(FileLocation const& location) : m_location(location) {
  CreateDirectory(m_location, DirectoryCreatingInfo(0777));
}

TentativeDirectory::~TentativeDirectory() {
  if (m_committed) return;
  try {
    DeleteDirectory(m_location);
  } catch (...) {
  }
}

TentativeFileCreatingPath::TentativeFileCreatingPath(FileLocation const& location) : m_location(location) {
  m_path.OpenNewOrAsNew(location);
  m_committed = false;
}

TentativeFileCreatingPath::~TentativeFileCreatingPath() {
  if (m_committed) return;
  try {
    CloseIfOpen(m_path);
    DeleteFile(m_location);
  } catch (...) {
  }
}

void TentativeFileCreatingPath::OpenNew(FileLocation const& location) {
  m_path.OpenNew(location);
  m_location = location;
  m_committed = false;
}
