#pragma once
// The agent's trust settings for downloads from outside sites: the storage folder and the
// administrator's download settings of the client section, handed to the download code.

#include "Network/HTTP/Downloads/DownloadTrust.h"

class DownloadConfiguration;

namespace MacintoshPlatform {
class SubsectionStore;
}

// "_ZLNClient_Download_UntrustedSites", "_ZLNClient_Download_CaCertDirectory",
// "_ZLNClient_Download_CaCertPath" and "_ZLNClient_Download_IgnoreDefaultCaCerts" of the section,
// with the given storage folder.
DownloadTrustSettings ReadClientDownloadTrust(MacintoshPlatform::SubsectionStore& settings,
                                              FileLocation const& storageFolder);

// Installs the source that reads them from the client section of the settings store and the
// storage folder (StoragePath::GetStorageLocation) at the start of each outside download.
void InstallClientDownloadTrust();

// The trust of one download job's direct HTTPS transfers, taken from its configuration: the CA
// folder and CA file it names (absolute paths, resolved under the system root; others name
// nothing), whether the default bundle is ignored and whether untrusted sites are allowed, with
// the storage folder's trusted-download folder and default bundle. Lines about the bundle go to
// the job's debug output. Hand Settings() to each `Download` of the job: the trust travels with
// the request, so jobs running side by side never decide each other's trust.
class DownloadJobTrust {
 public:
  // The storage folder of StoragePath::GetStorageLocation.
  DownloadJobTrust(DownloadConfiguration const& configuration, DownloadTrustLog debugOut);
  DownloadJobTrust(DownloadConfiguration const& configuration, FileLocation const& storageFolder,
                   DownloadTrustLog debugOut);

  DownloadTrustSettings const& Settings() const { return m_settings; }
  // Assembles the job's bundle into the given file (the job's own temporary file, mode 0600) and
  // answers the file the transport is to trust.
  FileLocation GetCaCertPath(FileLocation const& jobBundle) const;
  // "__ZLNData/ZLN Support Test/ca-bundle.crt" of the storage folder when it exists, else the
  // same under "ZLN Support".
  FileLocation GetDefaultCaCertPath() const;
  // The storage folder's "TrustedDownloadCerts".
  static FileLocation GetAppCaCertPath();
  static FileLocation GetAppCaCertPath(FileLocation const& storageFolder);

 private:
  DownloadTrustSettings m_settings;
};
