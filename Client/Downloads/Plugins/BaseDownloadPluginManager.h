#pragma once
// What a download job sees of the download plug-ins: whether a URL has one, and one plug-in
// download run to its end.

#include "Client/Downloads/Plugins/ClientDownloadPluginProcess.h"

class DownloadFileInfo;
class FileLocation;
class FileName;
class URL;

// No plug-in serves the URL.
class DownloadPluginException : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// The job asked the plug-in to stop (pause or cancel): "DownloadPluginCanceled".
class DownloadPluginCanceled : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

class BaseDownloadPluginManager {
 public:
  using Status = DownloadPluginBaseProcess::ClientDownloadPluginStatus;

  virtual ~BaseDownloadPluginManager() = default;
  virtual bool HasPluginFor(URL const& url) const = 0;
  // Fetches the entry through its plug-in into the target name in the folder, the source being
  // the file's relay mirror URL. The status is the job's, set from another thread (0 keep
  // going, 1 pause, 2 cancel). Returns on success; raises DownloadPluginException,
  // DownloadPluginCanceled, DownloadPluginRetryableFailure, DownloadPluginFailure, and the
  // start, JSON and file errors.
  virtual void Download(DownloadFileInfo const& entry, URL const& source, FileLocation const& folder,
                        FileName const& targetName, Status const& status, DownloadPluginLog const& log) = 0;
};
