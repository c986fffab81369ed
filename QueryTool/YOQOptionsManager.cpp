#include "QueryTool/YOQOptionsManager.h"

#include <unistd.h>

#include <climits>
#include <string>

#include "Client/Settings/Storage/StoragePath.h"
#include "QueryTool/YOQStartupServices.h"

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
  // data in the user's own folder instead of failing.
  return FindCreateCacheFolder(true);
}
