#include "Client/Downloads/ClientDownloadTrust.h"

#include "Client/Settings/Sections/SubsectionStore.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Storage/StoragePath.h"

DownloadTrustSettings ReadClientDownloadTrust(MacintoshPlatform::SubsectionStore& settings,
                                              FileLocation const& storageFolder) {
  DownloadTrustSettings trust;
  trust.storageFolder = storageFolder;
  trust.allowUntrustedSites = settings.GetBoolWithDefault(UTF8Ref("_ZLNClient_Download_UntrustedSites"), false);
  bool found = false;
  FileLocation const folder(settings.GetFileLocation(UTF8Ref("_ZLNClient_Download_CaCertDirectory"), found));
  if (found) trust.caCertDirectory = folder;
  FileLocation const file(settings.GetFileLocation(UTF8Ref("_ZLNClient_Download_CaCertPath"), found));
  if (found) trust.caCertFile = file;
  trust.ignoreDefaultCaCerts = settings.GetBoolWithDefault(UTF8Ref("_ZLNClient_Download_IgnoreDefaultCaCerts"), false);
  return trust;
}

void InstallClientDownloadTrust() {
  InstallDownloadTrustSource([] {
    return ReadClientDownloadTrust(MacintoshPlatform::ZLNClientSettingStore(), StoragePath::GetStorageLocation());
  });
}
