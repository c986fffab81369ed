#include "Client/Downloads/ClientDownloadTrust.h"

#include <optional>
#include <utility>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Settings/Sections/SubsectionStore.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/SystemRoot.h"
#include "Network/HTTP/Downloads/Download.h"

namespace {

// An absolute path of the configuration under the system root; nothing for any other text.
std::optional<FileLocation> ConfiguredLocation(std::string const& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  return FileLocation(UTF8Ref(SystemRoot::Resolve(path)));
}

}  // namespace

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

DownloadJobTrust::DownloadJobTrust(DownloadConfiguration const& configuration, DownloadTrustLog debugOut)
    : DownloadJobTrust(configuration, StoragePath::GetStorageLocation(), std::move(debugOut)) {}

DownloadJobTrust::DownloadJobTrust(DownloadConfiguration const& configuration, FileLocation const& storageFolder,
                                   DownloadTrustLog debugOut) {
  m_settings.storageFolder = storageFolder;
  m_settings.allowUntrustedSites = configuration.downloadFromUntrustedSites;
  m_settings.caCertDirectory = ConfiguredLocation(configuration.caCertificateFolder);
  m_settings.caCertFile = ConfiguredLocation(configuration.caCertificatePath);
  m_settings.ignoreDefaultCaCerts = configuration.ignoreDefaultCaCertificates;
  m_settings.log = std::move(debugOut);
}

FileLocation DownloadJobTrust::GetCaCertPath(FileLocation const& jobBundle) const {
  return Download::GetCaCertPath(m_settings, jobBundle);
}

FileLocation DownloadJobTrust::GetDefaultCaCertPath() const {
  return Download::GetDefaultCaCertPath(m_settings.storageFolder);
}

FileLocation DownloadJobTrust::GetAppCaCertPath() { return GetAppCaCertPath(StoragePath::GetStorageLocation()); }

FileLocation DownloadJobTrust::GetAppCaCertPath(FileLocation const& storageFolder) {
  return FileLocation(storageFolder, UTF8Ref("TrustedDownloadCerts"));
}
