#include "Files/LogRotation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileLocation.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"

namespace {

constexpr unsigned kGenerations = 10;
// Owner only: the configurable group of the agent's folders is not a reader of its logs.
constexpr std::uint16_t kLogMode = 0600;

// What the file information tells; a log that cannot be examined is empty.
std::uint64_t CurrentLength(FileLocation const& location) {
  MacintoshPlatform::MacFileInfo info;
  info.Set(location);
  return info.IsValid() ? std::uint64_t(info.Stats().followed.st_size) : 0;
}

bool Exists(FileLocation const& location) {
  MacintoshPlatform::MacFileInfo info;
  info.Set(location);
  return info.IsValid();
}

// Whether the opened file is one the agent alone has made: a regular file of the agent's own
// user with no other name. A log may be configured into a folder others can write, where a user
// could make the file beforehand to read what the agent writes, or give a second name to a file
// of the agent's user (a hard link) to have it written into.
bool IsTheAgentsOwnFile(int descriptor) {
  struct stat info {};
  return ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
         info.st_nlink == 1;
}

// Opens the log for writing; a missing log is created first, exclusively and with the log
// mode. The opening refuses a symbolic link at the location, so one put there at any moment is
// never followed, and the file opened is written only when it is the agent's own (otherwise
// FilePermissionError, with the file untouched).
void OpenLog(FileWritingPath& path, FileLocation const& location) {
  if (!Exists(location)) {
    try {
      CreateFile(location, FileCreatingInfo(kLogMode));
    } catch (FileFoundError const&) {
      // Made by another writer in between: appended to if it passes the test below.
    }
  }
  path.OpenExisting(location, FinalLink::Refuse);
  if (!IsTheAgentsOwnFile(path.ReadingPath().Descriptor())) {
    path.Close();
    throw FilePermissionError(location, EPERM);
  }
}

template <typename Write>
void WriteRotating(FileLocation const& location, unsigned long long limit, Write const& write) {
  if (limit != 0 && CurrentLength(location) > limit) RotateLogFile(location);
  FileWritingPath path;
  OpenLog(path, location);
  FileWriter writer(path, FileWriter::WritePositionEndOfFile());
  write(writer);
  path.Close();
}

}  // namespace

FileLocation LogGeneration(FileLocation const& log, unsigned generation) {
  std::string name(AsStringView(log.MacintoshPlatform::FileLocation::Name()));
  name += '.';
  name += ConstData(MakeAsciiDecimalNumeral(generation)).AsStringView();
  return log.Sibling(UTF8Ref(name));
}

void RotateLogFile(FileLocation const& log) {
  FileRetryLog const retryLog;
  FileLocation const oldest = LogGeneration(log, kGenerations - 1);
  if (Exists(oldest)) ForceNonexistenceWithRetry(oldest, retryLog);
  for (unsigned generation = kGenerations - 1; generation-- > 0;) {
    FileLocation const from = LogGeneration(log, generation);
    if (Exists(from)) ForceMoveFileWithRetry(from, LogGeneration(log, generation + 1), retryLog);
  }
  ForceMoveFileWithRetry(log, LogGeneration(log, 0), retryLog);
}

void WriteWithLogRotation(FileLocation const& log, unsigned long long limit, UStringRef<UTF8> const& text) {
  WriteRotating(log, limit, [&](FileWriter& writer) { writer << text; });
}

void WriteWithLogRotation(FileLocation const& log, unsigned long long limit,
                          std::vector<CopiedUString<UTF8>> const& texts) {
  WriteRotating(log, limit, [&](FileWriter& writer) {
    for (CopiedUString<UTF8> const& text : texts) writer << text.Ref();
  });
}
