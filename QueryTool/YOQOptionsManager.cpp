#include "QueryTool/YOQOptionsManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "Files/FileErrors.h"
#include "Files/SpecialFolders.h"
#include "Files/SystemRoot.h"
#include "QueryTool/YOQStartupServices.h"

namespace {

// An existing folder, or a new one; anything else standing there is an error.
void RequireFolder(FileLocation const& folder) {
  auto const path = folder.LocalPath();
  char const* const local = reinterpret_cast<char const*>(path.begin());
  struct stat info {};
  if (::stat(local, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return;
    throw DirectoryCreateFailed(folder, ENOTDIR);
  }
  if (::mkdir(local, 0755) != 0 && errno != EEXIST) throw DirectoryCreateFailed(folder, errno);
}

}  // namespace

YOQOptionsManager& YOQOptionsManager::The() {
  static YOQOptionsManager manager;
  return manager;
}

FileLocation const& YOQOptionsManager::StorageLocation() {
  if (!m_storage) {
    m_storage = std::make_unique<FileLocation>(
        YOQStartupServices::The().GetGlobalLocationSetting(UTF8Ref("StoragePath"), &DefaultStorageLocation));
  }
  return *m_storage;
}

FileLocation const& YOQOptionsManager::LibLocation() {
  if (!m_lib) {
    m_lib = std::make_unique<FileLocation>(
        YOQStartupServices::The().GetGlobalLocationSetting(UTF8Ref("LibPath"), &ExecutableFolder));
  }
  return *m_lib;
}

FileLocation YOQOptionsManager::ExecutableFolder() {
  char buffer[PATH_MAX + 1];
  ssize_t const n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n <= 0) return FileLocation();
  std::string path(buffer, static_cast<std::size_t>(n));
  std::string::size_type const slash = path.rfind('/');
  if (slash == std::string::npos) return FileLocation();
  path.resize(slash == 0 ? 1 : slash);
  return FileLocation(UTF8Ref(path));
}

FileLocation YOQOptionsManager::DefaultStorageLocation() {
  // The tool may run as any user: when the machine-wide folder is closed to it, it keeps its
  // data in the user's own Library instead of failing.
  std::string support = SystemRoot::Resolve(
      SpecialFolders::SystemPath(SpecialFolders::FolderType("asup"), SpecialFolders::kLocalDomain));
  FileLocation folder{UTF8Ref(support)};
  bool usable = true;
  try {
    RequireFolder(FileLocation(UTF8Ref(SystemRoot::Resolve("/Library"))));
    RequireFolder(folder);
  } catch (FileIOError const&) {
    usable = false;
  }
  if (!usable || ::access(support.c_str(), W_OK | X_OK) != 0) {
    char const* const user = std::getenv("USER");
    std::string const home = std::string("/Users/") + (user != nullptr ? user : "");
    folder = FileLocation(UTF8Ref(SystemRoot::Resolve(home + "/Library/Application Support")));
    FileLocation const library(UTF8Ref(SystemRoot::Resolve(home + "/Library")));
    RequireFolder(FileLocation(UTF8Ref(SystemRoot::Resolve("/Users"))));
    RequireFolder(FileLocation(UTF8Ref(SystemRoot::Resolve(home))));
    RequireFolder(library);
    RequireFolder(folder);
  }
  FileLocation const vendor(folder, UTF8Ref("Zelnor"));
  RequireFolder(vendor);
  FileLocation storage(vendor, UTF8Ref("ZLN Agent"));
  RequireFolder(storage);
  return storage;
}
