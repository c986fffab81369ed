#pragma once
// YOQOptionsManager: the query tool's view of the agent's location settings. Each location is
// computed once, on first request, and kept until the process ends, so that every part of the
// tool sees the same folders.

#include <memory>

#include "Files/FileLocation.h"

class YOQOptionsManager {
 public:
  static YOQOptionsManager& The();

  // The setting "StoragePath", else the default storage folder. An error of the folder look-up
  // passes to the caller and is raised again at the next request.
  FileLocation const& StorageLocation();
  // The setting "LibPath", else the folder that holds the running executable.
  FileLocation const& LibLocation();

  // The folder of the running executable; the empty location when it cannot be read.
  static FileLocation ExecutableFolder();
  // The tool's default storage folder, as the agent's (FindCreateCacheFolder): "Zelnor/ZLN Agent"
  // in the machine's application-support folder when the process may create entries there, else
  // in the user's; created when missing. Throws CannotCreateSpecialFolder when neither can be made.
  static FileLocation DefaultStorageLocation();

 private:
  YOQOptionsManager() = default;

  std::unique_ptr<FileLocation> m_storage;
  std::unique_ptr<FileLocation> m_lib;
};
