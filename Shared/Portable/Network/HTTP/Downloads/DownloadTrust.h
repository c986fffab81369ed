#pragma once
// What downloads from outside sites are verified against. The agent keeps these in its settings
// and its storage folder; the download code takes them from its caller, through the source the
// agent installs at start-up or handed to a `Download` directly, and reads no setting itself.

#include <functional>
#include <optional>
#include <string_view>

#include "Core/ExceptionPL.h"
#include "Files/FileLocation.h"

// Receives one line for each file added to an outside-site bundle and for each source that could
// not be copied into it.
using DownloadTrustLog = std::function<void(std::string_view line)>;

struct DownloadTrustSettings {
  // The agent's storage folder: the trusted-download folder "TrustedDownloadCerts" and the
  // default bundle "__ZLNData/ZLN Support[ Test]/ca-bundle.crt" lie in it.
  FileLocation storageFolder;
  // Outside sites are not verified at all.
  bool allowUntrustedSites = false;
  // A folder whose ".crt" and ".pem" files are trusted for outside sites.
  std::optional<FileLocation> caCertDirectory;
  // One CA file trusted for outside sites.
  std::optional<FileLocation> caCertFile;
  // The default bundle is not added to the trusted certificates.
  bool ignoreDefaultCaCerts = false;
  // Where the bundle's assembly is told; empty: nowhere.
  DownloadTrustLog log;
};

using DownloadTrustSource = std::function<DownloadTrustSettings()>;

// Installs the source that downloads read their trust settings from when none is handed to them;
// an empty function removes it. Start-up installs it before the first download, on the main thread.
void InstallDownloadTrustSource(DownloadTrustSource source);
// The installed source's settings. Throws DownloadTrustSourceNotInstalled without one, so that a
// download from an outside site is never verified against settings nobody gave.
DownloadTrustSettings CurrentDownloadTrustSettings();

class DownloadTrustSourceNotInstalled : public ExceptionPL {
 public:
  DownloadTrustSourceNotInstalled();
};
