#include "ClientUI/SessionFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Core/Owned.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Files/TemporaryLocations.h"

namespace {

std::string SessionFolderPath(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

[[noreturn]] void FailSessionFolder(std::string const& path, std::string const& cause) {
  throw SessionFolderError("The UI session folder \"" + path + "\" cannot be used: " + cause + ".");
}

// The entries of an open folder with their kinds, read without following links.
std::vector<std::pair<std::string, mode_t>> SessionFolderEntries(int folder) {
  std::vector<std::pair<std::string, mode_t>> entries;
  int const copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy == -1) return entries;
  DIR* const stream = ::fdopendir(copy);
  if (stream == nullptr) {
    ::close(copy);
    return entries;
  }
  ::rewinddir(stream);
  while (dirent const* entry = ::readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
      entries.emplace_back(entry->d_name, info.st_mode);
  }
  ::closedir(stream);
  return entries;
}

}  // namespace

FileLocation SessionFolderLocation(FileLocation const& named) {
  if (!named.empty()) return named;
  std::string const name = ".ui-" + std::to_string(::geteuid());
  return UISessionDefaultDirectory(UTF8Ref(name));
}

void PrepareSessionFolder(FileLocation const& folder) {
  std::string const path = SessionFolderPath(folder);
  if (path.empty()) FailSessionFolder(path, "no folder is named");
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) FailSessionFolder(path, std::strerror(errno));
    try {
      if (!folder.IsRoot()) CreateDirectoryTree(folder.Parent());
    } catch (std::exception const& error) {
      FailSessionFolder(path, std::string("the folders above it cannot be made (") + error.what() + ")");
    }
    // Another process may make it first: what stands there is checked below either way.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) FailSessionFolder(path, std::strerror(errno));
  }
  int const descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor == -1) FailSessionFolder(path, errno == ELOOP || errno == ENOTDIR ? "it is not a folder" : std::strerror(errno));
  Owned<int, DisposeFDByClose> const owner(descriptor);
  if (::fstat(descriptor, &info) != 0) FailSessionFolder(path, std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) FailSessionFolder(path, "it is not a folder");
  if (info.st_uid != ::geteuid()) FailSessionFolder(path, "it belongs to another user");
  try {
    MacintoshPlatform::DeleteContentsInternal(folder);
  } catch (std::exception const& error) {
    FailSessionFolder(path, std::string("its earlier contents cannot be deleted (") + error.what() + ")");
  }
}

SessionFolderFiles ListSessionFolder(FileLocation const& folder) {
  SessionFolderFiles files;
  std::string const path = SessionFolderPath(folder);
  int const top = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top == -1) return files;
  Owned<int, DisposeFDByClose> const topOwner(top);
  for (auto const& [name, mode] : SessionFolderEntries(top)) {
    FileLocation const item(folder, UTF8Ref(name));
    if (S_ISREG(mode)) {
      files.topLevel.insert(item);
    } else if (S_ISDIR(mode)) {
      int const sub = ::openat(top, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub == -1) continue;
      Owned<int, DisposeFDByClose> const subOwner(sub);
      for (auto const& [file, fileMode] : SessionFolderEntries(sub))
        if (S_ISREG(fileMode)) files.inSubfolders.emplace(FileLocation(item, UTF8Ref(file)), name);
    }
  }
  return files;
}
