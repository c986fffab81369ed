#pragma once
// The agent's trust settings for downloads from outside sites: the storage folder and the
// administrator's download settings of the client section, handed to the download code.

#include "Network/HTTP/Downloads/DownloadTrust.h"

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
